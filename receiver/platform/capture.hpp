#pragma once
// Screen capture: a session that lists the monitors (entry 0 the bounding
// box of all of them, then each monitor in system order) and grabs a
// rectangle of the desktop as 24-bit colour.
#include <cstdint>
#include <memory>
#include <vector>

#include "receiver/platform/monitors.hpp"

namespace corvane::platform {

// A rectangle of the desktop in virtual-screen coordinates.
struct CaptureArea {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const CaptureArea&, const CaptureArea&) = default;
};

// How the bytes of a pixel are laid out: three bytes R, G, B, or four bytes
// B, G, R and one unused (what a 32-bit Windows bitmap holds). Both carry
// 24 bits of colour; the encoder reads either without a conversion pass.
enum class PixelLayout { rgb24, bgrx32 };

inline constexpr int bytes_per_pixel(PixelLayout layout) {
  return layout == PixelLayout::rgb24 ? 3 : 4;
}

// A grabbed picture: `height` rows of `stride` bytes, top row first.
struct CapturedImage {
  int width = 0;
  int height = 0;
  int stride = 0;
  PixelLayout layout = PixelLayout::rgb24;
  std::vector<std::uint8_t> pixels;

  // Sizes the buffer for width x height pixels, keeping its memory.
  void allocate(int w, int h, PixelLayout pixel_layout);
  std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
  const std::uint8_t* row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * stride;
  }
};

class CaptureSession {
 public:
  virtual ~CaptureSession() = default;

  // Entry 0 is the bounding box of all monitors, then each monitor in the
  // order the system enumerates them.
  virtual std::vector<CaptureArea> monitors() = 0;

  // Whether the monitors have changed since monitors() was last read (a
  // screen resized, a monitor plugged in or out); the caller reads them
  // again. Sessions that cannot tell say false.
  virtual bool layout_changed() { return false; }

  // Grabs exactly `area` (never more of the screen) into `out`. Parts of the
  // area that no monitor covers are black. Throws PlatformError when the
  // grab fails.
  virtual void grab(const CaptureArea& area, CapturedImage& out) = 0;

  // False only when the system tells that nothing inside `area` has been
  // drawn since this session's last grab (a caller that grabbed the same
  // area then would get the same pixels); true when it cannot tell.
  virtual bool may_have_changed(const CaptureArea& area) {
    (void)area;
    return true;
  }
};

// The capture facility's list for these monitors: their bounding box, then
// each monitor's rectangle in the order given. Empty without monitors.
std::vector<CaptureArea> capture_monitor_list(const std::vector<DisplayMonitor>& monitors);

// Opens a capture session on the Windows desktop (the win32
// implementation; portable code asks Platform). Throws PlatformError when it
// cannot be opened.
std::unique_ptr<CaptureSession> open_capture_session();

}  // namespace corvane::platform
