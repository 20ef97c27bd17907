#include "tests/windows/platform/expected_desktop.hpp"

#include <cstdio>
#include <sstream>
#include <string>

#include "receiver/platform/environment.hpp"

namespace corvane::testing {

std::optional<std::vector<platform::Rect>> expected_monitors() {
  auto text = platform::environment_variable("CORVANE_TEST_MONITORS");
  if (!text || text->empty()) return std::nullopt;
  std::vector<platform::Rect> rects;
  std::stringstream list(*text);
  std::string item;
  while (std::getline(list, item, ',')) {
    int w = 0, h = 0, x = 0, y = 0;
    if (std::sscanf(item.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y) != 4) return std::nullopt;
    rects.push_back({x, y, x + w, y + h});
  }
  return rects;
}

std::optional<std::array<std::uint8_t, 3>> expected_root_colour() {
  auto text = platform::environment_variable("CORVANE_TEST_ROOT_COLOUR");
  if (!text) return std::nullopt;
  unsigned r = 0, g = 0, b = 0;
  if (std::sscanf(text->c_str(), "%u,%u,%u", &r, &g, &b) != 3) return std::nullopt;
  return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                     static_cast<std::uint8_t>(b)};
}

}  // namespace corvane::testing
