/*
 * Answers as a StatusNotifierItem watcher on a session bus, from a thread that runs its own GLib
 * main loop. The constructor starts that thread, which connects, exports the object and asks for
 * the name, and waits for the outcome. D-Bus calls are then answered on the thread while the test
 * waits for registrations from its own; a mutex guards the state they share and a condition
 * variable wakes the test. The destructor stops the loop, and the thread closes the connection as
 * it ends.
 */
#include "tests/x11/fake_watcher.hpp"

#include <stdexcept>

namespace corvane::testing::x11 {
namespace {

constexpr const char* XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

}  // namespace

FakeWatcher::FakeWatcher(const SessionBus& bus, bool host) : _host(host) {
  _context = g_main_context_new();
  _loop = g_main_loop_new(_context, FALSE);
  std::exception_ptr failure;
  _thread = std::thread([this, &bus, &failure] {
    // Must come before the object is registered: GDBus delivers its calls in the context that is
    // the thread's default at that moment, and this is the one the loop runs.
    g_main_context_push_thread_default(_context);
    try {
      _connection = bus.connect();
    } catch (...) {
      // An exception that left the thread function would end the process, so it is carried over
      // and thrown again in the constructor.
      failure = std::current_exception();
    }
    if (_connection != nullptr) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(XML, nullptr);
      static const GDBusInterfaceVTable vtable = {
          &FakeWatcher::method_call, &FakeWatcher::get_property, nullptr, {}};
      // Exported before the name is requested, so a client that sees the name appear finds the
      // object already there.
      g_dbus_connection_register_object(_connection, "/StatusNotifierWatcher", info->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(info);
      GVariant* reply = g_dbus_connection_call_sync(
          _connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      guint32 result = 0;
      if (reply != nullptr) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      {
        std::lock_guard lock(_mutex);
        // Any reply but 1 counts as not owning the name, and so does a failed call, which leaves
        // the result at 0.
        _owned = result == 1;
      }
    }
    _cv.notify_all();
    if (_connection != nullptr) g_main_loop_run(_loop);
    if (_connection != nullptr) {
      g_dbus_connection_close_sync(_connection, nullptr, nullptr);
      g_object_unref(_connection);
    }
    g_main_context_pop_thread_default(_context);
  });
  std::unique_lock lock(_mutex);
  _cv.wait_for(lock, std::chrono::seconds(5), [this, &failure] { return _owned || failure; });
  if (failure) {
    lock.unlock();
    // The destructor does not run for a constructor that throws, so the thread is joined here;
    // without a connection it skips the loop and ends by itself.
    _thread.join();
    std::rethrow_exception(failure);
  }
  if (!_owned) throw std::runtime_error("the fake watcher did not get its name");
}

FakeWatcher::~FakeWatcher() {
  // The loop and context are released only after the join, as the thread uses both until its last
  // step.
  g_main_loop_quit(_loop);
  _thread.join();
  g_main_loop_unref(_loop);
  g_main_context_unref(_context);
}

std::vector<Registration> FakeWatcher::wait_registrations(std::size_t count,
                                                          std::chrono::milliseconds timeout) {
  std::unique_lock lock(_mutex);
  _cv.wait_for(lock, timeout, [&] { return _registrations.size() >= count; });
  // A copy, made under the lock. After a timeout it may hold fewer than `count`, so callers check
  // what they got.
  return _registrations;
}

void FakeWatcher::register_host() {
  g_main_context_invoke(
      _context,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<FakeWatcher*>(data);
        {
          std::lock_guard lock(self->_mutex);
          // Set before the signal goes out, so a client that reads the property on hearing it gets
          // true.
          self->_host = true;
        }
        g_dbus_connection_emit_signal(self->_connection, nullptr, "/StatusNotifierWatcher",
                                      "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierHostRegistered", nullptr, nullptr);
        return G_SOURCE_REMOVE;
      },
      this);
}

void FakeWatcher::method_call(GDBusConnection* connection, const char* sender, const char*,
                              const char*, const char* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation, void* data) {
  auto* self = static_cast<FakeWatcher*>(data);
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // The Id is read before the registration is answered, so `id_then` shows whether the object
    // was served at that very moment. The call blocks this thread for up to two seconds; on
    // failure the field stays empty and the registration still counts.
    Registration registration{service, sender, ""};
    // What a host does next: read the item at the service it was given.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply != nullptr) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      registration.id_then = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
      g_variant_unref(reply);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    {
      std::lock_guard lock(self->_mutex);
      self->_registrations.push_back(std::move(registration));
    }
    self->_cv.notify_all();
    return;
  }
  // Other methods, a host's registration among them, get an empty reply and change nothing: the
  // host flag comes from the constructor or register_host().
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeWatcher::get_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* property, GError**, void* data) {
  auto* self = static_cast<FakeWatcher*>(data);
  const std::string name = property;
  std::lock_guard lock(self->_mutex);
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(self->_host);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  GVariantBuilder items;
  // The type is given up front so that a list with no registrations is still a valid empty array
  // of strings.
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& r : self->_registrations) g_variant_builder_add(&items, "s", r.service.c_str());
  return g_variant_builder_end(&items);
}

}  // namespace corvane::testing::x11
