#include "receiver/platform/capture.hpp"

#include <algorithm>

namespace corvane::platform {

void CapturedImage::allocate(int w, int h, PixelLayout pixel_layout) {
  width = w;
  height = h;
  layout = pixel_layout;
  stride = w * bytes_per_pixel(pixel_layout);
  pixels.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h));
}

std::vector<CaptureArea> capture_monitor_list(const std::vector<DisplayMonitor>& monitors) {
  std::vector<CaptureArea> list;
  if (monitors.empty()) return list;
  Rect box = monitors.front().rect;
  for (const DisplayMonitor& m : monitors) {
    box.left = std::min(box.left, m.rect.left);
    box.top = std::min(box.top, m.rect.top);
    box.right = std::max(box.right, m.rect.right);
    box.bottom = std::max(box.bottom, m.rect.bottom);
  }
  auto area = [](const Rect& r) {
    return CaptureArea{r.left, r.top, r.right - r.left, r.bottom - r.top};
  };
  list.push_back(area(box));
  for (const DisplayMonitor& m : monitors) list.push_back(area(m.rect));
  return list;
}

}  // namespace corvane::platform
