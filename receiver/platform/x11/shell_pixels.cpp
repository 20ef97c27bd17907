#include "receiver/platform/x11/shell_pixels.hpp"

#include <X11/Xutil.h>

#include <cstdlib>

namespace corvane::platform::x11 {
namespace {

// Places an 8-bit channel under `mask` (which may be wider or narrower).
unsigned long channel(std::uint8_t value, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  int bits = 0;
  while (((mask >> (shift + bits)) & 1UL) != 0) ++bits;
  const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8)
                                         : static_cast<unsigned long>(value) >> (8 - bits);
  return (scaled << shift) & mask;
}

std::uint8_t blend(std::uint8_t over, std::uint8_t under, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

}  // namespace

PixelFormat::PixelFormat(Display* display) {
  Visual* visual = DefaultVisual(display, DefaultScreen(display));
  _red_mask = visual->red_mask;
  _green_mask = visual->green_mask;
  _blue_mask = visual->blue_mask;
}

unsigned long PixelFormat::pixel(ui::Colour colour) const {
  return channel(colour.r, _red_mask) | channel(colour.g, _green_mask) |
         channel(colour.b, _blue_mask);
}

void put_image(Display* display, Drawable drawable, GC gc, const ui::RgbaImage& image, int x, int y,
               int width, int height, ui::Colour under) {
  if (image.empty() || width <= 0 || height <= 0) return;
  const int screen = DefaultScreen(display);
  XImage* out =
      XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                   0, nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (out == nullptr) return;
  out->data =
      static_cast<char*>(std::malloc(static_cast<std::size_t>(out->bytes_per_line) * height));
  if (out->data == nullptr) {
    XDestroyImage(out);
    return;
  }
  const PixelFormat format(display);
  for (int row = 0; row < height; ++row) {
    const int sy = row * image.height / height;
    for (int col = 0; col < width; ++col) {
      const int sx = col * image.width / width;
      const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(sy) * image.width + sx) * 4];
      const ui::Colour c{blend(p[0], under.r, p[3]), blend(p[1], under.g, p[3]),
                         blend(p[2], under.b, p[3])};
      XPutPixel(out, col, row, format.pixel(c));
    }
  }
  XPutImage(display, drawable, gc, out, 0, 0, x, y, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
  XDestroyImage(out);  // frees the data too
}

}  // namespace corvane::platform::x11
