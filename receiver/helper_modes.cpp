#include "receiver/helper_modes.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/input_helper.hpp"
#include "receiver/tray/log_file.hpp"

namespace corvane {
namespace {

bool has(const std::vector<std::string>& args, const char* name) {
  return std::find(args.begin(), args.end(), name) != args.end();
}

std::optional<std::string> value_of(const std::vector<std::string>& args, const char* name) {
  auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

// Standard error and a log file in `folder` beside the program: the helper
// and the service have no console of their own.
void log_beside_program(const char* folder) {
  const auto program = platform::path_from_utf8(platform::executable_path());
  const auto logs = program.parent_path() / folder;
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  log::setup_logging(tray::make_tray_log_sink(logs));
}

}  // namespace

std::optional<int> run_helper_modes(const std::vector<std::string>& args) {
  const bool helper = has(args, platform::HELPER_MODE_ARG);
  const bool service = has(args, platform::SERVICE_MODE_ARG);
  const bool install = has(args, platform::INSTALL_SERVICE_ARG);
  const bool remove = has(args, platform::REMOVE_SERVICE_ARG);
  const int modes = int{helper} + int{service} + int{install} + int{remove};
  if (modes == 0) return std::nullopt;
  if (modes > 1) {
    std::fprintf(stderr, "Give one of %s, %s, %s and %s\n", platform::HELPER_MODE_ARG,
                 platform::SERVICE_MODE_ARG, platform::INSTALL_SERVICE_ARG,
                 platform::REMOVE_SERVICE_ARG);
    return 2;
  }
  if (install || remove) {
    log::setup_logging();
    const int status =
        install ? platform::install_helper_service() : platform::remove_helper_service();
    log::drain_logging();
    return status;
  }
  std::optional<std::string> clients = value_of(args, platform::CLIENT_FOLDER_ARG);
  if (!clients || clients->empty()) {
    std::fprintf(stderr, "%s needs %s FOLDER: the folder of the programs it serves\n",
                 helper ? platform::HELPER_MODE_ARG : platform::SERVICE_MODE_ARG,
                 platform::CLIENT_FOLDER_ARG);
    return 2;
  }
  log_beside_program(helper ? "helper-log" : "service-log");
  const int status =
      helper ? platform::run_input_helper(*clients) : platform::run_helper_service(*clients);
  log::drain_logging();
  return status;
}

}  // namespace corvane
