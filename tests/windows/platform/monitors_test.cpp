// EnumDisplayMonitors and GetMonitorInfoW against the monitors the Wine
// stage set up: one on Xvfb, two side by side on Xephyr with Xinerama.
#include <gtest/gtest.h>

#include <set>

#include "receiver/platform/capture.hpp"
#include "receiver/platform/monitors.hpp"
#include "tests/windows/platform/expected_desktop.hpp"

namespace corvane::testing {
namespace {

TEST(MonitorsTest, EnumerationMatchesTheDisplay) {
  auto expected = expected_monitors();
  if (!expected) GTEST_SKIP() << "CORVANE_TEST_MONITORS is not set";
  auto monitors = platform::enumerate_monitors();
  ASSERT_EQ(monitors.size(), expected->size());
  std::set<std::string> names;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    SCOPED_TRACE("monitor " + std::to_string(i) + " " + monitors[i].device_name);
    const auto& r = monitors[i].rect;
    EXPECT_EQ(r, (*expected)[i]) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(monitors[i].primary, i == 0);
    // The work area lies within the monitor.
    EXPECT_GE(monitors[i].work.left, r.left);
    EXPECT_GE(monitors[i].work.top, r.top);
    EXPECT_LE(monitors[i].work.right, r.right);
    EXPECT_LE(monitors[i].work.bottom, r.bottom);
    EXPECT_EQ(monitors[i].device_name.rfind("\\\\.\\DISPLAY", 0), 0u);
    names.insert(monitors[i].device_name);
  }
  EXPECT_EQ(names.size(), monitors.size());
}

TEST(MonitorsTest, CaptureListsTheBoundingBoxThenEachMonitor) {
  auto expected = expected_monitors();
  if (!expected) GTEST_SKIP() << "CORVANE_TEST_MONITORS is not set";
  auto list = platform::open_capture_session()->monitors();
  ASSERT_EQ(list.size(), expected->size() + 1);
  platform::Rect box = expected->front();
  for (const auto& r : *expected) {
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  EXPECT_EQ(list[0],
            (platform::CaptureArea{box.left, box.top, box.right - box.left, box.bottom - box.top}));
  for (std::size_t i = 0; i < expected->size(); ++i) {
    const auto& r = (*expected)[i];
    EXPECT_EQ(list[i + 1],
              (platform::CaptureArea{r.left, r.top, r.right - r.left, r.bottom - r.top}));
  }
}

}  // namespace
}  // namespace corvane::testing
