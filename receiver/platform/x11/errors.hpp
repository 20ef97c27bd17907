#pragma once
// X errors and a lost connection, handled instead of ending the process.
//
// Xlib's own handlers exit on any error. Ours log the error and let the call
// that caused it report failure: code that must know whether a request
// failed holds an XErrorTrap across it and the XSync that follows. A lost
// connection is logged once and stops the receiver in order (as SIGTERM
// does); from then on the platform makes no X calls (display_lost()).
#include <cstdint>
#include <string>

#include "receiver/platform/x11/connection.hpp"

namespace corvane::platform::x11 {

// Installs the handlers; once per process, before the first display opens.
void install_error_handlers();
// Keeps the connection's calls from ending the process once the server is
// gone (the exit handler of `display`).
void guard_connection(XDisplay* display);

// Whether the connection to the X server has been lost. Every connection of
// the process goes to the same server, so from then on none is used: a
// thread that calls into a broken connection while another one is in it
// may never return.
bool display_lost();

// Catches the X errors that arrive on this thread while it lives.
class XErrorTrap {
 public:
  XErrorTrap();
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  bool failed() const { return _error_code != 0; }
  // The X error code of the first error caught (BadAccess is 10), 0 for none.
  int error_code() const { return _error_code; }
  // The first error as Xlib describes it ("BadAccess on request 130.1").
  const std::string& description() const { return _description; }

 private:
  friend int record_x_error(XErrorTrap*, int, const std::string&);
  XErrorTrap* _outer;
  int _error_code = 0;
  std::string _description;
};

}  // namespace corvane::platform::x11
