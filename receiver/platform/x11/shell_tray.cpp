#include "receiver/platform/x11/shell_tray.hpp"

#include <gio/gio.h>
#include <glib-unix.h>

#include <exception>
#include <mutex>
#include <utility>

#include "receiver/log.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/x11/shell_dbusmenu.hpp"
#include "receiver/platform/x11/shell_popup.hpp"
#include "receiver/platform/x11/shell_sni.hpp"
#include "receiver/platform/x11/shell_xembed.hpp"

namespace corvane::platform::x11 {
namespace {

log::Logger logger() { return log::get("receiver.platform.x11.shell"); }

// A connection of the icon's own: its name and objects go with it.
GDBusConnection* open_session_bus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    logger()->info("No session bus for a StatusNotifierItem: {}", error ? error->message : "?");
    g_clear_error(&error);
    return nullptr;
  }
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection == nullptr) {
    logger()->info("Cannot reach the session bus: {}", error ? error->message : "?");
    g_clear_error(&error);
  }
  return connection;
}

class X11TrayIcon final : public TrayIcon {
 public:
  X11TrayIcon(TrayIconOptions options, TrayHooks hooks)
      : _options(std::move(options)), _hooks(std::move(hooks)) {}

  ~X11TrayIcon() override { stop(); }

  void run() override {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    g_main_context_push_thread_default(context);
    bool stopped;
    {
      std::lock_guard lock(_mutex);
      stopped = _stopped;
      if (!stopped) {
        _context = context;
        _loop = loop;
      }
    }
    if (!stopped) {
      _start();
      GSource* fallback = g_timeout_source_new(static_cast<guint>(TRAY_FALLBACK_WAIT.count()));
      g_source_set_callback(
          fallback,
          [](gpointer data) -> gboolean {
            auto* self = static_cast<X11TrayIcon*>(data);
            self->_fallback_due = true;
            self->_evaluate(true);
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
      g_source_attach(fallback, context);
      g_source_unref(fallback);
      g_main_loop_run(loop);
      {
        std::lock_guard lock(_mutex);
        _context = nullptr;
        _loop = nullptr;
      }
      _finish();
    }
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop);
    g_main_context_unref(context);  // with the sources still attached
  }

  void update_menu() override {
    std::lock_guard lock(_mutex);
    if (_context == nullptr) return;
    g_main_context_invoke(
        _context,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<X11TrayIcon*>(data);
          if (self->_menu) self->_menu->update();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void stop() override {
    std::lock_guard lock(_mutex);
    _stopped = true;
    if (_loop != nullptr) g_main_loop_quit(_loop);
  }

 private:
  ui::Menu _build() {
    try {
      if (_options.build_menu) return _options.build_menu();
    } catch (const std::exception& e) {
      logger()->error("Building the tray menu failed: {}", log::safe(e.what()));
    }
    return {};
  }

  // The icon itself was clicked: the default item of a fresh build.
  void _activate() {
    ui::Menu menu = _build();
    for (const ui::MenuItem& item : menu) {
      if (item.kind == ui::MenuItemKind::item && item.is_default && item.enabled && item.action) {
        item.action();
        return;
      }
    }
  }

  void _context_menu(int x, int y) {
    if (!_popup) {
      try {
        _popup = std::make_unique<PopupMenu>();
        _watch_fd(_popup->fd(), &X11TrayIcon::_pump_popup);
      } catch (const PlatformError& e) {
        logger()->warn("Cannot show the tray menu: {}", e.what());
        return;
      }
    }
    _popup->show(_build(), x, y);
    _popup->pump();
  }

  void _start() {
    _connection = open_session_bus();
    if (_connection == nullptr) return;
    _menu = std::make_unique<DbusMenu>(_connection, [this] { return _build(); });
    StatusNotifierEvents events;
    events.activate = [this](int, int) { _activate(); };
    events.context_menu = [this](int x, int y) { _context_menu(x, y); };
    events.changed = [this] { _evaluate(); };
    _sni = std::make_unique<StatusNotifierItem>(_connection, _options.name, _options.tooltip,
                                                _options.image, std::move(events));
  }

  void _finish() {
    _popup.reset();
    _xembed.reset();
    for (GSource* source : _fd_sources) {
      g_source_destroy(source);
      g_source_unref(source);
    }
    _fd_sources.clear();
    _sni.reset();
    _menu.reset();
    if (_connection != nullptr) {
      // Flushes the name's release before the connection goes.
      g_dbus_connection_close_sync(_connection, nullptr, nullptr);
      g_object_unref(_connection);
      _connection = nullptr;
    }
  }

  // Which icon serves: the StatusNotifierItem once a panel shows it, else
  // (after the wait) the XEmbed icon. With neither at start, the hook; a
  // panel that restarts later leaves the window as the user had it.
  void _evaluate(bool at_start = false) {
    if (!_fallback_due) return;
    const bool sni = _sni && _sni->shown();
    if (sni) {
      if (_xembed) {
        logger()->info("A panel shows the tray icon now: the system tray icon is removed");
        _drop_xembed();
      }
      return;
    }
    if (!_xembed && !_xembed_failed) {
      XEmbedEvents events;
      events.activate = [this] { _activate(); };
      events.context_menu = [this](int x, int y) { _context_menu(x, y); };
      events.changed = [this] { _evaluate(); };
      try {
        _xembed = std::make_unique<XEmbedIcon>(_options.image, _options.tooltip, std::move(events));
        _xembed_source = _watch_fd(_xembed->fd(), &X11TrayIcon::_pump_xembed);
        _xembed->pump();
      } catch (const PlatformError& e) {
        _xembed_failed = true;
        logger()->warn("No system tray icon: {}", e.what());
      }
    }
    const bool tray = _xembed && _xembed->has_manager();
    if (!tray && at_start) {
      logger()->info("This desktop shows no tray icon: the status window stays open");
      if (_hooks.no_tray) _hooks.no_tray();
    }
  }

  void _drop_xembed() {
    if (_xembed_source != nullptr) {
      g_source_destroy(_xembed_source);
      std::erase(_fd_sources, _xembed_source);
      g_source_unref(_xembed_source);
      _xembed_source = nullptr;
    }
    _xembed.reset();
  }

  using Pump = void (X11TrayIcon::*)();
  struct FdWatch {
    X11TrayIcon* self;
    Pump pump;
  };

  static gboolean _fd_ready(int, GIOCondition, gpointer data) {
    auto* watch = static_cast<FdWatch*>(data);
    (watch->self->*watch->pump)();
    return G_SOURCE_CONTINUE;
  }

  GSource* _watch_fd(int fd, Pump pump) {
    GSource* source = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_callback(source, G_SOURCE_FUNC(&X11TrayIcon::_fd_ready), new FdWatch{this, pump},
                          [](gpointer data) { delete static_cast<FdWatch*>(data); });
    g_source_attach(source, g_main_context_get_thread_default());
    _fd_sources.push_back(source);
    return source;
  }

  void _pump_xembed() {
    if (_xembed) _xembed->pump();
  }
  void _pump_popup() {
    if (_popup) _popup->pump();
  }

  TrayIconOptions _options;
  TrayHooks _hooks;
  std::mutex _mutex;
  GMainContext* _context = nullptr;  // while run() runs
  GMainLoop* _loop = nullptr;
  bool _stopped = false;
  // The tray thread only.
  GDBusConnection* _connection = nullptr;
  std::unique_ptr<DbusMenu> _menu;
  std::unique_ptr<StatusNotifierItem> _sni;
  std::unique_ptr<XEmbedIcon> _xembed;
  std::unique_ptr<PopupMenu> _popup;
  std::vector<GSource*> _fd_sources;
  GSource* _xembed_source = nullptr;
  bool _fallback_due = false;
  bool _xembed_failed = false;
};

}  // namespace

std::unique_ptr<TrayIcon> make_x11_tray_icon(TrayIconOptions options, TrayHooks hooks) {
  return std::make_unique<X11TrayIcon>(std::move(options), std::move(hooks));
}

}  // namespace corvane::platform::x11
