// EnumDisplayMonitors and GetMonitorInfoW with MONITORINFOEXW.
//
// The project headers come first (see windows.hpp).
#include "receiver/platform/monitors.hpp"

#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"

#include <cwchar>

namespace corvane::platform {
namespace {

Rect to_rect(const RECT& r) {
  return Rect{static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top),
              static_cast<std::int32_t>(r.right), static_cast<std::int32_t>(r.bottom)};
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* monitors = reinterpret_cast<std::vector<DisplayMonitor>*>(data);
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfoW(monitor, reinterpret_cast<LPMONITORINFO>(&info))) return TRUE;
  DisplayMonitor m;
  m.rect = to_rect(info.rcMonitor);
  m.work = to_rect(info.rcWork);
  m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  m.device_name = win32::to_utf8(info.szDevice, ::wcsnlen(info.szDevice, CCHDEVICENAME));
  monitors->push_back(std::move(m));
  return TRUE;
}

}  // namespace

std::vector<DisplayMonitor> enumerate_monitors() {
  std::vector<DisplayMonitor> monitors;
  ::EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

}  // namespace corvane::platform
