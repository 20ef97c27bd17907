#pragma once
// The desktop this process drives, selected once at start-up and handed to
// the managers that need it (held by the application context), so that no
// call reads the environment to find out which desktop it is on.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "receiver/platform/capture.hpp"
#include "receiver/platform/clipboard.hpp"
#include "receiver/platform/environment.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/foreground.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/input_helper.hpp"
#include "receiver/platform/input_library.hpp"
#include "receiver/platform/monitors.hpp"
#include "receiver/platform/processes.hpp"
#include "receiver/platform/shell.hpp"

namespace corvane::platform {

// A program the desktop offers: its name, the program (absolute or a bare
// name looked up on the search path), its arguments and an emoji for it.
struct InstalledProgram {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string icon;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Whether there is a desktop to drive (always on Windows).
  virtual bool has_desktop() const = 0;
  // The injection entry points the direct input driver binds. Throws
  // PlatformError when there is no desktop or they cannot be bound.
  virtual std::shared_ptr<InputApi> bind_input_api() = 0;
  // The input library's controllers, for the fallback driver. Throw
  // PlatformError when there is no desktop or the library cannot be bound.
  virtual std::unique_ptr<MouseController> make_mouse_controller() = 0;
  virtual std::unique_ptr<KeyboardController> make_keyboard_controller() = 0;
  // Without a desktop: nullopt, false and no monitors.
  virtual std::optional<Point> get_cursor_pos() = 0;
  virtual bool set_cursor_pos(std::int32_t x, std::int32_t y) = 0;
  virtual std::vector<DisplayMonitor> enumerate_monitors() = 0;
  // Throws PlatformError when there is no desktop or capture cannot start.
  virtual std::unique_ptr<CaptureSession> open_capture_session() = 0;
  // As platform::start_detached (the virtual platform records the launch
  // instead); never throws.
  virtual StartOutcome start_detached(const std::string& program,
                                      const std::vector<std::string>& args) = 0;
  // Whether injected input reaches the program in front (foreground.hpp).
  // Cheap enough to ask a few times a second; never throws. Where nothing
  // stands between the receiver and the foreground: ok.
  virtual ForegroundState foreground_state() { return {}; }
  // The pipe to the system helper that injects where Windows keeps this
  // program out (input_helper.hpp); null, with `why`, where there is none.
  virtual std::unique_ptr<HelperLink> connect_input_helper(std::string& why) {
    why = "this desktop has no system helper";
    return nullptr;
  }
  // Whether Ctrl+Alt+Del can be sent by the system helper here (Windows
  // takes it from nothing else); nullopt where the keys are injected as any
  // other combination.
  virtual std::optional<bool> secure_attention_available() { return std::nullopt; }
  // The programs the desktop itself lists for its users (a Linux desktop's
  // application entries), for the app catalogue's first start; nullopt
  // where the catalogue's own table of programs applies (Windows).
  virtual std::optional<std::vector<InstalledProgram>> installed_programs() { return std::nullopt; }
  // What the start-up banner says the receiver drives ("the X display
  // :0"); empty where that goes without saying.
  virtual std::string desktop_name() const { return {}; }
  // The desktop shell for tray mode (shell.hpp); null where this platform
  // has none (no desktop).
  virtual std::unique_ptr<Shell> make_shell() { return nullptr; }
  // The clipboard the phone's text goes to and is read from; null where
  // there is none (no desktop). Made once, at start-up.
  virtual std::unique_ptr<Clipboard> make_clipboard() { return nullptr; }
  // The folder where the user keeps `base` ("Downloads", "Desktop" or
  // "Documents"): the folder of that name in the home folder unless the
  // desktop names its own.
  virtual std::filesystem::path user_folder(std::string_view base) {
    return path_from_utf8(home_dir()) / path_from_utf8(base);
  }
};

// The name of the variable that selects a stand-in away from Windows.
inline constexpr const char* PLATFORM_ENV = "CORVANE_PLATFORM";

// A Windows build always gives the system's desktop. Elsewhere
// CORVANE_PLATFORM in `env` names the stand-in ("virtual", configured from
// the same `env`, or "x11"); unset or empty gives the X display that DISPLAY
// names, and without DISPLAY a platform without a desktop. Throws
// PlatformError for a name this build does not know or a stand-in that
// cannot be made (a malformed virtual layout).
std::unique_ptr<Platform> select_platform(const EnvLookup& env);

}  // namespace corvane::platform
