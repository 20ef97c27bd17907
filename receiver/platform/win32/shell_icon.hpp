#pragma once
// RGBA pictures as the system's icons and bitmaps.
#include <memory>
#include <type_traits>

#include "receiver/platform/win32/windows.hpp"
#include "receiver/ui/rgba_image.hpp"
#include "receiver/ui/window_view.hpp"

namespace corvane::platform::win32 {

struct IconDeleter {
  void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// The picture as an icon of its own size (a 32-bit colour bitmap with the
// picture's alpha and an empty mask); null when the system refuses.
IconHandle make_icon(const ui::RgbaImage& image);

// The picture as top-down 32-bit BGRA rows for StretchDIBits, blended over
// `behind` where it is not opaque.
struct DibPixels {
  BITMAPINFO info{};
  std::vector<std::uint8_t> bgra;
};
DibPixels dib_over(const ui::RgbaImage& image, ui::Colour behind);

}  // namespace corvane::platform::win32
