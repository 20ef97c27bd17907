#pragma once
// Where each element of a status window view goes, in device pixels: the
// layout rules of WindowView (window_view.hpp) applied to the sizes
// the window's fonts give. No window system calls; the caller measures.
#include <functional>
#include <vector>

#include "receiver/ui/window_view.hpp"

namespace corvane::ui {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
  int width = 0, height = 0;
};

struct Box {
  const Element* element = nullptr;  // points into the laid-out view
  Rect rect;
};

// The size of a text's one line in its font, in device pixels.
using MeasureText = std::function<Size(const Element&)>;

// Lengths of the view (pixels at 96 DPI) scaled to `dpi`.
int scaled(int length, int dpi);

// The boxes of every element of `view`, parents before their children (the
// order to paint in), the root filling a client area of `client`.
std::vector<Box> lay_out(const WindowView& view, Size client, const MeasureText& measure, int dpi);

// The element under the point that takes clicks or shows hover colours or a
// hand pointer (the last such box, the one painted on top); null if none.
const Box* interactive_box_at(const std::vector<Box>& boxes, int x, int y);

}  // namespace corvane::ui
