#pragma once
// The X11 clipboard: the CLIPBOARD selection (PRIMARY is left alone).
//
// The receiver owns CLIPBOARD from an unmapped window on a connection of its
// own, served by a thread of its own, so other programs' requests are
// answered whenever they come: TARGETS, TIMESTAMP, UTF8_STRING,
// text/plain;charset=utf-8, TEXT, STRING (Latin-1) and the receiver's own
// marker; for a secret also x-kde-passwordManagerHint = "secret", which
// clipboard managers honour. Text larger than one piece goes by INCR. The
// text stays offered until another program takes the selection.
//
// Reading asks the owner for TARGETS, withholds text that carries
// x-kde-passwordManagerHint = "secret" or the receiver's own "sensitive"
// marker, and otherwise reads UTF8_STRING (or STRING), INCR included.
#include <chrono>
#include <cstddef>
#include <memory>

#include "receiver/platform/clipboard.hpp"

namespace corvane::platform::x11 {

struct X11ClipboardOptions {
  // Text longer than this goes to a requestor by INCR, in pieces this long.
  std::size_t incr_piece = 64 * 1024;
  // How long the other side of a transfer may stay silent.
  std::chrono::milliseconds reply_timeout{2000};
  // The most text read from another program.
  std::size_t max_read = 64 * 1024 * 1024;
};

// Opens its own connection to the display that DISPLAY names. Throws
// PlatformError when that fails.
std::unique_ptr<Clipboard> make_x11_clipboard(X11ClipboardOptions options = {});

}  // namespace corvane::platform::x11
