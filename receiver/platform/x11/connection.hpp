#pragma once
// One connection to the X server named by DISPLAY. The Xlib headers stay in
// the x11 sources; callers see only the opaque display.
#include <memory>
#include <string>

struct _XDisplay;  // NOLINT(bugprone-reserved-identifier): Xlib's own name

namespace corvane::platform::x11 {

using XDisplay = ::_XDisplay;  // NOLINT(bugprone-reserved-identifier)

struct DisplayCloser {
  void operator()(XDisplay* display) const;
};
using DisplayHandle = std::unique_ptr<XDisplay, DisplayCloser>;

// Opens the display that DISPLAY names and checks that it offers the XTest
// extension. Throws PlatformError naming what is missing: DISPLAY unset, a
// display that cannot be opened, or the extension.
DisplayHandle open_display();

// Asks the server for the notices of a replaced or changed keyboard map
// (setxkbmap, a desktop's layout switch, a keyboard plugged in) on this
// connection. Returns XKB's event type, which those notices carry, or -1
// when the server has no XKB.
int select_keymap_notices(XDisplay* display);

}  // namespace corvane::platform::x11
