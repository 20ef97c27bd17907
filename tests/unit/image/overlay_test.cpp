// Drawing the pointer on a frame: the icon blended through its alpha, cropped
// at the borders, and the white cross without an icon.
#include "tests/unit/desktop/stream_fixture.hpp"

namespace corvane::desktop {
namespace {

using namespace fixture;

// ---------------------------------------------------------------- drawing

image::YccImage grey_image(int w, int h) {
  image::YccImage img;
  img.allocate(w, h);
  img.fill(Ycc{100, 128, 128});
  return img;
}

// A square of pure red with the same alpha in each pixel, so the blended colour can be worked out
// from alpha alone.
image::Icon solid_icon(std::uint8_t alpha) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < ICON_SIZE * ICON_SIZE; ++i) rgba.insert(rgba.end(), {255, 0, 0, alpha});
  return image::icon_from_rgba(std::move(rgba), ICON_SIZE);
}

// The rectangle is half open: x1 and y1 are the first column and row left grey. The icon is 48
// pixels wide and high, so TopLeft at -24, -30 ends at 24, 18, and BottomRight at 80, 40 would
// reach 128, 88 but is cut to 100, 60.
struct CornerCase {
  const char* name;
  int left, top;       // icon top-left
  int x0, y0, x1, y1;  // the expected blended rectangle in the image
};

class DesktopIconCrop : public ::testing::TestWithParam<CornerCase> {};

TEST_P(DesktopIconCrop, OnlyThePartInsideTheImageIsBlended) {
  const CornerCase& c = GetParam();
  image::YccImage img = grey_image(100, 60);
  ASSERT_TRUE(image::blend_icon(img, solid_icon(255), c.left, c.top));
  Ycc red = image::ycc_from_rgb(255, 0, 0);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 100; ++x) {
      bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
      // The parentheses around Ycc{...} are needed: without them the preprocessor would split the
      // macro's arguments at the commas inside the braces.
      ASSERT_EQ(img.pixel(x, y), inside ? red : (Ycc{100, 128, 128})) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corners, DesktopIconCrop,
                         ::testing::Values(CornerCase{"TopLeft", -24, -30, 0, 0, 24, 18},
                                           CornerCase{"BottomRight", 80, 40, 80, 40, 100, 60},
                                           CornerCase{"Inside", 10, 5, 10, 5, 58, 53}),
                         [](const ::testing::TestParamInfo<CornerCase>& info) {
                           return info.param.name;
                         });

TEST(DesktopIconBlend, BlendsThroughAlphaAndSkipsAnIconOutsideTheImage) {
  image::YccImage img = grey_image(100, 60);
  // The result tells whether the icon overlaps the image, not whether a pixel changed: alpha 0
  // returns true and leaves the grey as it was, which the next blend starts from.
  ASSERT_TRUE(image::blend_icon(img, solid_icon(0), 0, 0));
  EXPECT_EQ(img.pixel(10, 10), (Ycc{100, 128, 128}));
  ASSERT_TRUE(image::blend_icon(img, solid_icon(128), 0, 0));
  Ycc red = image::ycc_from_rgb(255, 0, 0);
  // Alpha 128 weighs red by 128/255 and the grey by the remaining 127/255; one level is allowed
  // for rounding.
  EXPECT_NEAR(img.pixel(10, 10).y, (red.y * 128 + 100 * 127) / 255.0, 1);
  // Both positions miss by the smallest step: column 100 is the first past the right border, and
  // an icon at -48 ends just before column 0.
  EXPECT_FALSE(image::blend_icon(img, solid_icon(255), 100, 0));
  EXPECT_FALSE(image::blend_icon(img, solid_icon(255), -48, 0));
}

TEST(DesktopCross, TwoWhiteLinesTwoPixelsWideCroppedAtTheBorder) {
  image::YccImage img = grey_image(100, 60);
  // Centre 2, 30 with arms of 24. The horizontal line fills rows 29 and 30 and ends at column 2 +
  // 24 = 26; the vertical one fills columns 1 and 2 from row 6 to row 54. The left arm would start
  // at -22 and is cut at column 0.
  image::draw_cross(img, 2, 30, 24);
  Ycc grey{100, 128, 128};
  EXPECT_EQ(img.pixel(0, 30), image::YCC_WHITE);
  EXPECT_EQ(img.pixel(26, 29), image::YCC_WHITE);
  EXPECT_EQ(img.pixel(27, 30), grey);
  EXPECT_EQ(img.pixel(1, 6), image::YCC_WHITE);
  EXPECT_EQ(img.pixel(2, 54), image::YCC_WHITE);
  EXPECT_EQ(img.pixel(2, 55), grey);
  EXPECT_EQ(img.pixel(3, 40), grey);
  EXPECT_EQ(img.pixel(10, 31), grey);
}

}  // namespace
}  // namespace corvane::desktop
