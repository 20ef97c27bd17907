#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>

#include "receiver/input/driver_choice.hpp"
#include "receiver/input/fallback_driver.hpp"
#include "receiver/input/sendinput_driver.hpp"
#include "receiver/json.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/monitors.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/platform/virtual/desktop.hpp"
#include "receiver/platform/virtual/input_library.hpp"
#include "tests/support/log_capture.hpp"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using corvane::testing::LogCapture;

constexpr const char* TWO_MONITORS = "1920x1080+0+0,1280x1024+1920+0";

EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

VirtualDesktopConfig layout(const std::string& monitors, std::string journal = "") {
  VirtualDesktopConfig config;
  config.monitors = parse_virtual_monitors(monitors);
  config.journal_path = std::move(journal);
  return config;
}

InputRecord relative_move(std::int32_t dx, std::int32_t dy, std::uint32_t extra_flags = 0) {
  InputRecord in;
  in.type = InputType::mouse;
  in.mouse = MouseInput{dx, dy, 0, MOUSE_MOVE | extra_flags, 0, 0};
  return in;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "corvane-virtual-XXXXXX").string();
    _path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(_path, ec);
  }
  fs::path operator/(const char* name) const { return _path / name; }

 private:
  fs::path _path;
};

std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(VirtualMonitors, DefaultIsOnePrimaryFullHdMonitor) {
  for (auto env : {env_of({}), env_of({{VIRTUAL_MONITORS_ENV, ""}})}) {
    VirtualDesktopConfig config = virtual_desktop_config(env);
    ASSERT_EQ(config.monitors.size(), 1u);
    EXPECT_EQ(config.monitors[0],
              (DisplayMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true, "\\\\.\\DISPLAY1"}));
    EXPECT_EQ(config.journal_path, "");
  }
}

TEST(VirtualMonitors, ListedInOrderFirstPrimary) {
  VirtualDesktopConfig config = virtual_desktop_config(
      env_of({{VIRTUAL_MONITORS_ENV, " 1280x1024-1280+0 , 1920x1080+0+0,800x600+1920-600"},
              {VIRTUAL_JOURNAL_ENV, "/tmp/j.jsonl"}}));
  EXPECT_THAT(
      config.monitors,
      ::testing::ElementsAre(
          DisplayMonitor{{-1280, 0, 0, 1024}, {-1280, 0, 0, 984}, true, "\\\\.\\DISPLAY1"},
          DisplayMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, false, "\\\\.\\DISPLAY2"},
          DisplayMonitor{{1920, -600, 2720, 0}, {1920, -600, 2720, 0}, false, "\\\\.\\DISPLAY3"}));
  EXPECT_EQ(config.journal_path, "/tmp/j.jsonl");
}

TEST(VirtualMonitors, MalformedLayoutIsRefusedNamingTheEntry) {
  const std::pair<const char*, const char*> cases[] = {
      {"1920x1080", "1920x1080"},
      {"1920x1080+0", "1920x1080+0"},
      {"1920x1080+0+0,", ""},
      {"1920x1080+0+0,,800x600+0+0", ""},
      {"widexhigh+0+0", "widexhigh+0+0"},
      {"1920*1080+0+0", "1920*1080+0+0"},
      {"0x1080+0+0", "0x1080+0+0"},
      {"1920x1080+0+0px", "1920x1080+0+0px"},
      {"1920x1080++5+0", "1920x1080++5+0"},
      {"99999999999999999999x1080+0+0", "99999999999999999999x1080+0+0"},
      {"1920x1080+9999999+0", "1920x1080+9999999+0"},
  };
  for (const auto& [text, entry] : cases) {
    try {
      virtual_desktop_config(env_of({{VIRTUAL_MONITORS_ENV, text}}));
      ADD_FAILURE() << "accepted " << text;
    } catch (const PlatformError& e) {
      EXPECT_THAT(e.what(),
                  ::testing::HasSubstr(std::string("CORVANE_VIRTUAL_MONITORS: cannot read "
                                                   "monitor '") +
                                       entry + "'"))
          << text;
    }
  }
}

TEST(VirtualPointer, StartsAtThePrimaryCentre) {
  EXPECT_EQ(VirtualDesktop(layout(TWO_MONITORS)).get_cursor_pos(), (Point{960, 540}));
  EXPECT_EQ(VirtualDesktop(layout("1279x1024-1280+0,1920x1080+0+0")).get_cursor_pos(),
            (Point{-641, 512}));
}

