// EnumDisplayMonitors and GetMonitorInfoW with MONITORINFOEXW.
#include "receiver/platform/monitors.hpp"

#include <cwchar>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace corvane::platform {
namespace {

std::string to_utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                   nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                        nullptr);
  return out;
}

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
  m.device_name = to_utf8(info.szDevice, ::wcsnlen(info.szDevice, CCHDEVICENAME));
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
