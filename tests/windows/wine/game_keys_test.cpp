// Physical keys from a phone, seen by a Windows program as a game sees
// them: corvane.exe --headless under Wine, with the X keyboard layout us, fr
// and de in turn, gets `keydown`/`keyup` with `scan: true` over the control
// WebSocket, and a witness window reports WM_KEYDOWN's scan code and
// extended bit and Raw Input's MakeCode for each key. Typed text is read
// back exactly on every layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "tests/support/e2e.hpp"
#include "tests/support/ws_client.hpp"
#include "tests/windows/wine/wine_stage.hpp"

namespace corvane::testing::wine {
namespace {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::map<std::string, std::optional<std::string>> display_env(const Stage& stage) {
  return {{"DISPLAY", stage.display()}};
}

// One key of the table: the virtual key a window receives for it (Shift
// and Ctrl as the generic VK_SHIFT and VK_CONTROL, as on Windows), and the
// scan code a keyboard of each layout has it on ("E0 48" for an E0 key).
struct GameKey {
  const char* name;
  unsigned vk;
  const char* us;
  const char* fr;
  const char* de;
  bool scan = true;  // sent with scan: true
};

// The letters that move between AZERTY, QWERTZ and QWERTY, the keys games
// use most, the E0 keys and the fixed ones.
const GameKey KEYS[] = {
    {"w", 0x57, "11", "2c", "11"},
    {"a", 0x41, "1e", "10", "1e"},
    {"s", 0x53, "1f", "1f", "1f"},
    {"d", 0x44, "20", "20", "20"},
    {"q", 0x51, "10", "1e", "10"},
    {"z", 0x5A, "2c", "11", "15"},
    {"y", 0x59, "15", "15", "2c"},
    {"space", 0x20, "39", "39", "39"},
    {"enter", 0x0D, "1c", "1c", "1c"},
    {"shift", 0x10, "2a", "2a", "2a"},
    {"ctrl", 0x11, "1d", "1d", "1d"},
    {"ctrl_r", 0x11, "E0 1d", "E0 1d", "E0 1d"},
    {"up", 0x26, "E0 48", "E0 48", "E0 48"},
    {"left", 0x25, "E0 4b", "E0 4b", "E0 4b"},
    {"down", 0x28, "E0 50", "E0 50", "E0 50"},
    {"right", 0x27, "E0 4d", "E0 4d", "E0 4d"},
    {"home", 0x24, "E0 47", "E0 47", "E0 47"},
    {"delete", 0x2E, "E0 53", "E0 53", "E0 53"},
    {"f5", 0x74, "3f", "3f", "3f"},
    {"printscreen", 0x2C, "E0 37", "E0 37", "E0 37"},
    {"win", 0x5B, "E0 5b", "E0 5b", "E0 5b"},
    {"menu", 0x5D, "E0 5d", "E0 5d", "E0 5d"},
    // Pause goes by virtual key alone ("00": no scan code).
    {"pause", 0x13, "00", "00", "00"},
    // Without scan: true a key carries no scan code, which is what games
    // that read scan codes ignore.
    {"w", 0x57, "00", "00", "00", false},
    {"up", 0x26, "00", "00", "00", false},
};

// What the witness saw of one key press.
struct Seen {
  std::string keydown;  // "E0 48", or "-" when no WM_KEYDOWN came
  std::string raw;      // the same for Raw Input's MakeCode
  unsigned vk = 0;
};

class GameKeysUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    stage_ = load_stage(why);
    ASSERT_TRUE(stage_) << why;
    // The stage's own keyboard, to be put back whatever happens: its layout
    // and every key's symbols (the stage takes some keys off a US map).
    auto [query_status, query] = run_tool(CORVANE_SETXKBMAP, {"-query"}, display_env(*stage_));
    ASSERT_EQ(query_status, 0);
    std::istringstream lines(query);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("layout:", 0) == 0) saved_layout_ = line.substr(line.find_last_of(' ') + 1);
    }
    ASSERT_FALSE(saved_layout_.empty()) << query;
    auto [keys_status, keys] = run_tool(CORVANE_XMODMAP, {"-pke"}, display_env(*stage_));
    ASSERT_EQ(keys_status, 0);
    saved_keys_ = saved_dir_.path() / "keys.xmodmap";
    std::ofstream(saved_keys_) << keys;
  }

  void TearDown() override {
    witness_.reset();
    receiver_.reset();
    if (stage_ && !saved_layout_.empty()) {
      run_tool(CORVANE_SETXKBMAP, {"-layout", saved_layout_}, display_env(*stage_));
      run_tool(CORVANE_XMODMAP, {saved_keys_.string()}, display_env(*stage_));
      end_wine_session(*stage_);
    }
  }

  // A new Wine session on the layout, with the witness in front and the
  // receiver started after it; false with the reason as a failure.
  void start_on_layout(const std::string& layout) {
    auto [status, out] = run_tool(CORVANE_SETXKBMAP, {"-layout", layout}, display_env(*stage_));
    ASSERT_EQ(status, 0) << out;
    // Wine reads the keyboard map when a session's programs start.
    witness_.reset();
    receiver_.reset();
    end_wine_session(*stage_);
    witness_ = std::make_unique<ReceiverProcess>(
        wine_program(*stage_, windows_program("tests/windows/key_witness.exe"), {},
                     stage_->display()),
        /*wait_listening=*/false);
    ASSERT_TRUE(wait_until(
        [&] { return witness_->stdout_text().find("ready ") != std::string::npos; }, 60s))
        << witness_->stdout_text() << witness_->stderr_text();
    receiver_ = std::make_unique<ReceiverProcess>(
        wine_program(*stage_, windows_program("corvane.exe"), {"--headless"}, stage_->display()),
        /*wait_listening=*/false);
    ASSERT_TRUE(receiver_->wait_for_log("Server listening on", 60s)) << receiver_->stderr_text();
    HttpClient http(receiver_->port());
    ws_ = std::make_unique<WsClient>();
    ASSERT_TRUE(ws_->connect(receiver_->port(), "/ws/control?token=" + pair_device(http)));
    // A click over the witness brings it in front, whatever was there.
    ws_->send_json({{"t", "click"}});
    std::this_thread::sleep_for(500ms);
  }

  std::vector<std::string> witness_lines(std::size_t from) const {
    std::vector<std::string> lines;
    std::istringstream in(witness_->stdout_text().substr(from));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Presses and releases the key as a physical key; what the witness saw.
  Seen press(const GameKey& key) {
    std::size_t from = witness_->stdout_text().size();
    ws_->send_json({{"t", "keydown"}, {"key", key.name}, {"scan", key.scan}});
    ws_->send_json({{"t", "keyup"}, {"key", key.name}, {"scan", key.scan}});
    char up_line[32];
    std::snprintf(up_line, sizeof up_line, "keyup %x ", key.vk);
    wait_until([&] { return witness_->stdout_text().find(up_line, from) != std::string::npos; },
               5s);
    std::this_thread::sleep_for(50ms);  // raw input may come after
    Seen seen{"-", "-", 0};
    for (const std::string& line : witness_lines(from)) {
      std::istringstream words(line);
      std::string what, second;
      unsigned a = 0, b = 0, c = 0;
      words >> what;
      if (what == "keydown" && seen.keydown == "-") {
        words >> std::hex >> a >> b >> c;
        seen.vk = a;
        seen.keydown = (c ? "E0 " : "") + hex2(b);
      } else if (what == "raw" && seen.raw == "-") {
        words >> second >> std::hex >> a >> b;
        if (second == "down") seen.raw = (b ? "E0 " : "") + hex2(a);
      }
    }
    return seen;
  }

  static std::string hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
  }

  std::optional<Stage> stage_;
  TempDir saved_dir_;
  std::string saved_layout_;
  std::filesystem::path saved_keys_;
  std::unique_ptr<ReceiverProcess> witness_;
  std::unique_ptr<ReceiverProcess> receiver_;
  std::unique_ptr<WsClient> ws_;
};

