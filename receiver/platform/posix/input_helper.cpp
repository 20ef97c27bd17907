// The system helper exists only on Windows: away from it, its runs say so
// and the receiver finds no helper.
#include <cstdio>

#include "receiver/platform/input_helper.hpp"

namespace corvane::platform {
namespace {

int windows_only() {
  std::fprintf(stderr, "The system helper runs only on Windows\n");
  return 2;
}

}  // namespace

std::unique_ptr<HelperLink> connect_session_helper(std::string& why) {
  why = "the system helper runs only on Windows";
  return nullptr;
}
bool secure_attention_available() { return false; }
int run_input_helper(const std::string&) { return windows_only(); }
int run_helper_service(const std::string&) { return windows_only(); }
int install_helper_service() { return windows_only(); }
int remove_helper_service() { return windows_only(); }

}  // namespace corvane::platform
