#pragma once
// Keeps a usable pairing code pending for a display that shows one (the
// status window): whenever the pending code is used, runs out, is burnt or
// is reset a fresh one is made, and every new pending code is handed to
// `show` with its expiry. Work runs on the server's loop; `show` is called
// there and must only post.
#include <functional>
#include <memory>

#include "receiver/pairing/manager.hpp"

namespace boost::asio {
class io_context;
}

namespace corvane::pairing {

class CodeRenewal : public std::enable_shared_from_this<CodeRenewal> {
 public:
  using Show = std::function<void(const PairingCode&)>;

  // Listens to the manager from now on; the code already pending is
  // watched for its expiry (it is not shown again).
  static std::shared_ptr<CodeRenewal> attach(boost::asio::io_context& io, PairingManager& manager,
                                             Show show, WallClock clock = system_wall_clock);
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
  void _watch(const PairingCode& code);

  PairingManager& _manager;
  Show _show;
  WallClock _clock;
  std::unique_ptr<Timer> _timer;
  boost::asio::io_context& _io;
  bool _stopped = false;  // on the loop
};

}  // namespace corvane::pairing
