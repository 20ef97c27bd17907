#include "receiver/platform/thread_name.hpp"

#include <pthread.h>

namespace corvane::platform {

void set_current_thread_name(const char* name) noexcept {
  ::pthread_setname_np(::pthread_self(), name);
}

}  // namespace corvane::platform
