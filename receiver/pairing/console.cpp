#include "receiver/pairing/console.hpp"

#include <chrono>
#include <cmath>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "receiver/pairing/qr.hpp"

namespace asio = boost::asio;

namespace corvane::pairing {
namespace {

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
      new PairingConsole(std::move(base_url), std::move(write)));
  std::weak_ptr<PairingConsole> weak = console;
  // The code already pending is shown too, as the banner's companion.
  console->_renewal = CodeRenewal::attach(
      io, manager,
      [weak](const PairingCode& code, std::optional<CodeEnd> after) {
        if (auto self = weak.lock()) self->_show(code, after);
      },
      std::move(clock), CodeRenewal::Pending::show);
  // The manager may tell from any thread; the console's work runs on the loop.
  manager.on_pairing_paused([&io, weak](const PairingPause& pause) {
    asio::post(io, [weak, pause] {
      if (auto self = weak.lock()) self->_paused(pause);
    });
  });
  return console;
}

PairingConsole::PairingConsole(BaseUrl base_url, Writer write)
    : _base_url(std::move(base_url)), _write(std::move(write)) {}

PairingConsole::~PairingConsole() = default;

void PairingConsole::_show(const PairingCode& code, std::optional<CodeEnd> after) {
  _write(pairing_console_text(code, _base_url(), _first, after, _colours));
  _first = false;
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

void PairingConsole::check_expiry() { _renewal->check_expiry(); }

}  // namespace corvane::pairing
