#include "receiver/server/http/connection_registry.hpp"

#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace corvane::http {

ConnectionRegistry::Registration::Registration(ConnectionRegistry& registry)
    : _state(registry._state), _id(_state->next_id++) {
  _state->connections.emplace(_id, Ending{});
}

ConnectionRegistry::Registration::~Registration() {
  _state->connections.erase(_id);
  if (!_state->connections.empty() || !_state->emptied) return;
  // Cancelling fails only once the loop's timer service is gone, when
  // nobody waits for the registry to empty any more.
  try {
    _state->emptied->cancel();
  } catch (const std::exception&) {
  }
}

void ConnectionRegistry::Registration::set(Ending ending) {
  Ending& slot = _state->connections.at(_id);
  slot = std::move(ending);
  if (_state->closing && slot.close) {
    std::function<void()> close = slot.close;
    close();
  }
}

std::uint16_t ConnectionRegistry::Registration::going_away_code() const {
  return _state->going_away_code;
}

void ConnectionRegistry::set_going_away_code(std::uint16_t code) { _state->going_away_code = code; }

ConnectionRegistry::ConnectionRegistry(const asio::any_io_executor& executor)
    : _emptied(executor), _state(std::make_shared<RegistryState>()) {
  _state->emptied = &_emptied;
}

ConnectionRegistry::~ConnectionRegistry() { _state->emptied = nullptr; }

bool ConnectionRegistry::closing() const { return _state->closing; }
std::size_t ConnectionRegistry::size() const { return _state->connections.size(); }

void ConnectionRegistry::_run_all(std::function<void()> Ending::*which) {
  // An ending may end its connection before it returns: look each one up
  // afresh instead of holding on to the map.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, ending] : _state->connections) ids.push_back(id);
  for (std::uint64_t id : ids) {
    auto it = _state->connections.find(id);
    if (it == _state->connections.end()) continue;
    std::function<void()> action = it->second.*which;
    if (action) action();
  }
}

asio::awaitable<void> ConnectionRegistry::_wait_empty(std::chrono::milliseconds limit) {
  if (_state->connections.empty()) co_return;
  _emptied.expires_after(limit);
  co_await _emptied.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<bool> ConnectionRegistry::close_all(std::chrono::milliseconds grace,
                                                    std::chrono::milliseconds cut_wait) {
  _state->closing = true;
  _run_all(&Ending::close);
  co_await _wait_empty(grace);
  if (!_state->connections.empty()) {
    _run_all(&Ending::cut);
    co_await _wait_empty(cut_wait);
  }
  co_return _state->connections.empty();
}

}  // namespace corvane::http
