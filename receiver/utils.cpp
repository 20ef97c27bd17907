#include "receiver/utils.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "receiver/log.hpp"

namespace asio = boost::asio;

namespace corvane::utils {

std::string get_lan_ip() {
  try {
    asio::io_context io;
    asio::ip::udp::socket socket(io, asio::ip::udp::v4());
    // Connecting a UDP socket sends nothing; it only makes the system pick
    // the outgoing route and with it the local address.
    socket.connect({asio::ip::make_address_v4("8.8.8.8"), 80});
    std::string ip = socket.local_endpoint().address().to_string();
    boost::system::error_code ignored;
    socket.close(ignored);
    return ip;
  } catch (const std::exception&) {
    log::get("receiver.utils")->warn("Could not detect LAN IP, falling back to 127.0.0.1");
    return "127.0.0.1";
  }
}

}  // namespace corvane::utils
