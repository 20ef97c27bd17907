// The XDG user directories as user-dirs.dirs sets them.
#include <gtest/gtest.h>

#include <fstream>

#include "receiver/platform/folders.hpp"
#include "receiver/platform/x11/user_dirs.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::testing::x11 {
namespace {

namespace fs = std::filesystem;
using platform::x11::parse_user_dir;

// The text puts one rule in each entry. "$HOME/" must come out as /home/ana without a trailing
// slash, since paths compare element by element and "/home/ana/" would differ. "$HOMEX/Music" must
// give nothing, so a longer name that merely begins with $HOME is not expanded. Of the two
// XDG_PICTURES_DIR lines, the first of them indented, the later one is expected.
TEST(XdgUserDirs, ParsesHomeRelativeAndAbsoluteEntries) {
  const fs::path home = "/home/ana";
  const std::string text =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOWNLOAD_DIR=\"/data/incoming\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"
      "XDG_MUSIC_DIR=\"$HOMEX/Music\"\n"
      "  XDG_PICTURES_DIR=\"$HOME/Old\"\n"
      "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  struct Case {
    const char* key;
    std::optional<fs::path> expected;
  };
  for (const Case& c : std::vector<Case>{{"XDG_DESKTOP_DIR", home / "Schreibtisch"},
                                         {"XDG_DOWNLOAD_DIR", fs::path("/data/incoming")},
                                         {"XDG_DOCUMENTS_DIR", home},
                                         {"XDG_MUSIC_DIR", std::nullopt},
                                         {"XDG_PICTURES_DIR", home / "Bilder"},
                                         {"XDG_VIDEOS_DIR", std::nullopt}}) {
    EXPECT_EQ(parse_user_dir(text, c.key, home), c.expected) << c.key;
  }
}

TEST(XdgUserDirs, FoldersComeFromTheUsersFileOrTheHomeNames) {
  // The two files set different keys, so an answer shows which one was read: only .config names a
  // download folder, and only cfg names a documents folder.
  TempDir home;
  fs::create_directories(home.path() / ".config");
  std::ofstream(home.path() / ".config" / "user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\nXDG_DESKTOP_DIR=\"$HOME/\"\n";
  fs::create_directories(home.path() / "cfg");
  std::ofstream(home.path() / "cfg" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
  using platform::x11::xdg_user_folder;
  struct Case {
    std::string config_home;
    const char* name;
    fs::path expected;
  };
  const std::string cfg = home.path().string() + "/cfg";
  // An empty or relative config_home leads to .config under the home folder. An absolute one is
  // used instead of it, not in addition: with cfg, "Downloads" becomes the plain home name
  // although .config sets it.
  for (const Case& c : std::vector<Case>{
           {"", "Downloads", home.path() / platform::path_from_utf8("Téléchargements")},
           {"", "Desktop", home.path() / "Desktop"},  // set to the home folder itself
           {"", "Documents", home.path() / "Documents"},
           {"relative/cfg", "Downloads", home.path() / platform::path_from_utf8("Téléchargements")},
           {cfg, "Documents", "/srv/docs"},
           {cfg, "Downloads", home.path() / "Downloads"},
           {home.path().string() + "/missing", "Desktop", home.path() / "Desktop"}}) {
    EXPECT_EQ(xdg_user_folder(home.path(), c.config_home, c.name), c.expected)
        << c.config_home << " " << c.name;
  }
}

}  // namespace
}  // namespace corvane::testing::x11
