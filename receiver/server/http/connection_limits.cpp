#include "receiver/server/http/connection_limits.hpp"

#include <utility>

namespace corvane::http {

ConnectionLimits::Slot::Slot(std::shared_ptr<ConnectionLimits> limits,
                             boost::asio::ip::address client)
    : _limits(std::move(limits)), _client(std::move(client)) {}

ConnectionLimits::Slot::~Slot() {
  if (_limits) _limits->_release(_client);
}

std::optional<ConnectionLimits::Slot> ConnectionLimits::admit(boost::asio::ip::address client) {
  if (client.is_v6() && client.to_v6().is_v4_mapped()) {
    client = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, client.to_v6());
  }
  if (_total >= _max_total) return std::nullopt;
  std::size_t& from_client = _per_client[client];
  if (from_client >= _max_per_client) return std::nullopt;
  ++from_client;
  ++_total;
  return Slot(shared_from_this(), std::move(client));
}

void ConnectionLimits::_release(const boost::asio::ip::address& client) {
  --_total;
  auto it = _per_client.find(client);
  if (it != _per_client.end() && --it->second == 0) _per_client.erase(it);
}

}  // namespace corvane::http