TEST(VirtualPointer, SetCursorPosKeepsThePointerOnTheMonitors) {
  constexpr auto MIN = std::numeric_limits<std::int32_t>::min();
  constexpr auto MAX = std::numeric_limits<std::int32_t>::max();
  const std::pair<Point, Point> cases[] = {
      {{100, 100}, {100, 100}},
      {{1919, 1079}, {1919, 1079}},
      {{1920, 1023}, {1920, 1023}},
      {{-50, 500}, {0, 500}},
      {{1920, 1079}, {1919, 1079}},  // the corner under the second
                                     // monitor: nearer the first
      {{2500, 1070}, {2500, 1023}},  // below the shorter second monitor
      {{5000, -10}, {3199, 0}},
      {{MIN, MAX}, {0, 1079}},
      {{MAX, MAX}, {3199, 1023}},
  };
  VirtualDesktop desktop(layout(TWO_MONITORS));
  for (const auto& [target, expected] : cases) {
    desktop.set_cursor_pos(target.x, target.y);
    EXPECT_EQ(desktop.get_cursor_pos(), expected) << target.x << "," << target.y;
  }
}

TEST(VirtualPointer, FollowsRelativeMotionOnly) {
  VirtualDesktop desktop(layout(TWO_MONITORS));
  EXPECT_EQ(desktop.send_input({relative_move(2000, 0)}), 1u);
  EXPECT_EQ(desktop.get_cursor_pos(), (Point{2960, 540}));
  desktop.send_input({relative_move(0, 600), relative_move(-10, -3)});
  EXPECT_EQ(desktop.get_cursor_pos(), (Point{2950, 1020}));
  desktop.send_input({relative_move(500, 500, MOUSE_ABSOLUTE)});
  InputRecord click = relative_move(7, 7);
  click.mouse.flags = MOUSE_LEFT_DOWN;
  InputRecord key;
  key.type = InputType::keyboard;
  key.keyboard = KeyboardInput{0x41, 0, 0, 0, 0};
  EXPECT_EQ(desktop.send_input({click, key}), 2u);
  EXPECT_EQ(desktop.get_cursor_pos(), (Point{2950, 1020}));
  desktop.send_input({relative_move(std::numeric_limits<std::int32_t>::max(), 0)});
  EXPECT_EQ(desktop.get_cursor_pos(), (Point{3199, 1020}));
  EXPECT_EQ(desktop.send_input({}), 0u);
}

TEST(VirtualPointer, ConcurrentInjectionAndReadsLoseNothing) {
  TempDir dir;
  VirtualDesktop desktop(layout("10000x100+0+0", (dir / "journal.jsonl").string()));
  desktop.set_cursor_pos(0, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) desktop.send_input({relative_move(1, 0)});
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 500; ++i) EXPECT_LE(desktop.get_cursor_pos().x, 2000);
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(desktop.get_cursor_pos(), (Point{2000, 0}));
  std::vector<std::string> lines = read_lines(dir / "journal.jsonl");
  ASSERT_EQ(lines.size(), 2001u);
  std::int64_t last_ts = 0;
  for (const std::string& line : lines) {
    Json record = Json::parse(line);
    EXPECT_GE(record.at("ts_ns").get<std::int64_t>(), last_ts);
    last_ts = record.at("ts_ns").get<std::int64_t>();
  }
  EXPECT_EQ(Json::parse(lines.back()).at("pointer"), (Json{{"x", 2000}, {"y", 0}}));
}

TEST(VirtualKeyboard, UsLayout) {
  const std::pair<char16_t, std::int16_t> cases[] = {
      {u'a', 0x41},    {u'z', 0x5A},    {u'A', 0x141},          {u'0', 0x30},  {u'9', 0x39},
      {u'!', 0x131},   {u')', 0x130},   {u';', 0xBA},           {u':', 0x1BA}, {u'/', 0xBF},
      {u'?', 0x1BF},   {u'\'', 0xDE},   {u'"', 0x1DE},          {u'`', 0xC0},  {u'~', 0x1C0},
      {u'\\', 0xDC},   {u'|', 0x1DC},   {u' ', 0x20},           {u'\r', 0x0D}, {u'\n', 0x20D},
      {u'\u00e9', -1}, {u'\u20ac', -1}, {char16_t{0xD83D}, -1},
  };
  VirtualDesktop desktop(layout(TWO_MONITORS));
  for (const auto& [ch, expected] : cases) {
    EXPECT_EQ(desktop.vk_key_scan(ch), expected) << "U+" << std::hex << int(ch);
  }
}

