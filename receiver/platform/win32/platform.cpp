// The Windows desktop: the system's own calls.
#include "receiver/platform/platform.hpp"

#include "receiver/log.hpp"
#include "receiver/platform/win32/clipboard.hpp"
#include "receiver/platform/win32/shell.hpp"

namespace corvane::platform {
namespace {

class Win32Platform final : public Platform {
 public:
  bool has_desktop() const override { return true; }
  std::shared_ptr<InputApi> bind_input_api() override { return platform::bind_input_api(); }
  std::unique_ptr<MouseController> make_mouse_controller() override {
    return platform::make_mouse_controller();
  }
  std::unique_ptr<KeyboardController> make_keyboard_controller() override {
    return platform::make_keyboard_controller();
  }
  std::optional<Point> get_cursor_pos() override { return platform::get_cursor_pos(); }
  bool set_cursor_pos(std::int32_t x, std::int32_t y) override {
    return platform::set_cursor_pos(x, y);
  }
  std::vector<DisplayMonitor> enumerate_monitors() override {
    return platform::enumerate_monitors();
  }
  std::unique_ptr<CaptureSession> open_capture_session() override {
    return platform::open_capture_session();
  }
  StartOutcome start_detached(const std::string& program,
                              const std::vector<std::string>& args) override {
    return platform::start_detached(program, args);
  }
  ForegroundState foreground_state() override { return system_foreground_state(); }
  std::unique_ptr<HelperLink> connect_input_helper(std::string& why) override {
    return connect_session_helper(why);
  }
  std::optional<bool> secure_attention_available() override {
    return platform::secure_attention_available();
  }
  std::unique_ptr<Shell> make_shell() override { return win32::make_shell(); }
  std::unique_ptr<Clipboard> make_clipboard() override {
    try {
      return win32::make_clipboard();
    } catch (const std::exception& e) {
      log::get("receiver.platform.win32")->warn("No clipboard: {}", log::safe(e.what()));
      return nullptr;
    }
  }
};

}  // namespace

std::unique_ptr<Platform> select_platform(const EnvLookup&) {
  return std::make_unique<Win32Platform>();
}

}  // namespace corvane::platform
