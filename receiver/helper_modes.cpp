#include "receiver/helper_modes.hpp"

#include <cstdio>
#include <filesystem>

#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/input_helper.hpp"
#include "receiver/tray/log_file.hpp"

namespace corvane {
namespace {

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

std::optional<int> run_helper_modes(const ProgramArguments& args) {
  const bool helper = args.input_helper;
  const bool service = args.service;
  const bool install = args.install_service;
  const bool remove = args.remove_service;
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
  const std::optional<std::string>& clients = args.client_folder;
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
