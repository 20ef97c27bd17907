#include "receiver/platform/x11/shell_sni.hpp"

#include <unistd.h>

#include <atomic>
#include <exception>
#include <utility>

#include "receiver/log.hpp"
#include "receiver/platform/x11/shell_dbusmenu.hpp"

namespace corvane::platform::x11 {
namespace {

log::Logger logger() { return log::get("receiver.platform.x11.shell"); }

constexpr const char* INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* WATCHER_INTERFACE = "org.kde.StatusNotifierWatcher";

constexpr const char* INTROSPECTION = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg type="i" name="x" direction="in"/><arg type="i" name="y" direction="in"/></method>
    <method name="Activate"><arg type="i" name="x" direction="in"/><arg type="i" name="y" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" name="x" direction="in"/><arg type="i" name="y" direction="in"/></method>
    <method name="Scroll"><arg type="i" name="delta" direction="in"/><arg type="s" name="orientation" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg type="s" name="status"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>
</node>)xml";

// The n of the bus name: one item per process at a time, but a new one
// after a restart of the tray loop must not meet the old name's owner.
std::atomic<int> g_item_count{0};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

GVariant* no_pixmap() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

void run_event(const std::function<void(int, int)>& event, int x, int y) {
  if (!event) return;
  try {
    event(x, y);
  } catch (const std::exception& e) {
    logger()->error("Tray icon action failed: {}", log::safe(e.what()));
  }
}

}  // namespace

GVariant* icon_pixmap(const ui::RgbaImage& image) {
  GVariantBuilder entries;
  g_variant_builder_init(&entries, G_VARIANT_TYPE("a(iiay)"));
  if (!image.empty()) {
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    std::vector<std::uint8_t> argb(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
      argb[i * 4 + 0] = image.pixels[i * 4 + 3];
      argb[i * 4 + 1] = image.pixels[i * 4 + 0];
      argb[i * 4 + 2] = image.pixels[i * 4 + 1];
      argb[i * 4 + 3] = image.pixels[i * 4 + 2];
    }
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guint8));
    g_variant_builder_add(&entries, "(ii@ay)", image.width, image.height, bytes);
  }
  return g_variant_builder_end(&entries);
}

StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, std::string id,
                                       std::string title, const ui::RgbaImage& icon,
                                       StatusNotifierEvents events)
    : _connection(connection),
      _id(std::move(id)),
      _title(std::move(title)),
      _pixmap(g_variant_ref_sink(icon_pixmap(icon))),
      _events(std::move(events)),
      _bus_name("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                std::to_string(++g_item_count)),
      _cancellable(g_cancellable_new()) {
  // Exported first, so that whoever sees the name finds the object.
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTROSPECTION, &error);
  static const GDBusInterfaceVTable vtable = {
      &StatusNotifierItem::_method_call, &StatusNotifierItem::_get_property, nullptr, {}};
  _registration = g_dbus_connection_register_object(
      _connection, SNI_PATH, g_dbus_node_info_lookup_interface(info, INTERFACE), &vtable, this,
      nullptr, &error);
  g_dbus_node_info_unref(info);
  if (_registration == 0) {
    logger()->warn("Cannot export the tray icon: {}", error ? error->message : "?");
    g_clear_error(&error);
  }
  _subscription = g_dbus_connection_signal_subscribe(
      _connection, SNI_WATCHER, WATCHER_INTERFACE, nullptr, SNI_WATCHER_PATH, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &StatusNotifierItem::_watcher_signal, this, nullptr);
  _owner = g_bus_own_name_on_connection(
      _connection, _bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      &StatusNotifierItem::_name_acquired, nullptr, this, nullptr);
  _watch = g_bus_watch_name_on_connection(_connection, SNI_WATCHER, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          &StatusNotifierItem::_watcher_appeared,
                                          &StatusNotifierItem::_watcher_vanished, this, nullptr);
}

