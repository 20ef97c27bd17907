#include "receiver/platform/x11/platform.hpp"

#include <filesystem>

#include "receiver/platform/folders.hpp"
#include "receiver/platform/x11/capture.hpp"
#include "receiver/platform/x11/desktop.hpp"
#include "receiver/platform/x11/spawn.hpp"

namespace fs = std::filesystem;

namespace corvane::platform::x11 {
namespace {

class X11Platform final : public Platform {
 public:
  X11Platform() : _desktop(std::make_shared<X11Desktop>()) {}

  bool has_desktop() const override { return true; }
  std::shared_ptr<InputApi> bind_input_api() override { return _desktop; }
  // The fallback driver's library is not provided here yet; the direct
  // driver binds whenever the display has opened.
  std::unique_ptr<MouseController> make_mouse_controller() override {
    throw PlatformError("the x11 platform has no input library for the fallback driver");
  }
  std::unique_ptr<KeyboardController> make_keyboard_controller() override {
    throw PlatformError("the x11 platform has no input library for the fallback driver");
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
    std::error_code ec;
    if (!fs::is_regular_file(path_from_utf8(program), ec)) {
      return {StartStatus::not_found, "No such file: " + program};
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn_detached(program, argv);
  }

 private:
  std::shared_ptr<X11Desktop> _desktop;
};

}  // namespace

std::unique_ptr<Platform> make_x11_platform() { return std::make_unique<X11Platform>(); }

}  // namespace corvane::platform::x11
