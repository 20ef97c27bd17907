#include "receiver/platform/x11/errors.hpp"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "receiver/log.hpp"

#include <X11/Xlib.h>

namespace corvane::platform::x11 {

namespace {

thread_local XErrorTrap* current_trap = nullptr;
std::atomic<bool> stop_requested{false};  // set once the connection is lost
// Errors nobody traps are logged, the first few of each kind only: a
// request that fails on every frame would otherwise fill the log.
constexpr int LOGGED_PER_CODE = 5;
std::atomic<int> logged_errors[256];

log::Logger logger() { return log::get("receiver.platform.x11"); }

std::string describe(Display* display, const XErrorEvent& error) {
  char text[128] = {};
  XGetErrorText(display, error.error_code, text, sizeof text);
  char request[48];
  std::snprintf(request, sizeof request, " on request %u.%u",
                static_cast<unsigned>(error.request_code), static_cast<unsigned>(error.minor_code));
  return std::string(text) + request;
}

int on_error(Display* display, XErrorEvent* error) {
  std::string description = describe(display, *error);
  if (current_trap != nullptr) {
    record_x_error(current_trap, error->error_code, description);
    return 0;
  }
  if (logged_errors[error->error_code].fetch_add(1) < LOGGED_PER_CODE) {
    logger()->warn("X error: {}", description);
  }
  return 0;
}

// Xlib calls this when the connection breaks; it must not touch the display.
int on_io_error(Display* display) {
  if (!stop_requested.exchange(true)) {
    logger()->error("Lost the connection to the X display '{}'; shutting down",
                    DisplayString(display));
    // The receiver's ordered shutdown runs on its event loop, which a
    // termination signal reaches from any thread.
    ::kill(::getpid(), SIGTERM);
  }
  return 0;
}

// Returning from here, instead of Xlib's exit, leaves the display marked as
// broken: later calls on it return at once and fail.
void on_io_error_exit(Display*, void*) {}

}  // namespace

int record_x_error(XErrorTrap* trap, int code, const std::string& description) {
  if (trap->_error_code == 0) {
    trap->_error_code = code;
    trap->_description = description;
  }
  return 0;
}

void install_error_handlers() {
  XSetErrorHandler(on_error);
  XSetIOErrorHandler(on_io_error);
}

void guard_connection(XDisplay* display) {
  XSetIOErrorExitHandler(display, on_io_error_exit, nullptr);
}

bool display_lost() { return stop_requested.load(); }

XErrorTrap::XErrorTrap() : _outer(current_trap) { current_trap = this; }
XErrorTrap::~XErrorTrap() { current_trap = _outer; }

}  // namespace corvane::platform::x11
