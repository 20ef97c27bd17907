// Stands in for a running receiver that applies an update: it runs the
// update component's start-up step as the receiver does, holds the HTTP
// port (CORVANE_HOST:CORVANE_PORT) as its server would, then applies the
// staging tree named by CORVANE_TEST_STAGING as the feed framework does and
// restarts into the new program with its own arguments.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "receiver/platform/folders.hpp"
#include "receiver/updater/apply.hpp"
#include "receiver/updater/startup.hpp"

int main() {
  corvane::updater::run_update_startup();
  const char* port = std::getenv("CORVANE_PORT");
  const char* staging = std::getenv("CORVANE_TEST_STAGING");
  if (port == nullptr || staging == nullptr) return 2;

  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 8) != 0) {
    std::perror("probe cannot listen");
    return 2;
  }
  std::fprintf(stderr, "probe holds the port\n");
  try {
    corvane::updater::apply_and_restart(corvane::platform::path_from_utf8(staging));
  } catch (const corvane::updater::ApplyError& e) {
    std::fprintf(stderr, "apply failed: %s\n", e.what());
    return 3;
  }
}
