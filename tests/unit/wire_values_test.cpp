#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "receiver/wire_values.hpp"

namespace wire = corvane::wire;
using corvane::Json;

TEST(WireValues, NumbersAcceptBooleansAndRefuseOtherTypes) {
  EXPECT_EQ(wire::to_number(true, "dx"), 1.0);
  EXPECT_EQ(wire::to_number(false, "dx"), 0.0);
  EXPECT_EQ(wire::to_number(-3, "dx"), -3.0);
  EXPECT_EQ(wire::to_number(Json::parse("18446744073709551615"), "dx"), 18446744073709551615.0);
  EXPECT_EQ(wire::to_number(2.5, "dx"), 2.5);
  for (const Json& value : {Json("1"), Json(nullptr), Json::array(), Json::object()}) {
    EXPECT_FALSE(wire::is_number(value)) << value.dump();
    EXPECT_THROW(wire::to_number(value, "dx"), wire::TypeError) << value.dump();
  }
}

TEST(WireValues, Emptiness) {
  for (const char* text : {"null", "false", "0", "0.0", "-0.0", "\"\"", "[]", "{}"}) {
    EXPECT_TRUE(wire::is_empty(Json::parse(text))) << text;
  }
  for (const char* text :
       {"true", "1", "-1", "0.1", "18446744073709551615", "\" \"", "[0]", "{\"a\":null}"}) {
    EXPECT_FALSE(wire::is_empty(Json::parse(text))) << text;
  }
}

TEST(WireValues, AbsentMemberTakesDefaultButPresentNullIsKept) {
  const Json message = Json::parse(R"({"t":"move","dx":null,"dy":true})");
  EXPECT_EQ(wire::member_or(message, "seq", 0), Json(0));
  EXPECT_TRUE(wire::member_or(message, "dx", 0).is_null());
  EXPECT_EQ(wire::find_member(message, "seq"), nullptr);
  EXPECT_EQ(wire::number_member(message, "seq", 7), 7.0);
  EXPECT_EQ(wire::number_member(message, "dy", 0), 1.0);
  EXPECT_THROW(wire::number_member(message, "dx", 0), wire::TypeError);
  EXPECT_THROW(wire::find_member(Json::parse("[1,2]"), "t"), wire::TypeError);
}

TEST(WireValues, WholeNumbersRoundTiesToEven) {
  const struct {
    double in, out;
  } cases[] = {
      {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-2.5, -2}, {0.5000000000000001, 1}, {-1.6, -2}, {7.0, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(wire::round_half_even(c.in), c.out) << c.in;
}

TEST(WireValues, TenthsFollowTheExactBinaryValue) {
  // Each input is written as its decimal literal; what matters is the double
  // that literal becomes. Rounding x * 10 gets the first three wrong.
  const struct {
    double in, out;
  } cases[] = {
      {7.0 / 20, 0.3},               // 0.34999999999999997...
      {0.15, 0.1},                   // 0.14999999999999999...
      {9.0 / 20, 0.5},               // 0.45000000000000001...
      {0.25, 0.2},                   // exact tie, even tenth
      {0.75, 0.8},                   // exact tie, even tenth
      {-0.25, -0.2},   {0.05, 0.1},  // 0.05000000000000000277...
      {0.049, 0.0},    {1000.0, 1000.0}, {123456789.96, 123456790.0},
  };
  for (const auto& c : cases) EXPECT_EQ(wire::round_tenth(c.in), c.out) << c.in;
  EXPECT_EQ(wire::round_tenth(std::numeric_limits<double>::max()),
            std::numeric_limits<double>::max());
  EXPECT_TRUE(std::isinf(wire::round_tenth(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(wire::round_tenth(std::nan(""))));
}

TEST(WireValues, IntegersAcceptBooleansAndKeepTheirTextBeyondInt64) {
  const Json message = Json::parse(
      R"({"a":true,"b":false,"c":-7,"d":18446744073709551615,"e":1.5,"f":"1","g":null,"h":2.0})");
  const struct {
    const char* key;
    std::int64_t value;
    const char* text;
  } cases[] = {
      {"a", 1, "1"},        {"b", 0, "0"},
      {"c", -7, "-7"},      {"d", std::numeric_limits<std::int64_t>::max(), "18446744073709551615"},
      {"absent", 42, "42"},
  };
  for (const auto& c : cases) {
    wire::WireInteger read = wire::integer_member(message, c.key, 42);
    EXPECT_EQ(read.value, c.value) << c.key;
    EXPECT_EQ(read.text, c.text) << c.key;
  }
  for (const char* key : {"e", "f", "g", "h"}) {
    EXPECT_THROW(wire::integer_member(message, key, 0), wire::TypeError) << key;
  }
}
