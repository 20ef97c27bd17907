// BitBlt capture of the X root window, which the Wine stage painted in one
// known colour.
#include <gtest/gtest.h>

#include "receiver/platform/capture.hpp"
#include "receiver/platform/input.hpp"
#include "tests/windows/platform/expected_desktop.hpp"

namespace corvane::testing {
namespace {

using platform::CaptureArea;
using platform::CapturedImage;

struct Pixel {
  std::uint8_t r, g, b;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << ")";
}

Pixel pixel_at(const CapturedImage& image, int x, int y) {
  const std::uint8_t* p = image.row(y) + x * platform::bytes_per_pixel(image.layout);
  if (image.layout == platform::PixelLayout::bgrx32) return {p[2], p[1], p[0]};
  return {p[0], p[1], p[2]};
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto colour = expected_root_colour();
    if (!colour) GTEST_SKIP() << "CORVANE_TEST_ROOT_COLOUR is not set";
    colour_ = {(*colour)[0], (*colour)[1], (*colour)[2]};
    session_ = platform::open_capture_session();
  }
  Pixel colour_{};
  std::unique_ptr<platform::CaptureSession> session_;
};

TEST_F(CaptureTest, GrabsTheRootWindowColour) {
  CapturedImage image;
  const CaptureArea area{700, 500, 64, 48};
  session_->grab(area, image);
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 48);
  ASSERT_GE(image.stride, 64 * platform::bytes_per_pixel(image.layout));
  int wrong = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) wrong += pixel_at(image, x, y) == colour_ ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0) << "first pixel " << pixel_at(image, 0, 0) << ", expected " << colour_;
}

TEST_F(CaptureTest, AreaBeyondTheDesktopIsBlack) {
  auto box = session_->monitors().at(0);
  CapturedImage image;
  // First a grab of the same size wholly on the desktop, so that the session's
  // bitmap holds the colour everywhere; then one that lies half beyond the
  // desktop's right edge.
  session_->grab({box.left + 100, 600, 16, 4}, image);
  ASSERT_EQ(pixel_at(image, 12, 1), colour_);
  session_->grab({box.left + box.width - 8, 600, 16, 4}, image);
  ASSERT_EQ(image.width, 16);
  EXPECT_EQ(pixel_at(image, 7, 1), colour_);
  EXPECT_EQ(pixel_at(image, 8, 1), (Pixel{0, 0, 0}));
  EXPECT_EQ(pixel_at(image, 15, 3), (Pixel{0, 0, 0}));
}

TEST_F(CaptureTest, RefusesAnEmptyArea) {
  CapturedImage image;
  EXPECT_THROW(session_->grab({0, 0, 0, 10}, image), platform::PlatformError);
}

}  // namespace
}  // namespace corvane::testing
