// Screen capture with GDI: BitBlt of exactly the asked rectangle from the
// screen's device context into a 32-bit top-down DIB section.
//
// The screen DC's coordinates are virtual-screen coordinates (the primary
// monitor's top-left is (0, 0)), the same as GetCursorPos. The process must be
// DPI aware for them to be physical pixels on scaled displays.
#include "receiver/platform/capture.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "receiver/platform/input.hpp"  // PlatformError
#include "receiver/platform/monitors.hpp"

#include "receiver/platform/win32/windows.hpp"

namespace corvane::platform {
namespace {

[[noreturn]] void fail(const char* call) {
  throw PlatformError(std::string(call) + " failed (error " + std::to_string(::GetLastError()) +
                      ")");
}

class GdiCaptureSession final : public CaptureSession {
 public:
  GdiCaptureSession() {
    _screen = ::GetDC(nullptr);
    if (_screen == nullptr) fail("GetDC");
    _memory = ::CreateCompatibleDC(_screen);
    if (_memory == nullptr) {
      ::ReleaseDC(nullptr, _screen);
      fail("CreateCompatibleDC");
    }
  }

  ~GdiCaptureSession() override {
    _free_bitmap();
    ::DeleteDC(_memory);
    ::ReleaseDC(nullptr, _screen);
  }

  GdiCaptureSession(const GdiCaptureSession&) = delete;
  GdiCaptureSession& operator=(const GdiCaptureSession&) = delete;

  std::vector<CaptureArea> monitors() override {
    return capture_monitor_list(enumerate_monitors());
  }

  void grab(const CaptureArea& area, CapturedImage& out) override {
    if (area.width <= 0 || area.height <= 0) throw PlatformError("cannot grab an empty rectangle");
    _ensure_bitmap(area.width, area.height);

    // Only the part on the virtual screen is copied; BitBlt leaves the rest
    // of the bitmap as it was, so that is cleared to black.
    const LONGLONG screen_left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    const LONGLONG screen_top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    const LONGLONG screen_right = screen_left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const LONGLONG screen_bottom = screen_top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const LONGLONG x0 = std::max<LONGLONG>(area.left, screen_left);
    const LONGLONG y0 = std::max<LONGLONG>(area.top, screen_top);
    const LONGLONG x1 = std::min<LONGLONG>(LONGLONG{area.left} + area.width, screen_right);
    const LONGLONG y1 = std::min<LONGLONG>(LONGLONG{area.top} + area.height, screen_bottom);
    const std::size_t stride = static_cast<std::size_t>(area.width) * 4;
    const bool whole = x0 == area.left && y0 == area.top &&
                       x1 == LONGLONG{area.left} + area.width &&
                       y1 == LONGLONG{area.top} + area.height;
    if (!whole) std::memset(_bits, 0, stride * static_cast<std::size_t>(area.height));
    if (x0 < x1 && y0 < y1) {
      if (!::BitBlt(_memory, static_cast<int>(x0 - area.left), static_cast<int>(y0 - area.top),
                    static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), _screen,
                    static_cast<int>(x0), static_cast<int>(y0), SRCCOPY)) {
        fail("BitBlt");
      }
      ::GdiFlush();
    }
    out.allocate(area.width, area.height, PixelLayout::bgrx32);
    std::memcpy(out.pixels.data(), _bits, stride * static_cast<std::size_t>(area.height));
  }

 private:
  // One DIB section, kept while the grabbed size stays.
  void _ensure_bitmap(int width, int height) {
    if (_bitmap != nullptr && _width == width && _height == height) return;
    _free_bitmap();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(_screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) fail("CreateDIBSection");
    _previous = ::SelectObject(_memory, bitmap);
    _bitmap = bitmap;
    _bits = static_cast<std::uint8_t*>(bits);
    _width = width;
    _height = height;
  }

  void _free_bitmap() {
    if (_bitmap == nullptr) return;
    ::SelectObject(_memory, _previous);
    ::DeleteObject(_bitmap);
    _bitmap = nullptr;
    _bits = nullptr;
  }

  HDC _screen = nullptr;
  HDC _memory = nullptr;
  HBITMAP _bitmap = nullptr;
  HGDIOBJ _previous = nullptr;
  std::uint8_t* _bits = nullptr;
  int _width = 0;
  int _height = 0;
};

}  // namespace

std::unique_ptr<CaptureSession> open_capture_session() {
  return std::make_unique<GdiCaptureSession>();
}

}  // namespace corvane::platform
