// Release versions compare as dotted numbers, not as text.
#include "receiver/updater/version.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane::updater {
namespace {

// expected is the exact result of comparing a with b: -1, 0 or 1.
struct Order {
  const char* a;
  const char* b;
  int expected;
};

class VersionOrder : public ::testing::TestWithParam<Order> {};

TEST_P(VersionOrder, ComparesNumberByNumber) {
  auto [a, b, expected] = GetParam();
  EXPECT_EQ(compare_versions(a, b), expected) << a << " vs " << b;
  // Swapping the sides must flip the sign, so each pair tests both directions.
  EXPECT_EQ(compare_versions(b, a), -expected) << b << " vs " << a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionOrder,
    ::testing::Values(Order{"0.2.46", "0.2.46", 0}, Order{"0.2.10", "0.2.9", 1},  // not text order
                      Order{"0.10.0", "0.9.99", 1}, Order{"1.2", "1.2.0", 0},  // missing part is 0
                      Order{"1.2.1", "1.2", 1}, Order{"2", "10", -1}, Order{"0.02.1", "0.2.1", 0}));

TEST(VersionOrder, RefusesWhatIsNotADottedNumber) {
  // The last one is all digits and still refused: ten of them are too many for one part.
  for (const char* bad : {"", "1.", ".1", "1..2", "1.2a", "v1.2", "1.-2", " 1.2", "1234567890"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
    // parse_version answers with an empty result, compare_versions throws.
    EXPECT_THROW(compare_versions(bad, "1.0"), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace corvane::updater
