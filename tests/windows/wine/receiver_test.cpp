// corvane.exe --headless under Wine, driven from Linux over loopback HTTP
// and WebSocket: pairing keeps devices.json in the Wine user's local
// application data folder, and a control session moves the X pointer,
// clicks and types into a window that reports what it received.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <thread>

#include "tests/support/e2e.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/ws_client.hpp"
#include "tests/windows/wine/wine_stage.hpp"

namespace corvane::testing::wine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ReceiverUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    stage_ = load_stage(why);
    ASSERT_TRUE(stage_) << why;
    data_dir_ = stage_->local_app_data() / "Corvane";
    ASSERT_FALSE(data_dir_.parent_path().empty()) << "the prefix has no user folder";
    fs::remove_all(data_dir_);
    receiver_ = std::make_unique<ReceiverProcess>(
        wine_program(*stage_, windows_program("corvane.exe"), {"--headless"}, stage_->display()),
        /*wait_listening=*/false);
    ASSERT_TRUE(receiver_->wait_for_log("Server listening on", std::chrono::seconds(60)))
        << receiver_->stdout_text() << receiver_->stderr_text();
    http_ = std::make_unique<HttpClient>(receiver_->port());
  }

  void TearDown() override {
    if (HasFailure() && receiver_) std::cerr << "receiver log:\n" << receiver_->stderr_text();
  }

  std::optional<Stage> stage_;
  fs::path data_dir_;
  std::unique_ptr<ReceiverProcess> receiver_;
  std::unique_ptr<HttpClient> http_;
};

TEST_F(ReceiverUnderWine, PairingKeepsTheDeviceInLocalAppData) {
  EXPECT_THAT(receiver_->stdout_text(), HasSubstr("Pairing code: "));
  std::string token = pair_device(*http_, "Wine Phone");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(http_->get("/api/devices", bearer(token)).status, 200);

  fs::path devices = data_dir_ / "devices.json";
  ASSERT_TRUE(fs::is_regular_file(devices)) << devices;
  std::string text = read_file(devices);
  Json json = Json::parse(text);
  EXPECT_THAT(json.dump(), HasSubstr("\"Wine Phone\""));
  EXPECT_THAT(text, Not(HasSubstr(token)));  // only its digest is kept
}

TEST_F(ReceiverUnderWine, ControlSessionMovesClicksAndTypesIntoAWindow) {
  ReceiverProcess witness(wine_program(*stage_, windows_program("tests/windows/input_witness.exe"),
                                       {}, stage_->display()),
                          /*wait_listening=*/false);
  ASSERT_TRUE(wait_until([&] { return witness.stdout_text().find("ready ") != std::string::npos; },
                         std::chrono::seconds(60)))
      << witness.stdout_text() << witness.stderr_text();
  // The witness put the pointer at 400,350, inside its window.
  ASSERT_EQ(x_pointer(stage_->display()), std::make_pair(400, 350));

  std::string token = pair_device(*http_);
  WsClient ws;
  ASSERT_TRUE(ws.connect(receiver_->port(), "/ws/control?token=" + token)) << ws.refused_status();

  ws.send_json({{"t", "move"}, {"dx", 30}, {"dy", 20}});
  std::optional<std::pair<int, int>> moved;
  EXPECT_TRUE(wait_until(
      [&] {
        moved = x_pointer(stage_->display());
        return moved && moved->first > 400 && moved->second > 350;
      },
      std::chrono::seconds(5)))
      << "X pointer at " << (moved ? moved->first : -1) << "," << (moved ? moved->second : -1);

  ws.send_json({{"t", "click"}, {"btn", "left"}});
  EXPECT_TRUE(wait_until(
      [&] { return witness.stdout_text().find("click left ") != std::string::npos; },
      std::chrono::seconds(5)))
      << witness.stdout_text();

  const std::string typed = "Hi \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // "Hi é€😀"
  ws.send_json({{"t", "type"}, {"text", typed}});
  EXPECT_TRUE(wait_until(
      [&] { return witness.stdout_text().find("text " + typed + "\n") != std::string::npos; },
      std::chrono::seconds(5)))
      << witness.stdout_text();
  ws.close();
  witness.kill();
}

}  // namespace
}  // namespace corvane::testing::wine
