#include "receiver/platform/x11/shell_xembed.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <exception>
#include <utility>

#include "receiver/log.hpp"
#include "receiver/platform/x11/errors.hpp"
#include "receiver/platform/x11/shell_pixels.hpp"

namespace corvane::platform::x11 {
namespace {

log::Logger logger() { return log::get("receiver.platform.x11.shell"); }

constexpr long SYSTEM_TRAY_REQUEST_DOCK = 0;
constexpr long XEMBED_VERSION = 0;
constexpr long XEMBED_MAPPED = 1;
// The size the icon asks for; the tray sets the one it gives.
constexpr int ICON_SIZE = 22;
// What shows through where the icon is not opaque: the icon's own card.
constexpr ui::Colour BEHIND{26, 26, 46};

void guarded(const std::function<void()>& work) {
  if (!work) return;
  try {
    work();
  } catch (const std::exception& e) {
    logger()->error("Tray icon action failed: {}", log::safe(e.what()));
  }
}

}  // namespace

XEmbedIcon::XEmbedIcon(ui::RgbaImage image, const std::string& title, XEmbedEvents events)
    : _display(open_display()), _image(std::move(image)), _events(std::move(events)) {
  Display* d = _display.get();
  const int screen = DefaultScreen(d);
  _root = RootWindow(d, screen);
  _selection = XInternAtom(d, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
  _manager_atom = XInternAtom(d, "MANAGER", False);
  _opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);

  _window =
      XCreateSimpleWindow(d, _root, 0, 0, ICON_SIZE, ICON_SIZE, 0, 0, PixelFormat(d).pixel(BEHIND));
  _width = _height = ICON_SIZE;
  XSelectInput(d, _window, ExposureMask | ButtonPressMask | StructureNotifyMask);
  XStoreName(d, _window, title.c_str());
  XClassHint hint{const_cast<char*>("corvane"), const_cast<char*>("Corvane")};
  XSetClassHint(d, _window, &hint);
  const long info[2] = {XEMBED_VERSION, XEMBED_MAPPED};
  const Atom xembed_info = XInternAtom(d, "_XEMBED_INFO", False);
  XChangeProperty(d, _window, xembed_info, xembed_info, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  // A tray that starts later says so on the root window.
  XSelectInput(d, _root, StructureNotifyMask);
  _dock();
  XFlush(d);
}

XEmbedIcon::~XEmbedIcon() {
  if (display_lost()) return;
  XDestroyWindow(_display.get(), _window);
  XFlush(_display.get());
}

int XEmbedIcon::fd() const { return ConnectionNumber(_display.get()); }

void XEmbedIcon::_dock() {
  Display* d = _display.get();
  XErrorTrap trap;
  XGrabServer(d);
  const ::Window manager = XGetSelectionOwner(d, _selection);
  // Its end tells us it is gone.
  if (manager != None) XSelectInput(d, manager, StructureNotifyMask);
  XUngrabServer(d);
  XSync(d, False);
  if (manager == None || trap.failed()) {
    _manager = 0;
    return;
  }
  _manager = manager;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = manager;
  request.xclient.message_type = _opcode;
  request.xclient.format = 32;
  request.xclient.data.l[0] = CurrentTime;
  request.xclient.data.l[1] = SYSTEM_TRAY_REQUEST_DOCK;
  request.xclient.data.l[2] = static_cast<long>(_window);
  XSendEvent(d, manager, False, NoEventMask, &request);
  XSync(d, False);
  logger()->info("Docking the tray icon into the system tray (window 0x{:x})", manager);
}

void XEmbedIcon::_draw() {
  Display* d = _display.get();
  GC gc = XCreateGC(d, _window, 0, nullptr);
  put_image(d, _window, gc, _image, 0, 0, _width, _height, BEHIND);
  XFreeGC(d, gc);
}

void XEmbedIcon::pump() {
  if (display_lost()) return;
  Display* d = _display.get();
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    switch (event.type) {
      case Expose:
        if (event.xexpose.count == 0) _draw();
        break;
      case ConfigureNotify:
        if (event.xconfigure.window == _window) {
          _width = event.xconfigure.width;
          _height = event.xconfigure.height;
        }
        break;
      case ReparentNotify:
        if (event.xreparent.window == _window) {
          const bool docked = event.xreparent.parent != _root;
          if (docked != _docked) {
            _docked = docked;
            guarded(_events.changed);
          }
        }
        break;
      case DestroyNotify:
        if (_manager != 0 && event.xdestroywindow.window == _manager) {
          logger()->info("The system tray went away");
          _manager = 0;
          _docked = false;
          guarded(_events.changed);
        }
        break;
      case ClientMessage:
        if (event.xclient.window == _root && event.xclient.message_type == _manager_atom &&
            static_cast<unsigned long>(event.xclient.data.l[1]) == _selection) {
          _dock();
          guarded(_events.changed);
        }
        break;
      case ButtonPress:
        if (event.xbutton.button == Button1) guarded(_events.activate);
        if (event.xbutton.button == Button3 && _events.context_menu) {
          const int x = event.xbutton.x_root;
          const int y = event.xbutton.y_root;
          guarded([&] { _events.context_menu(x, y); });
        }
        break;
      default: break;
    }
  }
  XFlush(d);
}

}  // namespace corvane::platform::x11
