#include "receiver/platform/foreground.hpp"

#include <algorithm>
#include <cctype>

namespace corvane::platform {
namespace {

// The name Windows gives the user's interactive desktop.
constexpr const char* USER_DESKTOP = "default";

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

ForegroundState unknown(std::string detail) {
  return {ForegroundAccess::unknown, {}, std::move(detail)};
}

}  // namespace

const char* foreground_access_name(ForegroundAccess access) {
  switch (access) {
    case ForegroundAccess::ok: return "ok";
    case ForegroundAccess::elevated: return "elevated";
    case ForegroundAccess::secure_desktop: return "secure_desktop";
    case ForegroundAccess::unknown: break;
  }
  return "unknown";
}

std::optional<ForegroundAccess> parse_foreground_access(const std::string& name) {
  for (ForegroundAccess access : {ForegroundAccess::ok, ForegroundAccess::elevated,
                                  ForegroundAccess::secure_desktop, ForegroundAccess::unknown}) {
    if (name == foreground_access_name(access)) return access;
  }
  return std::nullopt;
}

ForegroundState decide_foreground(ForegroundQueries& queries) {
  std::optional<std::string> desktop = queries.input_desktop_name();
  if (!desktop || lower(*desktop) != USER_DESKTOP)
    return {ForegroundAccess::secure_desktop, {}, {}};
  const std::uint32_t pid = queries.foreground_process();
  if (pid == 0) return {};
  std::optional<std::uint32_t> own = queries.own_integrity();
  if (!own) return unknown("this program's integrity level cannot be read");
  std::optional<std::uint32_t> theirs = queries.process_integrity(pid);
  if (!theirs) {
    return unknown("the integrity level of the program in front (process " + std::to_string(pid) +
                   ") cannot be read");
  }
  if (*theirs <= *own) return {};
  std::string name = queries.program_name(pid);
  if (name.empty()) name = "a program";
  return {ForegroundAccess::elevated, std::move(name), {}};
}

}  // namespace corvane::platform
