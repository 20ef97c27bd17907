#pragma once
// Colours and pictures on the display's default visual: pixel values for
// RGB colours, and RGBA pictures put into a drawable scaled nearest-
// neighbour and blended over a background colour.
#include <X11/Xlib.h>

#include "receiver/ui/rgba_image.hpp"
#include "receiver/ui/window_view.hpp"

namespace corvane::platform::x11 {

class PixelFormat {
 public:
  explicit PixelFormat(Display* display);
  unsigned long pixel(ui::Colour colour) const;

 private:
  unsigned long _red_mask, _green_mask, _blue_mask;
};

// Puts `image` scaled to width x height at (x, y) of `drawable`; pixels
// that are not opaque are blended over `under`.
void put_image(Display* display, Drawable drawable, GC gc, const ui::RgbaImage& image, int x, int y,
               int width, int height, ui::Colour under);

}  // namespace corvane::platform::x11
