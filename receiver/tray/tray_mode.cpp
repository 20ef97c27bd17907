#include "receiver/tray/tray_mode.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "receiver/clipboard/service.hpp"
#include "receiver/discovery/server.hpp"
#include "receiver/input/foreground_watch.hpp"
#include "receiver/installer/firewall_hint.hpp"
#include "receiver/instance_claim.hpp"
#include "receiver/instances.hpp"
#include "receiver/log.hpp"
#include "receiver/pairing/code_renewal.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/platform/sign_in.hpp"
#include "receiver/platform/system_tools.hpp"
#include "receiver/platform/thread_name.hpp"
#include "receiver/server/app.hpp"
#include "receiver/server/http/server.hpp"
#include "receiver/server/http/websocket.hpp"
#include "receiver/tray/firewall_watch.hpp"
#include "receiver/tray/images.hpp"
#include "receiver/tray/listeners.hpp"
#include "receiver/tray/log_file.hpp"
#include "receiver/tray/status_window.hpp"
#include "receiver/tray/tray_menu.hpp"
#include "receiver/updater/command_line.hpp"
#include "receiver/updater/manager.hpp"
#include "receiver/updater/startup.hpp"
#include "receiver/utils.hpp"

namespace corvane::tray {
namespace {

log::Logger logger() { return log::get("receiver.tray"); }

constexpr int TRAY_ICON_SIZE = 64;
// How long the restart into an update waits for the phone's close frame.
constexpr std::chrono::milliseconds RESTART_CLOSE_WAIT{2500};

struct NoShell {};
constexpr const char* WINDOW_ICON = "controller/icons/icon-192.png";

// The HTTP server of tray mode, run by a thread of its own. Quit asks it to
// stop once it exists; if Quit comes first it is never started.
class ServerThread {
 public:
  ServerThread(Instances& instances, const http::Application& app)
      : _instances(instances), _app(app) {}

  ~ServerThread() {
    if (_thread.joinable()) _thread.join();
  }

  void start() {
    _thread = std::thread([this] { _run_server(); });
  }

  // Any thread: the ordered stop of a running server.
  void request_stop(std::uint16_t ws_close_code = http::WS_CLOSE_GOING_AWAY) {
    std::lock_guard lock(_mutex);
    _stopping = true;
    if (_server) request_server_shutdown(_instances.io, *_server, ws_close_code);
  }

  // Whether the server thread ended within `timeout`.
  bool wait_ended(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    return _ended_cv.wait_for(lock, timeout, [this] { return _ended; });
  }

  void join() {
    if (_thread.joinable()) _thread.join();
  }

 private:
  void _run_server() {
    platform::set_current_thread_name("server");
    struct Ended {
      ServerThread& thread;
      ~Ended() {
        {
          std::lock_guard lock(thread._mutex);
          thread._ended = true;
        }
        thread._ended_cv.notify_all();
      }
    } ended{*this};
    const config::Settings& settings = _instances.context->settings;
    auto server = std::make_unique<http::Server>(_instances.io, _app);
    try {
      server->listen(settings.HOST, settings.PORT.value);
    } catch (const std::exception& e) {
      // Only this thread ends: the window and the tray keep running.
      logger()->error("The server cannot run: {}", e.what());
      return;
    }
    for (const auto& endpoint : server->local_endpoints()) {
      logger()->info("Server listening on {}:{}", endpoint.address().to_string(), endpoint.port());
    }
    {
      std::lock_guard lock(_mutex);
      if (_stopping) return;
      _server = server.get();
    }
    run_server_loop(_instances.io);
    {
      std::lock_guard lock(_mutex);
      _server = nullptr;
    }
    logger()->info("Server stopped");
  }

  Instances& _instances;
  const http::Application& _app;
  std::mutex _mutex;
  http::Server* _server = nullptr;
  bool _stopping = false;
  bool _ended = false;
  std::condition_variable _ended_cv;
  std::thread _thread;
};

// SIGINT and SIGTERM end tray mode as Quit does, from a thread of their own
// (the server's loop may not run: its port may be taken).
class QuitSignals {
 public:
  explicit QuitSignals(std::function<void()> quit) : _signals(_io, SIGINT, SIGTERM) {
    _signals.async_wait([quit = std::move(quit)](const boost::system::error_code& ec, int) {
      if (!ec) quit();
    });
    _thread = std::thread([this] {
      platform::set_current_thread_name("signals");
      _io.run();
    });
  }
  ~QuitSignals() { stop(); }
  void stop() {
    _io.stop();
    if (_thread.joinable()) _thread.join();
  }

