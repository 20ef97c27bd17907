// Connects to this session's input helper the way the receiver does and
// sends each argument as the body of one frame, for the Wine checks of the
// helper: prints "connected" (or "refused: why") and "sent N".
#include <cstdio>
#include <string>

#include "receiver/platform/input_helper.hpp"

int main(int argc, char** argv) {
  std::string why;
  auto link = corvane::platform::connect_session_helper(why);
  if (!link) {
    std::printf("refused: %s\n", why.c_str());
    return 1;
  }
  std::printf("connected\n");
  int sent = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string body = argv[i];
    std::string frame(4, '\0');
    const auto length = static_cast<unsigned>(body.size());
    for (int b = 0; b < 4; ++b) frame[b] = static_cast<char>((length >> (8 * b)) & 0xFF);
    if (!link->write(frame + body)) break;
    ++sent;
  }
  std::printf("sent %d\n", sent);
  std::fflush(stdout);
  return sent == argc - 1 ? 0 : 1;
}
