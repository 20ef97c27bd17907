#pragma once
// A fresh Xvfb for each test, and this process's DISPLAY pointed at it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/x11/x_server.hpp"

namespace corvane::testing::x11 {

class XvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = XServer::xvfb();
    setenv("DISPLAY", server_->display().c_str(), 1);
  }
  void TearDown() override { unsetenv("DISPLAY"); }
  const std::string& display() const { return server_->display(); }

  std::unique_ptr<XServer> server_;
};

}  // namespace corvane::testing::x11
