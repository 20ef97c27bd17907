#include "receiver/platform/x11/shell_popup.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <thread>

#include "receiver/log.hpp"
#include "receiver/platform/x11/errors.hpp"
#include "receiver/platform/x11/shell_font.hpp"
#include "receiver/platform/x11/shell_pixels.hpp"
#include "receiver/ui/layout.hpp"

namespace corvane::platform::x11 {
namespace {

log::Logger logger() { return log::get("receiver.platform.x11.shell"); }

constexpr ui::Colour BACKGROUND = ui::parse_colour("#16213e");
constexpr ui::Colour BORDER = ui::parse_colour("#303060");
constexpr ui::Colour TEXT = ui::parse_colour("#eee");
constexpr ui::Colour DISABLED = ui::parse_colour("#8892b0");
constexpr ui::Colour HOVER = ui::parse_colour("#e94560");
constexpr ui::Colour HOVER_TEXT = ui::parse_colour("#fff");
constexpr ui::Colour RULE = ui::parse_colour("#2a2a4e");
constexpr int FRAME = 4;         // inside the 1-pixel border, above and below
constexpr int GUTTER = 26;       // left of the text: the check mark
constexpr int ARROW_SPACE = 28;  // right of the text: the submenu arrow
constexpr int ROW_PADDING = 5;   // above and below the text
constexpr int SEPARATOR_HEIGHT = 9;
// The button that opened the menu may still hold the pointer for a moment.
constexpr int GRAB_ATTEMPTS = 20;
constexpr std::chrono::milliseconds GRAB_RETRY{10};

const ui::Font ITEM_FONT{"Segoe UI", 10, false};
const ui::Font DEFAULT_FONT{"Segoe UI", 10, true};

}  // namespace

struct PopupMenu::Renderer {
  explicit Renderer(Display* d) : dpi(desktop_dpi(d)), text(d, dpi), pixels(d) {}
  // A length of the 96 DPI design at the desktop's resolution.
  int px(int length) const { return ui::scaled(length, dpi); }
  int dpi;
  TextRenderer text;
  PixelFormat pixels;
};

struct PopupMenu::Level {
  const ui::Menu* items = nullptr;
  ::Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<int> tops;  // each row's top, and the bottom after the last
  int hover = -1;
  int open_child = -1;  // the row whose submenu is the next level
};

PopupMenu::PopupMenu() : _display(open_display()) {
  _renderer = std::make_unique<Renderer>(_display.get());
}

PopupMenu::~PopupMenu() {
  if (!display_lost()) close();
}

int PopupMenu::fd() const { return ConnectionNumber(_display.get()); }

void PopupMenu::show(ui::Menu menu, int x, int y) {
  close();
  _menu = std::move(menu);
  if (_menu.empty()) return;
  _armed = false;
  // Beside the point, not under it.
  _open_level(&_menu, x + 1, y + 1);
  Display* d = _display.get();
  const ::Window top = _levels.front()->window;
  bool grabbed = false;
  for (int attempt = 0; attempt < GRAB_ATTEMPTS && !grabbed; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(GRAB_RETRY);
    grabbed = XGrabPointer(d, top, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                           GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
  }
  if (!grabbed) logger()->debug("The tray menu could not grab the pointer");
  XGrabKeyboard(d, top, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  XFlush(d);
}

void PopupMenu::close() {
  if (_levels.empty()) return;
  Display* d = _display.get();
  XUngrabPointer(d, CurrentTime);
  XUngrabKeyboard(d, CurrentTime);
  for (auto& level : _levels) XDestroyWindow(d, level->window);
  _levels.clear();
  XFlush(d);
}

void PopupMenu::_open_level(const ui::Menu* items, int x, int y) {
  Display* d = _display.get();
  auto level = std::make_unique<Level>();
  level->items = items;
  int width = 0;
  int top = _renderer->px(FRAME) + 1;
  for (const ui::MenuItem& item : *items) {
    level->tops.push_back(top);
    if (item.kind == ui::MenuItemKind::separator) {
      top += _renderer->px(SEPARATOR_HEIGHT);
      continue;
    }
    const TextSize size =
        _renderer->text.measure(item.is_default ? DEFAULT_FONT : ITEM_FONT, item.text);
    width = std::max(width, size.width);
    top += size.height + 2 * _renderer->px(ROW_PADDING);
  }
  level->tops.push_back(top);
  level->width = width + _renderer->px(GUTTER) + _renderer->px(ARROW_SPACE) + 2;
  level->height = top + _renderer->px(FRAME) + 1;
  // On the screen: left of the point when it would leave at the right,
  // above it when it would leave at the bottom (a panel at the bottom).
  const int screen_w = DisplayWidth(d, DefaultScreen(d));
  const int screen_h = DisplayHeight(d, DefaultScreen(d));
  if (x + level->width > screen_w) x = std::max(0, screen_w - level->width);
  if (y + level->height > screen_h) y = std::max(0, y - level->height);
  level->x = x;
  level->y = y;

  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = _renderer->pixels.pixel(BACKGROUND);
  attributes.border_pixel = _renderer->pixels.pixel(BORDER);
  attributes.event_mask =
      ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
  const int screen = DefaultScreen(d);
  level->window =
      XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(level->width),
                    static_cast<unsigned>(level->height), 0, DefaultDepth(d, screen), InputOutput,
                    DefaultVisual(d, screen),
                    CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom popup = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  XChangeProperty(d, level->window, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&popup), 1);
  XStoreName(d, level->window, "Tray menu");
  XMapRaised(d, level->window);
  _levels.push_back(std::move(level));
}

void PopupMenu::_draw(Level& level) {
  Display* d = _display.get();
  GC gc = XCreateGC(d, level.window, 0, nullptr);
  const PixelFormat& px = _renderer->pixels;
  XSetForeground(d, gc, px.pixel(BACKGROUND));
  XFillRectangle(d, level.window, gc, 0, 0, static_cast<unsigned>(level.width),
                 static_cast<unsigned>(level.height));
  XSetForeground(d, gc, px.pixel(BORDER));
  XDrawRectangle(d, level.window, gc, 0, 0, static_cast<unsigned>(level.width - 1),
                 static_cast<unsigned>(level.height - 1));
  for (std::size_t row = 0; row < level.items->size(); ++row) {
    const ui::MenuItem& item = (*level.items)[row];
    const int top = level.tops[row];
    const int height = level.tops[row + 1] - top;
    if (item.kind == ui::MenuItemKind::separator) {
      XSetForeground(d, gc, px.pixel(RULE));
      XFillRectangle(d, level.window, gc, _renderer->px(6), top + height / 2,
                     static_cast<unsigned>(level.width - _renderer->px(12)), 1);
      continue;
    }
    const bool hover = static_cast<int>(row) == level.hover && item.enabled;
    if (hover) {
      XSetForeground(d, gc, px.pixel(HOVER));
      XFillRectangle(d, level.window, gc, 1, top, static_cast<unsigned>(level.width - 2),
                     static_cast<unsigned>(height));
    }
    const ui::Colour colour = !item.enabled ? DISABLED : hover ? HOVER_TEXT : TEXT;
    const ui::Font& font = item.is_default ? DEFAULT_FONT : ITEM_FONT;
    if (item.ticked)
      _renderer->text.draw(level.window, gc, font, _renderer->px(8),
                           top + _renderer->px(ROW_PADDING), "\u2713", colour);
    _renderer->text.draw(level.window, gc, font, _renderer->px(GUTTER),
                         top + _renderer->px(ROW_PADDING), item.text, colour);
    if (item.kind == ui::MenuItemKind::submenu) {
      _renderer->text.draw(level.window, gc, font,
                           level.width - _renderer->px(ARROW_SPACE) + _renderer->px(12),
                           top + _renderer->px(ROW_PADDING), "\u203a", colour);
    }
  }
  XFreeGC(d, gc);
}

PopupMenu::Level* PopupMenu::_level_at(int x_root, int y_root, int* row) {
  for (auto it = _levels.rbegin(); it != _levels.rend(); ++it) {
    Level& level = **it;
    const int x = x_root - level.x;
    const int y = y_root - level.y;
    if (x < 0 || y < 0 || x >= level.width || y >= level.height) continue;
    *row = -1;
    for (std::size_t r = 0; r + 1 < level.tops.size(); ++r) {
      if (y >= level.tops[r] && y < level.tops[r + 1]) *row = static_cast<int>(r);
    }
    return &level;
  }
  return nullptr;
}

void PopupMenu::_motion(int x_root, int y_root) {
  int row = -1;
  Level* level = _level_at(x_root, y_root, &row);
  if (level == nullptr || level->hover == row) return;
  level->hover = row;
  _draw(*level);
  // A submenu opens while the pointer is on its item; the others close.
  const auto depth =
      static_cast<std::size_t>(std::find_if(_levels.begin(), _levels.end(),
                                            [&](const auto& l) { return l.get() == level; }) -
                               _levels.begin());
  if (row >= 0 && level->open_child == row) return;
  Display* d = _display.get();
  while (_levels.size() > depth + 1) {
    XDestroyWindow(d, _levels.back()->window);
    _levels.pop_back();
  }
  level->open_child = -1;
  if (row < 0) return;
  const ui::MenuItem& item = (*level->items)[static_cast<std::size_t>(row)];
  if (item.kind == ui::MenuItemKind::submenu && item.enabled && !item.children.empty()) {
    level->open_child = row;
    _open_level(&item.children, level->x + level->width - 2,
                level->y + level->tops[static_cast<std::size_t>(row)] - _renderer->px(FRAME) - 1);
  }
}

void PopupMenu::_press(int x_root, int y_root) {
  int row = -1;
  Level* level = _level_at(x_root, y_root, &row);
  if (level == nullptr) {
    close();  // a click elsewhere
    return;
  }
  if (row < 0) return;
  const ui::MenuItem& item = (*level->items)[static_cast<std::size_t>(row)];
  if (item.kind == ui::MenuItemKind::submenu) {
    level->hover = -1;
    _motion(x_root, y_root);
    return;
  }
  _choose(item);
}

// Up and Down move over the deepest menu's items, Right and Enter open a
// submenu, Left closes one, Enter and Space choose, Esc closes the menu.
void PopupMenu::_key(unsigned long key) {
  if (_levels.empty()) return;
  _armed = true;
  Level& level = *_levels.back();
  const auto& items = *level.items;
  auto selectable = [&](int row) {
    const ui::MenuItem& item = items[static_cast<std::size_t>(row)];
    return item.kind != ui::MenuItemKind::separator && item.enabled;
  };
  const int count = static_cast<int>(items.size());
  switch (key) {
    case XK_Down:
    case XK_Up: {
      const int step = key == XK_Down ? 1 : count - 1;
      int row = level.hover;
      for (int tries = 0; tries < count; ++tries) {
        row = row < 0 ? (key == XK_Down ? 0 : count - 1) : (row + step) % count;
        if (selectable(row)) break;
      }
      if (row >= 0 && selectable(row)) {
        level.hover = row;
        _draw(level);
      }
      break;
    }
    case XK_Right:
    case XK_Return:
    case XK_KP_Enter:
    case XK_space: {
      if (level.hover < 0) break;
      const ui::MenuItem& item = items[static_cast<std::size_t>(level.hover)];
      if (item.kind == ui::MenuItemKind::submenu) {
        if (item.children.empty()) break;
        level.open_child = level.hover;
        _open_level(
            &item.children, level.x + level.width - 2,
            level.y + level.tops[static_cast<std::size_t>(level.hover)] - _renderer->px(FRAME) - 1);
      } else if (key != XK_Right) {
        _choose(item);
      }
      break;
    }
    case XK_Left:
      if (_levels.size() > 1) {
        XDestroyWindow(_display.get(), _levels.back()->window);
        _levels.pop_back();
        _levels.back()->open_child = -1;
      }
      break;
    case XK_Escape: close(); break;
    default: break;
  }
}

void PopupMenu::_choose(const ui::MenuItem& item) {
  if (item.kind != ui::MenuItemKind::item || !item.enabled) return;
  std::function<void()> action = item.action;
  close();
  if (!action) return;
  try {
    action();
  } catch (const std::exception& e) {
    logger()->error("Tray menu action failed: {}", log::safe(e.what()));
  }
}

void PopupMenu::pump() {
  if (display_lost()) return;
  Display* d = _display.get();
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    switch (event.type) {
      case Expose:
        for (auto& level : _levels) {
          if (level->window == event.xexpose.window && event.xexpose.count == 0) _draw(*level);
        }
        break;
      case MotionNotify:
        _armed = true;
        _motion(event.xmotion.x_root, event.xmotion.y_root);
        break;
      case ButtonRelease:
        // The release of the click that opened the menu, or of a press on an
        // item; an item runs on its release, as menus do.
        if (_armed && (event.xbutton.button == Button1 || event.xbutton.button == Button3)) {
          int row = -1;
          if (_level_at(event.xbutton.x_root, event.xbutton.y_root, &row) != nullptr && row >= 0) {
            _press(event.xbutton.x_root, event.xbutton.y_root);
          }
        }
        break;
      case ButtonPress: {
        int row = -1;
        if (_level_at(event.xbutton.x_root, event.xbutton.y_root, &row) == nullptr) {
          close();
        } else {
          _armed = true;
        }
        break;
      }
      case KeyPress: _key(XLookupKeysym(&event.xkey, 0)); break;
      default: break;
    }
  }
  XFlush(d);
}

}  // namespace corvane::platform::x11
