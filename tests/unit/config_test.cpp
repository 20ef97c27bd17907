#include <gtest/gtest.h>

#include "receiver/config.hpp"

TEST(Settings, Placeholder) { EXPECT_EQ(corvane::config::parse_int_setting("X", "8_765").value, 8765); }
