/*
 * Gives tray tests a menu that records its runs, an icon running on its own thread, and ways to
 * look at the X screen. Each window search or pixel grab opens its own connection to the named
 * display and closes it before returning. A typical check finds a window by name, feeds its root
 * coordinates to the grabber, and passes the picture to the QR reader; screenshots grab the area
 * afresh. Menu actions record their name and thread under the menu's mutex and wake any waiting
 * test. The menu must outlive the running icon, which builds from it by reference.
 */
#include "tests/x11/tray_fixture.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spng.h>
#include <zbar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "receiver/platform/x11/shell.hpp"
#include "receiver/tray/images.hpp"

namespace corvane::testing::x11 {
namespace {

ui::MenuItem command(std::string text, std::function<void()> action, bool enabled = true) {
  ui::MenuItem item;
  item.text = std::move(text);
  item.action = std::move(action);
  item.enabled = enabled;
  return item;
}

ui::MenuItem submenu(std::string text, ui::Menu children) {
  ui::MenuItem item;
  item.text = std::move(text);
  item.kind = ui::MenuItemKind::submenu;
  item.children = std::move(children);
  return item;
}

// Depth first: the first viewable window named `name`.
::Window find_named(Display* d, ::Window window, const std::string& name) {
  char* window_name = nullptr;
  if (XFetchName(d, window, &window_name) != 0 && window_name != nullptr) {
    const bool match = name == window_name;
    XFree(window_name);
    XWindowAttributes attributes;
    // A match that is not viewable does not end the search: the walk goes on into its children.
    if (match && XGetWindowAttributes(d, window, &attributes) &&
        attributes.map_state == IsViewable) {
      return window;
    }
  }
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (XQueryTree(d, window, &root, &parent, &children, &count) != 0) {
    // Stops at the first hit. XQueryTree lists siblings bottom to top, so the lowest match in the
    // stacking order wins.
    for (unsigned i = 0; i < count && found == 0; ++i) found = find_named(d, children[i], name);
    if (children != nullptr) XFree(children);
  }
  return found;
}

// Unlike find_named, goes on below a match, so nested windows of the same name are listed too,
// parent first. It only appends to `out`.
void find_all_named(Display* d, ::Window window, const std::string& name,
                    std::vector<WindowGeometry>& out) {
  char* window_name = nullptr;
  if (XFetchName(d, window, &window_name) != 0 && window_name != nullptr) {
    const bool match = name == window_name;
    XFree(window_name);
    XWindowAttributes attributes;
    if (match && XGetWindowAttributes(d, window, &attributes) &&
        attributes.map_state == IsViewable) {
      ::Window child = 0;
      int x = 0, y = 0;
      // The position in the attributes is relative to the parent, which may be a window manager's
      // frame, so the window's own origin is translated to root coordinates.
      XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
      out.push_back({window, x, y, attributes.width, attributes.height});
    }
  }
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, window, &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) find_all_named(d, children[i], name, out);
    if (children != nullptr) XFree(children);
  }
}

}  // namespace

