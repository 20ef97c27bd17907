// The HTTP server's listening sockets under Winsock: SO_EXCLUSIVEADDRUSE
// and not SO_REUSEADDR, so that no second receiver can bind the port.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "receiver/platform/net.hpp"
#include "receiver/server/http/application.hpp"
#include "receiver/server/http/server.hpp"

namespace corvane::testing {
namespace {

TEST(ListenerTest, ListensWithExclusiveAddressUse) {
  boost::asio::io_context io;
  http::Application app("Corvane", "0", http::CorsPolicy{});
  http::Server server(io, app);
  server.listen("127.0.0.1", 0);
  ASSERT_FALSE(server.native_handles().empty());
  for (std::intptr_t handle : server.native_handles()) {
    platform::AddressOptions options = platform::address_options(handle);
    EXPECT_TRUE(options.exclusive_address_use);
    EXPECT_FALSE(options.reuse_address);
  }

  http::Server second(io, app);
  EXPECT_THROW(second.listen("127.0.0.1", server.local_endpoints().at(0).port()),
               http::ListenError);
}

}  // namespace
}  // namespace corvane::testing
