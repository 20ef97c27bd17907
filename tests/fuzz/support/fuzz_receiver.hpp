#pragma once
// The receiver's application assembled in-process as start-up assembles it,
// on the virtual platform, with a driver that records what it is asked to
// inject, and one paired device.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "receiver/apps/manager.hpp"
#include "receiver/config.hpp"
#include "receiver/desktop/streamer.hpp"
#include "receiver/discovery/server.hpp"
#include "receiver/input/input_driver.hpp"
#include "receiver/input/monitors.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/server/app.hpp"
#include "receiver/server/http/application.hpp"

namespace corvane::fuzz {

// Keeps the last calls, one text each ("click left", "type ...").
class RecordingDriver final : public input::InputDriver {
 public:
  void move(double dx, double dy) override;
  void click(const std::string& button) override { record("click " + button); }
  void double_click(const std::string& button) override { record("dblclick " + button); }
  void button_down(const std::string& button) override { record("down " + button); }
  void button_up(const std::string& button) override { record("up " + button); }
  void scroll(double dx, double dy) override;
  void key_tap(const std::string& key, input::KeyMode mode) override {
    record("tap " + key + scan_suffix(mode));
  }
  void key_down(const std::string& key, input::KeyMode mode) override {
    record("keydown " + key + scan_suffix(mode));
  }
  void key_up(const std::string& key, input::KeyMode mode) override {
    record("keyup " + key + scan_suffix(mode));
  }
  void key_combo(const std::vector<std::string>& keys, input::KeyMode mode) override;
  void type_string(const std::string& text) override { record("type " + text); }

  std::vector<std::string> calls() const;

 private:
  static constexpr std::size_t KEPT_CALLS = 64;
  void record(std::string call);
  // " (scan)" for a physical key, nothing otherwise.
  static std::string scan_suffix(input::KeyMode mode) {
    return mode == input::KeyMode::physical ? " (scan)" : "";
  }

  mutable std::mutex _mutex;
  std::vector<std::string> _calls;
};

struct FuzzReceiver {
  // Sets the fuzz environment up first; pairs one device.
  FuzzReceiver();
  ~FuzzReceiver();

  boost::asio::io_context io{1};
  config::Settings settings{"127.0.0.1", {"0", 0}, {"0", 0}};
  std::unique_ptr<platform::Platform> desktop_platform;
  std::unique_ptr<pairing::PairingManager> pairing_manager;
  RecordingDriver driver;
  std::unique_ptr<apps::AppManager> app_manager;
  std::unique_ptr<discovery::DiscoveryServer> discovery_server;
  std::unique_ptr<input::MonitorManager> monitor_manager;
  std::unique_ptr<desktop::DesktopStreamer> desktop_streamer;
  std::unique_ptr<AppContext> context;
  std::unique_ptr<http::Application> app;
  std::string token;  // the paired device's bearer token
};

// Runs `work` on a thread of its own with `stack_bytes` of stack and waits
// for it: the size of a Windows main thread is 1 MiB.
void run_with_stack(std::size_t stack_bytes, void (*work)(void*), void* arg);
inline constexpr std::size_t WINDOWS_MAIN_STACK = 1024 * 1024;

}  // namespace corvane::fuzz