StatusNotifierItem::~StatusNotifierItem() {
  g_cancellable_cancel(_cancellable);
  g_object_unref(_cancellable);
  g_bus_unwatch_name(_watch);
  g_bus_unown_name(_owner);
  g_dbus_connection_signal_unsubscribe(_connection, _subscription);
  if (_registration != 0) g_dbus_connection_unregister_object(_connection, _registration);
  g_variant_unref(_pixmap);
}

void StatusNotifierItem::_name_acquired(GDBusConnection*, const char*, void* data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->_name_ours = true;
  if (self->_watcher) self->_register();
}

void StatusNotifierItem::_watcher_appeared(GDBusConnection*, const char*, const char*, void* data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->_watcher = true;
  if (self->_name_ours) self->_register();
}

void StatusNotifierItem::_watcher_vanished(GDBusConnection*, const char*, void* data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->_watcher = false;
  self->_set(false, false);
}

void StatusNotifierItem::_watcher_signal(GDBusConnection*, const char*, const char*, const char*,
                                         const char* signal, GVariant*, void* data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = signal;
  if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered") {
    self->_ask_host();
  }
}

void StatusNotifierItem::_register() {
  g_dbus_connection_call(_connection, SNI_WATCHER, SNI_WATCHER_PATH, WATCHER_INTERFACE,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", _bus_name.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, _cancellable,
                         &StatusNotifierItem::_registered_reply, this);
}

void StatusNotifierItem::_registered_reply(GObject* source, GAsyncResult* result, void* data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;  // the item is gone
  }
  auto* self = static_cast<StatusNotifierItem*>(data);
  if (reply == nullptr) {
    logger()->info("The tray's watcher refused the icon: {}", error ? error->message : "?");
    g_clear_error(&error);
    self->_set(false, false);
    return;
  }
  g_variant_unref(reply);
  logger()->info("Tray icon registered as {}", self->_bus_name);
  self->_registered = true;
  self->_ask_host();
}

void StatusNotifierItem::_ask_host() {
  if (!_watcher) return;
  g_dbus_connection_call(_connection, SNI_WATCHER, SNI_WATCHER_PATH,
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", WATCHER_INTERFACE, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, _cancellable,
                         &StatusNotifierItem::_host_reply, this);
}

void StatusNotifierItem::_host_reply(GObject* source, GAsyncResult* result, void* data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<StatusNotifierItem*>(data);
  bool host = false;
  if (reply != nullptr) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  } else {
    g_clear_error(&error);
  }
  self->_set(self->_registered, host);
}

void StatusNotifierItem::_set(bool registered, bool host) {
  const bool before = shown();
  _registered = registered;
  _host = host;
  if (before != shown() && _events.changed) _events.changed();
  if (before != shown()) {
    logger()->info(shown() ? "The panel shows the tray icon" : "No panel shows the tray icon");
  }
}

void StatusNotifierItem::_method_call(GDBusConnection*, const char*, const char*, const char*,
                                      const char* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, void* data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = method;
  gint32 x = 0;
  gint32 y = 0;
  if (name == "Activate" || name == "ContextMenu" || name == "SecondaryActivate") {
    g_variant_get(parameters, "(ii)", &x, &y);
  }
  // Answered first: the host does not wait for what the click does.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Activate") run_event(self->_events.activate, x, y);
  if (name == "ContextMenu") run_event(self->_events.context_menu, x, y);
}

GVariant* StatusNotifierItem::_get_property(GDBusConnection*, const char*, const char*, const char*,
                                            const char* property, GError**, void* data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(self->_id.c_str());
  if (name == "Title") return g_variant_new_string(self->_title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  // GDBus drops the reference it is given once the reply is sent.
  if (name == "IconPixmap") return g_variant_ref(self->_pixmap);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmap();
  if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmap(), self->_title.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(DBUSMENU_PATH);
  return nullptr;
}

}  // namespace corvane::platform::x11
