/*
 * Runs macros against fake input drivers and checks which driver calls they cause, in which order,
 * and what is logged. The fakes hold no state of their own: they append one line for a recorded
 * call to the fixture's _calls, so one list shows the order even when several drivers are made.
 * The fixture also hangs a stream sink on the "receiver.macros" logger for the length of a test. A
 * run is driven either step by step with advance(), which returns how long to hold keys or nullopt
 * at the end, or in one go with execute_macro(). The last two tests check the macro table itself
 * and need no driver.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "receiver/input/keys.hpp"
#include "receiver/macros/macros.hpp"

namespace corvane::macros {
namespace {

using Keys = std::vector<std::string>;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every call as one line: "tap playpause", "combo ctrl+shift+r", "type hi".
class RecordingDriver final : public input::InputDriver {
 public:
  // Keeps only a reference, so the vector must outlive the driver. The calls can still be read
  // after the driver is gone, which the tests rely on once execute_macro() has returned.
  explicit RecordingDriver(std::vector<std::string>& calls) : _calls(calls) {}
  void move(double, double) override { _calls.push_back("move"); }
  void click(const std::string&) override { _calls.push_back("click"); }
  void double_click(const std::string&) override { _calls.push_back("double_click"); }
  void button_down(const std::string&) override { _calls.push_back("button_down"); }
  void button_up(const std::string&) override { _calls.push_back("button_up"); }
  void scroll(double, double) override { _calls.push_back("scroll"); }
  void key_tap(const std::string& key, input::KeyMode) override { _calls.push_back("tap " + key); }
  void key_down(const std::string& key, input::KeyMode) override {
    _calls.push_back("down " + key);
  }
  void key_up(const std::string& key, input::KeyMode) override { _calls.push_back("up " + key); }
  void key_combo(const std::vector<std::string>& keys, input::KeyMode) override {
    std::string line = "combo ";
    // The separator goes before each key but the first: {"ctrl", "shift", "r"} becomes "combo
    // ctrl+shift+r".
    for (std::size_t i = 0; i < keys.size(); ++i) line += (i ? "+" : "") + keys[i];
    _calls.push_back(line);
  }
  void type_string(const std::string& text) override { _calls.push_back("type " + text); }

 private:
  std::vector<std::string>& _calls;
};

class MacrosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(_log);
    // Level name and message only, so a record reads "debug|Executed macro: custom" and can be
    // compared whole, with no time stamp in it.
    _sink->set_pattern("%l|%v");
    _logger->sinks().push_back(_sink);
    // The old level must be read before it is changed. Without debug level the "Executed macro"
    // records could be dropped before they reach the sink.
    _old_level = _logger->level();
    _logger->set_level(spdlog::level::debug);
  }
  void TearDown() override {
    // The sink writes into _log, which dies with the fixture, so it has to leave the logger here
    // in case the logger lives on after the test.
    auto& sinks = _logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), _sink), sinks.end());
    _logger->set_level(_old_level);
  }

  // A factory that makes a new recording driver on every call.
  DriverFactory factory() {
    // The driver is counted when the factory is called, not when factory() is, so _drivers_made
    // shows whether a macro got as far as asking for one.
    return [this]() -> std::unique_ptr<input::InputDriver> {
      ++_drivers_made;
      return std::make_unique<RecordingDriver>(_calls);
    };
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    std::istringstream in(_log.str());
    // The newline that ends the last record does not start another line, so an empty log gives an
    // empty vector.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::vector<std::string> _calls;
  int _drivers_made = 0;
  log::Logger _logger = log::get("receiver.macros");
  spdlog::level::level_enum _old_level = spdlog::level::info;
  std::ostringstream _log;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> _sink;
};

TEST_F(MacrosTest, RunsTheMappedKeysOnAFreshDriverEachTime) {
  EXPECT_TRUE(execute_macro("media_play_pause", factory()));
  EXPECT_TRUE(execute_macro("browser_hard_refresh", factory()));
  EXPECT_TRUE(execute_macro("browser_zoom_in", factory()));
  EXPECT_THAT(_calls, ElementsAre("tap playpause", "combo ctrl+shift+r", "combo ctrl+="));
  EXPECT_EQ(_drivers_made, 3);
  EXPECT_THAT(log_lines(), ElementsAre("debug|Executed macro: media_play_pause",
                                       "debug|Executed macro: browser_hard_refresh",
                                       "debug|Executed macro: browser_zoom_in"));
}

// An id missing from the table is refused before the factory is called. The empty id takes the
// same path and leaves a warning with nothing after the blank.
TEST_F(MacrosTest, UnknownIdMakesNoDriver) {
  EXPECT_FALSE(execute_macro("media_pause", factory()));
  EXPECT_FALSE(execute_macro("", factory()));
  EXPECT_EQ(_drivers_made, 0);
  EXPECT_THAT(_calls, IsEmpty());
  EXPECT_THAT(log_lines(),
              ElementsAre("warning|Unknown macro: media_pause", "warning|Unknown macro: "));
}

// An exception from the factory passes through execute_macro() instead of being turned into false,
// which stands for an unknown id.
TEST_F(MacrosTest, DriverFailuresReachTheCaller) {
  DriverFactory failing = []() -> std::unique_ptr<input::InputDriver> {
    throw std::runtime_error("Only Windows is supported");
  };
  EXPECT_THROW(execute_macro("media_next", failing), std::runtime_error);
}

TEST_F(MacrosTest, ActionsRunInOrderAndAnUnknownKindIsSkipped) {
  MacroRun run("custom",
               {MacroAction{"type", std::string("hi")}, MacroAction{"press", std::string("a")},
                MacroAction{"tap", std::string("f5")}},
               std::make_unique<RecordingDriver>(_calls));
  // No action here holds keys, so a single advance() runs the whole list and reports the end. The
  // "press" action costs a warning but stops neither the "tap" after it nor the final "Executed"
  // record.
  EXPECT_EQ(run.advance(), std::nullopt);
  EXPECT_THAT(_calls, ElementsAre("type hi", "tap f5"));
  EXPECT_THAT(log_lines(), ElementsAre("warning|Unknown macro action type: press",
                                       "debug|Executed macro: custom"));
}

// A driver that holds its combinations (as the fallback driver does): the
// run stops at each hold, and the keys are released when it is advanced
// again or dropped.
class HoldingDriver final : public input::InputDriver {
 public:
  explicit HoldingDriver(std::vector<std::string>& calls) : _calls(calls) {}
  void move(double, double) override {}
  void click(const std::string&) override {}
  void double_click(const std::string&) override {}
  void button_down(const std::string&) override {}
  void button_up(const std::string&) override {}
  void scroll(double, double) override {}
  void key_tap(const std::string& key, input::KeyMode) override { _calls.push_back("tap " + key); }
  void key_down(const std::string&, input::KeyMode) override {}
  void key_up(const std::string&, input::KeyMode) override {}
  void key_combo(const std::vector<std::string>&, input::KeyMode) override {
    // Shows up in _calls if a run takes the blocking call instead of press_key_combo(). The
    // expected lists below have no such line.
    _calls.push_back("blocking combo");
  }
  input::HeldKeys press_key_combo(const std::vector<std::string>& keys, input::KeyMode) override {
    _calls.push_back("press " + keys.front());
    // The callback captures the vector by reference and a copy of the key, not the driver or the
    // keys argument, so it can still run after both are gone.
    return input::HeldKeys(std::chrono::milliseconds(20), [&calls = _calls, key = keys.front()] {
      calls.push_back("release " + key);
    });
  }
  void type_string(const std::string&) override {}

 private:
  std::vector<std::string>& _calls;
};

TEST_F(MacrosTest, RunStopsAtEachHoldAndReleasesOnTheNextStep) {
  MacroRun run("two",
               {MacroAction{"combo", Keys{"ctrl"}}, MacroAction{"tap", std::string("f5")},
                MacroAction{"combo", Keys{"alt"}}},
               std::make_unique<HoldingDriver>(_calls));
  // The first step presses ctrl and returns the 20 ms hold without sleeping. The second releases
  // ctrl, taps f5 and stops at the alt hold. The third only has alt to release, so it returns
  // nullopt.
  EXPECT_EQ(run.advance(), std::chrono::milliseconds(20));
  EXPECT_THAT(_calls, ElementsAre("press ctrl"));
  EXPECT_EQ(run.advance(), std::chrono::milliseconds(20));
  EXPECT_THAT(_calls, ElementsAre("press ctrl", "release ctrl", "tap f5", "press alt"));
  EXPECT_EQ(run.advance(), std::nullopt);
  EXPECT_THAT(_calls,
              ElementsAre("press ctrl", "release ctrl", "tap f5", "press alt", "release alt"));
}

TEST_F(MacrosTest, DroppingARunMidHoldReleasesTheKeys) {
  {
    // The inner scope ends the run while ctrl is still down. advance() is not called again, so the
    // release seen below can only come from destroying the run.
    std::optional<MacroRun> run = start_macro("browser_new_tab", [this] {
      return std::unique_ptr<input::InputDriver>(std::make_unique<HoldingDriver>(_calls));
    });
    ASSERT_TRUE(run);
    EXPECT_EQ(run->advance(), std::chrono::milliseconds(20));
  }
  EXPECT_THAT(_calls, ElementsAre("press ctrl", "release ctrl"));
}

TEST_F(MacrosTest, ExecuteMacroSleepsThroughTheHold) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(execute_macro("browser_new_tab", [this] {
    return std::unique_ptr<input::InputDriver>(std::make_unique<HoldingDriver>(_calls));
  }));
  // Only a lower bound is checked, as a busy machine may sleep longer. The steady clock keeps
  // changes of the system time out of the measurement.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  EXPECT_THAT(_calls, ElementsAre("press ctrl", "release ctrl"));
}

TEST(MacroTableTest, ListGroupsIdsByTheirPrefixInTableOrder) {
  // Comparing the dumped text pins the order as well as the content: "media" comes before
  // "browser", which sorted keys would swap. An id is grouped by the part before its first
  // underscore, so browser_hard_refresh lands under "browser".
  EXPECT_EQ(list_macros().dump(),
            R"({"media":["media_play_pause","media_next","media_prev","media_vol_up",)"
            R"("media_vol_down","media_mute","media_stop"],)"
            R"("browser":["browser_back","browser_forward","browser_refresh",)"
            R"("browser_hard_refresh","browser_new_tab","browser_close_tab",)"
            R"("browser_reopen_tab","browser_next_tab","browser_prev_tab","browser_addr_bar",)"
            R"("browser_find","browser_zoom_in","browser_zoom_out","browser_zoom_reset"]})");
}

// A typo in the table would make a macro inject nothing at all.
TEST(MacroTableTest, EveryKeyIsInTheVocabulary) {
  // Seven media and fourteen browser macros. Adding one to the table means changing this number
  // and the list in the test above.
  ASSERT_EQ(MACROS.size(), 21u);
  for (const Macro& macro : MACROS) {
    ASSERT_EQ(macro.actions.size(), 1u) << macro.id;
    const MacroAction& action = macro.actions.front();
    std::vector<std::string> keys;
    // The value is either one key or a list of keys. Both end up in one vector so the same loop
    // can look them up.
    if (const auto* one = std::get_if<std::string>(&action.value)) keys.push_back(*one);
    if (const auto* list = std::get_if<std::vector<std::string>>(&action.value)) keys = *list;
    EXPECT_TRUE(action.kind == "tap" || action.kind == "combo") << macro.id;
    for (const std::string& key : keys) {
      EXPECT_NE(input::lookup_key(key).kind, input::KeyLookup::Kind::unknown)
          << macro.id << ": " << key;
    }
  }
}

}  // namespace
}  // namespace corvane::macros
