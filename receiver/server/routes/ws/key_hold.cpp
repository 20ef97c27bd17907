/*
 * Suspends the calling coroutine on a timer of its own executor for the length of a hold.
 */
#include "receiver/server/routes/ws/key_hold.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace corvane::server::ws {

asio::awaitable<void> wait_hold(std::chrono::milliseconds hold) {
  if (hold <= std::chrono::milliseconds::zero()) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, hold);
  // A cancelled wait throws here, so hold_then_release then relies on the destructor of `held`.
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> hold_then_release(input::HeldKeys held) {
  co_await wait_hold(held.hold());
  held.release();
}

}  // namespace corvane::server::ws