 private:
  boost::asio::io_context _io{1};
  boost::asio::signal_set _signals;
  std::thread _thread;
};

}  // namespace

int run_with_tray(const config::Settings& settings, platform::InstanceLock* instance,
                  bool show_window) {
  // The process-wide instances, and the shell, asked for before anything
  // else is created so that a platform without one ends here.
  std::unique_ptr<Instances> instances;
  std::unique_ptr<platform::Shell> shell;
  try {
    instances = std::make_unique<Instances>(settings, [&shell](platform::Platform& desktop) {
      shell = desktop.make_shell();
      if (!shell) throw NoShell();
    });
  } catch (const NoShell&) {
    std::fprintf(stderr,
                 "Tray mode needs a desktop shell, which this platform does not have; start "
                 "the receiver with --headless (or set CORVANE_PLATFORM=virtual).\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Start-up failed: %s\n", e.what());
    return 1;
  }
  updater::UpdateManager& updates = updater::update_manager();
  pairing::PairingManager& pairing_manager = *instances->pairing_manager;
  discovery::DiscoveryServer& discovery_server = *instances->discovery_server;

  // 1-6: logging (on standard error, and for a user without a console in
  // the data folder too), the application, the address, the first code,
  // the URL and the line that announces it (without the code).
  log::setup_logging(make_tray_log_sink(platform::path_from_utf8(config::data_dir())));
  log_dpi_awareness();
  auto app = create_app(*instances->context);
  const std::string lan_ip = utils::get_lan_ip();
  const pairing::PairingCode first_code = pairing_manager.generate_code();
  const std::string& code = first_code.code;
  const std::string url = "http://" + lan_ip + ":" + settings.PORT.text;
  logger()->info("{} v{} running at {}", config::APP_NAME, config::VERSION, url);

  // 7-8: the server on its own thread, then discovery.
  ServerThread server(*instances, *app);
  server.start();
  discovery_server.start();

  // 9-11: the window and the listeners.
  StatusWindowServices services;
  services.generate_code = [&pairing_manager] { return pairing_manager.generate_code().code; };
  services.check_for_update = [&updates] { return updates.check(); };
  services.cancel_check = [&updates] { updates.cancel_check(); };
  services.cancel_download = [&updates] { updates.cancel_download(); };
  services.download_and_apply = [&updates](const updater::UpdateInfo& info) {
    updates.download_and_apply(info);
  };
  services.icon_file = platform::path_from_utf8(config::get_base_path()) / WINDOW_ICON;
  // Set below, once everything it stops exists.
  std::function<void()> end_of_session;
  services.on_session_end = [&end_of_session] {
    if (end_of_session) end_of_session();
  };
  StatusWindow gui(*shell, url, code, std::move(services), show_window);
  // The window always shows the code that works: a fresh one whenever the
  // pending one is used, runs out or is burnt, and any made elsewhere.
  gui.set_code(code, first_code.expires_at);
  auto code_renewal = pairing::CodeRenewal::attach(
      instances->io, pairing_manager,
      [&gui](const pairing::PairingCode& fresh) { gui.set_code(fresh.code, fresh.expires_at); });

  std::unique_ptr<platform::TrayIcon> tray;
  std::mutex tray_mutex;
  auto rebuild_menu = [&tray, &tray_mutex] {
    std::lock_guard lock(tray_mutex);
    if (tray) tray->update_menu();
  };
  TrayListeners listeners(gui, rebuild_menu);
  FirewallWatch firewall_watch([&gui](const std::string& hint) { gui.update_status(hint); },
                               [] {
                                 return installer::firewall_rules_state(
                                     platform::system_tool_path("netsh.exe"),
                                     platform::run_system_tool);
                               },
                               platform::executable_path());
  pairing_manager.on_connection_change([&listeners, &firewall_watch, &gui,
                                        &pairing_manager](bool connected) {
    if (connected) firewall_watch.phone_connected();
    listeners._on_ws_change(connected);
    gui.set_connected_device(connected ? pairing_manager.connected_device_name() : std::nullopt);
  });
  firewall_watch.start();
  instances->foreground_watch->on_change(
      [&listeners](const std::optional<platform::ForegroundState>& state) {
        listeners._on_foreground_change(state);
      });
  updates.on_update_available(
      [&listeners](const updater::UpdateInfo& info) { listeners._on_update_found(info); });
  updates.on_progress([&listeners](double pct) { listeners._on_update_progress(pct); });
  updates.on_error([&listeners](const std::string& msg) { listeners._on_update_error(msg); });
  updates.on_download_failed([&gui](const std::string&) { gui.download_failed(); });
  // The restart into an update: the phone is told (1012) and reconnects at
  // once, and its session ends through the usual teardown.
  updates.on_restart([&server] {
    server.request_stop(http::WS_CLOSE_SERVICE_RESTART);
    if (!server.wait_ended(RESTART_CLOSE_WAIT)) logger()->warn("The server did not stop in time");
  });

  // What the start-up did to an update cut short, told once.
  try {
    if (auto notice = updater::take_update_notice(updater::running_install_layout())) {
      gui.update_status(*notice);
    }
  } catch (const std::exception& e) {
    logger()->debug("No update notice: {}", e.what());
  }

  // 12: automatic checks.
  updates.start_auto_check(updater::INITIAL_DELAY);

  // 13-14: the tray icon on its own thread. Quit, in this order: the window
  // out of sight at once, update checks, discovery, the server (the phone
  // gets its close, held input is released), the window, the icon. A
  // signal and the end of the session take the same way.
  std::atomic<bool> quitting{false};
  auto quit = [&] {
    if (quitting.exchange(true)) return;
    logger()->info("Quitting");
    gui.hide();
    updates.stop();
    discovery_server.stop();
    code_renewal->stop();
    server.request_stop();
    gui.quit();
    std::lock_guard lock(tray_mutex);
    if (tray) tray->stop();
  };
  TrayMenu menu(pairing_manager, *instances->app_manager, discovery_server, updates, gui, quit);
  menu.set_rebuild_request(rebuild_menu);
  if (instances->clipboard) menu.set_clipboard_settings(&instances->clipboard->settings());
  menu.set_confirm(
      [&shell](const std::string& question) { return shell->confirm(config::APP_NAME, question); });
  // Started at sign-in in the tray, as the installer registers it.
  const std::string program = platform::executable_path();
  if (!program.empty()) {
    menu.set_start_at_sign_in(
        {[] { return platform::start_at_sign_in_program(updater::SIGN_IN_NAME).has_value(); },
         [program](bool on) {
           return on ? platform::register_start_at_sign_in(updater::SIGN_IN_NAME, program,
                                                           updater::BACKGROUND_ARG)
                     : platform::unregister_start_at_sign_in(updater::SIGN_IN_NAME);
         }});
  }
  QuitSignals signals(quit);
  // Windows may end the process as soon as the session-end message is
  // answered: everything that must not be lost is done before that.
  end_of_session = [&] {
    logger()->info("The session is ending");
    quit();
    server.join();
    remove_own_pid_file();
    log::drain_logging();
  };
  if (instance) instance->on_show_request([&gui] { gui.show(); });
  platform::TrayIconOptions options;
  options.name = config::APP_NAME;
  options.image = _make_tray_icon(TRAY_ICON_SIZE);
  options.tooltip = config::APP_NAME;
  options.build_menu = [&menu] { return menu.build(); };
  {
    std::lock_guard lock(tray_mutex);
    tray = shell->make_tray_icon(std::move(options));
  }
  std::thread tray_thread([&tray] {
    platform::set_current_thread_name("tray");
    tray->run();
  });

  // 15: the window's event loop until Quit.
  gui.run();
  if (instance) instance->on_show_request({});
  signals.stop();

  // The ordered end: the tray loop and the server (whose sessions are torn
  // down while the instances still exist) finish first; the update
  // listeners are let go before the window they reach.
  tray->stop();
  tray_thread.join();
  server.request_stop();
  server.join();
  updates.on_update_available({});
  updates.on_progress({});
  updates.on_error({});
  updates.on_download_failed({});
  updates.on_restart({});
  log::drain_logging();
  return 0;
}

}  // namespace corvane::tray
