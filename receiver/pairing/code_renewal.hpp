#pragma once
// Keeps a usable pairing code pending for a display that shows one (the
// status window, the headless console): whenever the pending code is used,
// runs out, is burnt or is reset a fresh one is made, and every new pending
// code is handed to `show` with its expiry. Work runs on the server's loop;
// `show` is called there and must not block.
#include <functional>
#include <memory>
#include <optional>

#include "receiver/pairing/manager.hpp"

namespace boost::asio {
class io_context;
}

namespace corvane::pairing {

class CodeRenewal : public std::enable_shared_from_this<CodeRenewal> {
 public:
  // `after`: how the code before it ended, when this one replaces it.
  using Show = std::function<void(const PairingCode& code, std::optional<CodeEnd> after)>;
  // What becomes of the code already pending at attach: it is watched for
  // its expiry, and shown too when the display has not shown it yet.
  enum class Pending { watch, show };

  // Listens to the manager from now on.
  static std::shared_ptr<CodeRenewal> attach(boost::asio::io_context& io, PairingManager& manager,
                                             Show show, WallClock clock = system_wall_clock,
                                             Pending pending = Pending::watch);
  ~CodeRenewal();

  // Any thread: no more renewals; the expiry wait is cancelled on the loop,
  // so that a loop being stopped has nothing left to wait for.
  void stop();

  // Ends the pending code when its time has run out (a fresh one follows),
  // else waits again. Runs on the loop.
  void check_expiry();

 private:
  struct Timer;
  CodeRenewal(boost::asio::io_context& io, PairingManager& manager, Show show, WallClock clock);
  void _generated(const PairingCode& code);
  void _ended(CodeEnd why);
  void _watch(const PairingCode& code);

  PairingManager& _manager;
  Show _show;
  WallClock _clock;
  std::unique_ptr<Timer> _timer;
  boost::asio::io_context& _io;
  bool _stopped = false;             // on the loop
  std::optional<CodeEnd> _last_end;  // on the loop
};

}  // namespace corvane::pairing
