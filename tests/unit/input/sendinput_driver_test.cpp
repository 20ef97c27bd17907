#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "receiver/input/sendinput_driver.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/virtual/us_layout.hpp"
#include "tests/support/log_capture.hpp"

namespace corvane::input {
namespace {

using namespace corvane::platform;
using corvane::testing::LogCapture;

// One injected record, with the fields that its type does not use left 0.
struct Event {
  InputType type = InputType::mouse;
  std::uint32_t flags = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::uint32_t data = 0;
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  friend bool operator==(const Event&, const Event&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Event& e) {
    if (e.type == InputType::mouse) {
      return os << "mouse{flags=0x" << std::hex << e.flags << std::dec << " dx=" << e.dx
                << " dy=" << e.dy << " data=0x" << std::hex << e.data << std::dec << "}";
    }
    return os << "key{vk=0x" << std::hex << e.vk << " scan=0x" << e.scan << " flags=0x" << e.flags
              << std::dec << "}";
  }
};

using Calls = std::vector<std::vector<Event>>;

Event mouse(std::uint32_t flags, std::int32_t dx = 0, std::int32_t dy = 0, std::uint32_t data = 0) {
  return {InputType::mouse, flags, dx, dy, data, 0, 0};
}
Event key_down(std::uint16_t vk) { return {InputType::keyboard, 0, 0, 0, 0, vk, 0}; }
Event key_up(std::uint16_t vk) { return {InputType::keyboard, KEY_UP, 0, 0, 0, vk, 0}; }
// A physical key: its scan code, the virtual key beside it.
Event scan_down(std::uint16_t vk, std::uint16_t scan, bool extended = false) {
  return {InputType::keyboard, KEY_SCANCODE | (extended ? KEY_EXTENDED : 0u), 0, 0, 0, vk, scan};
}
Event scan_up(std::uint16_t vk, std::uint16_t scan, bool extended = false) {
  Event e = scan_down(vk, scan, extended);
  e.flags |= KEY_UP;
  return e;
}
std::vector<Event> unicode(std::uint16_t unit) {
  return {{InputType::keyboard, KEY_UNICODE, 0, 0, 0, 0, unit},
          {InputType::keyboard, KEY_UNICODE | KEY_UP, 0, 0, 0, 0, unit}};
}
std::vector<Event> concat(std::initializer_list<std::vector<Event>> parts) {
  std::vector<Event> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Event to_event(const InputRecord& in) {
  if (in.type == InputType::mouse) {
    return mouse(in.mouse.flags, in.mouse.dx, in.mouse.dy, in.mouse.mouse_data);
  }
  return {in.type, in.keyboard.flags, 0, 0, 0, in.keyboard.vk, in.keyboard.scan};
}

// Records every SendInput call; the keyboard layout is US.
class RecordingInputApi final : public InputApi {
 public:
  std::uint32_t send_input(const std::vector<InputRecord>& inputs) override {
    std::vector<Event> call;
    for (const InputRecord& in : inputs) {
      EXPECT_EQ(in.type == InputType::mouse ? in.mouse.time : in.keyboard.time, 0u);
      EXPECT_EQ(in.type == InputType::mouse ? in.mouse.extra_info : in.keyboard.extra_info, 0u);
      call.push_back(to_event(in));
    }
    calls.push_back(std::move(call));
    return static_cast<std::uint32_t>(inputs.size());
  }
  std::int16_t vk_key_scan(char16_t ch) override { return us_layout_vk_key_scan(ch); }
  std::uint32_t vk_to_scan_code(std::uint16_t vk) override { return layout(vk); }

  Calls calls;
  std::function<std::uint32_t(std::uint16_t)> layout = us_layout_vk_to_scan_code;
};

// Collects "level|message" lines from one logger.
class SendInputDriverTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingInputApi> api = std::make_shared<RecordingInputApi>();
  SendInputDriver driver{api};
  LogCapture warnings{"receiver.input.sendinput_driver", spdlog::level::warn};
};

struct SequenceCase {
  std::string name;
  std::function<void(SendInputDriver&)> act;
  Calls calls;
  std::vector<std::string> warnings;
};

std::ostream& operator<<(std::ostream& os, const SequenceCase& c) { return os << c.name; }

class SendInputSequenceTest : public SendInputDriverTest,
                              public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SendInputSequenceTest, SendsExactlyTheseCalls) {
  GetParam().act(driver);
  EXPECT_EQ(api->calls, GetParam().calls);
  EXPECT_EQ(warnings.lines(), GetParam().warnings);
}

const std::string E_ACUTE = "\xc3\xa9";
const std::string GRINNING = "\xf0\x9f\x98\x80";  // U+1F600: D83D DE00

INSTANTIATE_TEST_SUITE_P(
    Operations, SendInputSequenceTest,
    ::testing::Values(
        SequenceCase{"click_middle", [](auto& d) { d.click("middle"); },
                     {{mouse(MOUSE_MIDDLE_DOWN), mouse(MOUSE_MIDDLE_UP)}}},
        SequenceCase{"click_unknown_button_is_left", [](auto& d) { d.click("Middle"); },
                     {{mouse(MOUSE_LEFT_DOWN), mouse(MOUSE_LEFT_UP)}}},
        SequenceCase{"double_click_right", [](auto& d) { d.double_click("right"); },
                     {{mouse(MOUSE_RIGHT_DOWN), mouse(MOUSE_RIGHT_UP),
                       mouse(MOUSE_RIGHT_DOWN), mouse(MOUSE_RIGHT_UP)}}},
        SequenceCase{"button_down_right", [](auto& d) { d.button_down("right"); },
                     {{mouse(MOUSE_RIGHT_DOWN)}}},
        SequenceCase{"button_up_x1_is_left", [](auto& d) { d.button_up("x1"); },
                     {{mouse(MOUSE_LEFT_UP)}}},
        SequenceCase{"move_truncates_toward_zero", [](auto& d) { d.move(2.9, -2.9); },
                     {{mouse(MOUSE_MOVE, 2, -2)}}},
        SequenceCase{"move_beyond_32_bits_saturates", [](auto& d) { d.move(1e12, -1e12); },
                     {{mouse(MOUSE_MOVE, std::numeric_limits<std::int32_t>::max(),
                             std::numeric_limits<std::int32_t>::min())}}},
        SequenceCase{"wheel_one_notch", [](auto& d) { d.scroll(0, 120); },
                     {{mouse(MOUSE_WHEEL_VERTICAL, 0, 0, 120)}}},
        SequenceCase{"wheel_two_notches_down", [](auto& d) { d.scroll(0, -240); },
                     {{mouse(MOUSE_WHEEL_VERTICAL, 0, 0, 0xFFFFFF10)}}},
        SequenceCase{"wheel_fractions_accumulate",
                     [](auto& d) { d.scroll(0, 0.4); d.scroll(0, 0.4); d.scroll(0, 0.4); },
                     {{mouse(MOUSE_WHEEL_VERTICAL, 0, 0, 1)}}},
        SequenceCase{"wheel_minus_one_and_a_half", [](auto& d) { d.scroll(0, -1.5); },
                     {{mouse(MOUSE_WHEEL_VERTICAL, 0, 0, 0xFFFFFFFF)}}},
        SequenceCase{"wheel_both_axes_vertical_first", [](auto& d) { d.scroll(30, 60); },
                     {{mouse(MOUSE_WHEEL_VERTICAL, 0, 0, 60)}, {mouse(MOUSE_WHEEL_HORIZONTAL, 0, 0, 30)}}},
        SequenceCase{"wheel_left", [](auto& d) { d.scroll(-120, 0); },
                     {{mouse(MOUSE_WHEEL_HORIZONTAL, 0, 0, 0xFFFFFF88)}}},
        SequenceCase{"wheel_nothing", [](auto& d) { d.scroll(0, 0); }, {}},
        SequenceCase{"combo_ctrl_shift_t", [](auto& d) { d.key_combo({"ctrl", "shift", "t"}); },
                     {{key_down(0xA2), key_down(0xA0), key_down(0x54), key_up(0x54), key_up(0xA0),
                       key_up(0xA2)}}},
        SequenceCase{"combo_drops_unknown", [](auto& d) { d.key_combo({"ctrl", "bogus", "c"}); },
                     {{key_down(0xA2), key_down(0x43), key_up(0x43), key_up(0xA2)}},
                     {"warning|Unknown key 'bogus'"}},
        SequenceCase{"combo_drops_character_without_key",
                     [](auto& d) { d.key_combo({"alt", E_ACUTE, GRINNING}); },
                     {{key_down(0xA4), key_up(0xA4)}}},
        SequenceCase{"combo_nothing_resolves", [](auto& d) { d.key_combo({"bogus"}); }, {},
                     {"warning|Unknown key 'bogus'"}},
        SequenceCase{"tap_named_key_any_case", [](auto& d) { d.key_tap("ENTER"); },
                     {{key_down(0x0D), key_up(0x0D)}}},
        SequenceCase{"tap_left_is_the_arrow", [](auto& d) { d.key_tap("left"); },
                     {{key_down(0x25), key_up(0x25)}}},
        SequenceCase{"tap_capital_letter_without_shift", [](auto& d) { d.key_tap("A"); },
                     {{key_down(0x41), key_up(0x41)}}},
        SequenceCase{"tap_character_without_key_types_it", [](auto& d) { d.key_tap(E_ACUTE); },
                     {unicode(0xE9)}},
        SequenceCase{"key_down_character_without_key_sends_nothing",
                     [](auto& d) { d.key_down(E_ACUTE); }, {}},
        SequenceCase{"tap_emoji_as_surrogate_pair", [](auto& d) { d.key_tap(GRINNING); },
                     {concat({unicode(0xD83D), unicode(0xDE00)})}},
        SequenceCase{"tap_empty_name", [](auto& d) { d.key_tap(""); }, {},
                     {"warning|Unknown key ''"}},
        SequenceCase{"tap_unknown_name", [](auto& d) { d.key_tap("f13"); }, {},
                     {"warning|Unknown key 'f13'"}},
        SequenceCase{"unknown_name_is_logged_safely", [](auto& d) { d.key_up("a\nb"); }, {},
                     {"warning|Unknown key 'a\\nb'"}},
        SequenceCase{"key_down_up_right_shift",
                     [](auto& d) { d.key_down("shift_r"); d.key_up("SHIFT_R"); },
                     {{key_down(0xA1)}, {key_up(0xA1)}}},
        SequenceCase{"type_hi", [](auto& d) { d.type_string("hi"); },
                     {concat({unicode('h'), unicode('i')})}},
        SequenceCase{"type_empty", [](auto& d) { d.type_string(""); }, {}},
        SequenceCase{"physical_letter_by_its_scan_code",
                     [](auto& d) { d.key_down("w", KeyMode::physical); d.key_up("W", KeyMode::physical); },
                     {{scan_down(0x57, 0x11)}, {scan_up(0x57, 0x11)}}},
        SequenceCase{"physical_arrow_is_extended", [](auto& d) { d.key_tap("up", KeyMode::physical); },
                     {{scan_down(0x26, 0x48, true), scan_up(0x26, 0x48, true)}}},
        SequenceCase{"physical_combo_right_ctrl_shift_t",
                     [](auto& d) { d.key_combo({"ctrl_r", "shift", "t"}, KeyMode::physical); },
                     {{scan_down(0xA3, 0x1D, true), scan_down(0xA0, 0x2A), scan_down(0x54, 0x14),
                       scan_up(0x54, 0x14), scan_up(0xA0, 0x2A), scan_up(0xA3, 0x1D, true)}}},
        SequenceCase{"physical_print_screen_is_e0_37",
                     [](auto& d) { d.key_tap("printscreen", KeyMode::physical); },
                     {{scan_down(0x2C, 0x37, true), scan_up(0x2C, 0x37, true)}}},
        SequenceCase{"physical_pause_goes_by_virtual_key",
                     [](auto& d) { d.key_tap("pause", KeyMode::physical); },
                     {{key_down(0x13), key_up(0x13)}}},
        SequenceCase{"physical_character_without_key_is_typed",
                     [](auto& d) { d.key_tap(E_ACUTE, KeyMode::physical); }, {unicode(0xE9)}},
        SequenceCase{"physical_unknown_name_warns",
                     [](auto& d) { d.key_down("bogus", KeyMode::physical); }, {},
                     {"warning|Unknown key 'bogus'"}},
        SequenceCase{"type_line_feed_and_emoji_as_characters",
                     [](auto& d) { d.type_string("a\n" + GRINNING); },
                     {concat({unicode('a'), unicode('\n'), unicode(0xD83D), unicode(0xDE00)})}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// The scan code is the one the layout of the window in front gives the
// virtual key: on AZERTY the A key sits where a US keyboard has Q, and a key
// the layout lacks goes by virtual key.
TEST_F(SendInputDriverTest, PhysicalKeysFollowTheLayoutInFront) {
  api->layout = [](std::uint16_t vk) -> std::uint32_t {
    switch (vk) {
      case 0x41: return 0x10;  // A
      case 0x5A: return 0x11;  // Z
      default: return 0;
    }
  };
  driver.key_combo({"a", "z", "x"}, KeyMode::physical);
  EXPECT_EQ(api->calls, (Calls{{scan_down(0x41, 0x10), scan_down(0x5A, 0x11), key_down(0x58),
                                key_up(0x58), scan_up(0x5A, 0x11), scan_up(0x41, 0x10)}}));
}

TEST_F(SendInputDriverTest, WheelRemaindersLiveAsLongAsTheInstance) {
  for (int i = 0; i < 3; ++i) driver.scroll(0, 0.4);
  EXPECT_NEAR(driver.vertical_remainder(), 0.2, 1e-9);
  driver.scroll(0, 0.8);  // 0.2 + 0.8 makes one more unit
  driver.scroll(-1.5, 0);
  EXPECT_NEAR(driver.vertical_remainder(), 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(driver.horizontal_remainder(), -0.5);
  driver.scroll(-0.5, 0);
  EXPECT_EQ(api->calls, (Calls{{mouse(MOUSE_WHEEL_VERTICAL, 0, 0, 1)},
                               {mouse(MOUSE_WHEEL_VERTICAL, 0, 0, 1)},
                               {mouse(MOUSE_WHEEL_HORIZONTAL, 0, 0, 0xFFFFFFFF)},
                               {mouse(MOUSE_WHEEL_HORIZONTAL, 0, 0, 0xFFFFFFFF)}}));
}

TEST_F(SendInputDriverTest, NonFiniteDeltasFailWithoutSendingOrPoisoningTheRemainders) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  driver.scroll(0.5, 0.5);
  EXPECT_THROW(driver.scroll(0, nan), std::invalid_argument);
  EXPECT_THROW(driver.scroll(-inf, 0), std::invalid_argument);
  EXPECT_THROW(driver.move(inf, 0), std::invalid_argument);
  EXPECT_THROW(driver.move(0, nan), std::invalid_argument);
  EXPECT_TRUE(api->calls.empty());
  driver.scroll(0.5, 0.5);
  EXPECT_EQ(api->calls, (Calls{{mouse(MOUSE_WHEEL_VERTICAL, 0, 0, 1)},
                               {mouse(MOUSE_WHEEL_HORIZONTAL, 0, 0, 1)}}));
}

TEST(SendInputDriverCreation, LogsOneInfoLine) {
  LogCapture info("receiver.input.sendinput_driver", spdlog::level::info);
  SendInputDriver driver(std::make_shared<RecordingInputApi>());
  EXPECT_THAT(info.lines(),
              ::testing::ElementsAre("info|SendInputDriver initialized (direct Win32 SendInput)"));
}

}  // namespace
}  // namespace corvane::input
