// Platform selection away from Windows: CORVANE_PLATFORM names the stand-in
// desktop this process drives, read once when the platform is selected.
#include <mutex>
#include <optional>
#include <string>

#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/platform/posix/launch.hpp"
#include "receiver/platform/virtual/capture.hpp"
#include "receiver/platform/virtual/clipboard.hpp"
#include "receiver/platform/virtual/desktop.hpp"
#include "receiver/platform/virtual/foreground.hpp"
#include "receiver/platform/virtual/input_library.hpp"
#include "receiver/platform/virtual/journal.hpp"
#include "receiver/platform/virtual/shell.hpp"
#include "receiver/platform/x11/platform.hpp"

namespace corvane::platform {
namespace {

constexpr const char* NO_SENDINPUT_ENV = "CORVANE_VIRTUAL_NO_SENDINPUT";
// Set to 1: a system helper serves the session; what it is sent is journalled.
constexpr const char* HELPER_ENV = "CORVANE_VIRTUAL_HELPER";

// The stand-in for the system helper's pipe: each frame it is sent is
// journalled as a "helper_input" line carrying the message.
class JournalledHelperLink final : public HelperLink {
 public:
  explicit JournalledHelperLink(const std::string& path) : _journal(path) {}
  bool write(const std::string& frame) override {
    Json record{{"ts_ns", steady_clock_ns()}, {"call", "helper_input"}};
    record["message"] = Json::parse(frame.substr(4), nullptr, false);
    _journal.append(record);
    return true;
  }

 private:
  VirtualJournal _journal;
};

// The launches of this process, appended to the same journal file as the
// virtual desktop's calls by a writer of their own, opened on first use.
class LaunchJournal {
 public:
  explicit LaunchJournal(std::string path) : _path(std::move(path)) {}

  void record(const std::string& program, const std::vector<std::string>& argv) {
    std::lock_guard lock(_mutex);
    if (!_journal) _journal.emplace(_path);
    if (!_journal->enabled()) return;
    Json record{{"ts_ns", steady_clock_ns()}, {"call", "create_process"}};
    record["application_name"] = program;
    record["command_line"] = windows_command_line(argv);
    record["argv"] = argv;
    record["creation_flags"] = LAUNCH_CREATION_FLAGS;
    _journal->append(record);
  }

 private:
  std::string _path;
  std::mutex _mutex;
  std::optional<VirtualJournal> _journal;
};

// The in-memory desktop: programs are not started, their launch is recorded.
class VirtualPlatform final : public Platform {
 public:
  explicit VirtualPlatform(const EnvLookup& env)
      : _desktop(std::make_shared<VirtualDesktop>(virtual_desktop_config(env))),
        _sendinput_bindable(env(NO_SENDINPUT_ENV).value_or("") != "1"),
        _launches(env(VIRTUAL_JOURNAL_ENV).value_or("")),
        _journal_path(env(VIRTUAL_JOURNAL_ENV).value_or("")),
        _shell_control_path(env(VIRTUAL_SHELL_CONTROL_ENV).value_or("")),
        _foreground_path(env(VIRTUAL_FOREGROUND_ENV).value_or("")),
        _helper(env(HELPER_ENV).value_or("") == "1"),
        _clipboard_file(env(VIRTUAL_CLIPBOARD_ENV).value_or("")) {}

  bool has_desktop() const override { return true; }

