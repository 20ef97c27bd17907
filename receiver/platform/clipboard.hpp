#pragma once
// The desktop's clipboard, as text. Implementations: win32/ (the Windows
// clipboard, Unicode text with the receiver's own format and, for secrets,
// the formats that keep it out of clipboard history and cloud sync), x11/
// (the CLIPBOARD selection, owned from a window of its own) and virtual/
// (a journal line and a file that stands for the other programs).
//
// Calls may wait a bounded while (another program holding the clipboard, a
// selection owner that answers slowly) and are safe from any thread; the
// receiver makes them off its event loop, one at a time.
#include <string>

namespace corvane::platform {

// The private format (Windows) or target (X11) that marks the clipboard as
// the receiver's; its content is "sensitive" or "normal".
inline constexpr const char* CLIPBOARD_OWN_FORMAT = "Corvane.Clipboard";

struct ClipboardRead {
  enum class Kind {
    text,      // `text` holds the clipboard's text (UTF-8)
    empty,     // no text on the clipboard (nothing, or only pictures, files...)
    withheld,  // text marked as a secret: a password manager's marker, or
               // the receiver's own for text the phone sent as sensitive
    failed,    // the clipboard could not be read; `error` says why
  };
  Kind kind = Kind::empty;
  std::string text;
  std::string error;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Empties the clipboard and puts the UTF-8 text on it, marked as the
  // receiver's and, when `sensitive`, as a secret. Empty on success, else
  // what went wrong.
  virtual std::string set_text(const std::string& text, bool sensitive) = 0;
  // The clipboard's text, unless it is marked as a secret.
  virtual ClipboardRead read_text() = 0;
};

}  // namespace corvane::platform
