#pragma once
// The helper service's registration, as the receiver reads it.
#include <optional>
#include <string>

namespace corvane::platform {

// The program the helper service is registered with (the first element of
// its command line); nullopt when no helper service is installed.
std::optional<std::wstring> registered_helper_program();

// The event by which the helper asks its service for Ctrl+Alt+Del: only
// SYSTEM may signal it.
inline constexpr const wchar_t* SECURE_ATTENTION_EVENT = L"Global\\Corvane.SecureAttention";

// The helper's side: signals that event (logged when there is no service).
void request_secure_attention();

}  // namespace corvane::platform
