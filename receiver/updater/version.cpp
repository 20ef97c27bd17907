#include "receiver/updater/version.hpp"

#include <algorithm>
#include <stdexcept>

namespace corvane::updater {

namespace {
constexpr std::size_t MAX_VERSION_DIGITS = 9;  // each number fits a long everywhere
}

std::optional<std::vector<long>> parse_version(std::string_view text) {
  std::vector<long> numbers;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > MAX_VERSION_DIGITS) return std::nullopt;
    long value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    numbers.push_back(value);
    if (dot == std::string_view::npos) return numbers;
    start = dot + 1;
  }
}

int compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a);
  auto vb = parse_version(b);
  if (!va) throw std::invalid_argument("not a version: \"" + std::string(a) + "\"");
  if (!vb) throw std::invalid_argument("not a version: \"" + std::string(b) + "\"");
  std::size_t n = std::max(va->size(), vb->size());
  for (std::size_t i = 0; i < n; ++i) {
    long x = i < va->size() ? (*va)[i] : 0;
    long y = i < vb->size() ? (*vb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace corvane::updater
