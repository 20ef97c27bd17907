#pragma once
// What the Wine stage put on the X display, handed over in the environment:
// CORVANE_TEST_MONITORS ("1280x800+0+0,1024x768+1280+0", the primary first)
// and CORVANE_TEST_ROOT_COLOUR ("51,102,204").
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "receiver/platform/monitors.hpp"

namespace corvane::testing {

std::optional<std::vector<platform::Rect>> expected_monitors();
std::optional<std::array<std::uint8_t, 3>> expected_root_colour();

}  // namespace corvane::testing
