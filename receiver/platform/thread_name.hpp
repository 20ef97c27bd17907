#pragma once
// Names the calling thread, as debuggers and process viewers show it.

namespace corvane::platform {

// Best effort: a name the system does not take is ignored. Keep it short
// (Linux keeps 15 bytes).
void set_current_thread_name(const char* name) noexcept;

}  // namespace corvane::platform
