#pragma once

namespace corvane {

// The update framework's start-up hook, run first of all. It may end the
// process itself. Nothing to do until the update manager exists.
inline void update_bootstrap() {}

}  // namespace corvane
