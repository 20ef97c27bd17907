#include "receiver/pairing/code_renewal.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace asio = boost::asio;

namespace corvane::pairing {
namespace {

// Past the expiry instant, since a code is still valid at it.
constexpr std::chrono::milliseconds EXPIRY_MARGIN{50};

}  // namespace

struct CodeRenewal::Timer {
  explicit Timer(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
};

std::shared_ptr<CodeRenewal> CodeRenewal::attach(asio::io_context& io, PairingManager& manager,
                                                 Show show, WallClock clock, Pending pending) {
  std::shared_ptr<CodeRenewal> renewal(
      new CodeRenewal(io, manager, std::move(show), std::move(clock)));
  std::weak_ptr<CodeRenewal> weak = renewal;
  auto on_loop = [&io, weak](auto work) {
    asio::post(io, [weak, work = std::move(work)] {
      if (auto self = weak.lock()) work(*self);
    });
  };
  manager.on_code_generated([on_loop](const PairingCode& code) {
    on_loop([code](CodeRenewal& self) { self._generated(code); });
  });
  manager.on_code_ended(
      [on_loop](CodeEnd why) { on_loop([why](CodeRenewal& self) { self._ended(why); }); });
  if (auto code = manager.pending_code()) {
    on_loop([code = *code, pending](CodeRenewal& self) {
      if (pending == Pending::show) {
        self._generated(code);
      } else {
        self._watch(code);
      }
    });
  }
  return renewal;
}

CodeRenewal::CodeRenewal(asio::io_context& io, PairingManager& manager, Show show, WallClock clock)
    : _manager(manager),
      _show(std::move(show)),
      _clock(std::move(clock)),
      _timer(std::make_unique<Timer>(io)),
      _io(io) {}

CodeRenewal::~CodeRenewal() = default;

void CodeRenewal::stop() {
  asio::post(_io, [self = shared_from_this()] {
    self->_stopped = true;
    self->_timer->timer.cancel();
  });
}

void CodeRenewal::_generated(const PairingCode& code) {
  if (_stopped) return;
  // A code replaced before this ran is not shown: its successor follows.
  auto pending = _manager.pending_code();
  if (!pending || pending->code != code.code || pending->created_at != code.created_at) return;
  const std::optional<CodeEnd> after = std::exchange(_last_end, std::nullopt);
  if (_show) _show(code, after);
  _watch(code);
}

void CodeRenewal::_ended(CodeEnd why) {
  _last_end = why;
  _manager.generate_code();  // shown when the manager tells of it
}

void CodeRenewal::_watch(const PairingCode& code) {
  if (_stopped) return;
  const double left_s = std::max(0.0, code.expires_at - _clock());
  _timer->timer.expires_after(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(left_s)) +
      EXPIRY_MARGIN);
  std::weak_ptr<CodeRenewal> weak = weak_from_this();
  _timer->timer.async_wait([weak](const boost::system::error_code& ec) {
    if (ec) return;  // replaced by a newer wait, or the loop is going
    if (auto self = weak.lock()) self->check_expiry();
  });
}

void CodeRenewal::check_expiry() {
  if (_manager.expire_code()) return;  // the fresh code comes through the listeners
  if (auto pending = _manager.pending_code()) _watch(*pending);
}

}  // namespace corvane::pairing