TEST(VirtualJournal, OneFlushedLinePerCallWithEveryRecord) {
  TempDir dir;
  fs::path path = dir / "journal.jsonl";
  std::ofstream(path) << "{\"earlier\":true}\n";  // appended to, never truncated
  VirtualDesktopConfig config = layout(TWO_MONITORS, path.string());
  std::int64_t now = 1000;
  config.clock = [&now] { return now += 500; };
  VirtualDesktop desktop(std::move(config));

  // Through the driver, as the receiver injects.
  input::SendInputDriver driver(std::shared_ptr<InputApi>(&desktop, [](InputApi*) {}));
  driver.scroll(0, -120);
  std::vector<std::string> lines = read_lines(path);
  ASSERT_EQ(lines.size(), 2u) << "the line is readable while the desktop lives";
  EXPECT_EQ(lines[1],
            R"({"ts_ns":1500,"call":"send_input","inputs":[{"type":0,"flags":2048,"dx":0,"dy":0,)"
            R"("mouseData":4294967176}],"injected":1,"pointer":{"x":960,"y":540}})");

  driver.key_tap("A");
  driver.move(40, -600);
  desktop.set_cursor_pos(-5, 2000);
  lines = read_lines(path);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(Json::parse(lines[2]), Json::parse(R"({"ts_ns":2000,"call":"send_input","inputs":[)"
                                               R"({"type":1,"flags":0,"wVk":65,"wScan":0},)"
                                               R"({"type":1,"flags":2,"wVk":65,"wScan":0}],)"
                                               R"("injected":2,"pointer":{"x":960,"y":540}})"));
  EXPECT_EQ(Json::parse(lines[3]).at("pointer"), (Json{{"x", 1000}, {"y", 0}}));
  EXPECT_EQ(lines[4],
            R"({"ts_ns":3000,"call":"set_cursor_pos","x":-5,"y":2000,"pointer":{"x":0,"y":1079}})");
}

// The fallback library's operations, one line kind each; its moves travel
// as relative motion does and stop at the desktop's edge.
TEST(VirtualJournal, InputLibraryOperationsAreLinesOfTheirOwnKinds) {
  TempDir dir;
  fs::path path = dir / "journal.jsonl";
  VirtualDesktopConfig config = layout(TWO_MONITORS, path.string());
  std::int64_t now = 0;
  config.clock = [&now] { return now += 10; };
  auto desktop = std::make_shared<VirtualDesktop>(std::move(config));
  input::FallbackDriver driver(virtual_mouse_controller(desktop),
                               virtual_keyboard_controller(desktop));
  driver.move(30, -20);
  driver.move(0, -5000);
  driver.double_click("right");
  driver.button_down("middle");
  driver.button_up("middle");
  driver.scroll(-120, 240);
  driver.key_combo({"ctrl", "C"});
  driver.key_tap("\xc3\xa9");
  driver.type_string("hi\n\xe2\x82\xac");
  EXPECT_EQ(desktop->get_cursor_pos(), (Point{990, 0}));
  const std::string at_top = R"("pointer":{"x":990,"y":0}})";
  EXPECT_THAT(
      read_lines(path),
      ::testing::ElementsAre(
          R"({"ts_ns":10,"call":"mouse_move","dx":30,"dy":-20,"pointer":{"x":990,"y":520}})",
          R"({"ts_ns":20,"call":"mouse_move","dx":0,"dy":-5000,)" + at_top,
          R"({"ts_ns":30,"call":"mouse_click","button":"right","count":2,)" + at_top,
          R"({"ts_ns":40,"call":"mouse_press","button":"middle",)" + at_top,
          R"({"ts_ns":50,"call":"mouse_release","button":"middle",)" + at_top,
          R"({"ts_ns":60,"call":"mouse_scroll","x":-1,"y":2,)" + at_top,
          R"({"ts_ns":70,"call":"key_press","key":"ctrl_l",)" + at_top,
          R"({"ts_ns":80,"call":"key_press","char":"C",)" + at_top,
          R"({"ts_ns":90,"call":"key_release","char":"C",)" + at_top,
          R"({"ts_ns":100,"call":"key_release","key":"ctrl_l",)" + at_top,
          R"({"ts_ns":110,"call":"key_press","char":"\u00e9",)" + at_top,
          R"({"ts_ns":120,"call":"key_release","char":"\u00e9",)" + at_top,
          R"({"ts_ns":130,"call":"key_type","text":"hi\n\u20ac",)" + at_top));
}

