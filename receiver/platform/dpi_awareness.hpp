#pragma once
// How the process sees display scaling. Pointer positions and capture
// rectangles are in physical pixels only when it is per-monitor aware; the
// Windows build declares that in its application manifest.
#include <string>

namespace corvane::platform {

// "per_monitor_v2", "per_monitor", "system" or "unaware" as Windows reports
// it for the calling thread (which follows the process); empty where the
// system has no such notion.
std::string dpi_awareness();

}  // namespace corvane::platform
