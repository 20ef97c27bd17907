// The status window: a plain top-level window that lays out the view it is
// given (ui/layout) and paints it with GDI into an off-screen bitmap:
// texts in the view's fonts, flat buttons and links with their hover
// colours, lines, the progress bar and images stretched nearest-neighbour.
// From the keyboard: Tab and Shift+Tab move a focus rectangle over the
// links and enabled buttons, Enter and Space press the one in focus, Esc
// closes (hides) the window.
#include "receiver/platform/win32/shell.hpp"

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "receiver/log.hpp"
#include "receiver/platform/win32/shell_icon.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/window_class.hpp"
#include "receiver/platform/win32/windows.hpp"
#include "receiver/ui/layout.hpp"

#include <windowsx.h>

namespace corvane::platform::win32 {
namespace {

log::Logger logger() { return log::get("receiver.platform.win32.shell"); }

using ui::Box;
using ui::Element;
using ui::ElementKind;
using ui::interactive_box_at;
using ui::lay_out;
using ui::Rect;
using ui::scaled;
using ui::Size;

constexpr const wchar_t* WINDOW_CLASS = L"CorvaneStatusWindow";
// No sizing border and no maximize box, so the user cannot resize the window; its size comes from
// place().
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int DEFAULT_DPI = 96;
// The system's cursors (IDC_ARROW and IDC_HAND, for the wide calls).
const wchar_t* const ARROW_CURSOR = MAKEINTRESOURCEW(32512);
const wchar_t* const HAND_CURSOR = MAKEINTRESOURCEW(32649);

COLORREF colour_ref(ui::Colour c) { return RGB(c.r, c.g, c.b); }

// For the dump: {255, 128, 0} becomes "#ff8000". Eight bytes hold the "#", six digits and the
// terminator.
std::string hex(ui::Colour c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// The right and bottom edges are not painted, as is usual in GDI, so boxes that share an edge do
// not overlap. An empty or inverted rectangle paints nothing.
void fill(HDC dc, const Rect& r, ui::Colour colour) {
  if (r.width() <= 0 || r.height() <= 0) return;
  HBRUSH brush = ::CreateSolidBrush(colour_ref(colour));
  RECT rect{r.left, r.top, r.right, r.bottom};
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

int window_dpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time, once, because older systems lack the function and a direct import would
  // keep the program from starting there. Without it, the DPI of the whole screen is used.
  static auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi != nullptr && hwnd != nullptr) {
    if (UINT dpi = get_dpi(hwnd)) return static_cast<int>(dpi);
  }
  HDC screen = ::GetDC(nullptr);
  int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : DEFAULT_DPI;
}

// The fonts of the view at the window's DPI, made once each.
class Fonts {
 public:
  ~Fonts() { clear(); }
  // The cache keeps ownership of the handle, so callers select it but never delete it. The DPI is
  // part of the key, so a size made for one scaling is not reused at another.
  HFONT get(const ui::Font& font, int dpi) {
    auto key = std::make_tuple(font.family, font.size_pt, font.bold, dpi);
    auto found = _fonts.find(key);
    if (found != _fonts.end()) return found->second;
    // A negative height asks for the height of the characters without the internal leading. Nine
    // points are 12 pixels at 96 DPI and 18 at 144.
    HFONT handle =
        ::CreateFontW(-::MulDiv(font.size_pt, dpi, 72), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL,
                      FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, to_wide(font.family).c_str());
    _fonts[key] = handle;
    return handle;
  }
  // No font may still be selected into a device context at this point; measure() and paint_box()
  // put the old one back before they return.
  void clear() {
    for (auto& [key, handle] : _fonts) ::DeleteObject(handle);
    _fonts.clear();
  }

