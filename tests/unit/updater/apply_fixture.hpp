#pragma once
// An install folder, a data folder and a staging tree in a temporary
// directory, each file holding a text that says which version it is.
#include <filesystem>
#include <fstream>
#include <string>

#include "receiver/updater/install_layout.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::updater {

class ApplyFolders {
 public:
  ApplyFolders() {
    namespace fs = std::filesystem;
    layout.install_dir = _root.path() / "install";
    layout.executable = layout.install_dir / "corvane";
    layout.data_dir = _root.path() / "data";
    staging = layout.updates_dir() / "staging";
    write(layout.executable, "old program");
    write(layout.install_dir / "controller" / "index.html", "old page");
    write(layout.install_dir / "controller" / "old-only.js", "old script");
    write(layout.data_dir / "devices.json", "{\"devices\": [1]}\n");
    write(layout.data_dir / "apps.json", "[\"apps\"]\n");
    write(staging / "corvane", "new program");
    write(staging / "controller" / "index.html", "new page");
    write(staging / "controller" / "icons" / "icon-192.png", "new icon");
  }

  static void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string read(const std::filesystem::path& file) {
    return std::filesystem::exists(file) ? testing::read_file(file) : "<missing>";
  }

  // "old" or "new" when the program and the controller are all of one
  // version, "mixed" otherwise.
  std::string installed_version() const {
    std::string program = read(layout.executable);
    std::string page = read(layout.install_dir / "controller" / "index.html");
    bool old_only = std::filesystem::exists(layout.install_dir / "controller" / "old-only.js");
    bool icon = std::filesystem::exists(layout.install_dir / "controller" / "icons");
    if (program == "old program" && page == "old page" && old_only && !icon) return "old";
    if (program == "new program" && page == "new page" && !old_only && icon) return "new";
    return "mixed: " + program + ", " + page;
  }

  bool data_untouched() const {
    return read(layout.data_dir / "devices.json") == "{\"devices\": [1]}\n" &&
           read(layout.data_dir / "apps.json") == "[\"apps\"]\n";
  }

  std::filesystem::path marker() const { return layout.updates_dir() / "apply.json"; }
  std::filesystem::path aside() const { return layout.install_dir / ".update-old"; }

  InstallLayout layout;
  std::filesystem::path staging;

 private:
  testing::TempDir _root;
};

}  // namespace corvane::updater
