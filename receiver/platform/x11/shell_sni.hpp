#pragma once
// The tray icon as a StatusNotifierItem: the object /StatusNotifierItem on
// the session bus under the name org.kde.StatusNotifierItem-<pid>-<n>,
// registered with org.kde.StatusNotifierWatcher once it is exported and the
// name is ours, and again each time a watcher appears. Its menu is the
// dbusmenu object (shell_dbusmenu.hpp).
//
// Everything runs in the main context that is the thread default when the
// item is made (the tray thread's).
#include <functional>
#include <string>

#include <gio/gio.h>

#include "receiver/ui/rgba_image.hpp"

namespace corvane::platform::x11 {

inline constexpr const char* SNI_PATH = "/StatusNotifierItem";
inline constexpr const char* SNI_WATCHER = "org.kde.StatusNotifierWatcher";
inline constexpr const char* SNI_WATCHER_PATH = "/StatusNotifierWatcher";

struct StatusNotifierEvents {
  std::function<void(int x, int y)> activate;
  std::function<void(int x, int y)> context_menu;
  // The watcher took the item or let it go, or a host came or went:
  // shown() may have changed.
  std::function<void()> changed;
};

class StatusNotifierItem {
 public:
  StatusNotifierItem(GDBusConnection* connection, std::string id, std::string title,
                     const ui::RgbaImage& icon, StatusNotifierEvents events);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  const std::string& bus_name() const { return _bus_name; }
  // Whether a panel shows the item: a watcher took its registration and
  // says a host is registered.
  bool shown() const { return _registered && _host; }

 private:
  static void _method_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant*, GDBusMethodInvocation*, void*);
  static GVariant* _get_property(GDBusConnection*, const char*, const char*, const char*,
                                 const char*, GError**, void*);
  static void _name_acquired(GDBusConnection*, const char*, void*);
  static void _watcher_appeared(GDBusConnection*, const char*, const char*, void*);
  static void _watcher_vanished(GDBusConnection*, const char*, void*);
  static void _watcher_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                              GVariant*, void*);
  static void _registered_reply(GObject*, GAsyncResult*, void*);
  static void _host_reply(GObject*, GAsyncResult*, void*);
  void _register();
  void _ask_host();
  void _set(bool registered, bool host);

  GDBusConnection* _connection;
  std::string _id;
  std::string _title;
  GVariant* _pixmap = nullptr;  // a(iiay), owned
  StatusNotifierEvents _events;
  std::string _bus_name;
  GCancellable* _cancellable;
  unsigned _registration = 0;
  unsigned _owner = 0;
  unsigned _watch = 0;
  unsigned _subscription = 0;
  bool _name_ours = false;
  bool _watcher = false;
  bool _registered = false;
  bool _host = false;
};

// IconPixmap's form of a picture: (width, height, ARGB32 bytes in network
// order), one entry.
GVariant* icon_pixmap(const ui::RgbaImage& image);

}  // namespace corvane::platform::x11
