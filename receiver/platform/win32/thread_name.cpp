// SetThreadDescription, looked up at run time: older systems lack it.
#include "receiver/platform/thread_name.hpp"

#include "receiver/platform/win32/windows.hpp"

#include <string>

namespace corvane::platform {

void set_current_thread_name(const char* name) noexcept {
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto fn = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
  if (fn == nullptr) return;
  std::wstring wide;
  for (const char* p = name; *p != '\0'; ++p) {
    wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));  // ASCII names
  }
  fn(::GetCurrentThread(), wide.c_str());
}

}  // namespace corvane::platform
