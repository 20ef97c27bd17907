#pragma once
// The virtual desktop's clipboard. Each call is journalled (a
// "clipboard_set" line with the text, a "clipboard_read" line with what was
// found). With CORVANE_VIRTUAL_CLIPBOARD naming a file, the clipboard is that
// file, so that a test (or a user) plays the other programs of the desktop
// by writing it; without, it lives in memory and starts empty.
#include <memory>
#include <string>

#include "receiver/platform/clipboard.hpp"
#include "receiver/platform/environment.hpp"

namespace corvane::platform {

inline constexpr const char* VIRTUAL_CLIPBOARD_ENV = "CORVANE_VIRTUAL_CLIPBOARD";

// `journal_path` empty: nothing is journalled; `file` empty: in memory.
std::unique_ptr<Clipboard> make_virtual_clipboard(const std::string& journal_path,
                                                  const std::string& file);

}  // namespace corvane::platform
