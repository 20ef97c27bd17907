#include "receiver/updater/install_layout.hpp"

#include <stdexcept>

#include "receiver/config.hpp"
#include "receiver/platform/folders.hpp"

namespace corvane::updater {

InstallLayout running_install_layout() {
  std::string exe = platform::executable_path();
  if (exe.empty()) throw std::runtime_error("the program's own path is unknown");
  InstallLayout layout;
  layout.executable = platform::path_from_utf8(exe);
  layout.install_dir = layout.executable.parent_path();
  layout.data_dir = platform::path_from_utf8(config::data_dir());
  return layout;
}

}  // namespace corvane::updater
