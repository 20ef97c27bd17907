// The status window's layout rules: boxes for a view with a measure of 8
// pixels a character and 16 a line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "receiver/ui/layout.hpp"

namespace corvane::ui {
namespace {

Element make(ElementKind kind, std::string id, Spacing margin = {}, Align align = Align::centre) {
  Element e;
  e.kind = kind;
  e.id = std::move(id);
  e.text = e.id;
  e.margin = margin;
  e.align = align;
  return e;
}

Size eight_per_character(const Element& e) { return {static_cast<int>(e.text.size()) * 8, 16}; }

std::map<std::string, Rect> boxes_of(const WindowView& view, int dpi = 96) {
  std::map<std::string, Rect> out;
  for (const Box& box : lay_out(view, {scaled(view.width, dpi), scaled(view.height, dpi)},
                                eight_per_character, dpi)) {
    out[box.element->id] = box.rect;
  }
  return out;
}

WindowView view_of(std::vector<Element> children, int width = 400, int height = 300) {
  WindowView view;
  view.width = width;
  view.height = height;
  view.root = make(ElementKind::column, "root", {}, Align::fill);
  view.root.children = std::move(children);
  return view;
}

// Margins add up between neighbours; each alignment in the width its
// margins leave.
TEST(ShellLayout, ColumnStacksChildrenWithTheirMarginsAndAlignments) {
  Element line = make(ElementKind::line, "line", {20, 20, 10, 10}, Align::fill);
  line.height = 1;
  auto boxes = boxes_of(view_of({make(ElementKind::text, "title", {0, 0, 18, 4}), line,
                                 make(ElementKind::text, "left", {14, 0, 12, 2}, Align::left),
                                 make(ElementKind::text, "right", {0, 6, 0, 0}, Align::right)}));
  EXPECT_EQ(boxes["root"], (Rect{0, 0, 400, 300}));
  EXPECT_EQ(boxes["title"], (Rect{180, 18, 220, 34}));  // 40 wide, centred
  EXPECT_EQ(boxes["line"], (Rect{20, 48, 380, 49}));
  EXPECT_EQ(boxes["left"], (Rect{14, 71, 46, 87}));
  EXPECT_EQ(boxes["right"], (Rect{354, 89, 394, 105}));
}

// A card: its border and stripe, then its padding, hold its children; its
// height is what they take.
TEST(ShellLayout, CardWithBorderStripeAndPaddingWrapsItsChildren) {
  Element card = make(ElementKind::column, "card", {24, 24, 18, 0}, Align::fill);
  card.border = Colour{};
  card.stripe = Colour{};
  card.stripe_height = 3;
  card.padding = {18, 18, 14, 16};
  card.children = {make(ElementKind::text, "heading", {}, Align::left),
                   make(ElementKind::text, "note", {0, 0, 6, 0}, Align::left)};
  auto boxes = boxes_of(view_of({card}));
  EXPECT_EQ(boxes["card"], (Rect{24, 18, 376, 18 + 1 + 3 + 14 + 16 + 6 + 16 + 16 + 1}));
  EXPECT_EQ(boxes["heading"], (Rect{43, 36, 99, 52}));
  EXPECT_EQ(boxes["note"], (Rect{43, 58, 75, 74}));
}

// Buttons take their padding around the text; a centred row centres the
// group; a child aligned right goes to the row's right end.
TEST(ShellLayout, RowsPlaceTheirGroupAndRightAlignedChildren) {
  Element buttons = make(ElementKind::row, "buttons", {0, 0, 4, 10});
  for (const char* id : {"copy", "renew"}) {
    Element b = make(ElementKind::button, id, {4, 4, 0, 0});
    b.padding = {12, 12, 4, 4};
    buttons.children.push_back(b);
  }
  Element header = make(ElementKind::row, "header", {24, 24, 20, 0}, Align::fill);
  header.children = {make(ElementKind::text, "name", {}, Align::left),
                     make(ElementKind::text, "ver", {0, 0, 4, 0}, Align::right)};
  auto boxes = boxes_of(view_of({buttons, header}));
  // copy: 32 + 24 wide, renew: 40 + 24; the group with margins 136 wide.
  EXPECT_EQ(boxes["buttons"], (Rect{132, 4, 268, 28}));
  EXPECT_EQ(boxes["copy"], (Rect{136, 4, 192, 28}));
  EXPECT_EQ(boxes["renew"], (Rect{200, 4, 264, 28}));
  EXPECT_EQ(boxes["name"], (Rect{24, 58, 56, 74}));
  EXPECT_EQ(boxes["ver"], (Rect{352, 62, 376, 78}));
}

TEST(ShellLayout, PinnedChildSitsAtTheBottomAndScalingScalesEveryLength) {
  Element back = make(ElementKind::text, "back", {0, 0, 0, 14});
  back.pin_bottom = true;
  Element top = make(ElementKind::text, "top", {0, 0, 10, 0});
  auto at_96 = boxes_of(view_of({back, top}));
  EXPECT_EQ(at_96["back"], (Rect{184, 270, 216, 286}));
  EXPECT_EQ(at_96["top"], (Rect{188, 10, 212, 26}));  // the flow ignores the pinned child
  auto at_192 = boxes_of(view_of({back, top}), 192);
  EXPECT_EQ(at_192["back"], (Rect{384, 556, 416, 572}));  // the measure is the font's
  EXPECT_EQ(at_192["top"], (Rect{388, 20, 412, 36}));
}

TEST(ShellLayout, InteractiveBoxIsTheTopmostThatTakesClicksOrHover) {
  Element card = make(ElementKind::column, "card", {}, Align::fill);
  Element link = make(ElementKind::text, "link", {}, Align::left);
  link.on_click = [] {};
  card.children = {link, make(ElementKind::text, "plain", {}, Align::left)};
  auto view = view_of({card});
  auto boxes = lay_out(view, {400, 300}, eight_per_character, 96);
  const Box* hit = interactive_box_at(boxes, 5, 5);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->element->id, "link");
  EXPECT_EQ(interactive_box_at(boxes, 5, 20), nullptr);  // "plain" takes nothing
}

}  // namespace
}  // namespace corvane::ui
