#pragma once
// Tells the user, through the status line, when phones seem to be kept out
// by the firewall: a while after start-up no phone has connected and the
// program's inbound rules are missing. The rules are asked for on a thread
// of its own, since the system tool blocks.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "receiver/firewall/hint.hpp"

namespace corvane::tray {

class FirewallWatch {
 public:
  using Show = std::function<void(const std::string&)>;
  using RulesState = std::function<firewall::FirewallRulesState()>;

  FirewallWatch(Show show, RulesState rules_state, std::string program,
                std::chrono::milliseconds after = std::chrono::milliseconds(
                    static_cast<long long>(firewall::FIREWALL_HINT_AFTER_S * 1000)));
  // Stops waiting and joins the thread.
  ~FirewallWatch();
  FirewallWatch(const FirewallWatch&) = delete;
  FirewallWatch& operator=(const FirewallWatch&) = delete;

  void start();
  // Any thread: a phone got through, so there is nothing to say.
  void phone_connected();

 private:
  void _run();

  Show _show;
  RulesState _rules_state;
  std::string _program;
  std::chrono::milliseconds _after;
  std::mutex _mutex;
  std::condition_variable _wake;
  bool _connected = false;
  bool _stopping = false;
  std::thread _thread;
};

}  // namespace corvane::tray
