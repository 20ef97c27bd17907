#pragma once
// The status window's state machine: the pairing view and the update view
// (checking, update available, up to date), with every text they show. It
// owns a platform::Window and hands it a fresh WindowView on each change.
//
// Constructed on the GUI thread. The thread-safe operations post their work
// to the GUI thread and return at once; a post after the loop ended is
// dropped.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "receiver/platform/shell.hpp"
#include "receiver/tray/gui_poster.hpp"
#include "receiver/ui/window_view.hpp"
#include "receiver/updater/update_info.hpp"

namespace corvane::tray {

// The window's views are built in the shells' vocabulary.
using ui::Align;
using ui::Colour;
using ui::Element;
using ui::ElementKind;
using ui::find_element;
using ui::Font;
using ui::progress_fill_width;
using ui::RgbaImage;
using ui::Spacing;
using ui::WindowView;

// 240 px: seven whole pixels per module for the pairing link's symbol, so
// that a camera that sees the screen small or slightly out of focus still
// reads it.
inline constexpr int QR_SIZE = 240;
inline constexpr int COPY_RESTORE_MS = 2000;
inline constexpr const char* WAITING_TEXT = "\u23f3 Waiting for connection\u2026";
inline constexpr const char* COPIED_TEXT = "\u2705 URL copied to clipboard!";

// What the window asks of the rest of the receiver.
struct StatusWindowServices {
  // A new pending code (pairing_manager.generate_code().code).
  std::function<std::string()> generate_code;
  // Blocks while the feed is read; called on a worker thread. When another
  // check runs, it waits for that one's outcome.
  std::function<updater::CheckOutcome()> check_for_update;
  // Give up the running check, or download; return at once.
  std::function<void()> cancel_check;
  std::function<void()> cancel_download;
  // Returns at once.
  std::function<void(const updater::UpdateInfo&)> download_and_apply;
  // The window icon's PNG; a missing or unreadable file keeps the default.
  std::filesystem::path icon_file;
  // GUI thread: the session ends (sign-out, shutdown); returns when the
  // receiver has ended in order.
  std::function<void()> on_session_end;
};

class StatusWindow {
 public:
  // `shown`: the window shows at once; else it waits for show().
  StatusWindow(platform::Shell& shell, std::string url, std::string code,
               StatusWindowServices services, bool shown = true);
  ~StatusWindow();
  StatusWindow(const StatusWindow&) = delete;
  StatusWindow& operator=(const StatusWindow&) = delete;

  // GUI thread: the event loop until quit().
  void run();

  // Any thread.
  void update_status(const std::string& msg);
  void update_download_progress(double pct);
  void update_download_status(const std::string& msg);
  // The download ended without applying: Install is offered again, the
  // progress bar is reset.
  void download_failed();
  // The pending code and when it runs out (epoch seconds; 0: not shown),
  // for the code line, the expiry line under it and the QR.
  void set_code(const std::string& code, double expires_at);
  // The connected phone's name, shown under the status line; none when no
  // phone is connected.
  void set_connected_device(std::optional<std::string> name);
  // Why the phone's input does not reach the program in front, shown under
  // the phone's line; none when it does (or no phone is connected).
  void set_input_blocked(std::optional<std::string> text);
  void show();
  void hide();
  void quit();
  void show_update_check();
  void _show_update_view(std::optional<updater::UpdateInfo> info = std::nullopt,
                         bool checking = false);

 private:
  enum class View { none, pairing, checking, available, up_to_date, failed };
  // The widgets of the update-available view that outside work reaches;
  // gone with that view.
  struct AvailableWidgets {
    updater::UpdateInfo info;
    bool install_enabled = true;
    std::string install_text = "Install Update";
    bool progress_shown = false;
    double progress = 0;
    bool status_shown = false;
    std::string status_text;
  };

  bool _post(std::function<void()> work);
  void _render();
  WindowView _pairing_view();
  WindowView _update_view();
  void _place(WindowView& view, int width, int height);

  void _show_pairing_view();
  void _show_update_view_now(std::optional<updater::UpdateInfo> info, bool checking);
  void _show_check_outcome(const updater::CheckOutcome& outcome);
  void _start_check();
  void _cancel_check();
  void _cancel_download();
  void _add_stale_warning(Element& root) const;
  Element _back_link();
  void _copy_to_clipboard(const std::string& text);
  void _refresh_code();
  void _start_download();
  void _show_now();

  platform::Shell& _shell;
  std::shared_ptr<GuiPoster> _poster;
  std::unique_ptr<platform::Window> _window;
  StatusWindowServices _services;
  std::string _url;
  std::string _code;
  double _code_expires_at = 0;
  std::optional<std::string> _connected_device;
  std::optional<std::string> _input_blocked;
  std::string _status_text;
  std::shared_ptr<const RgbaImage> _qr;
  View _view = View::none;
  std::optional<AvailableWidgets> _available;
  // Counts the checks started from the window: only the latest one's
  // outcome is shown, and only while its checking view is.
  std::uint64_t _check_generation = 0;
  std::string _failure_reason;
  std::string _stale_warning;
  bool _destroyed = false;
};

}  // namespace corvane::tray
