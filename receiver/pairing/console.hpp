#pragma once
// The headless console's side of pairing: whenever the pending code is
// used, runs out, is burnt or is replaced, a fresh code is made and shown on
// standard output (never in the log) with its expiry, the pairing link and
// the link as a QR code; and it says when the failed-confirmation budget
// pauses pairing, and until when.
//
// A fresh code after a burnt one gives a guesser MAX_ATTEMPTS more tries;
// what bounds guessing across codes is the pairing manager's process-wide
// ConfirmationBudget, which refuses confirmations unseen once spent.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "receiver/pairing/code_renewal.hpp"
#include "receiver/pairing/manager.hpp"

namespace boost::asio {
class io_context;
}

namespace corvane::pairing {

class PairingConsole : public std::enable_shared_from_this<PairingConsole> {
 public:
  using Writer = std::function<void(const std::string&)>;
  // "http://{lan_ip}:{PORT}/", asked anew for every code shown.
  using BaseUrl = std::function<std::string()>;

  // Listens to the manager from now on. Everything the console does runs on
  // `io` (the manager's listeners only post there); the code already
  // pending is shown too, as the banner's companion.
  static std::shared_ptr<PairingConsole> attach(boost::asio::io_context& io,
                                                PairingManager& manager, BaseUrl base_url,
                                                Writer write, WallClock clock = system_wall_clock);
  ~PairingConsole();

  // Whether the console takes ANSI colours (true until told otherwise);
  // without, the QR code is drawn for a light-on-dark console.
  void set_colours(bool colours) { _colours = colours; }

  // The expiry timer's work: ends the pending code when its time has run
  // out (a fresh one follows), else waits again. Runs on the loop.
  void check_expiry();

 private:
  PairingConsole(BaseUrl base_url, Writer write);

  void _show(const PairingCode& code, std::optional<CodeEnd> after);
  void _paused(const PairingPause& pause);

  BaseUrl _base_url;
  Writer _write;
  // Makes the fresh codes and watches their expiry; the console shows them.
  std::shared_ptr<CodeRenewal> _renewal;
  bool _first = true;
  bool _colours = true;
};

// The text shown for a code: for the first one (shown with the banner) the
// link, expiry and QR code; for a later one also the code and why it came.
std::string pairing_console_text(const PairingCode& code, const std::string& base_url, bool first,
                                 std::optional<CodeEnd> why, bool colours = true);

}  // namespace corvane::pairing
