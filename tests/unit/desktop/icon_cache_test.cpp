// The pointer icon file: resampled once, kept while the size stays.
#include "tests/unit/desktop/stream_fixture.hpp"

namespace corvane::desktop {
namespace {

using namespace fixture;

// ---------------------------------------------------------------- icon

class DesktopIconFile : public ::testing::Test {
 protected:
  fs::path path() const { return dir_.path() / "icon-cursor.png"; }
  testing::TempDir dir_;
};

TEST_F(DesktopIconFile, IsResampledOnceAndReusedWhileTheSizeStays) {
  // Left half opaque blue, right half transparent.
  write_png(path(), 96, 96, [](int x, int) -> std::array<std::uint8_t, 4> {
    return x < 48 ? std::array<std::uint8_t, 4>{0, 0, 255, 255}
                  : std::array<std::uint8_t, 4>{0, 0, 0, 0};
  });
  IconCache cache(path());
  auto icon = cache.get(ICON_SIZE);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->size, 48);
  EXPECT_EQ(icon->alpha[10 * 48 + 5], 255);
  EXPECT_EQ(icon->alpha[10 * 48 + 42], 0);
  // Premultiplied resampling keeps the edge blue rather than darkened.
  EXPECT_GE(icon->rgba[(10 * 48 + 23) * 4 + 2], 250);

  fs::remove(path());
  EXPECT_EQ(cache.get(ICON_SIZE), icon);
  EXPECT_EQ(cache.get(32), nullptr);  // another size reloads, and the file is gone
}

TEST_F(DesktopIconFile, AFailedLoadIsLoggedAndNotCached) {
  auto sink = std::make_shared<LogLines>();
  log::Logger logger = log::get("receiver.desktop");
  logger->sinks().push_back(sink);
  auto level = logger->level();
  logger->set_level(spdlog::level::debug);
  IconCache cache(path());
  EXPECT_EQ(cache.get(ICON_SIZE), nullptr);
  EXPECT_EQ(sink->count("debug|Could not load cursor icon from " + path().string()), 1);
  write_png(path(), 48, 48, [](int, int) { return std::array<std::uint8_t, 4>{1, 2, 3, 255}; });
  EXPECT_NE(cache.get(ICON_SIZE), nullptr);
  logger->set_level(level);
  logger->sinks().pop_back();
}

}  // namespace
}  // namespace corvane::desktop
