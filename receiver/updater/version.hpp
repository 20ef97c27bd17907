#pragma once
// Release versions as dotted numbers ("0.2.46"): compared number by number,
// a missing trailing number counting as 0, so "1.2" and "1.2.0" are equal.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::updater {

// The numbers of a version, or nullopt when the text is not one or more
// decimal numbers separated by single dots (each at most 9 digits).
std::optional<std::vector<long>> parse_version(std::string_view text);

// <0, 0 or >0 as `a` is older than, equal to or newer than `b`. Throws
// std::invalid_argument when either is not a version.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace corvane::updater
