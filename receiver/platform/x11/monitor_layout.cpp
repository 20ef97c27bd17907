#include "receiver/platform/x11/monitor_layout.hpp"

#include <algorithm>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

namespace corvane::platform::x11 {
namespace {

std::vector<DisplayMonitor> randr_monitors(Display* display, Window root) {
  std::vector<DisplayMonitor> list;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return list;
  if (!XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
    return list;
  }
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
  if (info == nullptr) return list;
  for (int i = 0; i < count; ++i) {
    DisplayMonitor m;
    m.rect = {info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height};
    m.primary = info[i].primary != 0;
    char* name = info[i].name != None ? XGetAtomName(display, info[i].name) : nullptr;
    m.device_name = name != nullptr ? name : "MONITOR" + std::to_string(i + 1);
    if (name != nullptr) XFree(name);
    list.push_back(m);
  }
  XRRFreeMonitors(info);
  return list;
}

std::vector<DisplayMonitor> xinerama_heads(Display* display) {
  std::vector<DisplayMonitor> list;
  int event_base = 0, error_base = 0;
  if (!XineramaQueryExtension(display, &event_base, &error_base) || !XineramaIsActive(display)) {
    return list;
  }
  int count = 0;
  XineramaScreenInfo* heads = XineramaQueryScreens(display, &count);
  if (heads == nullptr) return list;
  for (int i = 0; i < count; ++i) {
    DisplayMonitor m;
    m.rect = {heads[i].x_org, heads[i].y_org, heads[i].x_org + heads[i].width,
              heads[i].y_org + heads[i].height};
    m.device_name = "XINERAMA" + std::to_string(heads[i].screen_number);
    list.push_back(m);
  }
  XFree(heads);
  return list;
}

std::vector<long> cardinal_property(Display* display, Window root, const char* name) {
  std::vector<long> values;
  Atom atom = XInternAtom(display, name, True);
  if (atom == None) return values;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, atom, 0, 1024, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32) {
      // Format 32 items arrive as longs.
      const long* items = reinterpret_cast<const long*>(data);
      values.assign(items, items + count);
    }
    XFree(data);
  }
  return values;
}

}  // namespace

Rect work_area_within(const Rect& monitor, const Rect& area) {
  Rect r{std::max(monitor.left, area.left), std::max(monitor.top, area.top),
         std::min(monitor.right, area.right), std::min(monitor.bottom, area.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return monitor;
  return r;
}

std::vector<DisplayMonitor> read_monitors(XDisplay* display) {
  Window root = DefaultRootWindow(display);
  std::vector<DisplayMonitor> list = randr_monitors(display, root);
  std::vector<DisplayMonitor> heads = xinerama_heads(display);
  if (heads.size() > list.size()) {
    // Keep RandR's primary where a head has its rectangle.
    for (DisplayMonitor& head : heads) {
      for (const DisplayMonitor& m : list) {
        if (m.primary && m.rect == head.rect) head.primary = true;
      }
    }
    list = std::move(heads);
  }
  if (list.empty()) {
    int screen = DefaultScreen(display);
    DisplayMonitor whole;
    whole.rect = {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    whole.device_name = "SCREEN" + std::to_string(screen);
    list.push_back(whole);
  }
  if (std::none_of(list.begin(), list.end(), [](const DisplayMonitor& m) { return m.primary; })) {
    list.front().primary = true;
  }
  // One rectangle per desktop; the current desktop's applies.
  std::vector<long> areas = cardinal_property(display, root, "_NET_WORKAREA");
  std::vector<long> current = cardinal_property(display, root, "_NET_CURRENT_DESKTOP");
  std::size_t desktop = current.empty() ? 0 : static_cast<std::size_t>(current.front());
  bool have_area = areas.size() >= (desktop + 1) * 4;
  for (DisplayMonitor& m : list) {
    m.work = m.rect;
    if (!have_area) continue;
    const long* a = &areas[desktop * 4];
    Rect area{static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1]),
              static_cast<std::int32_t>(a[0] + a[2]), static_cast<std::int32_t>(a[1] + a[3])};
    m.work = work_area_within(m.rect, area);
  }
  return list;
}

}  // namespace corvane::platform::x11