  std::shared_ptr<InputApi> bind_input_api() override {
    if (!_sendinput_bindable) {
      throw PlatformError(std::string("SendInput cannot be bound (") + NO_SENDINPUT_ENV + "=1)");
    }
    return _desktop;
  }
  // The input library needs no SendInput: CORVANE_VIRTUAL_NO_SENDINPUT leaves
  // it in place, which is how the fallback driver is run here.
  std::unique_ptr<MouseController> make_mouse_controller() override {
    return virtual_mouse_controller(_desktop);
  }
  std::unique_ptr<KeyboardController> make_keyboard_controller() override {
    return virtual_keyboard_controller(_desktop);
  }
  std::optional<Point> get_cursor_pos() override { return _desktop->get_cursor_pos(); }
  bool set_cursor_pos(std::int32_t x, std::int32_t y) override {
    _desktop->set_cursor_pos(x, y);
    return true;
  }
  std::vector<DisplayMonitor> enumerate_monitors() override { return _desktop->monitors(); }
  std::unique_ptr<CaptureSession> open_capture_session() override {
    return std::make_unique<VirtualCaptureSession>(_desktop);
  }
  StartOutcome start_detached(const std::string& program,
                              const std::vector<std::string>& args) override {
    return posix::launch_program_file(program, args, [&](const std::vector<std::string>& argv) {
      _launches.record(program, argv);
      return StartOutcome{StartStatus::started, {}};
    });
  }
  ForegroundState foreground_state() override { return read_virtual_foreground(_foreground_path); }
  std::unique_ptr<HelperLink> connect_input_helper(std::string& why) override {
    if (!_helper) {
      why = std::string("no system helper (") + HELPER_ENV + "=1 plays one)";
      return nullptr;
    }
    return std::make_unique<JournalledHelperLink>(_journal_path);
  }
  // The virtual desktop plays a Windows that has sas.dll.
  std::optional<bool> secure_attention_available() override { return true; }
  std::unique_ptr<Shell> make_shell() override {
    ScreenSize screen;
    for (const auto& monitor : _desktop->monitors()) {
      if (!monitor.primary) continue;
      screen = {monitor.rect.right - monitor.rect.left, monitor.rect.bottom - monitor.rect.top};
    }
    return make_virtual_shell(_journal_path, _shell_control_path, screen);
  }
  std::unique_ptr<Clipboard> make_clipboard() override {
    return make_virtual_clipboard(_journal_path, _clipboard_file);
  }

 private:
  std::shared_ptr<VirtualDesktop> _desktop;
  bool _sendinput_bindable;
  LaunchJournal _launches;
  std::string _journal_path;
  std::string _shell_control_path;
  std::string _foreground_path;
  bool _helper;
  std::string _clipboard_file;
};

// No desktop to drive: nothing is injected, captured or started.
class NoDesktop final : public Platform {
 public:
  bool has_desktop() const override { return false; }
  std::shared_ptr<InputApi> bind_input_api() override {
    throw PlatformError("no platform is selected");
  }
  std::unique_ptr<MouseController> make_mouse_controller() override {
    throw PlatformError("no platform is selected");
  }
  std::unique_ptr<KeyboardController> make_keyboard_controller() override {
    throw PlatformError("no platform is selected");
  }
  std::optional<Point> get_cursor_pos() override { return std::nullopt; }
  bool set_cursor_pos(std::int32_t, std::int32_t) override { return false; }
  std::vector<DisplayMonitor> enumerate_monitors() override { return {}; }
  std::unique_ptr<CaptureSession> open_capture_session() override {
    throw PlatformError("no platform is selected");
  }
  StartOutcome start_detached(const std::string&, const std::vector<std::string>&) override {
    return {StartStatus::failed,
            "no platform is selected: programs are started only on Windows or, recorded, "
            "on the virtual platform (CORVANE_PLATFORM=virtual)"};
  }
};

}  // namespace

std::unique_ptr<Platform> select_platform(const EnvLookup& env) {
  std::string name = env(PLATFORM_ENV).value_or("");
  if (name.empty()) {
    // A Linux desktop's own X display, where there is one: what a user who
    // starts the receiver on their desktop expects it to drive.
    std::string display = env("DISPLAY").value_or("");
    if (display.empty()) return std::make_unique<NoDesktop>();
    log::get("receiver.platform")
        ->info(
            "{} is not set: driving the X display '{}' that DISPLAY names ({}=virtual for the "
            "stand-in desktop)",
            PLATFORM_ENV, display, PLATFORM_ENV);
    return x11::make_x11_platform(env);
  }
  if (name == "virtual") return std::make_unique<VirtualPlatform>(env);
  if (name == "x11") return x11::make_x11_platform(env);
  throw PlatformError(std::string(PLATFORM_ENV) + "='" + name +
                      "' is not a platform this build provides; use 'virtual', 'x11' or leave "
                      "it unset");
}

}  // namespace corvane::platform
