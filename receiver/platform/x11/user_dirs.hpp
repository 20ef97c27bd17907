#pragma once
// The XDG user directories (what xdg-user-dir reports), read from
// user-dirs.dirs in XDG_CONFIG_HOME or ~/.config.
#include <filesystem>
#include <optional>
#include <string_view>

namespace corvane::platform::x11 {

// The folder that `text`, a user-dirs.dirs file, sets for `key` (such as
// "XDG_DOWNLOAD_DIR"): a quoted "$HOME/..." path taken under `home`, or a
// quoted absolute path; nullopt when it is not set that way. Pure.
std::optional<std::filesystem::path> parse_user_dir(std::string_view text, std::string_view key,
                                                    const std::filesystem::path& home);

// "Downloads", "Desktop" or "Documents" as the user's XDG directories name
// them in user-dirs.dirs of `config_home` (XDG_CONFIG_HOME; ~/.config when
// empty or relative), or the folder of that name under `home` when they do
// not.
std::filesystem::path xdg_user_folder(const std::filesystem::path& home,
                                      const std::string& config_home, std::string_view name);

}  // namespace corvane::platform::x11
