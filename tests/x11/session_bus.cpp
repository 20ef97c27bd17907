/*
 * Runs a dbus-daemon as a child process and reads its address from a pipe. The constructor returns
 * only once that address is known and exported, so connect() can be used straight away. The
 * variable belongs to the whole process, so only one such bus should live at a time.
 */
#include "tests/x11/session_bus.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace corvane::testing::x11 {

std::string dbus_daemon_path() {
  for (const char* path : {"/usr/bin/dbus-daemon", "/bin/dbus-daemon"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

SessionBus::SessionBus() {
  const std::string daemon = dbus_daemon_path();
  if (daemon.empty()) throw std::runtime_error("dbus-daemon is not installed");
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  _pid = ::fork();
  if (_pid == 0) {
    ::close(out[0]);
    // A pipe's descriptors stay open across exec, so the daemon can be given the write end by
    // number.
    const std::string print = "--print-address=" + std::to_string(out[1]);
    ::execl(daemon.c_str(), daemon.c_str(), "--session", "--nofork", "--nosyslog", print.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // Also reached when fork or exec fails: the write end closes and the read meets end of file.
  if (line.empty()) throw std::runtime_error("dbus-daemon printed no address");
  _address = line;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", _address.c_str(), 1);
}

SessionBus::~SessionBus() {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // kill with a pid of -1 would signal every process it may. Waiting afterwards reaps the child.
  if (_pid > 0) {
    ::kill(_pid, SIGTERM);
    ::waitpid(_pid, nullptr, 0);
  }
}

GDBusConnection* SessionBus::connect() const {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      _address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    // Copied first, because clearing the error frees its message.
    std::string message = error ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("cannot connect to the test bus: " + message);
  }
  return connection;
}

}  // namespace corvane::testing::x11