// Looks at least once, even with a zero timeout. When time runs out it returns the last look,
// which may hold fewer than `count` windows; a failed connection gives an empty list.
std::vector<WindowGeometry> wait_for_windows(const std::string& display, const std::string& name,
                                             std::size_t count, std::chrono::milliseconds timeout) {
  Display* d = XOpenDisplay(display.c_str());
  std::vector<WindowGeometry> out;
  if (d == nullptr) return out;
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    // Without this, one window seen in two rounds would count as two.
    out.clear();
    find_all_named(d, DefaultRootWindow(d), name, out);
    if (out.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  XCloseDisplay(d);
  return out;
}

TestMenu::TestMenu()
    : image(tray::_make_tray_icon(64)), _devices{{"my_phone", "a1"}, {"tablet", "b2"}} {}

// Builds from the current devices, so a revoked one is absent next time. The lock is held only
// while the actions are created; they take it themselves when they run later.
ui::Menu TestMenu::build() {
  std::lock_guard lock(_mutex);
  ui::Menu menu;
  ui::MenuItem show = command("Show", [this] { _ran("Show"); });
  show.is_default = true;
  menu.push_back(show);
  ui::MenuItem discovery = command("LAN Discovery", [this] { _ran("LAN Discovery"); });
  discovery.ticked = true;
  menu.push_back(discovery);
  ui::Menu devices;
  for (const auto& [name, id] : _devices) {
    // The id is copied into the action because the list changes under it: erasing a1 moves b2 into
    // the first slot.
    devices.push_back(submenu(name + " (" + id + ")", {command("Revoke", [this, id = id] {
                                {
                                  // This scope must end before _ran, which locks the same
                                  // non-recursive mutex. Recording after the erase also means that
                                  // a test woken by the run finds the device gone in the next
                                  // build.
                                  std::lock_guard lock(_mutex);
                                  std::erase_if(_devices,
                                                [&](const auto& d) { return d.second == id; });
                                }
                                _ran("Revoke " + id);
                              })}));
  }
  devices.push_back(ui::separator_item());
  devices.push_back(command("Revoke All", [this] { _ran("Revoke All"); }));
  menu.push_back(submenu("Trusted Devices", std::move(devices)));
  // The disabled line still has an action, so a run that should not happen would show up under
  // "Current".
  menu.push_back(submenu("Updates", {command(
                                         "Current: v1", [this] { _ran("Current"); }, false),
                                     command("Check for Updates", [this] { _ran("Check"); })}));
  menu.push_back(ui::separator_item());
  menu.push_back(command("Quit", [this] { _ran("Quit"); }));
  return menu;
}

void TestMenu::_ran(const std::string& what) {
  {
    // Count and thread change under one lock, so a test that has seen the count can read the
    // matching thread.
    std::lock_guard lock(_mutex);
    ++_runs[what];
    _threads[what] = std::this_thread::get_id();
  }
  _cv.notify_all();
}

int TestMenu::runs(const std::string& what) {
  std::lock_guard lock(_mutex);
  return _runs[what];
}

bool TestMenu::wait_runs(const std::string& what, int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(_mutex);
  // The condition is checked before sleeping, so a run that came earlier is not missed. Counts are
  // never reset: waiting for a second run needs `count` 2.
  return _cv.wait_for(lock, timeout, [&] { return _runs[what] >= count; });
}

std::thread::id TestMenu::thread_of(const std::string& what) {
  std::lock_guard lock(_mutex);
  // The thread of the latest run; an item that never ran gives a default id, which matches no
  // running thread.
  return _threads[what];
}

RunningTrayIcon::RunningTrayIcon(TestMenu& menu) : _shell(platform::x11::make_x11_shell()) {
  platform::TrayIconOptions options;
  options.name = "Corvane";
  options.image = menu.image;
  options.tooltip = "Corvane tooltip";
  options.build_menu = [&menu] { return menu.build(); };
  _icon = _shell->make_tray_icon(std::move(options));
  // Started last, because the thread uses _icon at once.
  _thread = std::thread([this] { _icon->run(); });
}

RunningTrayIcon::~RunningTrayIcon() {
  // Stop comes before join, or join would wait on a loop still running. Joining here also keeps
  // the icon and shell alive until the thread has left them.
  _icon->stop();
  _thread.join();
}

std::optional<WindowGeometry> wait_for_window(const std::string& display, const std::string& name,
                                              std::chrono::milliseconds timeout) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::optional<WindowGeometry> out;
  // The deadline is checked before each look, so a zero timeout returns nothing without searching.
  while (!out && std::chrono::steady_clock::now() < end) {
    if (::Window w = find_named(d, DefaultRootWindow(d), name)) {
      XWindowAttributes attributes;
      XGetWindowAttributes(d, w, &attributes);
      ::Window child = 0;
      int x = 0, y = 0;
      XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
      out = WindowGeometry{w, x, y, attributes.width, attributes.height};
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  XCloseDisplay(d);
  return out;
}

bool viewable(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  XWindowAttributes attributes{};
  // Viewable means that the window and all its ancestors are mapped; one covered by another window
  // still counts.
  const bool shown =
      XGetWindowAttributes(d, window, &attributes) != 0 && attributes.map_state == IsViewable;
  XCloseDisplay(d);
  return shown;
}

Picture grab(const std::string& display, const WindowGeometry& area) {
  Picture out;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return out;
  // Reads the root window, so whatever overlaps the area is in the picture. The area must lie
  // within the screen, or the server answers BadMatch.
  XImage* image =
      XGetImage(d, DefaultRootWindow(d), area.x, area.y, static_cast<unsigned>(area.width),
                static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (image != nullptr) {
    out.width = area.width;
    out.height = area.height;
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        // Rows are packed without padding: at width 100, pixel (5, 2) starts at byte (2 * 100 + 5)
        // * 3 = 615.
        std::uint8_t* rgb = &out.rgb[(static_cast<std::size_t>(y) * out.width + x) * 3];
        // Expects a visual with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
        // 0x336699 gives 0x33, 0x66, 0x99.
        rgb[0] = static_cast<std::uint8_t>((p >> 16) & 0xff);
        rgb[1] = static_cast<std::uint8_t>((p >> 8) & 0xff);
        rgb[2] = static_cast<std::uint8_t>(p & 0xff);
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return out;
}

Picture wait_painted(const std::string& display, const WindowGeometry& area,
                     std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  Picture picture;
  do {
    picture = grab(display, area);
    // Compares each pixel with the first; one that differs is enough. An empty picture from a
    // failed grab skips the loop and is tried again. On timeout the last picture is returned, even
    // if plain or empty.
    for (std::size_t i = 3; i < picture.rgb.size(); i += 3) {
      if (!std::equal(&picture.rgb[i], &picture.rgb[i] + 3, picture.rgb.data())) return picture;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return picture;
}

std::string save_screenshot(const std::string& display, const WindowGeometry& area,
                            const std::string& name) {
  Picture picture = grab(display, area);
  const std::filesystem::path folder =
      std::filesystem::path(CORVANE_BUILD_ROOT) / "x11-screenshots";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / name;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(picture.width);
  header.height = static_cast<std::uint32_t>(picture.height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx, &header);
  // SPNG_FMT_PNG takes the pixels as the header describes them, 8-bit RGB, which is how Picture
  // stores them. Finalizing writes the closing chunk.
  if (spng_encode_image(ctx, picture.rgb.data(), picture.rgb.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) == 0) {
    std::size_t size = 0;
    int error = 0;
    void* png = spng_get_png_buffer(ctx, &size, &error);
    if (png != nullptr) {
      if (FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(png, 1, size, out);
        std::fclose(out);
      }
      // The encoded buffer belongs to the caller once fetched; spng_ctx_free does not release it.
      std::free(png);
    }
  }
  spng_ctx_free(ctx);
  return file.string();
}

std::vector<std::string> decode_qr(const Picture& picture) {
  std::vector<std::string> found;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(picture.width) * picture.height);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    const std::uint8_t* p = &picture.rgb[i * 3];
    // The weights add up to 1000, so white stays 255 and pure red becomes 76245 / 1000 = 76.
    grey[i] = static_cast<std::uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000);
  }
  zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
  // Switches every symbology off first, then QR on; the other order would disable QR as well.
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::zbar_image_t* image = zbar::zbar_image_create();
  zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image, static_cast<unsigned>(picture.width),
                            static_cast<unsigned>(picture.height));
  // With no cleanup handler zbar does not free the data, so `grey` must outlive the image, which
  // is destroyed below.
  zbar::zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
  if (zbar::zbar_scan_image(scanner, image) > 0) {
    for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(image); s != nullptr;
         s = zbar::zbar_symbol_next(s)) {
      // The explicit length keeps any zero bytes in the text. The copy is made before the image,
      // which holds the symbols, is destroyed.
      found.emplace_back(zbar::zbar_symbol_get_data(s), zbar::zbar_symbol_get_data_length(s));
    }
  }
  zbar::zbar_image_destroy(image);
  zbar::zbar_image_scanner_destroy(scanner);
  return found;
}

}  // namespace corvane::testing::x11
