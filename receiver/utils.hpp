#pragma once
#include <string>

namespace corvane::utils {

// The IPv4 address of the interface that routes towards the internet, found
// anew on every call; "127.0.0.1" (with a warning) when there is none.
std::string get_lan_ip();

}  // namespace corvane::utils
