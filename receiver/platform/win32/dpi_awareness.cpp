// The thread's DPI awareness context, through calls looked up at run time
// (Windows 10 1607 and later have them), and the manifest's setting from the
// process's default activation context.
#include "receiver/platform/dpi_awareness.hpp"

#include "receiver/platform/win32/windows.hpp"

#include <cwchar>
#include <optional>

#include "receiver/platform/win32/wide_text.hpp"

namespace corvane::platform {
namespace {

template <typename Fn>
Fn user32_function(const char* name) {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(user32, name)));
}

std::string applied_awareness() {
  using GetContextFn = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using EqualFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
  using AwarenessFn = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
  auto get_context = user32_function<GetContextFn>("GetThreadDpiAwarenessContext");
  auto equal = user32_function<EqualFn>("AreDpiAwarenessContextsEqual");
  auto awareness_of = user32_function<AwarenessFn>("GetAwarenessFromDpiAwarenessContext");
  if (get_context == nullptr || equal == nullptr || awareness_of == nullptr) return "unaware";
  DPI_AWARENESS_CONTEXT context = get_context();
  if (equal(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return "per_monitor_v2";
  switch (awareness_of(context)) {
    case DPI_AWARENESS_PER_MONITOR_AWARE: return "per_monitor";
    case DPI_AWARENESS_SYSTEM_AWARE: return "system";
    default: return "unaware";
  }
}

std::optional<std::string> manifest_setting(const wchar_t* schema, const wchar_t* name) {
  wchar_t value[128] = {};
  SIZE_T written = 0;
  if (!::QueryActCtxSettingsW(0, nullptr, schema, name, value, sizeof value / sizeof value[0] - 1,
                              &written)) {
    return std::nullopt;
  }
  return win32::to_utf8(value, std::wcslen(value));
}

}  // namespace

DpiAwareness dpi_awareness() {
  DpiAwareness result;
  result.applied = applied_awareness();
  auto declared =
      manifest_setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness");
  if (!declared) {
    declared =
        manifest_setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware");
  }
  result.declared = declared.value_or("none");
  return result;
}

}  // namespace corvane::platform
