#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "receiver/tray/log_file.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::tray {
namespace {

namespace fs = std::filesystem;

TEST(RotatingLogFile, AppendsAndMovesAsideOnceFullKeepingOneOlderFile) {
  corvane::testing::TempDir dir;
  const fs::path path = dir.path() / LOG_FILE;
  {
    RotatingLogFile file(path, 20);
    file.write("first line\n");  // 11 bytes
    file.write("second\n");      // 18
  }
  {
    RotatingLogFile reopened(path, 20);  // counts what is there already
    reopened.write("third\n");           // 24 > 20: the first two move aside
    EXPECT_EQ(corvane::testing::read_file(path), "third\n");
    EXPECT_EQ(corvane::testing::read_file(fs::path(path) += ".1"), "first line\nsecond\n");
    reopened.write("a line longer than the limit\n");  // moves "third" aside
    reopened.write("x\n");
  }
  EXPECT_EQ(corvane::testing::read_file(fs::path(path) += ".1"), "a line longer than the limit\n");
  EXPECT_EQ(corvane::testing::read_file(path), "x\n");
}

}  // namespace
}  // namespace corvane::tray
