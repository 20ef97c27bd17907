// A small X client that records what reaches it: a window over the whole
// screen that holds the input focus and prints one line per event on
// standard output: "ready", "text <UTF-8>" for each key press that types a
// character, "key <keysym name>" for the others, "button <n> <x> <y>" for
// each button press. It follows keyboard map changes as any client does.
// With --pointer-mask it prints the pointer's button and modifier mask (as
// XQueryPointer gives it, in decimal) and exits.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(unsigned long cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The character a keysym types, 0 for none (or a control character).
unsigned long code_point(KeySym keysym) {
  unsigned long cp = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
  return cp < 0x20 || cp == 0x7F ? 0 : cp;
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_recorder: cannot open the display\n");
    return 1;
  }
  if (argc > 1 && std::string(argv[1]) == "--pointer-mask") {
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y,
                  &mask);
    std::printf("%u\n", mask);
    XCloseDisplay(display);
    return 0;
  }
  int screen = DefaultScreen(display);
  Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                          DisplayHeight(display, screen), 0, 0, WhitePixel(display, screen));
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
  XSelectInput(display, window, KeyPressMask | ButtonPressMask | StructureNotifyMask);
  XMapRaised(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  // Xlib reads the keyboard map and asks for its change notices on the
  // first lookup. Do that now, as a client that has run for a while has:
  // otherwise a remap landing between that read and that request is missed.
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  XkbKeycodeToKeysym(display, static_cast<KeyCode>(min_code), 0, 0);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
    } else if (event.type == KeyPress) {
      char buffer[32];
      KeySym keysym = NoSymbol;
      XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
      unsigned long cp = code_point(keysym);
      if (cp != 0) {
        std::printf("text %s\n", utf8(cp).c_str());
      } else {
        const char* name = XKeysymToString(keysym);
        std::printf("key %s\n", name != nullptr ? name : "NoSymbol");
      }
    } else if (event.type == ButtonPress) {
      std::printf("button %u %d %d\n", event.xbutton.button, event.xbutton.x_root,
                  event.xbutton.y_root);
    }
    std::fflush(stdout);
  }
}
