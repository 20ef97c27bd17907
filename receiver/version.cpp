// The receiver's version, alone in its translation unit so that an
// executable may bring its own definition instead: the linker then never
// takes this one from the library.
#include "receiver/config.hpp"

#ifndef CORVANE_VERSION_TEXT
#define CORVANE_VERSION_TEXT "0.2.46"
#endif

namespace corvane::config {

const char* const VERSION = CORVANE_VERSION_TEXT;

}  // namespace corvane::config
