// The tray menu's native form: a model built into a popup menu and read
// back from the system; the icon made from an RGBA picture.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "receiver/platform/win32/shell_icon.hpp"
#include "receiver/platform/win32/shell_menu.hpp"

namespace corvane::platform::win32 {
namespace {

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
