// Typing on the keyboard layouts people use, read back by a real X client:
// one layout or two with either group active, Caps Lock on and off, a
// layout switched while the receiver runs, and shortcuts on a layout
// without Latin letters. Both drivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "receiver/input/driver_choice.hpp"
#include "receiver/input/sendinput_driver.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/platform/x11/desktop.hpp"
#include "tests/x11/x11_fixture.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace corvane::testing::x11 {
namespace {

// The keyboard state set the way a desktop sets it: the layouts with
// setxkbmap, the group and Caps Lock locked through XKB.
void set_layouts(const std::string& display, const std::string& layouts) {
  ASSERT_TRUE(run_tool(display, CORVANE_SETXKBMAP, {"-layout", layouts}).empty());
}

void lock_keyboard(const std::string& display, int group, bool caps_lock) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(group));
  XkbLockModifiers(d, XkbUseCoreKbd, LockMask, caps_lock ? LockMask : 0);
  XSync(d, False);
  XCloseDisplay(d);
}

bool caps_locked(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  XkbStateRec state{};
  XkbGetState(d, XkbUseCoreKbd, &state);
  XCloseDisplay(d);
  return (state.locked_mods & LockMask) != 0;
}

std::size_t code_points(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Latin and Cyrillic, upper and lower case, digits and shifted symbols, and
// letters of neither layout.
const std::string TEXT = "Hello World, Привет! 123 @#é ß";

struct LayoutCase {
  const char* layouts;
  int group;
  bool caps_lock;
};

const LayoutCase CASES[] = {
    {"us", 0, false},    {"us", 0, true},     {"fr", 0, false},   {"de", 0, false}, {"de", 0, true},
    {"us,ru", 0, false}, {"us,ru", 1, false}, {"us,ru", 1, true}, {"ru", 0, false}, {"ru", 0, true},
};

std::string describe(const LayoutCase& c) {
  return std::string(c.layouts) + " group " + std::to_string(c.group + 1) +
         (c.caps_lock ? " Caps Lock on" : "");
}

// The platform as the receiver selects it, with either driver.
std::unique_ptr<platform::Platform> x11_platform(bool direct) {
  std::map<std::string, std::string> env = {{"CORVANE_PLATFORM", "x11"}};
  if (!direct) env["CORVANE_X11_NO_SENDINPUT"] = "1";
  return platform::select_platform([env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

class X11LayoutTest : public XvfbTest, public ::testing::WithParamInterface<bool> {};

TEST_P(X11LayoutTest, TextAndShortcutsComeOutAsSentOnEveryLayout) {
  for (const LayoutCase& c : CASES) {
    SCOPED_TRACE(describe(c));
    set_layouts(display(), c.layouts);
    lock_keyboard(display(), c.group, c.caps_lock);
    Recorder recorder(display());
    auto platform = x11_platform(GetParam());
    auto driver = input::get_driver(*platform);
    driver->type_string(TEXT);
    EXPECT_EQ(recorder.wait_text(code_points(TEXT)), TEXT);
    std::size_t before = recorder.lines().size();
    driver->key_combo({"ctrl", "c"});
    std::vector<std::string> lines = recorder.wait_lines(before + 2);
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    // The Latin c, whatever the layout. The direct driver presses a key,
    // to which Caps Lock applies as on a real keyboard (shortcut handling
    // ignores Lock); the fallback driver's library types the character c.
    bool upper = c.caps_lock && GetParam();
    EXPECT_EQ(lines, (std::vector<std::string>{"key Control_L", upper ? "text C" : "text c"}));
    // Caps Lock is as the user left it.
    EXPECT_EQ(caps_locked(display()), c.caps_lock);
  }
}

TEST_P(X11LayoutTest, ALayoutSwitchedMidSessionIsTypedAtOnce) {
  Recorder recorder(display());
  auto platform = x11_platform(GetParam());
  auto driver = input::get_driver(*platform);
  // Characters the US map lacks, now on spare keys.
  driver->type_string("жэ");
  EXPECT_EQ(recorder.wait_text(2), "жэ");
  for (const char* layouts : {"ru", "de", "us,ru"}) {
    SCOPED_TRACE(layouts);
    set_layouts(display(), layouts);
    // Counted in characters: a layout may add lines of its own (a modifier
    // key), which must not end the wait before the last character.
    const std::size_t chars_before = recorder.text_count();
    const std::string prior = recorder.wait_text(chars_before, std::chrono::milliseconds(0));
    const std::string text = "жэ yz ЖЭ";
    driver->type_string(text);
    std::string typed = recorder.wait_text(chars_before + code_points(text));
    EXPECT_EQ(typed.substr(std::min(prior.size(), typed.size())), text);
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, X11LayoutTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Direct" : "Fallback";
                         });

}  // namespace
}  // namespace corvane::testing::x11
