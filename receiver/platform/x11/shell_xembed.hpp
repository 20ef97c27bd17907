#pragma once
// The tray icon for panels without StatusNotifierItem: a small window
// docked into the system tray of the freedesktop.org protocol (XEmbed),
// whose manager owns the selection _NET_SYSTEM_TRAY_S<screen>. A tray that
// starts (or restarts) later announces itself with a MANAGER message on the
// root window, and the icon docks into it again.
//
// One connection of its own, used on one thread (the tray thread): its
// owner calls pump() whenever fd() is readable and after its own calls.
#include <functional>
#include <string>

#include "receiver/platform/x11/connection.hpp"
#include "receiver/ui/rgba_image.hpp"

namespace corvane::platform::x11 {

struct XEmbedEvents {
  std::function<void()> activate;                  // left click
  std::function<void(int x, int y)> context_menu;  // right click, at the pointer
  std::function<void()> changed;                   // docked() may have changed
};

class XEmbedIcon {
 public:
  // Opens the display (PlatformError when it cannot) and asks the tray, if
  // one runs, to dock the icon.
  XEmbedIcon(ui::RgbaImage image, const std::string& title, XEmbedEvents events);
  ~XEmbedIcon();
  XEmbedIcon(const XEmbedIcon&) = delete;
  XEmbedIcon& operator=(const XEmbedIcon&) = delete;

  // Whether a tray manager exists (the icon has asked it to dock).
  bool has_manager() const { return _manager != 0; }
  // Whether the icon sits in a tray (the tray reparented it).
  bool docked() const { return _docked; }
  unsigned long window() const { return _window; }
  int fd() const;
  // Handles every event that has arrived.
  void pump();

 private:
  void _dock();
  void _draw();

  DisplayHandle _display;
  ui::RgbaImage _image;
  XEmbedEvents _events;
  unsigned long _root = 0;
  unsigned long _window = 0;
  unsigned long _manager = 0;
  unsigned long _selection = 0;     // _NET_SYSTEM_TRAY_S<screen>
  unsigned long _manager_atom = 0;  // MANAGER
  unsigned long _opcode = 0;        // _NET_SYSTEM_TRAY_OPCODE
  bool _docked = false;
  int _width = 0, _height = 0;
};

}  // namespace corvane::platform::x11
