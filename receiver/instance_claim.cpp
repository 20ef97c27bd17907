#include "receiver/instance_claim.hpp"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "receiver/config.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/process_control.hpp"
#include "receiver/updater/startup.hpp"

namespace fs = std::filesystem;

namespace corvane {

std::variant<std::unique_ptr<platform::InstanceLock>, int> claim_or_hand_over(
    const ProgramArguments& args) {
  fs::path data_dir;
  try {
    data_dir = platform::path_from_utf8(config::data_dir());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Start-up failed: %s\n", e.what());
    return 1;
  }
  const auto wait = args.wait_pid ? updater::WAIT_PID_TIMEOUT : std::chrono::milliseconds(0);
  if (auto lock = platform::claim_instance(data_dir, wait)) return lock;

  const std::string folder = platform::path_to_utf8(data_dir);
  if (!args.headless) {
    switch (platform::ask_running_instance_to_show(data_dir)) {
      case platform::ShowRequest::shown: return 0;
      case platform::ShowRequest::no_holder:
        // It ended meanwhile: this start takes its place.
        if (auto lock = platform::claim_instance(data_dir)) return lock;
        break;
      case platform::ShowRequest::refused: break;
    }
  }
  std::fprintf(stderr,
               "%s is already running for this user (data folder %s); not starting another.\n",
               config::APP_NAME, folder.c_str());
  std::fflush(stderr);
  return ALREADY_RUNNING_STATUS;
}

void remove_own_pid_file() {
  try {
    const fs::path file = platform::path_from_utf8(config::data_dir()) / updater::PID_FILE;
    std::ifstream in(file);
    std::string text;
    if (!in || !(in >> text)) return;
    in.close();
    if (text != std::to_string(platform::current_process_id())) return;
    std::error_code ec;
    fs::remove(file, ec);
  } catch (const std::exception&) {
    // The next start overwrites it.
  }
}

}  // namespace corvane
