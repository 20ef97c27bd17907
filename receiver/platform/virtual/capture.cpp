#include "receiver/platform/virtual/capture.hpp"

#include "receiver/platform/virtual/test_picture.hpp"

namespace corvane::platform {

VirtualCaptureSession::VirtualCaptureSession(std::shared_ptr<const VirtualDesktop> desktop,
                                             MonotonicClock clock)
    : _desktop(std::move(desktop)),
      _clock(clock ? std::move(clock) : MonotonicClock(steady_clock_ns)) {
  if (!_desktop) throw PlatformError("the virtual capture session needs a desktop");
}

std::vector<CaptureArea> VirtualCaptureSession::monitors() {
  return capture_monitor_list(_desktop->monitors());
}

void VirtualCaptureSession::grab(const CaptureArea& area, CapturedImage& out) {
  if (area.width <= 0 || area.height <= 0) {
    throw PlatformError("cannot grab an empty rectangle");
  }
  _desktop->note_grab(area.left, area.top, area.width, area.height);
  // A still desktop shows the picture of its first moment, for good.
  const std::int64_t t_ms = _desktop->still_picture() ? 0 : _clock() / 1'000'000;
  paint_test_picture(_desktop->monitors(), area, t_ms, out);
}

}  // namespace corvane::platform
