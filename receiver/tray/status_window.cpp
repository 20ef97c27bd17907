#include "receiver/tray/status_window.hpp"

#include <cmath>
#include <thread>
#include <utility>

#include "receiver/config.hpp"
#include "receiver/image/icon.hpp"
#include "receiver/log.hpp"
#include "receiver/pairing/confirmation_budget.hpp"
#include "receiver/tray/images.hpp"
#include "receiver/tray/palette.hpp"

namespace corvane::tray {
namespace {

log::Logger logger() { return log::get("receiver.tray.status_window"); }

// Taller than the code and QR alone need: the expiry line, the larger QR
// and the connected phone's line fit without crowding the buttons.
constexpr int PAIRING_W = 420, PAIRING_H = 640;
constexpr int UPDATE_W = 380, UPDATE_H = 340;
constexpr int WINDOW_ICON_SIZE = 64;

Font font(int size, bool bold = false, const char* family = "Segoe UI") {
  return Font{family, size, bold};
}

Element text(std::string id, std::string content, Font f, Colour fg, Colour bg, Spacing margin = {},
             Align align = Align::centre) {
  Element e;
  e.kind = ElementKind::text;
  e.id = std::move(id);
  e.text = std::move(content);
  e.font = std::move(f);
  e.foreground = fg;
  e.background = bg;
  e.margin = margin;
  e.align = align;
  return e;
}

Element line(std::string id, Colour colour, int height, Spacing margin) {
  Element e;
  e.kind = ElementKind::line;
  e.id = std::move(id);
  e.background = colour;
  e.height = height;
  e.margin = margin;
  e.align = Align::fill;
  return e;
}

Element column(std::string id, Colour bg, Spacing margin = {}, Align align = Align::fill) {
  Element e;
  e.kind = ElementKind::column;
  e.id = std::move(id);
  e.background = bg;
  e.margin = margin;
  e.align = align;
  return e;
}

Element row(std::string id, Colour bg, Spacing margin, Align align) {
  Element e = column(std::move(id), bg, margin, align);
  e.kind = ElementKind::row;
  return e;
}

Element button(std::string id, std::string content, Font f, Colour fg, Colour bg, Colour hover_fg,
               Colour hover_bg, Spacing padding, Spacing margin) {
  Element e = text(std::move(id), std::move(content), std::move(f), fg, bg, margin);
  e.kind = ElementKind::button;
  e.hover_foreground = hover_fg;
  e.hover_background = hover_bg;
  e.padding = padding;
  e.hand_cursor = true;
  return e;
}

std::string version_text() { return std::string("v") + config::VERSION; }

}  // namespace

StatusWindow::StatusWindow(platform::Shell& shell, std::string url, std::string code,
                           StatusWindowServices services, bool shown)
    : _shell(shell),
      _poster(std::make_shared<GuiPoster>(shell)),
      _services(std::move(services)),
      _url(std::move(url)),
      _code(std::move(code)) {
  platform::WindowOptions options;
  options.title = config::APP_NAME;
  options.on_close = [this] { _window->hide(); };
  options.on_session_end = _services.on_session_end;
  try {
    std::error_code ec;
    if (!_services.icon_file.empty() && std::filesystem::is_regular_file(_services.icon_file, ec)) {
      image::Icon icon = image::load_icon(_services.icon_file, WINDOW_ICON_SIZE);
      RgbaImage img(icon.size, icon.size);
      img.pixels = std::move(icon.rgba);
      options.icon = std::move(img);
    }
  } catch (const std::exception& e) {
    logger()->debug("Window icon not loaded: {}", e.what());
  }
  _window = _shell.make_window(std::move(options));
  _qr = std::make_shared<RgbaImage>(_make_qr_image(_url, _code, QR_SIZE));
  _status_text.clear();
  _show_pairing_view();
  if (shown) _window->show();
}

StatusWindow::~StatusWindow() { _poster->close(); }

void StatusWindow::run() { _shell.run(); }

bool StatusWindow::_post(std::function<void()> work) { return _poster->post(std::move(work)); }

// ---- thread-safe operations -------------------------------------------------

void StatusWindow::update_status(const std::string& msg) {
  _post([this, msg] {
    _status_text = msg;
    if (_view == View::pairing) _render();
  });
}

void StatusWindow::update_download_progress(double pct) {
  std::string status;
  bool installing = pct >= 1.0;
  if (installing) {
    status = "Installing\u2026 the app will restart.";
  } else {
    status =
        "Downloading\u2026 " + std::to_string(static_cast<long long>(std::trunc(pct * 100))) + "%";
  }
  _post([this, pct] {
    if (!_available || !_available->progress_shown) return;
    _available->progress = pct;
    _render();
  });
  _post([this, status, installing] {
    if (!_available) return;
    _available->status_text = status;
    if (installing) _available->install_text = "Installing\u2026";
    _render();
  });
}

void StatusWindow::update_download_status(const std::string& msg) {
  _post([this, msg] {
    if (!_available) return;
    _available->status_text = msg;
    _render();
  });
}

void StatusWindow::set_code(const std::string& code, double expires_at) {
  _post([this, code, expires_at] {
    if (code == _code && expires_at == _code_expires_at) return;
    if (code != _code) {
      _code = code;
      _qr = std::make_shared<RgbaImage>(_make_qr_image(_url, _code, QR_SIZE));
    }
    _code_expires_at = expires_at;
    if (_view == View::pairing) _render();
  });
}

void StatusWindow::set_connected_device(std::optional<std::string> name) {
  _post([this, name = std::move(name)] {
    if (name == _connected_device) return;
    _connected_device = name;
    if (_view == View::pairing) _render();
  });
}

void StatusWindow::set_input_blocked(std::optional<std::string> text) {
  _post([this, text = std::move(text)] {
    if (text == _input_blocked) return;
    _input_blocked = text;
    if (_view == View::pairing) _render();
  });
}

void StatusWindow::show() {
  _post([this] { _show_now(); });
}

void StatusWindow::hide() {
  _post([this] {
    if (!_destroyed) _window->hide();
  });
}

void StatusWindow::quit() {
  _post([this] {
    _destroyed = true;
    _window->destroy();
    _shell.quit();
  });
}

void StatusWindow::download_failed() {
  _post([this] {
    if (!_available) return;
    _available->install_enabled = true;
    _available->install_text = "Install Update";
    _available->progress_shown = false;
    _available->progress = 0;
    _render();
  });
}

void StatusWindow::show_update_check() {
  _post([this] {
    _start_check();
    _show_now();
  });
}

void StatusWindow::_show_update_view(std::optional<updater::UpdateInfo> info, bool checking) {
  _post([this, info = std::move(info), checking] { _show_update_view_now(info, checking); });
}

// ---- GUI thread ---------------------------------------------------------------

void StatusWindow::_show_now() {
  if (!_destroyed) _window->show();
}

void StatusWindow::_render() {
  if (_destroyed) return;
  _window->set_view(_view == View::pairing ? _pairing_view() : _update_view());
}

void StatusWindow::_place(WindowView& view, int width, int height) {
  const platform::ScreenSize screen = _shell.screen_size();
  view.width = width;
  view.height = height;
  view.x = (screen.width - width) / 2;
  view.y = (screen.height - height) / 2;
  view.background = BG;
}

void StatusWindow::_show_pairing_view() {
  _view = View::pairing;
  _available.reset();
  _status_text = WAITING_TEXT;
  _render();
}

void StatusWindow::_show_update_view_now(std::optional<updater::UpdateInfo> info, bool checking) {
  _available.reset();
  if (checking) {
    _view = View::checking;
  } else if (info) {
    _view = View::available;
    AvailableWidgets widgets;
    widgets.info = *info;
    _available = std::move(widgets);
  } else {
    _view = View::up_to_date;
  }
  _render();
}

void StatusWindow::_start_check() {
  _show_update_view_now(std::nullopt, true);
  std::uint64_t generation = ++_check_generation;
  std::thread([poster = _poster, check = _services.check_for_update, generation, this] {
    updater::CheckOutcome outcome;
    try {
      if (check) {
        outcome = check();
      } else {
        outcome.status = updater::CheckStatus::failed;
        outcome.reason = updater::REASON_NO_FEED;
      }
    } catch (const std::exception& e) {
      logger()->warn("Update check failed: {}", e.what());
      outcome = {updater::CheckStatus::failed, std::nullopt, updater::REASON_FAILED, {}};
    }
    // `this` is used only on the GUI thread, which runs the posted work
    // only while the window exists.
    poster->post([this, outcome, generation] {
      if (_view != View::checking || generation != _check_generation) return;
      _show_check_outcome(outcome);
    });
  }).detach();
}

void StatusWindow::_show_check_outcome(const updater::CheckOutcome& outcome) {
  _stale_warning = outcome.stale_warning;
  if (outcome.status == updater::CheckStatus::failed) {
    _available.reset();
    _failure_reason = outcome.reason;
    _view = View::failed;
    _render();
    return;
  }
  _show_update_view_now(
      outcome.status == updater::CheckStatus::available ? outcome.info : std::nullopt, false);
}

void StatusWindow::_cancel_check() {
  if (_services.cancel_check) _services.cancel_check();
  _show_pairing_view();
}

void StatusWindow::_cancel_download() {
  if (!_available || _available->install_enabled) return;
  if (_services.cancel_download) _services.cancel_download();
  _available->status_text = "Cancelling\u2026";
  _render();
}

void StatusWindow::_add_stale_warning(Element& root) const {
  if (_stale_warning.empty()) return;
  root.children.push_back(text("stale_warning", "\u26a0\ufe0f " + _stale_warning, font(9), ACCENT,
                               BG, {24, 24, 10, 0}));
}

void StatusWindow::_copy_to_clipboard(const std::string& content) {
  _shell.set_clipboard_text(content);
  std::string remembered = _status_text;
  _status_text = COPIED_TEXT;
  if (_view == View::pairing) _render();
  _shell.start_timer(std::chrono::milliseconds(COPY_RESTORE_MS), [this, remembered] {
    _status_text = remembered;
    if (_view == View::pairing) _render();
  });
}

void StatusWindow::_refresh_code() {
  if (_services.generate_code) _code = _services.generate_code();
  _qr = std::make_shared<RgbaImage>(_make_qr_image(_url, _code, QR_SIZE));
  _status_text = WAITING_TEXT;
  if (_view == View::pairing) _render();
}

void StatusWindow::_start_download() {
  if (!_available || !_available->install_enabled) return;
  _available->install_enabled = false;
  _available->install_text = "Downloading\u2026";
  _available->progress_shown = true;
  _available->progress = 0;
  _available->status_shown = true;
  _available->status_text = "Starting download\u2026";
  updater::UpdateInfo info = _available->info;
  _render();
  if (_services.download_and_apply) _services.download_and_apply(info);
}

WindowView StatusWindow::_pairing_view() {
  WindowView view;
  view.name = "pairing";
  _place(view, PAIRING_W, PAIRING_H);
  Element root = column("pairing", BG);
  root.children.push_back(text("title", std::string("\U0001f5b1  ") + config::APP_NAME,
                               font(16, true), TEXT, BG, {0, 0, 18, 4}));
  root.children.push_back(text("version", version_text(), font(9), MUTED, BG));
  root.children.push_back(line("separator", RULE, 1, {20, 20, 10, 10}));

  Element card = column("info_card", SURFACE, {20, 20, 0, 0});
  card.border = RULE;
  card.children.push_back(text("step1", "1.  Open this URL on your phone:", font(10), MUTED,
                               SURFACE, {14, 0, 12, 2}, Align::left));
  Element url = text("url", _url, font(12, true), ACCENT, SURFACE, {24, 0, 0, 8}, Align::left);
  url.hand_cursor = true;
  url.on_click = [this] { _shell.open_url(_url); };
  card.children.push_back(std::move(url));
  card.children.push_back(text("step2", "2.  Enter the pairing code:", font(10), MUTED, SURFACE,
                               {14, 0, 4, 2}, Align::left));
  const bool expiry_shown = _code_expires_at > 0;
  card.children.push_back(text("code", _format_code(_code), font(28, true, "Consolas"), TEXT,
                               SURFACE, {14, 14, 0, expiry_shown ? 2 : 14}));
  if (expiry_shown) {
    card.children.push_back(text("code_expiry",
                                 "Expires at " + pairing::local_clock_time(_code_expires_at),
                                 font(9), MUTED, SURFACE, {14, 14, 0, 12}));
  }
  root.children.push_back(std::move(card));

  root.children.push_back(
      text("qr_caption", "\u2014 or scan this QR code \u2014", font(9), MUTED, BG, {0, 0, 10, 4}));
  Element qr;
  qr.kind = ElementKind::image;
  qr.id = "qr";
  qr.image = _qr;
  qr.width = QR_SIZE;
  qr.height = QR_SIZE;
  qr.background = BG;
  qr.margin = {0, 0, 0, 4};
  root.children.push_back(std::move(qr));
  root.children.push_back(text("status", _status_text, font(10), MUTED, BG, {0, 0, 12, 4}));
  if (_connected_device) {
    root.children.push_back(text("connected_device", "\U0001f4f1 " + *_connected_device, font(10),
                                 TEXT, BG, {0, 0, 0, 4}));
  }
  if (_input_blocked) {
    root.children.push_back(
        text("input_blocked", *_input_blocked, font(9), ACCENT, BG, {0, 0, 0, 4}));
  }

  Element buttons = row("buttons", BG, {0, 0, 4, 10}, Align::centre);
  Element copy = button("copy_url", "\U0001f4cb Copy URL", font(9), TEXT, SURFACE, WHITE, ACCENT,
                        {12, 12, 4, 4}, {4, 4, 0, 0});
  copy.on_click = [this] { _copy_to_clipboard(_url); };
  Element fresh = button("new_code", "\U0001f504 New Code", font(9), TEXT, SURFACE, WHITE, ACCENT,
                         {12, 12, 4, 4}, {4, 4, 0, 0});
  fresh.on_click = [this] { _refresh_code(); };
  buttons.children.push_back(std::move(copy));
  buttons.children.push_back(std::move(fresh));
  root.children.push_back(std::move(buttons));
  view.root = std::move(root);
  return view;
}

WindowView StatusWindow::_update_view() {
  WindowView view;
  _place(view, UPDATE_W, UPDATE_H);
  Element root = column("update", BG);

  Element header = row("header", BG, {24, 24, 20, 0}, Align::fill);
  header.children.push_back(
      text("header_name", config::APP_NAME, font(14, true), TEXT, BG, {}, Align::left));
  header.children.push_back(
      text("header_version", version_text(), font(9), MUTED, BG, {0, 0, 4, 0}, Align::right));
  root.children.push_back(std::move(header));
  root.children.push_back(line("header_line", CARD_BORDER, 1, {24, 24, 10, 0}));

  if (_view == View::checking) {
    view.name = "update_checking";
    root.children.push_back(
        text("checking_dots", "\u2022 \u2022 \u2022", font(28), MUTED, BG, {0, 0, 50, 6}));
    root.children.push_back(
        text("checking_text", "Checking for updates\u2026", font(11), MUTED, BG));
    Element cancel = button("cancel_check", "Cancel", font(9), TEXT, SURFACE, WHITE, ACCENT,
                            {12, 12, 4, 4}, {0, 0, 18, 0});
    cancel.on_click = [this] { _cancel_check(); };
    root.children.push_back(std::move(cancel));
    root.children.push_back(_back_link());
    view.root = std::move(root);
    return view;
  }

  if (_view == View::failed) {
    view.name = "update_failed";
    root.children.push_back(text("failed_mark", "\u26a0", font(36), ACCENT, BG, {0, 0, 30, 2}));
    root.children.push_back(text("failed_title", "Couldn\u2019t check for updates", font(13, true),
                                 TEXT, BG, {0, 0, 2, 4}));
    root.children.push_back(text("failed_reason", _failure_reason, font(9), MUTED, BG));
    Element retry = button("retry_check", "Try Again", font(9), TEXT, SURFACE, WHITE, ACCENT,
                           {12, 12, 4, 4}, {0, 0, 16, 0});
    retry.on_click = [this] { _start_check(); };
    root.children.push_back(std::move(retry));
    root.children.push_back(_back_link());
    view.root = std::move(root);
    return view;
  }

  if (_view == View::available && _available) {
    view.name = "update_available";
    Element card = column("update_card", SURFACE, {24, 24, 18, 0});
    card.stripe = BLUE;
    card.stripe_height = 3;
    card.padding = {18, 18, 14, 16};
    card.children.push_back(
        text("update_title", "Update available", font(13, true), TEXT, SURFACE, {}, Align::left));
    Element versions = row("versions", SURFACE, {0, 0, 8, 0}, Align::left);
    versions.children.push_back(text("from_version", version_text(), font(11), MUTED, SURFACE));
    versions.children.push_back(text("arrow", "  \u279c  ", font(11), MUTED, SURFACE));
    versions.children.push_back(
        text("to_version", "v" + _available->info.version, font(11, true), GREEN, SURFACE));
    card.children.push_back(std::move(versions));
    card.children.push_back(text("update_note", "A newer version is ready to install.", font(9),
                                 MUTED, SURFACE, {0, 0, 6, 0}, Align::left));
    root.children.push_back(std::move(card));

    Element install = button("install", _available->install_text, font(11, true), WHITE, BLUE,
                             WHITE, BLUE_HOVER, {24, 24, 7, 7}, {0, 0, 16, 0});
    if (!_available->install_enabled) {
      install.enabled = false;
      install.background = MUTED;
      install.hand_cursor = false;
    }
    install.on_click = [this] { _start_download(); };
    root.children.push_back(std::move(install));
    if (_available->progress_shown) {
      Element bar;
      bar.kind = ElementKind::progress;
      bar.id = "progress";
      bar.background = RULE;
      bar.foreground = BLUE;
      bar.height = 6;
      bar.fraction = _available->progress;
      bar.align = Align::fill;
      bar.margin = {24, 24, 12, 0};
      root.children.push_back(std::move(bar));
    }
    if (_available->status_shown) {
      root.children.push_back(
          text("update_status", _available->status_text, font(9), MUTED, BG, {0, 0, 4, 0}));
    }
    if (!_available->install_enabled && _available->install_text != "Installing\u2026") {
      Element cancel = button("cancel_download", "Cancel", font(9), TEXT, SURFACE, WHITE, ACCENT,
                              {12, 12, 4, 4}, {0, 0, 8, 0});
      cancel.on_click = [this] { _cancel_download(); };
      root.children.push_back(std::move(cancel));
    }
    _add_stale_warning(root);
  } else {
    view.name = "up_to_date";
    root.children.push_back(text("up_to_date_tick", "\u2714", font(36), GREEN, BG, {0, 0, 36, 2}));
    root.children.push_back(
        text("up_to_date_title", "You\u2019re up to date", font(13, true), TEXT, BG, {0, 0, 2, 4}));
    root.children.push_back(
        text("up_to_date_version", version_text() + " is the latest version.", font(9), MUTED, BG));
    _add_stale_warning(root);
  }

  root.children.push_back(_back_link());
  view.root = std::move(root);
  return view;
}

Element StatusWindow::_back_link() {
  Element back = text("back", "\u2190  Back", font(9), MUTED, BG, {0, 0, 0, 14});
  back.hover_foreground = TEXT;
  back.hand_cursor = true;
  back.pin_bottom = true;
  back.on_click = [this] { _show_pairing_view(); };
  return back;
}

}  // namespace corvane::tray
