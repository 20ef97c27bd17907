#pragma once
// The optional system helper that reaches what Windows keeps the user's
// programs out of (administrator windows, UAC prompts, the sign-in screen):
// a LocalSystem service starts a helper process in the active console
// session; the helper injects what the receiver sends it over one named pipe
// per session, and follows the input desktop. See docs/input-helper.md.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "receiver/platform/input.hpp"

namespace corvane::platform {

inline constexpr const char* HELPER_SERVICE_NAME = "CorvaneInputHelper";
inline constexpr const char* HELPER_SERVICE_DISPLAY_NAME = "Corvane input helper";
inline constexpr const char* HELPER_MODE_ARG = "--input-helper";
inline constexpr const char* SERVICE_MODE_ARG = "--service";
inline constexpr const char* INSTALL_SERVICE_ARG = "--install-service";
inline constexpr const char* REMOVE_SERVICE_ARG = "--remove-service";
inline constexpr const char* CLIENT_FOLDER_ARG = "--client-folder";

// The pipe of a session: \\.\pipe\Corvane.InputHelper.<session>.
std::string helper_pipe_name(std::uint32_t session);

// The receiver's end of the helper's pipe.
class HelperLink {
 public:
  virtual ~HelperLink() = default;
  // Writes one frame whole; false once the pipe is gone.
  virtual bool write(const std::string& frame) = 0;
};

// Which desktop a thread injects into, and the way to the one that takes
// input: the helper compares the two before it injects and moves over when
// they differ (the sign-in screen and UAC prompts are desktops of their own).
class DesktopSwitcher {
 public:
  virtual ~DesktopSwitcher() = default;
  virtual std::string thread_desktop() = 0;
  // nullopt when the input desktop cannot be opened.
  virtual std::optional<std::string> input_desktop() = 0;
  // Moves the thread onto the input desktop; false when it cannot.
  virtual bool switch_to_input() = 0;
};

// Injection that follows the input desktop: before each injection the
// thread moves to the input desktop when it is elsewhere, and an injection
// the system refuses (fewer events than given) is tried once more after
// moving.
class DesktopFollowingInput final : public InputApi {
 public:
  DesktopFollowingInput(std::shared_ptr<InputApi> inner, std::shared_ptr<DesktopSwitcher> desktops);
  std::uint32_t send_input(const std::vector<InputRecord>& inputs) override;
  std::int16_t vk_key_scan(char16_t ch) override { return _inner->vk_key_scan(ch); }
  std::uint32_t vk_to_scan_code(std::uint16_t vk) override { return _inner->vk_to_scan_code(vk); }

 private:
  void _follow();

  std::shared_ptr<InputApi> _inner;
  std::shared_ptr<DesktopSwitcher> _desktops;
};

// The win32 implementation's, each for a mode of corvane.exe:
// The receiver connects to its session's helper; null (with `why`) when no
// helper serves the session or the pipe's server is not the installed one.
std::unique_ptr<HelperLink> connect_session_helper(std::string& why);
// Whether this Windows lets a service send Ctrl+Alt+Del at all (sas.dll).
bool secure_attention_available();
// --input-helper --client-folder F: serves this session's pipe to programs
// in the folder F until the process is ended.
int run_input_helper(const std::string& client_folder);
// --service --client-folder F: the service's main, run by the service
// control manager; starts the helper in the active console session.
int run_helper_service(const std::string& client_folder);
// --install-service / --remove-service, from the installer's elevated step
// and the uninstaller: the exit status, 0 when done. Installing copies this
// program into a folder of its own under Program Files (which only
// administrators can change) and registers it there as a LocalSystem
// service whose clients are the programs of this program's folder.
int install_helper_service();
int remove_helper_service();

}  // namespace corvane::platform
