#pragma once
// The Windows clipboard. A thread of its own runs a message-only window that
// owns what the receiver puts on the clipboard and answers the messages
// Windows sends the owner; every call runs there.
//
// Setting: OpenClipboard with that window (tried again a few times while
// another program holds it), EmptyClipboard, CF_UNICODETEXT in movable
// memory and the receiver's own format ("sensitive" or "normal"); for a
// secret also ExcludeClipboardContentFromMonitorProcessing,
// CanIncludeInClipboardHistory = 0 and CanUploadToCloudClipboard = 0, which
// keep it out of clipboard history, cloud sync and clipboard monitors.
// Reading withholds the text when any of these markers says so.
#include <memory>

#include "receiver/platform/clipboard.hpp"

namespace corvane::platform::win32 {

// Throws std::runtime_error when the window cannot be made.
std::unique_ptr<Clipboard> make_clipboard();

}  // namespace corvane::platform::win32
