// How much of the monitor a phone can bring into view and tap, by zoom,
// phone orientation and monitor shape: the pointer is walked to each corner
// of the monitor, the view glides after it frame by frame, and the part of
// each frame the phone shows is collected. Printed as the reachable share of
// the monitor's width and height.
//
// The phone shows the whole frame ("contain", with bars where the shapes
// differ); "cover" reckons with a phone that fills its canvas and crops what
// overhangs (kept to the screen edge a frame is held at, else centred), for
// a side-by-side figure of such a web app.
//
//   reach_table [contain|cover]
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "receiver/desktop/frame.hpp"

namespace {

using corvane::desktop::FramePlan;
using corvane::desktop::Origin;
using corvane::desktop::StreamConfig;

struct Shape {
  const char* name;
  int w, h;
};

// The span [first, last) of screen pixels the phone shows of a frame along
// one side.
void shown(bool cover, double box_along, double box_across, int vp_start, int vp_size,
           int vp_across, int screen, double& first, double& last) {
  first = vp_start;
  last = vp_start + vp_size;
  if (!cover) return;
  const double scale = std::max(box_along / vp_size, box_across / vp_across);
  const double visible = std::min<double>(vp_size, box_along / scale);
  double anchor = 0.5;
  if (vp_size < screen && vp_start <= 0) anchor = 0;
  if (vp_size < screen && vp_start > 0 && vp_start + vp_size >= screen) anchor = 1;
  first = vp_start + (vp_size - visible) * anchor;
  last = first + visible;
}

}  // namespace

int main(int argc, char** argv) {
  const bool cover = argc > 1 && std::strcmp(argv[1], "cover") == 0;
  const Shape phones[] = {{"portrait", 780, 1224}, {"landscape", 1688, 500}};
  const Shape monitors[] = {
      {"16:9", 1920, 1080}, {"4:3", 1600, 1200}, {"21:9", 2560, 1080}, {"portrait", 1080, 1920}};
  const double zooms[] = {1.0, 1.5, 2.0, 3.0, 4.0};
  std::printf("phone shows the %s frame; reachable share of the monitor (width x height)\n",
              cover ? "canvas-filling crop of each" : "whole");
  std::printf("%-10s %-9s", "phone", "monitor");
  for (double z : zooms) std::printf("   zoom %.1f  ", z);
  std::printf("\n");
  for (const Shape& phone : phones) {
    for (const Shape& m : monitors) {
      std::printf("%-10s %-9s", phone.name, m.name);
      for (double zoom : zooms) {
        StreamConfig config;
        config.zoom = zoom;
        config.phone_w = phone.w;
        config.phone_h = phone.h;
        Origin origin{m.w / 2.0, m.h / 2.0};
        double x0 = m.w, x1 = 0, y0 = m.h, y1 = 0;
        const int corners[4][2] = {{0, 0}, {m.w - 1, 0}, {0, m.h - 1}, {m.w - 1, m.h - 1}};
        for (const auto& c : corners) {
          for (int frame = 0; frame < 300; ++frame) {
            FramePlan p = corvane::desktop::plan_frame(config, origin, m.w, m.h, c[0], c[1]);
            double a = 0, b = 0;
            shown(cover, phone.w, phone.h, p.vp_x, p.vp_w, p.vp_h, m.w, a, b);
            x0 = std::min(x0, a);
            x1 = std::max(x1, b);
            shown(cover, phone.h, phone.w, p.vp_y, p.vp_h, p.vp_w, m.h, a, b);
            y0 = std::min(y0, a);
            y1 = std::max(y1, b);
          }
        }
        std::printf("  %5.1f%% x %5.1f%%",
                    100.0 * (std::min<double>(x1, m.w) - std::max(x0, 0.0)) / m.w,
                    100.0 * (std::min<double>(y1, m.h) - std::max(y0, 0.0)) / m.h);
      }
      std::printf("\n");
    }
  }
  return 0;
}
