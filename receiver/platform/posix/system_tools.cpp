// Away from Windows there are no system tools to run for the receiver.
#include "receiver/platform/system_tools.hpp"

namespace corvane::platform {

std::string system_tool_path(const std::string&) { return {}; }

ToolOutcome run_system_tool(const std::string&, const std::vector<std::string>&) {
  return {false, 0, "system tools are run on Windows only"};
}

}  // namespace corvane::platform
