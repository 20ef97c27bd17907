#pragma once
// The monitors of an X display, in the system's terms.
#include <vector>

#include "receiver/platform/monitors.hpp"
#include "receiver/platform/x11/connection.hpp"

namespace corvane::platform::x11 {

// RandR's monitors in the server's order, or Xinerama's heads when RandR
// reports fewer; the primary flagged (the first when none is); each work
// area the monitor intersected with the current desktop's _NET_WORKAREA
// rectangle where a window manager sets one. Without either extension, the
// whole screen as one monitor.
std::vector<DisplayMonitor> read_monitors(XDisplay* display);

// The part of `monitor` inside `area`; the monitor itself when they do not
// meet (a work area never leaves a monitor without one).
Rect work_area_within(const Rect& monitor, const Rect& area);

}  // namespace corvane::platform::x11
