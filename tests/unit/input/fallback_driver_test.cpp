/*
 * Runs FallbackDriver against two fake controllers that write each library call as a line of text,
 * then compares those lines with the expected ones. Mouse and keyboard write to the same list, so
 * the order of calls across both can be checked too. Warnings are read from a log capture that has
 * to exist before the driver. The tests go from single operations through key combos, with their
 * release on every way out, to the whole vocabulary of key names.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "receiver/input/fallback_driver.hpp"
#include "receiver/input/keys.hpp"
#include "receiver/log.hpp"
#include "tests/support/log_capture.hpp"

namespace corvane::input {
namespace {

using namespace corvane::platform;
using corvane::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Named keys come out bare and characters in single quotes, so 'c' typed as a character differs
// from a named key. The vocabulary test below relies on this and looks for the quote.
std::string key_text(const LibraryKey& key) {
  if (!key.is_character) return std::string(named_key_name(key.named));
  std::string out = "'";
  if (key.character < 0x80) {
    out += static_cast<char>(key.character);
  } else {
    std::ostringstream hex;
    // A character outside ASCII is written as its code point, so é becomes 'U+E9' and the expected
    // lines do not depend on an encoding.
    hex << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(key.character);
    out += hex.str();
  }
  return out + "'";
}

const char* button_text(PointerButton b) {
  return b == PointerButton::right ? "right" : b == PointerButton::middle ? "middle" : "left";
}

// Both controllers of the library, recording each operation as one line:
// "move 2 -2", "click left 1", "scroll 1 -1", "press ctrl_l", "press 'C'".
struct RecordingLibrary {
  std::vector<std::string> ops;
  // Counted from 0. The default of -1 matches no press, because the counter starts at 0 and goes
  // up.
  int fail_on_press = -1;  // the index of the key press that throws

  struct Mouse final : MouseController {
    // A reference to the list of the RecordingLibrary, which therefore has to outlive this
    // controller. Keyboard holds its library in the same way.
    std::vector<std::string>& ops;
    explicit Mouse(std::vector<std::string>& o) : ops(o) {}
    void move_by(std::int32_t dx, std::int32_t dy) override {
      ops.push_back("move " + std::to_string(dx) + " " + std::to_string(dy));
    }
    void click(PointerButton b, int count) override {
      ops.push_back(std::string("click ") + button_text(b) + " " + std::to_string(count));
    }
    void press(PointerButton b) override { ops.push_back(std::string("down ") + button_text(b)); }
    void release(PointerButton b) override { ops.push_back(std::string("up ") + button_text(b)); }
    void scroll(std::int32_t x, std::int32_t y) override {
      ops.push_back("scroll " + std::to_string(x) + " " + std::to_string(y));
    }
  };
  struct Keyboard final : KeyboardController {
    RecordingLibrary& lib;
    int presses = 0;
    explicit Keyboard(RecordingLibrary& l) : lib(l) {}
    void press(const LibraryKey& key) override {
      // The count goes up even when the press fails, and the throw comes before the line is
      // recorded, so a failed press leaves no trace in ops.
      if (presses++ == lib.fail_on_press) throw std::runtime_error("library failure");
      lib.ops.push_back("press " + key_text(key));
    }
    void release(const LibraryKey& key) override { lib.ops.push_back("release " + key_text(key)); }
    void type(std::string_view text) override { lib.ops.push_back("type " + std::string(text)); }
  };
};

class FallbackDriverTest : public ::testing::Test {
 protected:
  // The order of the members matters. The controllers inside driver refer to lib, so lib is built
  // first and destroyed last, and log has to be listening before driver is built or the creation
  // message would be lost.
  RecordingLibrary lib;
  LogCapture log{"receiver.input.fallback_driver", spdlog::level::info};
  FallbackDriver driver{std::make_shared<RecordingLibrary::Mouse>(lib.ops),
                        std::make_shared<RecordingLibrary::Keyboard>(lib)};
};

TEST_F(FallbackDriverTest, CreationLogsThatTheFallbackIsInitialised) {
  EXPECT_THAT(log.lines(), ElementsAre("info|FallbackDriver initialized (input library fallback)"));
}

// A row that leaves out warnings expects none, because the list is then empty and is compared as a
// whole.
struct Case {
  std::string name;
  std::function<void(FallbackDriver&)> act;
  std::vector<std::string> ops;
  std::vector<std::string> warnings;
};
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class FallbackOperationTest : public FallbackDriverTest,
                              public ::testing::WithParamInterface<Case> {};

TEST_P(FallbackOperationTest, MakesExactlyTheseLibraryCalls) {
  GetParam().act(driver);
  EXPECT_EQ(lib.ops, GetParam().ops);
  std::vector<std::string> warnings;
  for (const auto& line : log.lines()) {
    // Cuts off the prefix "warning|", which is 8 characters long. Lines of other levels, such as
    // the info line from creation, are passed over.
    if (line.rfind("warning|", 0) == 0) warnings.push_back(line.substr(8));
  }
  EXPECT_EQ(warnings, GetParam().warnings);
}

// A scroll notch is 120 units and the driver keeps what is left over. 60 and 60 make one notch,
// sent with the second call. -180 sends -1 and keeps -60; another -60 makes -120 and sends -1
// again. Fractions of a move are cut toward zero, so 2.9 and -2.9 become 2 and -2, where rounding
// down would give -3.
INSTANTIATE_TEST_SUITE_P(
    Operations, FallbackOperationTest,
    ::testing::Values(
        Case{"move_truncates_toward_zero", [](auto& d) { d.move(2.9, -2.9); }, {"move 2 -2"}},
        Case{"click_and_double_click_carry_a_count",
             [](auto& d) { d.click(MouseButton::middle), d.double_click(MouseButton::right); },
             {"click middle 1", "click right 2"}},
        Case{"left_button",
             [](auto& d) { d.click(MouseButton::left), d.button_down(MouseButton::left); },
             {"click left 1", "down left"}},
        Case{"sub_notch_scroll_waits_for_a_whole_notch",
             [](auto& d) { d.scroll(0, 60), d.scroll(0, 60); },
             {"scroll 0 1"}},
        Case{"both_axes_in_one_call", [](auto& d) { d.scroll(120, 120); }, {"scroll 1 1"}},
        Case{"scroll_down_keeps_the_negative_half",
             [](auto& d) { d.scroll(0, -180), d.scroll(0, -60); },
             {"scroll 0 -1", "scroll 0 -1"}},
        Case{"named_keys_lower_cased_left_hand_modifiers",
             [](auto& d) { d.key_tap("ENTER"), d.key_down("ctrl"), d.key_up("win"); },
             {"press enter", "release enter", "press ctrl_l", "release super_l"}},
        Case{"one_character_keeps_its_case_without_a_warning",
             [](auto& d) { d.key_tap("A"), d.key_down("\xc3\xa9"); },
             {"press 'A'", "release 'A'", "press 'U+E9'"}},
        Case{"unknown_names_warn_and_send_nothing",
             [](auto& d) { d.key_tap("f13"), d.key_down(""), d.key_up("bogus"); },
             {},
             {"Unknown key 'f13'", "Unknown key ''", "Unknown key 'bogus'"}},
        Case{"type_hands_the_whole_text_over",
             [](auto& d) { d.type_string("hi \xc3\xa9"); },
             {"type hi \xc3\xa9"}}));

TEST_F(FallbackDriverTest, NonFiniteAmountsFailBeforeAnything) {
  EXPECT_THROW(driver.move(std::nan(""), 1), std::invalid_argument);
  EXPECT_THROW(driver.scroll(0, INFINITY), std::invalid_argument);
  EXPECT_THAT(lib.ops, IsEmpty());
  // The rejected amount must not enter the remainder either: an infinity kept there would spoil
  // the scrolls that follow.
  EXPECT_EQ(driver.vertical_remainder(), 0.0);
}

TEST_F(FallbackDriverTest, ComboPressHalfHoldsUntilReleasedInReverse) {
  // The unknown name is skipped and the rest of the combo still goes down. The keys stay down
  // until the returned HeldKeys lets go of them.
  HeldKeys held = driver.press_key_combo({"ctrl", "bogus", "c"});
  EXPECT_EQ(held.hold(), KEY_COMBO_HOLD);
  EXPECT_THAT(lib.ops, ElementsAre("press ctrl_l", "press 'c'"));
  held.release();
  held.release();  // once only
  EXPECT_THAT(lib.ops, ElementsAre("press ctrl_l", "press 'c'", "release 'c'", "release ctrl_l"));
}

TEST_F(FallbackDriverTest, HoldCutShortStillReleasesEvenAfterTheDriverIsGone) {
  std::vector<std::string> ops;
  // Declared outside the block, so it outlives the driver, which is destroyed while the keys are
  // still down.
  std::optional<HeldKeys> held;
  {
    RecordingLibrary own;
    auto keyboard = std::make_shared<RecordingLibrary::Keyboard>(own);
    {
      FallbackDriver short_lived(std::make_shared<RecordingLibrary::Mouse>(own.ops), keyboard);
      held = short_lived.press_key_combo({"ctrl", "shift", "t"});
    }
    // No release() is called here: destroying the HeldKeys has to do it. It must happen while own
    // is alive, since the keyboard writes into it, and ops is copied out before own goes away.
    held.reset();  // the holder goes last, as a coroutine frame may at shutdown
    ops = own.ops;
  }
  EXPECT_THAT(ops, ElementsAre("press ctrl_l", "press shift_l", "press 't'", "release 't'",
                               "release shift_l", "release ctrl_l"));
}

TEST_F(FallbackDriverTest, FailedPressReleasesTheKeysAlreadyDown) {
  // Index 1 is the second press, shift. Ctrl is already down and has to come up again; shift gets
  // no release because it did not go down, and t is not tried.
  lib.fail_on_press = 1;
  EXPECT_THROW(driver.press_key_combo({"ctrl", "shift", "t"}), std::runtime_error);
  EXPECT_THAT(lib.ops, ElementsAre("press ctrl_l", "release ctrl_l"));
}

TEST_F(FallbackDriverTest, BlockingComboHoldsTwentyMillisecondsEvenWithNothingResolved) {
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{"ctrl", "c"}, std::vector<std::string>{"bogus", "f13"}}) {
    auto start = std::chrono::steady_clock::now();
    driver.key_combo(keys);
    // Only a lower bound is checked, since a busy machine may take longer. The second combo
    // resolves to no key but must wait just as long.
    EXPECT_GE(std::chrono::steady_clock::now() - start, KEY_COMBO_HOLD);
  }
  // Holds the calls of both rounds, so the unknown names added nothing to those of the first.
  EXPECT_THAT(lib.ops, ElementsAre("press ctrl_l", "press 'c'", "release 'c'", "release ctrl_l"));
  EXPECT_THAT(log.lines(), ::testing::Contains("warning|Unknown key 'bogus'"));
  EXPECT_THAT(log.lines(), ::testing::Contains("warning|Unknown key 'f13'"));
}

// Every name of the vocabulary reaches the library as a named key, aliases
// of one physical key as the same key and different keys as different ones.
TEST_F(FallbackDriverTest, EveryVocabularyNameIsANamedKeyOfItsOwnPhysicalKey) {
  // One map for each direction: from the key code to the recorded line, and from the line back to
  // the code. Together they show that aliases meet in one key and that different keys stay apart.
  std::map<std::uint16_t, std::string> by_vk;
  std::map<std::string, std::uint16_t> by_key;
  for (const KeyName& key : key_names()) {
    // Emptied for each name, so that exactly one line is left to look at.
    lib.ops.clear();
    driver.key_down(std::string(key.name));
    ASSERT_EQ(lib.ops.size(), 1u) << key.name;
    const std::string& op = lib.ops[0];
    EXPECT_EQ(op.find('\''), std::string::npos) << key.name << ": " << op;
    // emplace keeps an entry that is already there and returns it. The first name of a code stores
    // its line, and a later alias is compared with that line. The second map works likewise and
    // catches two codes that produce the same line.
    auto [vk_it, new_vk] = by_vk.emplace(key.vk, op);
    EXPECT_EQ(vk_it->second, op) << key.name;
    auto [key_it, new_key] = by_key.emplace(op, key.vk);
    EXPECT_EQ(key_it->second, key.vk) << key.name << " shares " << op;
  }
  EXPECT_EQ(by_key.size(), by_vk.size());
  std::vector<std::string> warnings;
  for (const auto& line : log.lines()) {
    if (line.rfind("warning|", 0) == 0) warnings.push_back(line);
  }
  // A name unknown to the driver would also have logged a warning, so the list has to stay empty
  // over the whole vocabulary.
  EXPECT_THAT(warnings, IsEmpty());
}

}  // namespace
}  // namespace corvane::input
