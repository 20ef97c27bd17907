#pragma once
// The key and button vocabulary shared by every input driver.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "receiver/log.hpp"

namespace corvane::input {

// One key name and the Windows virtual-key code of its physical key. Several
// names (aliases) share a code.
struct KeyName {
  std::string_view name;
  std::uint16_t vk;
};

inline constexpr std::size_t KEY_NAME_COUNT = 75;

// Every key name, lower case, grouped by physical key.
const std::array<KeyName, KEY_NAME_COUNT>& key_names();

// How a key name resolves before any keyboard layout is consulted.
struct KeyLookup {
  enum class Kind { named, character, unknown };
  Kind kind = Kind::unknown;
  std::uint16_t vk = 0;    // Kind::named: the virtual-key code
  char32_t character = 0;  // Kind::character: the literal character
};

// The name, lower-cased, when it is in the table; otherwise the name exactly
// as given when it is one character; otherwise unknown (an empty name too).
KeyLookup lookup_key(std::string_view name);

// Logs the WARNING "Unknown key '<name>'" on the driver's logger.
void warn_unknown_key(const log::Logger& logger, std::string_view name);

}  // namespace corvane::input
