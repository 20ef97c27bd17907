#include "receiver/platform/x11/platform.hpp"

#include <unistd.h>

#include <filesystem>

#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/x11/capture.hpp"
#include "receiver/platform/x11/clipboard.hpp"
#include "receiver/platform/x11/desktop.hpp"
#include "receiver/platform/x11/desktop_entries.hpp"
#include "receiver/platform/x11/input_library.hpp"
#include "receiver/platform/x11/shell.hpp"
#include "receiver/platform/x11/user_dirs.hpp"

namespace fs = std::filesystem;

namespace corvane::platform::x11 {
namespace {

// "1" keeps the direct driver from binding, so that the fallback driver runs.
constexpr const char* NO_SENDINPUT_ENV = "CORVANE_X11_NO_SENDINPUT";

class X11Platform final : public Platform {
 public:
  explicit X11Platform(const EnvLookup& env)
      : _display_name(env("DISPLAY").value_or("")),
        _desktop(std::make_shared<X11Desktop>()),
        _sendinput_bindable(env(NO_SENDINPUT_ENV).value_or("") != "1"),
        _home(path_from_utf8(env("HOME").value_or("").empty() ? home_dir() : *env("HOME"))),
        _config_home(env("XDG_CONFIG_HOME").value_or("")),
        _data_home(env("XDG_DATA_HOME").value_or("")),
        _data_dirs(env("XDG_DATA_DIRS").value_or("")) {}

  bool has_desktop() const override { return true; }
  std::string desktop_name() const override { return "the X display " + _display_name; }
  std::shared_ptr<InputApi> bind_input_api() override {
    if (!_sendinput_bindable) {
      throw PlatformError(std::string("the direct driver is turned off (") + NO_SENDINPUT_ENV +
                          "=1)");
    }
    return _desktop;
  }
  // libxdo, on a connection of its own that both controllers share.
  std::unique_ptr<MouseController> make_mouse_controller() override {
    return xdo_mouse_controller(xdo_session());
  }
  std::unique_ptr<KeyboardController> make_keyboard_controller() override {
    return xdo_keyboard_controller(xdo_session());
  }
  std::optional<Point> get_cursor_pos() override { return _desktop->get_cursor_pos(); }
  bool set_cursor_pos(std::int32_t x, std::int32_t y) override {
    _desktop->set_cursor_pos(x, y);
    return true;
  }
  std::vector<DisplayMonitor> enumerate_monitors() override { return _desktop->monitors(); }
  // The capture thread's own connection.
  std::unique_ptr<CaptureSession> open_capture_session() override {
    return std::make_unique<X11CaptureSession>();
  }
  StartOutcome start_detached(const std::string& program,
                              const std::vector<std::string>& args) override {
    return platform::start_detached(program, args);
  }
  // The tray icon and the status window on this display.
  std::unique_ptr<Shell> make_shell() override { return make_x11_shell(); }
  // The CLIPBOARD selection, on a connection and a thread of its own. A
  // display that refuses another connection leaves the receiver without a
  // clipboard, not without a desktop.
  std::unique_ptr<Clipboard> make_clipboard() override {
    try {
      return make_x11_clipboard();
    } catch (const PlatformError& e) {
      log::get("receiver.platform.x11")->warn("No clipboard: {}", log::safe(e.what()));
      return nullptr;
    }
  }
  // The desktop's application entries, as its menus list them.
  std::optional<std::vector<InstalledProgram>> installed_programs() override {
    return desktop_programs(application_dirs(_home, _data_home, _data_dirs),
                            [](const std::string& program) {
                              if (program.find('/') == std::string::npos) {
                                return find_on_search_path(program).has_value();
                              }
                              return ::access(program.c_str(), X_OK) == 0 &&
                                     fs::is_regular_file(path_from_utf8(program));
                            });
  }
  // The XDG user directories, read anew each time as xdg-user-dir does.
  fs::path user_folder(std::string_view base) override {
    return xdg_user_folder(_home, _config_home, base);
  }

 private:
  std::shared_ptr<XdoSession> xdo_session() {
    if (!_xdo) _xdo = open_xdo_session();
    return _xdo;
  }

  std::string _display_name;
  std::shared_ptr<X11Desktop> _desktop;
  bool _sendinput_bindable;
  fs::path _home;
  std::string _config_home;
  std::string _data_home;
  std::string _data_dirs;
  std::shared_ptr<XdoSession> _xdo;
};

}  // namespace

std::unique_ptr<Platform> make_x11_platform(const EnvLookup& env) {
  if (!env("WAYLAND_DISPLAY").value_or("").empty()) {
    log::get("receiver.platform.x11")
        ->warn(
            "This is a Wayland session (WAYLAND_DISPLAY is set): only programs that run under "
            "Xwayland get the input, and the screen view shows only their windows");
  }
  return std::make_unique<X11Platform>(env);
}

}  // namespace corvane::platform::x11