TEST_F(GameKeysUnderWine, ScanCodesFollowTheLayoutAndTextStaysExact) {
  const std::string typed =
      "Hi \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 azerty QWERTZ \xC3\xBF\xC3\x9F\xC3\xBC @#~^<>|";
  std::ostringstream table;
  table << "key          vk  | us: want  WM_KEYDOWN raw | fr: want ... | de: want ...\n";
  std::vector<std::vector<Seen>> seen(std::size(KEYS));
  for (const std::string layout : {"us", "fr", "de"}) {
    SCOPED_TRACE("layout " + layout);
    start_on_layout(layout);
    if (HasFatalFailure()) return;
    // Text first, into an empty witness: exactly what the phone typed.
    ws_->send_json({{"t", "type"}, {"text", typed}});
    EXPECT_TRUE(wait_until(
        [&] { return witness_->stdout_text().find("text " + typed + "\n") != std::string::npos; },
        10s))
        << witness_->stdout_text();
    for (std::size_t k = 0; k < std::size(KEYS); ++k) seen[k].push_back(press(KEYS[k]));
  }
  for (std::size_t k = 0; k < std::size(KEYS); ++k) {
    const GameKey& key = KEYS[k];
    const auto& s = seen[k];
    if (s.size() != 3) continue;
    char row[256];
    std::snprintf(row, sizeof row,
                  "%-12s %02x  | %-5s %-5s %-5s | %-5s %-5s %-5s | %-5s %-5s %-5s\n",
                  (std::string(key.name) + (key.scan ? "" : " (vk)")).c_str(), key.vk, key.us,
                  s[0].keydown.c_str(), s[0].raw.c_str(), key.fr, s[1].keydown.c_str(),
                  s[1].raw.c_str(), key.de, s[2].keydown.c_str(), s[2].raw.c_str());
    table << row;
    const char* expected[] = {key.us, key.fr, key.de};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s[i].vk, key.vk) << key.name << " on layout " << i;
      EXPECT_EQ(s[i].keydown, expected[i]) << key.name << " on layout " << i;
      // Raw Input, as a game reads it, agrees with the window message.
      EXPECT_EQ(s[i].raw, expected[i]) << key.name << " raw on layout " << i;
    }
  }
  std::cout << table.str();
}

}  // namespace
}  // namespace corvane::testing::wine
