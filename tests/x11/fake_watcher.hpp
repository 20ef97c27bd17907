#pragma once
// The panel's side of StatusNotifierItem, played by the test: a watcher
// that owns org.kde.StatusNotifierWatcher on the bus and records each
// registration, with whether a host is registered (the panel that shows
// the items). It runs on a thread and main loop of its own; closing it (the
// destructor) takes its name off the bus, as a panel that ends does.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "tests/x11/session_bus.hpp"

namespace corvane::testing::x11 {

struct Registration {
  std::string service;  // what the item registered
  std::string sender;   // the unique name of its connection
  // The item's Id property, read from the service as it registered: empty
  // when the object was not there yet.
  std::string id_then;
};

class FakeWatcher {
 public:
  FakeWatcher(const SessionBus& bus, bool host);
  ~FakeWatcher();
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  // Waits until `count` registrations have come; returns them all.
  std::vector<Registration> wait_registrations(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // A host registers with the watcher (and the watcher says so).
  void register_host();

 private:
  static void method_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant*, GDBusMethodInvocation*, void*);
  static GVariant* get_property(GDBusConnection*, const char*, const char*, const char*,
                                const char*, GError**, void*);

  GDBusConnection* _connection = nullptr;
  GMainContext* _context = nullptr;
  GMainLoop* _loop = nullptr;
  std::thread _thread;
  std::mutex _mutex;
  std::condition_variable _cv;
  std::vector<Registration> _registrations;
  bool _host;
  bool _owned = false;
};

}  // namespace corvane::testing::x11
