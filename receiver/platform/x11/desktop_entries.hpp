#pragma once
// The applications a Linux desktop lists: the XDG desktop entries (.desktop
// files) in the applications folders of $XDG_DATA_HOME and $XDG_DATA_DIRS.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/platform/platform.hpp"

namespace corvane::platform::x11 {

// The keys of a desktop entry's [Desktop Entry] group that the catalogue
// uses.
struct DesktopEntry {
  std::string type;
  std::string name;
  std::vector<std::string> exec;  // the program and its arguments
  std::string icon;
  std::string try_exec;
  std::string categories;
  bool no_display = false;
  bool hidden = false;
  bool terminal = false;
};

// Splits an Exec value into its arguments by the desktop entry rules
// (double quotes; \", \`, \$ and \\ inside them), dropping the field codes
// (%f, %U, %i, ...) and reading %% as %. nullopt when the quoting is broken.
std::optional<std::vector<std::string>> split_exec(std::string_view exec);

// The [Desktop Entry] group of a .desktop file; nullopt when it has none
// or its Exec cannot be split. Pure.
std::optional<DesktopEntry> parse_desktop_entry(std::string_view text);

// An emoji for the entry, from its categories and icon name.
std::string entry_emoji(const DesktopEntry& entry);

// The applications folders in the order they take precedence: under
// XDG_DATA_HOME (~/.local/share when empty), then under each folder of
// XDG_DATA_DIRS (/usr/local/share:/usr/share when empty).
std::vector<std::filesystem::path> application_dirs(const std::filesystem::path& home,
                                                    const std::string& data_home,
                                                    const std::string& data_dirs);

// The applications of `dirs` that a user sees in the desktop's menus, by
// name: an entry shadows those of the same desktop file id in later
// folders; hidden entries, entries not shown, those run in a terminal and
// those whose TryExec program `exists` does not find are left out.
std::vector<InstalledProgram> desktop_programs(
    const std::vector<std::filesystem::path>& dirs,
    const std::function<bool(const std::string& program)>& exists);

}  // namespace corvane::platform::x11
