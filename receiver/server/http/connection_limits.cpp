#include "receiver/server/http/connection_limits.hpp"

#include <utility>

namespace corvane::http {

ConnectionLimits::Slot::Slot(std::shared_ptr<ConnectionLimits> limits, std::uint64_t id)
    : _limits(std::move(limits)), _id(id) {}

ConnectionLimits::Slot::Slot(Slot&& other) noexcept
    : _limits(std::move(other._limits)), _id(std::exchange(other._id, 0)) {}

ConnectionLimits::Slot::~Slot() {
  if (_limits) _limits->_release(_id);
}

void ConnectionLimits::Slot::on_evict(std::function<void()> close) {
  if (Entry* entry = _limits ? _limits->_find(_id) : nullptr) entry->close = std::move(close);
}

void ConnectionLimits::Slot::waiting() {
  if (Entry* entry = _limits ? _limits->_find(_id) : nullptr) {
    if (entry->state == State::busy) entry->state = State::idle;
  }
}

void ConnectionLimits::Slot::busy() {
  if (Entry* entry = _limits ? _limits->_find(_id) : nullptr) entry->state = State::busy;
}

std::optional<ConnectionLimits::Slot> ConnectionLimits::admit(boost::asio::ip::address client) {
  if (client.is_v6() && client.to_v6().is_v4_mapped()) {
    client = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, client.to_v6());
  }
  auto counted = _per_client.find(client);
  if (counted != _per_client.end() && counted->second >= _max_per_client) return std::nullopt;
  if (_open.size() >= _max_total && !_evict_one()) return std::nullopt;
  ++_per_client[client];
  const std::uint64_t id = _next_id++;
  _open.emplace(id, Entry{std::move(client), State::fresh, {}});
  return Slot(shared_from_this(), id);
}

// The oldest connection that never sent a whole request, else the oldest
// idle one; its place is free at once, its socket closed.
bool ConnectionLimits::_evict_one() {
  for (State wanted : {State::fresh, State::idle}) {
    for (auto it = _open.begin(); it != _open.end(); ++it) {
      if (it->second.state != wanted || !it->second.close) continue;
      std::function<void()> close = std::move(it->second.close);
      _release(it->first);
      ++_evicted;
      close();
      return true;
    }
  }
  return false;
}

ConnectionLimits::Entry* ConnectionLimits::_find(std::uint64_t id) {
  auto it = _open.find(id);
  return it == _open.end() ? nullptr : &it->second;
}

void ConnectionLimits::_release(std::uint64_t id) {
  auto it = _open.find(id);
  if (it == _open.end()) return;  // evicted earlier
  auto counted = _per_client.find(it->second.client);
  if (counted != _per_client.end() && --counted->second == 0) _per_client.erase(counted);
  _open.erase(it);
}

}  // namespace corvane::http