 private:
  std::map<std::tuple<std::string, int, bool, int>, HFONT> _fonts;
};

// set_view() stores a view, place() sizes the window and lays the view out into _boxes, and
// paint() and the mouse and keyboard handlers then work from those boxes. The boxes and the hover,
// pressed and focus pointers refer to elements of the current view, so replacing it means
// resetting the pointers and laying out again. Everything runs on the GUI thread, which creates
// the window and receives its messages.
class Win32Window final : public Window {
 public:
  Win32Window(WindowOptions options, ShellDump& dump) : _options(std::move(options)), _dump(dump) {
    HINSTANCE instance = register_window_class(WINDOW_CLASS, &Win32Window::window_proc,
                                               ::LoadCursorW(nullptr, ARROW_CURSOR));
    // The window starts hidden and without a size; the first view gives it both size and place.
    // While this call runs _hwnd is still null, so window_proc leaves the creation messages to the
    // default handler.
    _hwnd = ::CreateWindowExW(0, WINDOW_CLASS, to_wide(_options.title).c_str(), WINDOW_STYLE,
                              CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
    if (_hwnd == nullptr) {
      throw std::runtime_error("cannot create the status window: " + error_text(::GetLastError()));
    }
    _dpi = window_dpi(_hwnd);
    if (_options.icon) {
      // One picture serves as both the large and the small icon. The window does not take
      // ownership of the handle, so _icon must live as long as the window does.
      _icon = make_icon(*_options.icon);
      if (_icon) {
        ::SendMessageW(_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(_icon.get()));
        ::SendMessageW(_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(_icon.get()));
      }
    }
  }

  // Destroying the window here, before the members go, means that the icon and the fonts outlive
  // it.
  ~Win32Window() override { destroy(); }

  void set_view(ui::WindowView view) override {
    if (_hwnd == nullptr) return;
    // The name is copied because the next assignment frees the element that _focused points to.
    const std::string focused = _focused != nullptr ? _focused->id : std::string();
    _view = std::move(view);
    // A press begun in the old view is dropped along with its capture, so releasing the button
    // over the new view clicks nothing.
    _hover = _pressed = _focused = nullptr;
    if (::GetCapture() == _hwnd) ::ReleaseCapture();
    place();
    // The focus stays on the element of the same name, if the view has it.
    if (!focused.empty()) {
      for (const Box& box : _boxes) {
        // An element that is still there but can no longer be clicked loses the focus.
        if (box.element->id == focused && clickable(*box.element)) _focused = box.element;
      }
    }
    ::InvalidateRect(_hwnd, nullptr, FALSE);
    dump_view();
  }

  void show() override {
    if (_hwnd == nullptr) return;
    ::ShowWindow(_hwnd, ::IsIconic(_hwnd) ? SW_RESTORE : SW_SHOW);
    // Windows gives the foreground only to the thread the user last used;
    // joining its input state lets this window take it.
    HWND foreground = ::GetForegroundWindow();
    const DWORD own = ::GetCurrentThreadId();
    const DWORD other = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : 0;
    // Joining is needed only when another thread owns the foreground window. The result is kept so
    // that only a join that worked is undone below.
    const bool joined = other != 0 && other != own && ::AttachThreadInput(own, other, TRUE);
    ::SetWindowPos(_hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::BringWindowToTop(_hwnd);
    ::SetForegroundWindow(_hwnd);
    ::SetFocus(_hwnd);
    if (joined) ::AttachThreadInput(own, other, FALSE);
    dump_state("window_shown");
  }

  void hide() override {
    if (_hwnd == nullptr) return;
    ::ShowWindow(_hwnd, SW_HIDE);
    dump_state("window_hidden");
  }

  // The handle is cleared first, so the messages sent during destruction no longer reach handle().
  // After that set_view(), show(), hide() and a second destroy() return at once.
  void destroy() override {
    if (_hwnd == nullptr) return;
    HWND hwnd = _hwnd;
    _hwnd = nullptr;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd);
    _boxes.clear();
    _dump.write("window_destroyed");
  }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = window_owner<Win32Window>(hwnd, message, lparam);
    // Only messages for the finished, living window are handled; during creation and destruction
    // _hwnd is null and the system's defaults apply.
    if (self != nullptr && self->_hwnd == hwnd) {
      if (auto handled = self->handle(message, wparam, lparam)) return *handled;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  std::optional<LRESULT> handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_CLOSE:
        // The callback is copied so that it stays alive while it runs, whatever it does to the
        // options. Returning 0 without the default handler keeps the close button from destroying
        // the window.
        if (auto on_close = _options.on_close) on_close();  // the core hides the window
        return 0;
      case WM_QUERYENDSESSION: return TRUE;  // nothing to ask the user
      case WM_ENDSESSION:
        // The process may be ended as soon as this is answered.
        if (wparam != FALSE) {
          _dump.write("session_end");
          if (auto on_session_end = _options.on_session_end) on_session_end();
        }
        return 0;
      case WM_KEYDOWN:
        if (key(wparam)) return 0;
        return std::nullopt;
      case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
      case WM_PAINT: paint(); return 0;
      case WM_SETCURSOR:
        // The low word says which part of the window is under the pointer. Outside the client area
        // the default handler picks the cursor; inside, TRUE stops it from setting its own.
        if (LOWORD(lparam) == HTCLIENT) {
          const Element* under = element_under_cursor();
          bool hand = under != nullptr && under->hand_cursor && clickable(*under);
          ::SetCursor(::LoadCursorW(nullptr, hand ? HAND_CURSOR : ARROW_CURSOR));
          return TRUE;
        }
        return std::nullopt;
      case WM_MOUSEMOVE:
        // The system reports the pointer leaving once per request, so tracking is asked for again
        // at the first move after each WM_MOUSELEAVE. Without it, an element at the window's edge
        // would keep its hover colours.
        if (!_tracking) {
          TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, _hwnd, 0};
          _tracking = ::TrackMouseEvent(&track) != 0;
        }
        set_hover(element_at(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
        return 0;
      case WM_MOUSELEAVE:
        _tracking = false;
        set_hover(nullptr);
        return 0;
      case WM_LBUTTONDOWN: {
        const Element* under = element_at(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        _pressed = under != nullptr && clickable(*under) ? under : nullptr;
        // With the capture, the release arrives here even if the pointer has left the window.
        if (_pressed != nullptr) ::SetCapture(_hwnd);
        return 0;
      }
      case WM_LBUTTONUP: {
        const Element* pressed = _pressed;
        // Cleared before click(), whose action may replace the view.
        _pressed = nullptr;
        if (::GetCapture() == _hwnd) ::ReleaseCapture();
        // A click counts only if the button is released over the element it was pressed on;
        // dragging away first cancels it. The coordinates can be negative here because of the
        // capture.
        if (pressed != nullptr &&
            pressed == element_at(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) {
          click(*pressed);
        }
        return 0;
      }
      case WM_DPICHANGED:
        // The new DPI must be stored before place(), which scales the client area and measures
        // texts with it. The view itself stays, so the hover and focus pointers remain valid, and
        // so does the window's corner.
        _dpi = HIWORD(wparam);
        _fonts.clear();
        place();
        ::InvalidateRect(_hwnd, nullptr, FALSE);
        return 0;
      default: return std::nullopt;
    }
  }

  // Tab, Shift+Tab, Enter, Space and Esc; false for other keys.
  bool key(WPARAM vk) {
    switch (vk) {
      // A negative key state means that Shift is held down.
      case VK_TAB: move_focus(::GetKeyState(VK_SHIFT) < 0 ? -1 : 1); return true;
      case VK_RETURN:
      case VK_SPACE:
        // With nothing in focus the key does nothing, yet it still counts as handled.
        if (_focused != nullptr) click(*_focused);
        return true;
      case VK_ESCAPE:
        if (auto on_close = _options.on_close) on_close();
        return true;
      default: return false;
    }
  }

  // The order is that of the boxes from the layout, gathered afresh at each key press, so it
  // follows the current view.
  void move_focus(int step) {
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
    // Without a focus, Tab starts at the first element and Shift+Tab at the last. Otherwise the
    // step wraps around: of three elements, going back from 0 gives ((0 - 1) % 3 + 3) % 3 = 2. The
    // extra + 3 is needed because % keeps the minus sign in C++.
    at = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
    _focused = order[static_cast<std::size_t>(at)];
    _dump.write("focus", {{"id", _focused->id}});
    ::InvalidateRect(_hwnd, nullptr, FALSE);
  }

  // `enabled` counts for buttons only; a link with an action can be clicked whatever its flag
  // says.
  static bool clickable(const Element& e) {
    return e.on_click && (e.kind != ElementKind::button || e.enabled);
  }

  const Element* element_at(int x, int y) const {
    const Box* box = interactive_box_at(_boxes, x, y);
    return box != nullptr ? box->element : nullptr;
  }

  // For the cases without client coordinates in a message: choosing the cursor, and finding the
  // hover again after a click.
  const Element* element_under_cursor() const {
    POINT at{};
    ::GetCursorPos(&at);
    ::ScreenToClient(_hwnd, &at);
    return element_at(at.x, at.y);
  }

  void set_hover(const Element* element) {
    // Mouse moves come in great numbers; only a change of element causes a repaint.
    if (element == _hover) return;
    _hover = element;
    ::InvalidateRect(_hwnd, nullptr, FALSE);
  }

  void click(const Element& element) {
    // The action may replace the view, and with it this element.
    std::function<void()> action = element.on_click;
    // Written before the action runs, while the element is certain to exist.
    _dump.write("clicked", {{"id", element.id}});
    try {
      action();
    } catch (const std::exception& e) {
      logger()->error("A window action failed: {}", log::safe(e.what()));
    }
    // The action may have put a different element under a pointer that did not move. If it
    // destroyed the window, there is nothing left to update.
    if (_hwnd != nullptr) set_hover(element_under_cursor());
  }

  Size client_size() const { return {scaled(_view.width, _dpi), scaled(_view.height, _dpi)}; }

  // Sizes the window for the view's client area. The first view places its
  // top left corner where the view says (at other scalings: the same
  // centre); later ones keep the window where the user has put it.
  void place() {
    const Size client = client_size();
    RECT outer{0, 0, client.width, client.height};
    ::AdjustWindowRectEx(&outer, WINDOW_STYLE, FALSE, 0);
    // The adjusted left and top are negative, as the frame lies outside the client area, so the
    // outer size is a difference and not just the right and bottom values.
    const int width = outer.right - outer.left, height = outer.bottom - outer.top;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0, y = 0;
    if (_placed) {
      // x and y stay 0 and are ignored from the second layout on.
      flags |= SWP_NOMOVE;
    } else {
      // Half the growth goes to each side: a view 400 wide at x = 300 whose client area becomes
      // 600 wide starts at 300 - 100 = 200.
      x = _view.x - (client.width - _view.width) / 2;
      y = _view.y - (client.height - _view.height) / 2;
      _placed = true;
    }
    ::SetWindowPos(_hwnd, nullptr, x, y, width, height, flags);
    HDC dc = ::GetDC(_hwnd);
    // The boxes are laid out in client pixels with the same fonts and DPI that paint_box() uses,
    // so the texts fit the boxes made for them.
    _boxes = lay_out(
        _view, client, [&](const Element& e) { return measure(dc, e); }, _dpi);
    ::ReleaseDC(_hwnd, dc);
  }

  Size measure(HDC dc, const Element& e) {
    HGDIOBJ old = ::SelectObject(dc, _fonts.get(e.font, _dpi));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    std::wstring text = to_wide(e.text);
    SIZE extent{};
    if (!text.empty())
      ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ::SelectObject(dc, old);
    // The height comes from the font and not from the text, so an empty text has no width but
    // still takes up a full line.
    return {static_cast<int>(extent.cx), static_cast<int>(metrics.tmHeight)};
  }

  void paint() {
    PAINTSTRUCT ps;
    // BeginPaint also marks the area as painted; without it the system would go on sending
    // WM_PAINT.
    HDC window_dc = ::BeginPaint(_hwnd, &ps);
    RECT client{};
    ::GetClientRect(_hwnd, &client);
    HDC dc = ::CreateCompatibleDC(window_dc);
    // Everything is drawn into this bitmap and copied to the window in one step, so no half-drawn
    // state shows.
    HBITMAP bitmap = ::CreateCompatibleBitmap(window_dc, client.right, client.bottom);
    HGDIOBJ old_bitmap = ::SelectObject(dc, bitmap);
    fill(dc, {0, 0, client.right, client.bottom}, _view.background);
    ::SetBkMode(dc, TRANSPARENT);
    // Later boxes cover earlier ones. A column or row fills its whole rectangle, so it has to come
    // before the elements inside it.
    for (const Box& box : _boxes) paint_box(dc, box);
    // A second pass, so that no box painted later covers the focus rectangle, which lies two
    // pixels outside its element.
    for (const Box& box : _boxes) {
      if (box.element != _focused) continue;
      RECT focus{box.rect.left - 2, box.rect.top - 2, box.rect.right + 2, box.rect.bottom + 2};
      ::SetTextColor(dc, RGB(255, 255, 255));
      ::SetBkColor(dc, RGB(0, 0, 0));
      ::DrawFocusRect(dc, &focus);
    }
    ::BitBlt(window_dc, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, old_bitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::EndPaint(_hwnd, &ps);
  }

  void paint_box(HDC dc, const Box& box) {
    const Element& e = *box.element;
    const Rect& r = box.rect;
    // A disabled button keeps its normal colours under the pointer.
    const bool hovered = &e == _hover && (e.kind != ElementKind::button || e.enabled);
    const ui::Colour background =
        hovered && e.hover_background ? *e.hover_background : e.background;
    const ui::Colour foreground =
        hovered && e.hover_foreground ? *e.hover_foreground : e.foreground;
    switch (e.kind) {
      case ElementKind::column:
      case ElementKind::row:
        fill(dc, r, background);
        if (e.border) {
          HBRUSH brush = ::CreateSolidBrush(colour_ref(*e.border));
          RECT rect{r.left, r.top, r.right, r.bottom};
          ::FrameRect(dc, &rect, brush);
          ::DeleteObject(brush);
        }
        if (e.stripe) {
          // The border is one pixel thick, so the stripe moves in by one to leave it visible: in a
          // bordered box from 10 to 110 the stripe runs from 11 to 109.
          const int inset = e.border ? 1 : 0;
          fill(dc,
               {r.left + inset, r.top + inset, r.right - inset,
                r.top + inset + scaled(e.stripe_height, _dpi)},
               *e.stripe);
        }
        break;
      case ElementKind::text:
      case ElementKind::button: {
        fill(dc, r, background);
        HGDIOBJ old = ::SelectObject(dc, _fonts.get(e.font, _dpi));
        ::SetTextColor(dc, colour_ref(foreground));
        std::wstring text = to_wide(e.text);
        RECT rect{r.left, r.top, r.right, r.bottom};
        // DT_NOPREFIX shows an "&" as it stands. DT_VCENTER works only together with
        // DT_SINGLELINE.
        UINT format = DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP |
                      (e.kind == ElementKind::button ? DT_CENTER | DT_VCENTER : DT_LEFT | DT_TOP);
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
        ::SelectObject(dc, old);
        break;
      }
      case ElementKind::line: fill(dc, r, background); break;
      case ElementKind::progress: {
        fill(dc, r, background);
        const int filled = ui::progress_fill_width(e.fraction, r.width());
        // The filled part goes over the bar's background, in the foreground colour and from the
        // left.
        if (filled > 0) fill(dc, {r.left, r.top, r.left + filled, r.bottom}, foreground);
        break;
      }
      case ElementKind::image:
        if (e.image && !e.image->empty()) {
          // StretchDIBits ignores alpha, so the picture is blended over the element's background
          // beforehand.
          DibPixels dib = dib_over(*e.image, e.background);
          ::SetStretchBltMode(dc, COLORONCOLOR);  // nearest neighbour
          ::StretchDIBits(dc, r.left, r.top, r.width(), r.height(), 0, 0, e.image->width,
                          e.image->height, dib.bgra.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY);
        }
        break;
    }
  }

  Json rect_json(const Rect& r) const { return Json::array({r.left, r.top, r.right, r.bottom}); }

  // Position and visibility are asked of the system, so the dump tells what really happened to the
  // window and not what was requested.
  void dump_state(const char* event) {
    if (!_dump.enabled()) return;
    RECT window{};
    ::GetWindowRect(_hwnd, &window);
    POINT origin{0, 0};
    ::ClientToScreen(_hwnd, &origin);
    _dump.write(event,
                {{"view", _view.name},
                 {"visible", ::IsWindowVisible(_hwnd) != 0},
                 {"window", Json::array({window.left, window.top, window.right, window.bottom})},
                 {"client_origin", Json::array({origin.x, origin.y})}});
  }

  // What the window lays out, as it will paint it: each element's box in
  // client pixels with its text, font and colours.
  void dump_view() {
    if (!_dump.enabled()) return;
    Json elements = Json::array();
    for (const Box& box : _boxes) {
      const Element& e = *box.element;
      // Indexed by the value of ElementKind, so the names must stand in the order of the
      // enumeration, and a new kind needs its entry here.
      static const char* const KINDS[] = {"text",     "button", "line", "image",
                                          "progress", "column", "row"};
      Json item = {{"id", e.id},
                   {"kind", KINDS[static_cast<int>(e.kind)]},
                   {"rect", rect_json(box.rect)},
                   {"foreground", hex(e.foreground)},
                   {"background", hex(e.background)}};
      if (e.kind == ElementKind::text || e.kind == ElementKind::button) {
        item["text"] = e.text;
        item["font"] = {{"family", e.font.family}, {"size", e.font.size_pt}, {"bold", e.font.bold}};
      }
      if (e.kind == ElementKind::button) item["enabled"] = e.enabled;
      if (e.kind == ElementKind::progress) {
        item["filled"] = ui::progress_fill_width(e.fraction, box.rect.width());
      }
      if (e.hover_foreground) item["hover_foreground"] = hex(*e.hover_foreground);
      if (e.hover_background) item["hover_background"] = hex(*e.hover_background);
      if (e.hand_cursor) item["hand_cursor"] = true;
      elements.push_back(std::move(item));
    }
    const Size client = client_size();
    _dump.write("window_view", {{"view", _view.name},
                                {"client", Json::array({client.width, client.height})},
                                {"dpi", _dpi},
                                {"elements", std::move(elements)}});
    dump_state("window_placed");
  }

  WindowOptions _options;
  ShellDump& _dump;
  HWND _hwnd = nullptr;
  int _dpi = DEFAULT_DPI;
  IconHandle _icon;
  Fonts _fonts;
  ui::WindowView _view;
  std::vector<Box> _boxes;
  // These three point at elements of _view and are null when there is none; set_view() resets
  // them.
  const Element* _hover = nullptr;
  const Element* _pressed = nullptr;
  const Element* _focused = nullptr;
  // True while a WM_MOUSELEAVE is on order.
  bool _tracking = false;
  // Set by the first place(); from then on the window keeps the position the user gave it.
  bool _placed = false;
};

}  // namespace

// Throws std::runtime_error if the system refuses the window. The window keeps a reference to
// `dump`, which must outlive it.
std::unique_ptr<Window> make_shell_window(WindowOptions options, ShellDump& dump) {
  return std::make_unique<Win32Window>(std::move(options), dump);
}

}  // namespace corvane::platform::win32
