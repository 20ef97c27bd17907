// The status window's layout rules and the tray menu's native form: boxes
// for a view with a measure of 8 pixels a character and 16 a line, and a
// model built into a popup menu and read back from the system.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "receiver/platform/win32/shell_icon.hpp"
#include "receiver/platform/win32/shell_layout.hpp"
#include "receiver/platform/win32/shell_menu.hpp"

namespace corvane::platform::win32 {
namespace {

using ui::Align;
using ui::Element;
using ui::ElementKind;

Element make(ElementKind kind, std::string id, ui::Spacing margin = {},
             Align align = Align::centre) {
  Element e;
  e.kind = kind;
  e.id = std::move(id);
  e.text = e.id;
  e.margin = margin;
  e.align = align;
  return e;
}

Size eight_per_character(const Element& e) { return {static_cast<int>(e.text.size()) * 8, 16}; }

std::map<std::string, Rect> boxes_of(const ui::WindowView& view, int dpi = 96) {
  std::map<std::string, Rect> out;
  for (const Box& box : lay_out(view, {scaled(view.width, dpi), scaled(view.height, dpi)},
                                eight_per_character, dpi)) {
    out[box.element->id] = box.rect;
  }
  return out;
}

ui::WindowView view_of(std::vector<Element> children, int width = 400, int height = 300) {
  ui::WindowView view;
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
  card.border = ui::Colour{};
  card.stripe = ui::Colour{};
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

TEST(ShellMenu, ModelBecomesAPopupMenuThatReadsBackTheSame) {
  std::string chosen;
  auto item = [&](std::string text, bool enabled = true, bool ticked = false,
                  bool is_default = false) {
    ui::MenuItem i;
    i.text = text;
    i.enabled = enabled;
    i.ticked = ticked;
    i.is_default = is_default;
    i.action = [&chosen, text] { chosen = text; };
    return i;
  };
  ui::MenuItem devices;
  devices.text = "Trusted Devices";
  devices.kind = ui::MenuItemKind::submenu;
  ui::MenuItem phone;
  phone.text = "Tom & Jerry (a1b2c3d4e5f6)";
  phone.kind = ui::MenuItemKind::submenu;
  phone.children = {item("Revoke")};
  devices.children = {phone, ui::separator_item(), item("Revoke All")};
  ui::Menu model = {item("Show", true, false, true), item("LAN Discovery", true, true), devices,
                    item("Current: v0.2.46", false), item("Quit")};

  NativeMenu menu(model);
  ASSERT_NE(menu.handle(), nullptr);
  Json shown = read_back_menu(menu.handle());
  auto flags = [](const char* text, bool enabled, bool ticked, bool is_default) {
    return Json{{"text", text},
                {"kind", "item"},
                {"enabled", enabled},
                {"ticked", ticked},
                {"default", is_default}};
  };
  Json expected = Json::array(
      {flags("Show", true, false, true), flags("LAN Discovery", true, true, false),
       Json{{"text", "Trusted Devices"},
            {"kind", "submenu"},
            {"enabled", true},
            {"ticked", false},
            {"default", false},
            {"children",
             Json::array({Json{{"text", "Tom & Jerry (a1b2c3d4e5f6)"},
                               {"kind", "submenu"},
                               {"enabled", true},
                               {"ticked", false},
                               {"default", false},
                               {"children", Json::array({flags("Revoke", true, false, false)})}},
                          Json{{"kind", "separator"}}, flags("Revoke All", true, false, false)})}},
       flags("Current: v0.2.46", false, false, false), flags("Quit", true, false, false)});
  EXPECT_EQ(shown, expected) << shown.dump(2);

  // Commands are numbered depth-first: Show 1, LAN Discovery 2, Revoke 3, ...
  for (auto [id, text] : std::vector<std::pair<UINT, std::string>>{
           {1, "Show"}, {3, "Revoke"}, {4, "Revoke All"}, {6, "Quit"}}) {
    auto action = menu.action(id);
    ASSERT_TRUE(action) << id;
    action();
    EXPECT_EQ(chosen, text);
  }
  EXPECT_FALSE(menu.action(0));
  EXPECT_FALSE(menu.action(7));
  default_action(model)();
  EXPECT_EQ(chosen, "Show");
}

TEST(ShellIcon, RgbaBecomesAnIconWithItsAlpha) {
  ui::RgbaImage image(2, 1);
  image.pixels = {233, 69, 96, 255, 10, 20, 30, 0};
  IconHandle icon = make_icon(image);
  ASSERT_TRUE(icon);
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = 2;
  header.bmiHeader.biHeight = -1;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::uint8_t bgra[8] = {};
  HDC screen = ::GetDC(nullptr);
  EXPECT_EQ(::GetDIBits(screen, info.hbmColor, 0, 1, bgra, &header, DIB_RGB_COLORS), 1);
  ::ReleaseDC(nullptr, screen);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  EXPECT_EQ(std::vector<int>(bgra, bgra + 8), (std::vector<int>{96, 69, 233, 255, 30, 20, 10, 0}));
  EXPECT_FALSE(make_icon(ui::RgbaImage{}));
}

}  // namespace
}  // namespace corvane::platform::win32
