#include "receiver/platform/posix/launch.hpp"

#include <filesystem>
#include <system_error>

#include "receiver/platform/folders.hpp"

namespace corvane::platform::posix {

StartOutcome launch_program_file(const std::string& program, const std::vector<std::string>& args,
                                 const LaunchStep& step) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path_from_utf8(program), ec)) {
    return {StartStatus::not_found, "No such file: " + program};
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return step(argv);
}

}  // namespace corvane::platform::posix
