#pragma once
// The Windows API as this layer includes it: without the rarely used parts
// (which also keeps the old <winsock.h> out, so <winsock2.h> may follow) and
// without the min and max macros. Include it after the project headers and
// the standard library: its macros (ERROR, DELETE, IN, ...) would otherwise
// replace names in them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
