// Bits per second and picture quality (PSNR of each decoded frame against
// the picture before encoding) of a changing stream of a text-heavy screen
// at 15, 30 and 60 fps: without a budget (every frame at the stream's own
// quality, as a stream had before there was a budget) and within budgets of
// 8 and 2 Mbit/s. The frames are real: grabbed from the desktop (the X
// display in DISPLAY with CORVANE_PLATFORM=x11, else the virtual desktop),
// resampled, drawn and encoded by the receiver's frame builder, with the
// pointer moving every frame so that each frame is new. Time is simulated
// (the pacing of the capture loop, budget waits included), so the figures
// are those of the stream whatever the machine's speed.
// CORVANE_BENCH_SNAPSHOT names a file for one frame's JPEG, to see the screen.
//
//   stream_budget_bench [seconds=10] [quality=85]
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "receiver/desktop/bitrate_budget.hpp"
#include "receiver/desktop/frame.hpp"
#include "receiver/desktop/icon_cache.hpp"
#include "receiver/platform/environment.hpp"
#include "receiver/platform/platform.hpp"

namespace corvane {
namespace {

using Clock = desktop::BitrateBudget::Clock;

// The frame's JPEG decoded into Y, Cb, Cr planes.
image::YccImage decode(const std::string& frame) {
  const auto* jpeg =
      reinterpret_cast<const unsigned char*>(frame.data()) + desktop::FRAME_HEADER_SIZE;
  auto size = static_cast<unsigned long>(frame.size() - desktop::FRAME_HEADER_SIZE);
  tjhandle handle = tjInitDecompress();
  int w = 0, h = 0, sub = 0, colorspace = 0;
  tjDecompressHeader3(handle, jpeg, size, &w, &h, &sub, &colorspace);
  image::YccImage out;
  out.allocate(w, h);
  unsigned char* planes[3] = {out.plane(0), out.plane(1), out.plane(2)};
  int strides[3] = {out.stride(0), out.stride(1), out.stride(2)};
  tjDecompressToYUVPlanes(handle, jpeg, size, planes, w, strides, h, 0);
  tjDestroy(handle);
  return out;
}

struct Figures {
  double mbit_per_s = 0, fps = 0, psnr_median = 0, psnr_worst = 0;
  int quality_low = 100, quality_high = 0;
};

Figures run(platform::CaptureSession& capture, const platform::CaptureArea& monitor,
            desktop::IconCache& icons, int fps, int quality, int budget_kbps, double seconds) {
  desktop::StreamConfig config;
  config.zoom = 2.0;
  config.quality = quality;
  config.fps = fps;
  config.phone_w = 780;  // an upright phone's picture at two pixels per point
  config.phone_h = 1224;
  desktop::BitrateBudget budget(budget_kbps, quality, fps);
  desktop::FrameBuilder builder(icons);
  desktop::Origin origin;
  Figures f;
  std::vector<double> psnrs;
  double bytes = 0;
  int frames = 0;
  Clock::time_point t{};
  const auto end =
      t + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (int i = 0; t < end; ++i) {
    // The pointer sweeps to and fro across the middle of the screen.
    const double phase = std::fmod(i * 7.0, 2.0 * monitor.width);
    const std::int64_t px =
        static_cast<std::int64_t>(phase < monitor.width ? phase : 2.0 * monitor.width - phase);
    desktop::FramePlan plan =
        desktop::plan_frame(config, origin, monitor.width, monitor.height, px, monitor.height / 2);
    plan.quality = std::min(plan.quality, budget.quality());
    std::string frame = builder.build(plan, capture, monitor);
    if (const char* snapshot = std::getenv("CORVANE_BENCH_SNAPSHOT"); snapshot && i == 60) {
      std::ofstream(snapshot, std::ios::binary)
          .write(frame.data() + desktop::FRAME_HEADER_SIZE,
                 static_cast<std::streamsize>(frame.size() - desktop::FRAME_HEADER_SIZE));
    }
    budget.record(frame.size(), t);
    bytes += static_cast<double>(frame.size());
    ++frames;
    f.quality_low = std::min(f.quality_low, plan.quality);
    f.quality_high = std::max(f.quality_high, plan.quality);
    if (i % 4 == 0) psnrs.push_back(image::psnr(builder.last_picture(), decode(frame)));
    Clock::time_point next = t + std::chrono::nanoseconds(1'000'000'000LL / fps);
    if (auto paid = budget.not_before()) {
      next = std::max(next, std::min(*paid, t + desktop::MAX_BUDGET_WAIT));
    }
    t = next;
  }
  std::sort(psnrs.begin(), psnrs.end());
  f.mbit_per_s = bytes * 8 / seconds / 1e6;
  f.fps = frames / seconds;
  f.psnr_median = psnrs.empty() ? 0 : psnrs[psnrs.size() / 2];
  f.psnr_worst = psnrs.empty() ? 0 : psnrs.front();
  return f;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
  using namespace corvane;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int quality = argc > 2 ? std::atoi(argv[2]) : 85;
  try {
    std::unique_ptr<platform::Platform> selected =
        platform::select_platform(platform::environment_variable);
    if (!selected->has_desktop()) {
      std::fprintf(stderr, "no desktop: set CORVANE_PLATFORM to virtual or x11\n");
      return 1;
    }
    std::unique_ptr<platform::CaptureSession> capture = selected->open_capture_session();
    const platform::CaptureArea monitor = capture->monitors().at(1);
    desktop::IconCache icons(desktop::default_cursor_icon_path());
    std::printf("monitor %dx%d, zoom 2, 780x1224 picture, quality %d, %.0f s simulated\n",
                monitor.width, monitor.height, quality, seconds);
    std::printf("%-4s %-12s %9s %7s %12s %11s %9s\n", "fps", "budget", "Mbit/s", "fps",
                "PSNR median", "PSNR worst", "quality");
    for (int fps : {15, 30, 60}) {
      for (int kbps : {0, 8000, 2000}) {
        auto r = run(*capture, monitor, icons, fps, quality, kbps, seconds);
        std::string name = kbps == 0 ? "none" : std::to_string(kbps / 1000) + " Mbit/s";
        std::printf("%-4d %-12s %9.2f %7.1f %9.2f dB %8.2f dB %5d-%d\n", fps, name.c_str(),
                    r.mbit_per_s, r.fps, r.psnr_median, r.psnr_worst, r.quality_low,
                    r.quality_high);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stream budget bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
