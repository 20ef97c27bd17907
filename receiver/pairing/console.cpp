#include "receiver/pairing/console.hpp"

#include <chrono>
#include <cmath>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "receiver/pairing/qr.hpp"

namespace asio = boost::asio;

namespace corvane::pairing {
namespace {

// Past the expiry instant, since a code is still valid at it.
constexpr std::chrono::milliseconds EXPIRY_MARGIN{50};

const char* reason_text(std::optional<CodeEnd> why) {
  if (!why) return "a new code was requested";
  switch (*why) {
    case CodeEnd::used: return "the last one was used";
    case CodeEnd::expired: return "the last one expired";
    case CodeEnd::burnt: return "the last one had too many wrong tries";
    case CodeEnd::reset: return "pairing was reset";
  }
  return "";
}

}  // namespace

struct PairingConsole::Timer {
  explicit Timer(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
};

std::string pairing_console_text(const PairingCode& code, const std::string& base_url, bool first,
                                 std::optional<CodeEnd> why, bool colours) {
  const std::string link = base_url + "?code=" + code.code;
  const std::string expiry = local_clock_time(code.expires_at);
  std::string out;
  if (first) {
    out += "  The code expires at " + expiry + ". Scan to pair, or open " + link + "\n";
  } else {
    out += "  New pairing code: " + code.code + " (" + reason_text(why) + "; expires at " + expiry +
           ")\n";
    out += "  Scan to pair, or open " + link + "\n";
  }
  out += qr_terminal_text(link, "  ", colours);
  out += "\n";
  return out;
}

std::shared_ptr<PairingConsole> PairingConsole::attach(asio::io_context& io,
                                                       PairingManager& manager, BaseUrl base_url,
                                                       Writer write, WallClock clock) {
  std::shared_ptr<PairingConsole> console(
      new PairingConsole(io, manager, std::move(base_url), std::move(write), std::move(clock)));
  std::weak_ptr<PairingConsole> weak = console;
  // The manager may tell from any thread; the console's work runs on the loop.
  auto on_loop = [&io, weak](auto work) {
    asio::post(io, [weak, work = std::move(work)] {
      if (auto self = weak.lock()) work(*self);
    });
  };
  manager.on_code_generated([on_loop](const PairingCode& code) {
    on_loop([code](PairingConsole& self) { self._show(code); });
  });
  manager.on_code_ended(
      [on_loop](CodeEnd why) { on_loop([why](PairingConsole& self) { self._code_ended(why); }); });
  manager.on_pairing_paused([on_loop](const PairingPause& pause) {
    on_loop([pause](PairingConsole& self) { self._paused(pause); });
  });
  if (auto pending = manager.pending_code()) {
    on_loop([code = *pending](PairingConsole& self) { self._show(code); });
  }
  return console;
}

PairingConsole::PairingConsole(asio::io_context& io, PairingManager& manager, BaseUrl base_url,
                               Writer write, WallClock clock)
    : _manager(manager),
      _base_url(std::move(base_url)),
      _write(std::move(write)),
      _clock(std::move(clock)),
      _timer(std::make_unique<Timer>(io)) {}

PairingConsole::~PairingConsole() = default;

void PairingConsole::_show(const PairingCode& code) {
  // A code that is no longer pending (replaced before this ran) is not shown.
  auto pending = _manager.pending_code();
  if (!pending || pending->code != code.code || pending->created_at != code.created_at) return;
  _write(pairing_console_text(code, _base_url(), _first, _last_end, _colours));
  _first = false;
  _last_end.reset();
  _watch(code);
}

void PairingConsole::_code_ended(CodeEnd why) {
  _last_end = why;
  _manager.generate_code();  // shown when the manager tells of it
}

void PairingConsole::_paused(const PairingPause& pause) {
  const std::string until = local_clock_time(pause.until);
  if (pause.client_address.empty()) {
    _write("  Pairing is paused until " + until +
           ": too many wrong codes were tried. Codes are refused until then.\n\n");
  } else {
    _write("  Pairing from " + pause.client_address + " is paused until " + until +
           ": too many wrong codes were tried from there.\n\n");
  }
}

void PairingConsole::_watch(const PairingCode& code) {
  const double left_s = std::max(0.0, code.expires_at - _clock());
  _timer->timer.expires_after(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(left_s)) +
      EXPIRY_MARGIN);
  std::weak_ptr<PairingConsole> weak = weak_from_this();
  _timer->timer.async_wait([weak](const boost::system::error_code& ec) {
    if (ec) return;  // replaced by a newer wait, or the loop is going
    if (auto self = weak.lock()) self->check_expiry();
  });
}

void PairingConsole::check_expiry() {
  if (_manager.expire_code()) return;  // the fresh code is shown when it comes
  // Not run out yet (the clocks differ a little): wait for the rest.
  if (auto pending = _manager.pending_code()) _watch(*pending);
}

}  // namespace corvane::pairing
