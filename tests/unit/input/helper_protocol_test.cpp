// The input helper's pipe messages: every driver operation survives the trip
// from the receiver's HelperDriver to the helper's driver, however the bytes
// are split, and whatever else arrives is dropped or ends the connection
// without reaching the driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver/input/helper_protocol.hpp"
#include "receiver/json.hpp"
#include "tests/support/log_capture.hpp"

namespace corvane::input {
namespace {

class Recorder final : public InputDriver {
 public:
  std::vector<std::string> calls;
  void move(double dx, double dy) override { note("move", dx, dy); }
  void click(const std::string& b) override { calls.push_back("click " + b); }
  void double_click(const std::string& b) override { calls.push_back("double_click " + b); }
  void button_down(const std::string& b) override { calls.push_back("button_down " + b); }
  void button_up(const std::string& b) override { calls.push_back("button_up " + b); }
  void scroll(double dx, double dy) override { note("scroll", dx, dy); }
  void key_tap(const std::string& k, KeyMode m) override { calls.push_back("key_tap " + k + s(m)); }
  void key_down(const std::string& k, KeyMode m) override {
    calls.push_back("key_down " + k + s(m));
  }
  void key_up(const std::string& k, KeyMode m) override { calls.push_back("key_up " + k + s(m)); }
  void key_combo(const std::vector<std::string>& keys, KeyMode m) override {
    std::string text = std::string("key_combo") + s(m);
    for (const auto& k : keys) text += " " + k;
    calls.push_back(text);
  }
  void type_string(const std::string& t) override { calls.push_back("type_string " + t); }

 private:
  static const char* s(KeyMode m) { return m == KeyMode::physical ? " (scan)" : ""; }
  void note(const char* op, double dx, double dy) {
    calls.push_back(std::string(op) + " " + Json(dx).dump() + " " + Json(dy).dump());
  }
};

std::string frame_of(const std::string& body) {
  std::string frame(4, '\0');
  const auto n = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return frame + body;
}

TEST(HelperProtocol, EveryOperationArrivesAsSentWhateverTheSplit) {
  std::string wire;
  HelperDriver helper_driver([&](const std::string& frame) {
    wire += frame;
    return true;
  });
  InputDriver& sender = helper_driver;
  sender.move(3.5, -2);
  sender.click("right");
  sender.double_click("left");
  sender.button_down("middle");
  sender.button_up("middle");
  sender.scroll(0, -120);
  sender.key_tap("enter");
  sender.key_down("shift", KeyMode::physical);
  sender.key_up("shift", KeyMode::physical);
  sender.key_combo({"ctrl", "alt", "delete"});
  sender.type_string("h\xC3\xA9llo \xF0\x9F\x98\x80\n");
  const std::vector<std::string> expected = {"move 3.5 -2.0",
                                             "click right",
                                             "double_click left",
                                             "button_down middle",
                                             "button_up middle",
                                             "scroll 0.0 -120.0",
                                             "key_tap enter",
                                             "key_down shift",
                                             "key_up shift",
                                             "key_combo ctrl alt delete",
                                             "type_string h\xC3\xA9llo \xF0\x9F\x98\x80\n"};
  for (std::size_t piece : {wire.size(), std::size_t{1}, std::size_t{7}}) {
    Recorder helper;
    HelperDispatcher dispatcher(helper);
    for (std::size_t at = 0; at < wire.size(); at += piece) {
      ASSERT_TRUE(dispatcher.receive(std::string_view(wire).substr(at, piece)));
    }
    EXPECT_EQ(helper.calls, expected) << "pieces of " << piece;
    EXPECT_EQ(dispatcher.dropped(), 0U);
  }
}

TEST(HelperProtocol, LongTextGoesInPiecesThatKeepCharactersWhole) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "\xC3\xA9";  // 6000 bytes of é
  std::vector<std::string> frames;
  HelperDriver helper_driver([&](const std::string& frame) {
    frames.push_back(frame);
    return true;
  });
  helper_driver.type_string(text);
  ASSERT_EQ(frames.size(), 2U);
  Recorder helper;
  HelperDispatcher dispatcher(helper);
  for (const auto& f : frames) ASSERT_TRUE(dispatcher.receive(f));
  ASSERT_EQ(helper.calls.size(), 2U);
  EXPECT_EQ(helper.calls[0].substr(12) + helper.calls[1].substr(12), text);
}

TEST(HelperProtocol, MessagesItDoesNotCarryAreDroppedAndLogged) {
  testing::LogCapture log("receiver.input.helper");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "not a JSON object"},
      {"[1,2]", "not a JSON object"},
      {R"({"dx":1})", "no operation"},
      {R"({"op":"launch","program":"cmd.exe"})", "unknown operation"},
      {R"({"op":"start_detached"})", "unknown operation"},
      {R"({"op":"move","dx":"1","dy":0})", "dx must be a number"},
      {R"({"op":"move","dx":1})", "dy must be a number"},
      {R"({"op":"move","dx":1e300,"dy":0})", "dx is out of bounds"},
      {R"({"op":"click"})", "name must be a text of at most 64 bytes"},
      {R"({"op":"key_tap","name":")" + std::string(65, 'a') + R"("})",
       "name must be a text of at most 64 bytes"},
      {R"({"op":"key_combo","keys":"ctrl"})", "keys must be a list of at most 16 names"},
      {R"({"op":"key_combo","keys":["ctrl",5]})", "keys must hold key names"},
      {R"({"op":"key_tap","name":"w","scan":1})", "scan must be true or false"},
      {R"({"op":"type_string","name":")" + std::string(4097, 'a') + R"("})",
       "name must be a text of at most 4096 bytes"},
      {"{\"op\":\"type_string\",\"name\":\"\xFF\"}", "not a JSON object"},
  };
  Recorder helper;
  HelperDispatcher dispatcher(helper);
  std::string wire;
  for (const auto& [body, why] : cases) wire += frame_of(body);
  wire += frame_of(R"({"op":"key_tap","name":"a"})");
  EXPECT_TRUE(dispatcher.receive(wire));
  EXPECT_EQ(helper.calls, (std::vector<std::string>{"key_tap a"}));
  EXPECT_EQ(dispatcher.dropped(), cases.size());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(lines[i], "warning|Input helper: dropped a message: " + cases[i].second) << i;
  }
}

TEST(HelperProtocol, AnOverlongFrameEndsTheConnectionBeforeItArrives) {
  Recorder helper;
  HelperDispatcher dispatcher(helper);
  std::string wire = frame_of(R"({"op":"key_tap","name":"a"})");
  const auto huge = static_cast<std::uint32_t>(HELPER_MAX_FRAME + 1);
  std::string header(4, '\0');
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((huge >> (8 * i)) & 0xFF);
  wire += header + R"({"op":"key_tap","name":"b"})";
  EXPECT_FALSE(dispatcher.receive(wire));
  EXPECT_EQ(helper.calls, (std::vector<std::string>{"key_tap a"}));
  EXPECT_FALSE(dispatcher.receive(frame_of(R"({"op":"key_tap","name":"c"})")));
  EXPECT_EQ(helper.calls.size(), 1U);
}

TEST(HelperProtocol, ABrokenPipeStopsTheSender) {
  int writes = 0;
  HelperDriver sender([&](const std::string&) {
    ++writes;
    return false;
  });
  EXPECT_TRUE(sender.connected());
  sender.click("left");
  EXPECT_FALSE(sender.connected());
  sender.click("left");
  EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace corvane::input
