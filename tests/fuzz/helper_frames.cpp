// The input helper's pipe: whatever bytes a client writes, in whatever
// pieces, the helper never crashes, applies only operations it validated
// (every delta finite and bounded, every name within its length), and stops
// reading after an overlong frame.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/input/helper_protocol.hpp"

using namespace corvane;

namespace {

[[noreturn]] void fail() { std::abort(); }

void check_delta(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > input::HELPER_MAX_DELTA ||
      std::fabs(dy) > input::HELPER_MAX_DELTA) {
    fail();
  }
}

void check_name(const std::string& name, std::size_t limit = input::HELPER_MAX_NAME_BYTES) {
  if (name.size() > limit) fail();
}

class Checker final : public input::InputDriver {
 public:
  void move(double dx, double dy) override { check_delta(dx, dy); }
  void click(const std::string& b) override { check_name(b); }
  void double_click(const std::string& b) override { check_name(b); }
  void button_down(const std::string& b) override { check_name(b); }
  void button_up(const std::string& b) override { check_name(b); }
  void scroll(double dx, double dy) override { check_delta(dx, dy); }
  void key_tap(const std::string& k, input::KeyMode) override { check_name(k); }
  void key_down(const std::string& k, input::KeyMode) override { check_name(k); }
  void key_up(const std::string& k, input::KeyMode) override { check_name(k); }
  void key_combo(const std::vector<std::string>& keys, input::KeyMode) override {
    if (keys.size() > input::HELPER_MAX_COMBO_KEYS) fail();
    for (const auto& k : keys) check_name(k);
  }
  void type_string(const std::string& t) override { check_name(t, input::HELPER_MAX_TEXT_BYTES); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the size of the pieces the rest arrives in.
  const std::size_t piece = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Checker driver;
  input::HelperDispatcher dispatcher(driver);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (!dispatcher.receive(bytes.substr(at, piece))) break;
  }
  return 0;
}
