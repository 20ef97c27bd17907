#pragma once
// A private D-Bus session bus for one test: its own dbus-daemon, and
// DBUS_SESSION_BUS_ADDRESS pointed at it while it lives.
#include <sys/types.h>

#include <string>

#include <gio/gio.h>

namespace corvane::testing::x11 {

class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  const std::string& address() const { return _address; }
  // A new connection of its own to the bus (a peer the test plays); the
  // caller unrefs it.
  GDBusConnection* connect() const;

 private:
  pid_t _pid = -1;
  std::string _address;
};

// Where dbus-daemon is, empty when it is not installed.
std::string dbus_daemon_path();

}  // namespace corvane::testing::x11
