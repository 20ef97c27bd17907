/*
 * Builds a whole receiver in one object and pairs a device with it, so that a fuzz target can call
 * the application directly with a valid token. Input calls end up as text in a bounded,
 * mutex-guarded list instead of reaching a desktop. A separate helper runs a callback on a thread
 * with a chosen stack size and blocks until it returns.
 */
#include "tests/fuzz/support/fuzz_receiver.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/support/fuzz_env.hpp"

namespace corvane::fuzz {

void RecordingDriver::move(double dx, double dy) {
  record("move " + std::to_string(dx) + " " + std::to_string(dy));
}

void RecordingDriver::scroll(double dx, double dy) {
  record("scroll " + std::to_string(dx) + " " + std::to_string(dy));
}

void RecordingDriver::key_combo(const std::vector<std::string>& keys, input::KeyMode mode) {
  std::string call = "combo";
  for (const auto& key : keys) call += " " + key;
  record(call + scan_suffix(mode));
}

std::vector<std::string> RecordingDriver::calls() const {
  std::lock_guard lock(_mutex);
  return _calls;
}

void RecordingDriver::record(std::string call) {
  std::lock_guard lock(_mutex);
  // Drops the oldest entry once 64 are held, so the 65th call pushes out the first and memory
  // stays bounded over a long run.
  if (_calls.size() == KEPT_CALLS) _calls.erase(_calls.begin());
  _calls.push_back(std::move(call));
}

// The order matters: the environment must be set before the platform is selected from it, and the
// managers must exist before the context that refers to them.
FuzzReceiver::FuzzReceiver() {
  const auto& root = setup_fuzz_env();
  desktop_platform = platform::select_platform(platform::environment_variable);
  pairing_manager = std::make_unique<pairing::PairingManager>(root / "Corvane");
  app_manager = std::make_unique<apps::AppManager>(
      root / "Corvane" / apps::APPS_FILE, std::vector<apps::AppCandidate>{},
      [this](const std::string& program, const std::vector<std::string>& args) {
        return desktop_platform->start_detached(program, args);
      });
  monitor_manager =
      std::make_unique<input::MonitorManager>(input::monitor_platform(*desktop_platform));
  desktop_streamer =
      std::make_unique<desktop::DesktopStreamer>(desktop::streamer_platform(*desktop_platform));
  discovery_server = std::make_unique<discovery::DiscoveryServer>(discovery::DiscoveryConfig{});
  context = std::make_unique<AppContext>(AppContext{.settings = settings,
                                                    .loop = io,
                                                    .platform = *desktop_platform,
                                                    .pairing_manager = *pairing_manager,
                                                    .driver = driver,
                                                    .monitor_manager = *monitor_manager,
                                                    .app_manager = *app_manager,
                                                    .discovery_server = *discovery_server,
                                                    .desktop_streamer = *desktop_streamer});
  app = create_app(*context);
  auto code = pairing_manager->generate_code();
  // A refused code becomes an empty token, which the next line turns into an abort rather than
  // letting every later request go out unauthorised.
  token = pairing_manager->verify_code(code.code, "Fuzz Phone").value_or("");
  if (token.empty()) fail("the fuzz receiver could not pair");
}

// This body runs before any member is destroyed, so streaming stops while the platform and the
// io_context still exist.
FuzzReceiver::~FuzzReceiver() { desktop_streamer->stop(); }

namespace {

// Packs the callback and its argument together, because a pthread start routine receives a single
// pointer.
struct Work {
  void (*work)(void*);
  void* arg;
};

void* run_work(void* p) {
  auto* w = static_cast<Work*>(p);
  w->work(w->arg);
  return nullptr;
}

}  // namespace

void run_with_stack(std::size_t stack_bytes, void (*work)(void*), void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  // This lives on the caller's stack, which is valid only because the join below waits for the
  // thread. An exception leaving the callback would end the process, as run_work catches nothing.
  Work w{work, arg};
  pthread_t thread;
  if (pthread_create(&thread, &attr, run_work, &w) != 0) fail("cannot start a thread");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

}  // namespace corvane::fuzz
