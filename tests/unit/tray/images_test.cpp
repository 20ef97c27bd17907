#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <zbar.h>

#include "receiver/tray/images.hpp"
#include "receiver/tray/palette.hpp"

namespace corvane::tray {
namespace {

std::vector<std::string> scan_qr(const RgbaImage& img) {
  using namespace zbar;
  // Luminance, as a camera sees the screen. No inverted-code option: a
  // code with dark modules lighter than its background is not found.
  std::vector<std::uint8_t> gray(static_cast<std::size_t>(img.width) * img.height);
  for (std::size_t i = 0; i < gray.size(); ++i) {
    const std::uint8_t* p = &img.pixels[i * 4];
    gray[i] = static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
  }
  std::unique_ptr<zbar_image_scanner_t, decltype(&zbar_image_scanner_destroy)> scanner(
      zbar_image_scanner_create(), zbar_image_scanner_destroy);
  zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> image(zbar_image_create(),
                                                                     zbar_image_destroy);
  zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image.get(), img.width, img.height);
  zbar_image_set_data(image.get(), gray.data(), gray.size(), nullptr);
  std::vector<std::string> found;
  if (zbar_scan_image(scanner.get(), image.get()) <= 0) return found;
  for (const zbar_symbol_t* sym = zbar_image_first_symbol(image.get()); sym != nullptr;
       sym = zbar_symbol_next(sym)) {
    found.emplace_back(zbar_symbol_get_data(sym), zbar_symbol_get_data_length(sym));
  }
  return found;
}

Colour pixel(const RgbaImage& img, int x, int y) {
  const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST(TrayImages, FormatCodeSplitsSixCharactersOnly) {
  struct Case {
    const char* code;
    const char* shown;
  } cases[] = {{"123456", "123  456"}, {"12345", "12345"}, {"1234567", "1234567"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(_format_code(c.code), c.shown) << c.code;
}

TEST(TrayImages, WindowQrDecodesToUrlAndCodeWithoutInversion) {
  const RgbaImage qr = _make_qr_image("http://192.168.1.20:8765", "042017", 180);
  ASSERT_EQ(qr.width, 180);
  ASSERT_EQ(qr.height, 180);
  EXPECT_EQ(scan_qr(qr), std::vector<std::string>{"http://192.168.1.20:8765/?code=042017"});
  // Two colours only: the quiet zone in the corner is ACCENT, and the first
  // other colour along the diagonal (the finder pattern's ring) is SURFACE.
  EXPECT_EQ(pixel(qr, 0, 0), ACCENT);
  int d = 0;
  while (d < 180 && pixel(qr, d, d) == ACCENT) ++d;
  ASSERT_LT(d, 180);
  EXPECT_EQ(pixel(qr, d, d), SURFACE);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 180; ++x)
      ASSERT_TRUE(pixel(qr, x, y) == ACCENT || pixel(qr, x, y) == SURFACE) << x << "," << y;
}

TEST(TrayImages, DefaultQrSizeIs200) {
  const RgbaImage qr = _make_qr_image("http://10.0.0.1:8765", "999999");
  EXPECT_EQ(qr.width, 200);
  EXPECT_EQ(scan_qr(qr), std::vector<std::string>{"http://10.0.0.1:8765/?code=999999"});
}

TEST(TrayImages, TrayIconDrawsCardOutlineAndArrow) {
  const Colour bg{26, 26, 46}, surface{22, 33, 62}, accent{233, 69, 96};
  const RgbaImage icon = _make_tray_icon();
  ASSERT_EQ(icon.width, 64);
  EXPECT_EQ(pixel(icon, 2, 2), bg);       // outside the card
  EXPECT_EQ(pixel(icon, 8, 8), bg);       // the rounded corner leaves the corner pixel
  EXPECT_EQ(pixel(icon, 32, 8), accent);  // top outline, 2 wide
  EXPECT_EQ(pixel(icon, 32, 9), accent);
  EXPECT_EQ(pixel(icon, 32, 10), surface);
  EXPECT_EQ(pixel(icon, 56, 32), accent);  // right edge is inclusive
  EXPECT_EQ(pixel(icon, 22, 30), accent);  // inside the arrow
  EXPECT_EQ(pixel(icon, 45, 45), surface);
  EXPECT_EQ(icon.pixels[3], 255);
  // Scaled: the same design at half size.
  const RgbaImage small = _make_tray_icon(32);
  EXPECT_EQ(pixel(small, 16, 4), accent);
  EXPECT_EQ(pixel(small, 11, 15), accent);
}

}  // namespace
}  // namespace corvane::tray
