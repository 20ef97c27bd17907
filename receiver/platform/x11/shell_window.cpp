// The status window: a plain Xlib top-level window that lays out the view
// it is given (ui/layout) and paints it into an off-screen pixmap: texts in
// Xft fonts, flat buttons and links with their hover colours, lines, the
// progress bar and images scaled nearest-neighbour. From the keyboard: Tab
// and Shift+Tab move a focus rectangle over the links and enabled buttons,
// Enter and Space press the one in focus, Esc closes (hides) the window, as
// the window manager's close button does.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "receiver/log.hpp"
#include "receiver/platform/x11/errors.hpp"
#include "receiver/platform/x11/shell_font.hpp"
#include "receiver/platform/x11/shell_loop.hpp"
#include "receiver/platform/x11/shell_pixels.hpp"
#include "receiver/ui/layout.hpp"

namespace corvane::platform::x11 {
namespace {

log::Logger logger() { return log::get("receiver.platform.x11.shell"); }

using ui::Box;
using ui::Element;
using ui::ElementKind;

constexpr int BASE_DPI = 96;
constexpr long NET_WM_SOURCE_APPLICATION = 1;

bool clickable(const Element& e) {
  return e.on_click && (e.kind != ElementKind::button || e.enabled);
}

class X11Window final : public Window {
 public:
  X11Window(WindowOptions options, GuiLoop& loop)
      : _options(std::move(options)),
        _loop(loop),
        _d(loop.display()),
        _dpi(desktop_dpi(_d)),
        _pixels(_d),
        _text(_d, _dpi) {
    const int screen = DefaultScreen(_d);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = _pixels.pixel({26, 26, 46});
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            LeaveWindowMask | KeyPressMask | StructureNotifyMask;
    _window = XCreateWindow(_d, RootWindow(_d, screen), 0, 0, 1, 1, 0, DefaultDepth(_d, screen),
                            InputOutput, DefaultVisual(_d, screen), CWBackPixel | CWEventMask,
                            &attributes);
    _gc = XCreateGC(_d, _window, 0, nullptr);
    _hand = XCreateFontCursor(_d, XC_hand2);
    _delete = XInternAtom(_d, "WM_DELETE_WINDOW", False);
    Atom protocols = _delete;
    XSetWMProtocols(_d, _window, &protocols, 1);
    XStoreName(_d, _window, _options.title.c_str());
    const Atom utf8 = XInternAtom(_d, "UTF8_STRING", False);
    XChangeProperty(_d, _window, XInternAtom(_d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(_options.title.data()),
                    static_cast<int>(_options.title.size()));
    XClassHint hint{const_cast<char*>("corvane"), const_cast<char*>("Corvane")};
    XSetClassHint(_d, _window, &hint);
    if (_options.icon && !_options.icon->empty()) _set_icon(*_options.icon);
    _loop.listen(_window, [this](XEvent& event) { _handle(event); });
  }

  ~X11Window() override { destroy(); }

  void set_view(ui::WindowView view) override {
    if (_window == 0) return;
    const std::string focused = _focused != nullptr ? _focused->id : std::string();
    _view = std::move(view);
    _hover = _pressed = _focused = nullptr;
    _place();
    for (const Box& box : _boxes) {
      if (!focused.empty() && box.element->id == focused && clickable(*box.element)) {
        _focused = box.element;
      }
    }
    _paint();
  }

  void show() override {
    if (_window == 0) return;
    XMapRaised(_d, _window);
    // A window manager raises and focuses on this request; without one the
    // focus is set once the window is viewable.
    XEvent activate{};
    activate.xclient.type = ClientMessage;
    activate.xclient.window = _window;
    activate.xclient.message_type = XInternAtom(_d, "_NET_ACTIVE_WINDOW", False);
    activate.xclient.format = 32;
    activate.xclient.data.l[0] = NET_WM_SOURCE_APPLICATION;
    activate.xclient.data.l[1] = CurrentTime;
    XSendEvent(_d, DefaultRootWindow(_d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &activate);
    if (_mapped) {
      _focus();
    } else {
      _focus_when_mapped = true;
    }
    XFlush(_d);
  }

  void hide() override {
    if (_window == 0) return;
    _focus_when_mapped = false;
    XWithdrawWindow(_d, _window, DefaultScreen(_d));
    XFlush(_d);
  }

  void destroy() override {
    if (_window == 0) return;
    _loop.forget(_window);
    if (!display_lost()) {
      if (_buffer != 0) XFreePixmap(_d, _buffer);
      XFreeCursor(_d, _hand);
      XFreeGC(_d, _gc);
      XDestroyWindow(_d, _window);
      XFlush(_d);
    }
    _window = 0;
    _boxes.clear();
  }

 private:
  void _set_icon(const ui::RgbaImage& icon) {
    std::vector<long> data{icon.width, icon.height};
    data.reserve(2 + icon.pixels.size() / 4);
    for (std::size_t i = 0; i + 3 < icon.pixels.size(); i += 4) {
      const unsigned long argb = (static_cast<unsigned long>(icon.pixels[i + 3]) << 24) |
                                 (static_cast<unsigned long>(icon.pixels[i]) << 16) |
                                 (static_cast<unsigned long>(icon.pixels[i + 1]) << 8) |
                                 icon.pixels[i + 2];
      data.push_back(static_cast<long>(argb));
    }
    XChangeProperty(_d, _window, XInternAtom(_d, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()));
  }

  void _focus() {
    XErrorTrap trap;  // the window may have gone from the screen meanwhile
    XSetInputFocus(_d, _window, RevertToParent, CurrentTime);
    XSync(_d, False);
  }

  // Sizes the window for the view; the first view places it where the view
  // says (on the primary monitor), later ones leave it where it is.
  void _place() {
    const int width = ui::scaled(_view.width, _dpi);
    const int height = ui::scaled(_view.height, _dpi);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    if (!_placed) {
      const auto [left, top] = _loop.primary_origin();
      hints->flags |= USPosition | PPosition;
      // At another resolution the window keeps the view's centre.
      hints->x = left + _view.x - (width - _view.width) / 2;
      hints->y = top + _view.y - (height - _view.height) / 2;
      XMoveResizeWindow(_d, _window, hints->x, hints->y, static_cast<unsigned>(width),
                        static_cast<unsigned>(height));
      _placed = true;
    } else {
      XResizeWindow(_d, _window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    XSetWMNormalHints(_d, _window, hints);
    XFree(hints);
    if (_buffer != 0 && (width != _width || height != _height)) {
      XFreePixmap(_d, _buffer);
      _buffer = 0;
    }
    _width = width;
    _height = height;
    if (_buffer == 0) {
      _buffer =
          XCreatePixmap(_d, _window, static_cast<unsigned>(width), static_cast<unsigned>(height),
                        static_cast<unsigned>(DefaultDepth(_d, DefaultScreen(_d))));
    }
    _boxes = ui::lay_out(
        _view, {width, height},
        [this](const Element& e) {
          const TextSize size = _text.measure(e.font, e.text);
          return ui::Size{size.width, size.height};
        },
        _dpi);
  }

  void _fill(const ui::Rect& r, ui::Colour colour) {
    if (r.width() <= 0 || r.height() <= 0) return;
    XSetForeground(_d, _gc, _pixels.pixel(colour));
    XFillRectangle(_d, _buffer, _gc, r.left, r.top, static_cast<unsigned>(r.width()),
                   static_cast<unsigned>(r.height()));
  }

  void _paint() {
    if (_window == 0 || _buffer == 0) return;
    _fill({0, 0, _width, _height}, _view.background);
    for (const Box& box : _boxes) _paint_box(box);
    for (const Box& box : _boxes) {
      if (box.element != _focused) continue;
      XSetForeground(_d, _gc, _pixels.pixel({255, 255, 255}));
      XSetLineAttributes(_d, _gc, 1, LineOnOffDash, CapButt, JoinMiter);
      XDrawRectangle(_d, _buffer, _gc, box.rect.left - 2, box.rect.top - 2,
                     static_cast<unsigned>(box.rect.width() + 3),
                     static_cast<unsigned>(box.rect.height() + 3));
      XSetLineAttributes(_d, _gc, 1, LineSolid, CapButt, JoinMiter);
    }
    XCopyArea(_d, _buffer, _window, _gc, 0, 0, static_cast<unsigned>(_width),
              static_cast<unsigned>(_height), 0, 0);
    XFlush(_d);
  }

  void _paint_box(const Box& box) {
    const Element& e = *box.element;
    const ui::Rect& r = box.rect;
    const bool hovered = &e == _hover && (e.kind != ElementKind::button || e.enabled);
    const ui::Colour background =
        hovered && e.hover_background ? *e.hover_background : e.background;
    const ui::Colour foreground =
        hovered && e.hover_foreground ? *e.hover_foreground : e.foreground;
    switch (e.kind) {
      case ElementKind::column:
      case ElementKind::row:
        _fill(r, background);
        if (e.border) {
          XSetForeground(_d, _gc, _pixels.pixel(*e.border));
          XDrawRectangle(_d, _buffer, _gc, r.left, r.top, static_cast<unsigned>(r.width() - 1),
                         static_cast<unsigned>(r.height() - 1));
        }
        if (e.stripe) {
          const int inset = e.border ? 1 : 0;
          _fill({r.left + inset, r.top + inset, r.right - inset,
                 r.top + inset + ui::scaled(e.stripe_height, _dpi)},
                *e.stripe);
        }
        break;
      case ElementKind::text:
      case ElementKind::button: {
        _fill(r, background);
        const TextSize size = _text.measure(e.font, e.text);
        int x = r.left;
        int y = r.top;
        if (e.kind == ElementKind::button) {
          x = r.left + (r.width() - size.width) / 2;
          y = r.top + (r.height() - size.height) / 2;
        }
        _text.draw(_buffer, _gc, e.font, x, y, e.text, foreground);
        break;
      }
      case ElementKind::line: _fill(r, background); break;
      case ElementKind::progress: {
        _fill(r, background);
        const int filled = ui::progress_fill_width(e.fraction, r.width());
        if (filled > 0) _fill({r.left, r.top, r.left + filled, r.bottom}, foreground);
        break;
      }
      case ElementKind::image:
        if (e.image && !e.image->empty()) {
          put_image(_d, _buffer, _gc, *e.image, r.left, r.top, r.width(), r.height(), e.background);
        }
        break;
    }
  }

  const Element* _element_at(int x, int y) const {
    const Box* box = ui::interactive_box_at(_boxes, x, y);
    return box != nullptr ? box->element : nullptr;
  }

  void _set_hover(const Element* element) {
    if (element == _hover) return;
    _hover = element;
    const bool hand = element != nullptr && element->hand_cursor && clickable(*element);
    if (hand != _hand_shown) {
      _hand_shown = hand;
      if (hand) {
        XDefineCursor(_d, _window, _hand);
      } else {
        XUndefineCursor(_d, _window);
      }
    }
    _paint();
  }

  void _click(const Element& element) {
    // The action may replace the view, and with it this element.
    std::function<void()> action = element.on_click;
    try {
      action();
    } catch (const std::exception& e) {
      logger()->error("A window action failed: {}", log::safe(e.what()));
    }
  }

  void _close() {
    if (auto on_close = _options.on_close) on_close();  // the core hides the window
  }

  void _move_focus(int step) {
    std::vector<const Element*> order;
    for (const Box& box : _boxes) {
      if (clickable(*box.element)) order.push_back(box.element);
    }
    if (order.empty()) return;
    const int n = static_cast<int>(order.size());
    int at = -1;
    for (int i = 0; i < n; ++i) {
      if (order[static_cast<std::size_t>(i)] == _focused) at = i;
    }
    at = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
    _focused = order[static_cast<std::size_t>(at)];
    _paint();
  }

  void _key(XKeyEvent& event) {
    const KeySym key = XLookupKeysym(&event, 0);
    switch (key) {
      case XK_Tab:
      case XK_ISO_Left_Tab: _move_focus((event.state & ShiftMask) != 0 ? -1 : 1); break;
      case XK_Return:
      case XK_KP_Enter:
      case XK_space:
        if (_focused != nullptr) _click(*_focused);
        break;
      case XK_Escape: _close(); break;
      default: break;
    }
  }

  void _handle(XEvent& event) {
    switch (event.type) {
      case Expose:
        if (event.xexpose.count == 0) _paint();
        break;
      case MapNotify:
        _mapped = true;
        if (_focus_when_mapped) {
          _focus_when_mapped = false;
          _focus();
        }
        break;
      case UnmapNotify: _mapped = false; break;
      case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == _delete) _close();
        break;
      case MotionNotify: _set_hover(_element_at(event.xmotion.x, event.xmotion.y)); break;
      case LeaveNotify: _set_hover(nullptr); break;
      case ButtonPress:
        if (event.xbutton.button == Button1) {
          const Element* under = _element_at(event.xbutton.x, event.xbutton.y);
          _pressed = under != nullptr && clickable(*under) ? under : nullptr;
        }
        break;
      case ButtonRelease:
        if (event.xbutton.button == Button1) {
          const Element* pressed = _pressed;
          _pressed = nullptr;
          if (pressed != nullptr && pressed == _element_at(event.xbutton.x, event.xbutton.y)) {
            _click(*pressed);
          }
        }
        break;
      case KeyPress: _key(event.xkey); break;
      default: break;
    }
  }

  WindowOptions _options;
  GuiLoop& _loop;
  Display* _d;
  int _dpi = BASE_DPI;
  PixelFormat _pixels;
  TextRenderer _text;
  ::Window _window = 0;
  GC _gc = nullptr;
  Pixmap _buffer = 0;
  Cursor _hand = 0;
  Atom _delete = 0;
  int _width = 0, _height = 0;
  ui::WindowView _view;
  std::vector<Box> _boxes;
  const Element* _hover = nullptr;
  const Element* _pressed = nullptr;
  const Element* _focused = nullptr;
  bool _placed = false;
  bool _mapped = false;
  bool _focus_when_mapped = false;
  bool _hand_shown = false;
};

}  // namespace

std::unique_ptr<Window> make_x11_window(WindowOptions options, GuiLoop& loop) {
  return std::make_unique<X11Window>(std::move(options), loop);
}

}  // namespace corvane::platform::x11
