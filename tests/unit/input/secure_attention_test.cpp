// Ctrl+Alt+Del among the helper's operations: recognised by its keys in any
// order and name, turned into a request for the service, and nothing else
// is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver/input/secure_attention.hpp"
#include "tests/support/null_driver.hpp"

namespace corvane::input {
namespace {

TEST(SecureAttention, RecognisesTheCombinationOnly) {
  using Keys = std::vector<std::string>;
  for (const Keys& keys : {Keys{"ctrl", "alt", "delete"}, Keys{"delete", "ALT", "Ctrl"},
                           Keys{"ctrl_r", "alt_l", "del"}}) {
    EXPECT_TRUE(is_secure_attention_combo(keys)) << keys[0];
  }
  for (const Keys& keys :
       {Keys{"ctrl", "alt"}, Keys{"ctrl", "alt", "delete", "shift"}, Keys{"ctrl", "ctrl", "delete"},
        Keys{"ctrl", "shift", "esc"}, Keys{"ctrl", "alt", "backspace"}, Keys{}}) {
    EXPECT_FALSE(is_secure_attention_combo(keys)) << keys.size();
  }
}

TEST(SecureAttention, TheCombinationIsRequestedNotInjected) {
  struct Combos final : testing::NullDriver {
    std::vector<std::vector<std::string>> combos;
    void key_combo(const std::vector<std::string>& keys, KeyMode) override {
      combos.push_back(keys);
    }
  } inner;
  int requests = 0;
  SecureAttentionDriver sas(inner, [&] { ++requests; });
  InputDriver& driver = sas;
  driver.key_combo({"ctrl", "alt", "delete"});
  auto held = driver.press_key_combo({"alt", "ctrl", "del"});
  EXPECT_EQ(held.hold().count(), 0);
  driver.key_combo({"ctrl", "c"});
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(inner.combos, (std::vector<std::vector<std::string>>{{"ctrl", "c"}}));
}

}  // namespace
}  // namespace corvane::input