TEST(VirtualJournal, UnwritablePathJournalsNothingAndInjectionGoesOn) {
  TempDir dir;
  VirtualDesktop desktop(layout(TWO_MONITORS, (dir / "missing" / "journal.jsonl").string()));
  EXPECT_EQ(desktop.send_input({relative_move(1, 1)}), 1u);
  EXPECT_EQ(desktop.get_cursor_pos(), (Point{961, 541}));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Collects "level|message" lines from one logger.
constexpr const char* PLATFORM = "CORVANE_PLATFORM";
constexpr const char* NO_SENDINPUT = "CORVANE_VIRTUAL_NO_SENDINPUT";

TEST(PlatformSelection, WithoutPlatformThereIsNoDesktopToDrive) {
  for (const EnvLookup& env : {env_of({}), env_of({{PLATFORM, ""}})}) {
    auto platform = select_platform(env);
    EXPECT_FALSE(platform->has_desktop());
    try {
      input::get_driver(*platform);
      ADD_FAILURE() << "a driver without a platform";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Only Windows is supported");
    }
    EXPECT_THROW(platform->bind_input_api(), PlatformError);
    EXPECT_THROW(platform->open_capture_session(), PlatformError);
    EXPECT_EQ(platform->get_cursor_pos(), std::nullopt);
    EXPECT_FALSE(platform->set_cursor_pos(1, 1));
    EXPECT_TRUE(platform->enumerate_monitors().empty());
    EXPECT_EQ(platform->start_detached("/bin/sh", {}).status, StartStatus::failed);
  }
}

TEST(PlatformSelection, UnknownPlatformIsRefusedByName) {
  for (const char* name : {"wayland", "windows", "Virtual", "X11"}) {
    try {
      select_platform(env_of({{PLATFORM, name}}));
      ADD_FAILURE() << "accepted " << name;
    } catch (const PlatformError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(std::string("CORVANE_PLATFORM='") + name + "'"));
    }
  }
}

TEST(PlatformSelection, MalformedVirtualLayoutIsRefusedAtSelection) {
  EXPECT_THROW(select_platform(env_of({{PLATFORM, "virtual"}, {VIRTUAL_MONITORS_ENV, "big"}})),
               PlatformError);
}

TEST(PlatformSelection, WithoutSendInputTheFallbackDriverIsChosen) {
  auto platform = select_platform(env_of({{PLATFORM, "virtual"}, {NO_SENDINPUT, "1"}}));
  EXPECT_TRUE(platform->has_desktop());
  EXPECT_THROW(platform->bind_input_api(), PlatformError);
  LogCapture selection("receiver.input");
  std::unique_ptr<input::InputDriver> driver = input::get_driver(*platform);
  EXPECT_NE(dynamic_cast<input::FallbackDriver*>(driver.get()), nullptr);
  EXPECT_EQ(selection.text(),
            "warning|SendInputDriver unavailable: SendInput cannot be bound "
            "(CORVANE_VIRTUAL_NO_SENDINPUT=1); using the fallback driver\n");
  ASSERT_TRUE(platform->set_cursor_pos(100, 100));
  driver->move(5, 7);
  EXPECT_EQ(platform->get_cursor_pos(), (Point{105, 107}));
}

TEST(PlatformSelection, VirtualPlatformGivesAFreshDriverPerCallOnOneDesktop) {
  auto platform = select_platform(env_of({{PLATFORM, "virtual"}}));
  std::unique_ptr<input::InputDriver> first = input::get_driver(*platform);
  std::unique_ptr<input::InputDriver> second = input::get_driver(*platform);
  ASSERT_NE(dynamic_cast<input::SendInputDriver*>(first.get()), nullptr);
  EXPECT_NE(first.get(), second.get());

  ASSERT_EQ(platform->enumerate_monitors().size(), 1u);
  ASSERT_TRUE(platform->set_cursor_pos(100, 100));
  first->move(5, 0);
  second->move(0, 7);
  EXPECT_EQ(platform->get_cursor_pos(), (Point{105, 107}));
  EXPECT_EQ(platform->bind_input_api()->vk_key_scan(u'a'), 0x41);
  EXPECT_EQ(platform->open_capture_session()->monitors().size(), 2u);
}

}  // namespace
}  // namespace corvane::platform
