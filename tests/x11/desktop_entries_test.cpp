// The app catalogue on a Linux desktop: the XDG desktop entries read as the
// desktop's menus read them, and the receiver's catalogue seeded from them
// and launching without a shell.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "receiver/platform/x11/desktop_entries.hpp"
#include "tests/support/e2e.hpp"
#include "tests/x11/x11_fixture.hpp"

namespace corvane::testing::x11 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::x11::application_dirs;
using platform::x11::desktop_programs;
using platform::x11::parse_desktop_entry;
using platform::x11::split_exec;
using Args = std::vector<std::string>;

TEST(XdgDesktopEntries, ExecIsSplitWithoutFieldCodes) {
  struct Case {
    const char* exec;
    std::optional<Args> args;
  };
  const Case cases[] = {
      {"xterm", Args{"xterm"}},
      {"gedit %U", Args{"gedit"}},
      {"firefox --new-window %u", Args{"firefox", "--new-window"}},
      {"app --icon %i --name=%c %k", Args{"app", "--icon", "--name="}},
      {R"("/opt/My App/run" "two words" 100%%)", Args{"/opt/My App/run", "two words", "100%"}},
      {R"(sh -c "echo \"hi\" \$HOME \\ \`x\`")", Args{"sh", "-c", R"(echo "hi" $HOME \ `x`)"}},
      {"  spaced\t  out  ", Args{"spaced", "out"}},
      {R"(broken "quote)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(split_exec(c.exec), c.args) << c.exec;
}

TEST(XdgDesktopEntries, OnlyTheDesktopEntryGroupIsRead) {
  auto entry = parse_desktop_entry(
      "# comment\n[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\n"
      "Exec=gedit %U\r\nIcon=org.gnome.gedit\nCategories=GNOME;Utility;TextEditor;\n"
      "NoDisplay=false\n\n[Desktop Action new-window]\nName=New Window\nExec=gedit --new-window\n"
      "NoDisplay=true\n");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "Text Editor");
  EXPECT_EQ(entry->exec, Args{"gedit"});
  EXPECT_EQ(entry->icon, "org.gnome.gedit");
  EXPECT_FALSE(entry->no_display);
  EXPECT_EQ(platform::x11::entry_emoji(*entry), "\xF0\x9F\x93\x9D");
  EXPECT_FALSE(parse_desktop_entry("[Other]\nName=x\n"));
}

TEST(XdgDesktopEntries, FoldersFollowTheBaseDirectoryRules) {
  EXPECT_EQ(application_dirs("/home/ana", "", ""),
            (std::vector<fs::path>{"/home/ana/.local/share/applications",
                                   "/usr/local/share/applications", "/usr/share/applications"}));
  EXPECT_EQ(application_dirs("/home/ana", "/data/me", "/opt/share:relative:/usr/share"),
            (std::vector<fs::path>{"/data/me/applications", "/opt/share/applications",
                                   "/usr/share/applications"}));
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string entry(const std::string& name, const std::string& exec, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

// A user folder and a system folder the way a Debian desktop fills them.
struct Menus {
  explicit Menus(const fs::path& root) : user(root / "user"), system(root / "system") {
    write(system / "xterm.desktop",
          entry("XTerm", "xterm", "Categories=System;TerminalEmulator;\n"));
    write(system / "editor.desktop", entry("Editor", "/usr/bin/editor %F"));
    write(system / "hidden-by-user.desktop", entry("Old Tool", "oldtool"));
    write(user / "hidden-by-user.desktop", entry("Old Tool", "oldtool", "Hidden=true\n"));
    write(system / "settings.desktop", entry("Settings", "settings", "NoDisplay=true\n"));
    write(system / "htop.desktop", entry("Htop", "htop", "Terminal=true\n"));
    write(system / "gone.desktop", entry("Gone", "gone", "TryExec=/nonexistent/gone\n"));
    write(system / "vendor" / "app.desktop", entry("Vendor App", "vendor-app --start"));
    write(user / "vendor-app.desktop", entry("My Vendor App", "vendor-app --mine"));
    write(system / "link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=http://x\n");
    write(system / "notes.txt", entry("Not An Entry", "notes"));
  }
  fs::path user, system;
};

TEST(XdgDesktopEntries, ProgramsAreWhatTheMenusShow) {
  TempDir root;
  Menus menus(root.path());
  // User first, as application_dirs orders them.
  std::vector<fs::path> dirs = {menus.user, menus.system};
  auto programs =
      desktop_programs(dirs, [](const std::string& p) { return p != "/nonexistent/gone"; });
  std::vector<std::string> names;
  for (const auto& p : programs) names.push_back(p.name + " = " + p.program);
  EXPECT_EQ(names, (std::vector<std::string>{"Editor = /usr/bin/editor",
                                             "My Vendor App = vendor-app", "XTerm = xterm"}));
  EXPECT_EQ(programs[1].args, Args{"--mine"});
  EXPECT_EQ(programs[2].icon, "\xE2\xAC\x9B");
  // A program that is not installed is not listed.
  programs = desktop_programs(dirs, [](const std::string& p) { return p == "xterm"; });
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].name, "XTerm");
}

class X11AppCatalogueTest : public XvfbTest {};

TEST_F(X11AppCatalogueTest, TheCatalogueListsTheDesktopsEntriesAndLaunchesWithoutAShell) {
  TempDir home, share;
  const fs::path out = home.path() / "out";
  fs::create_directories(out);
  write(share.path() / "applications" / "toucher.desktop",
        entry("Toucher", "/usr/bin/touch \"" + out.string() + "/semi;colon \\\\$HOME\" %U",
              "Categories=Utility;\n"));
  write(share.path() / "applications" / "hidden.desktop",
        entry("Hidden", "/usr/bin/touch", "NoDisplay=true\n"));
  ProcessOptions options;
  options.env["CORVANE_PLATFORM"] = "x11";
  options.env["DISPLAY"] = display();
  options.env["HOME"] = home.path().string();
  options.env["XDG_DATA_HOME"] = std::nullopt;
  options.env["XDG_DATA_DIRS"] = share.path().string();
  ReceiverProcess receiver(options);
  HttpClient http(receiver.port());
  HeaderList auth = {{"Authorization", "Bearer " + pair_device(http)}};
  auto listed = http.get("/api/apps", auth);
  ASSERT_EQ(listed.status, 200) << listed.body;
  Json apps = listed.json()["apps"];
  ASSERT_EQ(apps.size(), 1u) << apps.dump();
  EXPECT_EQ(apps[0]["name"], "Toucher");
  auto launched = http.post_json("/api/apps/launch", Json{{"id", apps[0]["id"]}}, auth);
  EXPECT_EQ(launched.status, 200) << launched.body;
  // The argument reached the program as written: no shell split it at the
  // semicolon or expanded $HOME.
  const fs::path made = out / "semi;colon $HOME";
  for (int i = 0; i < 100 && !fs::exists(made); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::exists(made));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace corvane::testing::x11
