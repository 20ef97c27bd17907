#pragma once
// Waiting out a key combination's hold without blocking the event loop:
// other connections and the coalescer's ticks go on meanwhile, while the
// session that sent the combination waits for it before its next message.
#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "receiver/input/held_keys.hpp"

namespace corvane::server::ws {

// Resumes after `hold` on the loop's timer; at once for a zero hold.
boost::asio::awaitable<void> wait_hold(std::chrono::milliseconds hold);

// Waits out the keys' hold, then releases them. Should the wait end early
// (the loop stops, the session is torn down), `held` still releases them
// when it is destroyed.
boost::asio::awaitable<void> hold_then_release(input::HeldKeys held);

}  // namespace corvane::server::ws
