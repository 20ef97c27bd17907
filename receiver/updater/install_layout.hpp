#pragma once
// Where the program is installed and where it keeps its data: the folders an
// update is applied to and the start-up hook tidies.
#include <filesystem>
#include <string>

namespace corvane::updater {

struct InstallLayout {
  std::filesystem::path install_dir;  // holds the executable and controller/
  std::filesystem::path executable;   // the program file, inside install_dir
  std::filesystem::path data_dir;     // the per-user data folder (devices.json, apps.json)

  // "updates/" in the data folder: staging trees and the apply marker.
  std::filesystem::path updates_dir() const { return data_dir / "updates"; }
  // The executable's file name ("corvane" or "corvane.exe").
  std::filesystem::path executable_name() const { return executable.filename(); }
};

// The layout of the running program: the executable's own path, the folder
// it lies in (for a development run, the build folder: the resource folder
// of get_base_path() is then the source tree and is never updated) and
// data_dir(). Throws std::runtime_error when the executable's path is
// unknown, std::filesystem::filesystem_error when the data folder cannot be
// created.
InstallLayout running_install_layout();

}  // namespace corvane::updater
