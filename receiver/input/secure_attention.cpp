/*
 * Catches Ctrl+Alt+Del in both combination operations and runs the request in place of the inner
 * driver; other combinations pass through with their mode unchanged.
 */
#include "receiver/input/secure_attention.hpp"

#include <algorithm>
#include <cctype>

namespace corvane::input {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool is_secure_attention_combo(const std::vector<std::string>& keys) {
  if (keys.size() != 3) return false;
  int ctrl = 0, alt = 0, del = 0;
  for (const std::string& key : keys) {
    const std::string name = lower(key);
    if (name == "ctrl" || name == "ctrl_l" || name == "ctrl_r") ++ctrl;
    if (name == "alt" || name == "alt_l" || name == "alt_r") ++alt;
    if (name == "delete" || name == "del") ++del;
  }
  // Three keys are not enough, each kind must occur once: ctrl_l, ctrl_r and delete count 2, 0 and
  // 1 and do not match.
  return ctrl == 1 && alt == 1 && del == 1;
}

void SecureAttentionDriver::key_combo(const std::vector<std::string>& keys, KeyMode mode) {
  if (is_secure_attention_combo(keys)) {
    _request();
    return;
  }
  _inner.key_combo(keys, mode);
}

HeldKeys SecureAttentionDriver::press_key_combo(const std::vector<std::string>& keys,
                                                KeyMode mode) {
  if (is_secure_attention_combo(keys)) {
    _request();
    // No key went down through the inner driver, so the result is a default HeldKeys.
    return {};
  }
  return _inner.press_key_combo(keys, mode);
}

}  // namespace corvane::input
