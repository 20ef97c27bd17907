#include "receiver/headless.hpp"

namespace corvane {
int run_headless() { return 0; }
}  // namespace corvane
