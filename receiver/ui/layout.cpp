#include "receiver/ui/layout.hpp"

#include <algorithm>

namespace corvane::ui {
namespace {

class Layouter {
 public:
  Layouter(const MeasureText& measure, int dpi) : _measure(measure), _dpi(dpi) {}

  // The size an element takes without its margin.
  Size natural(const Element& e) const {
    switch (e.kind) {
      case ElementKind::text: return _measure(e);
      case ElementKind::button: {
        Size text = _measure(e);
        return {text.width + s(e.padding.left) + s(e.padding.right),
                text.height + s(e.padding.top) + s(e.padding.bottom)};
      }
      case ElementKind::line:
      case ElementKind::progress:
      case ElementKind::image: return {s(e.width), s(e.height)};
      case ElementKind::column: {
        Size inner;
        for (const Element& child : e.children) {
          Size c = natural(child);
          inner.width =
              std::max(inner.width, c.width + s(child.margin.left) + s(child.margin.right));
          if (!child.pin_bottom)
            inner.height += c.height + s(child.margin.top) + s(child.margin.bottom);
        }
        int frame = e.border ? 2 : 0;
        return {inner.width + s(e.padding.left) + s(e.padding.right) + frame,
                inner.height + s(e.padding.top) + s(e.padding.bottom) + frame + stripe(e)};
      }
      case ElementKind::row: {
        Size group;
        for (const Element& child : e.children) {
          Size c = natural(child);
          group.width += c.width + s(child.margin.left) + s(child.margin.right);
          group.height =
              std::max(group.height, c.height + s(child.margin.top) + s(child.margin.bottom));
        }
        return group;
      }
    }
    return {};
  }

  void place(const Element& e, Rect rect, std::vector<Box>& out) const {
    out.push_back({&e, rect});
    if (e.kind == ElementKind::column) place_column(e, rect, out);
    if (e.kind == ElementKind::row) place_row(e, rect, out);
  }

 private:
  int s(int length) const { return scaled(length, _dpi); }
  int stripe(const Element& e) const { return e.stripe ? s(e.stripe_height) : 0; }

  // `size` placed in [left, right) as `align` says.
  static std::pair<int, int> across(Align align, int left, int right, int width) {
    switch (align) {
      case Align::fill: return {left, right};
      case Align::left: return {left, left + width};
      case Align::right: return {right - width, right};
      case Align::centre: break;
    }
    int x = left + (right - left - width) / 2;
    return {x, x + width};
  }

  void place_column(const Element& e, Rect rect, std::vector<Box>& out) const {
    Rect inner = rect;
    if (e.border) inner = {inner.left + 1, inner.top + 1, inner.right - 1, inner.bottom - 1};
    inner.top += stripe(e);
    inner = {inner.left + s(e.padding.left), inner.top + s(e.padding.top),
             inner.right - s(e.padding.right), inner.bottom - s(e.padding.bottom)};
    int y = inner.top;
    for (const Element& child : e.children) {
      Size c = natural(child);
      int left = inner.left + s(child.margin.left);
      int right = inner.right - s(child.margin.right);
      if (child.pin_bottom) {
        auto [x0, x1] = across(Align::centre, left, right, c.width);
        int bottom = inner.bottom - s(child.margin.bottom);
        place(child, {x0, bottom - c.height, x1, bottom}, out);
        continue;
      }
      y += s(child.margin.top);
      auto [x0, x1] = across(child.align, left, right, c.width);
      place(child, {x0, y, x1, y + c.height}, out);
      y += c.height + s(child.margin.bottom);
    }
  }

  void place_row(const Element& e, Rect rect, std::vector<Box>& out) const {
    int group = 0;
    for (const Element& child : e.children) {
      if (child.align == Align::right) continue;
      group += natural(child).width + s(child.margin.left) + s(child.margin.right);
    }
    Align align = e.align == Align::fill ? Align::left : e.align;
    int x = across(align, rect.left, rect.right, group).first;
    for (const Element& child : e.children) {
      if (child.align == Align::right) continue;
      Size c = natural(child);
      x += s(child.margin.left);
      int top = rect.top + s(child.margin.top);
      place(child, {x, top, x + c.width, top + c.height}, out);
      x += c.width + s(child.margin.right);
    }
    // Children aligned right, from the right end leftwards.
    int right = rect.right;
    for (auto it = e.children.rbegin(); it != e.children.rend(); ++it) {
      if (it->align != Align::right) continue;
      Size c = natural(*it);
      right -= s(it->margin.right);
      int top = rect.top + s(it->margin.top);
      place(*it, {right - c.width, top, right, top + c.height}, out);
      right -= c.width + s(it->margin.left);
    }
  }

  const MeasureText& _measure;
  int _dpi;
};

bool interactive(const Element& e) {
  return e.on_click || e.hand_cursor || e.hover_foreground || e.hover_background;
}

}  // namespace

int scaled(int length, int dpi) { return (length * dpi + 48) / 96; }

std::vector<Box> lay_out(const WindowView& view, Size client, const MeasureText& measure, int dpi) {
  std::vector<Box> boxes;
  Layouter(measure, dpi).place(view.root, {0, 0, client.width, client.height}, boxes);
  return boxes;
}

const Box* interactive_box_at(const std::vector<Box>& boxes, int x, int y) {
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    if (interactive(*it->element) && it->rect.contains(x, y)) return &*it;
  }
  return nullptr;
}

}  // namespace corvane::ui
