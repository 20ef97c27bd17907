#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <zbar.h>

#include "receiver/pairing/qr.hpp"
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

// WCAG relative luminance of an sRGB colour.
double luminance(Colour c) {
  auto channel = [](std::uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

TEST(TrayImages, WindowQrDecodesWithStrongContrastAndAFourModuleQuietZone) {
  const RgbaImage qr = _make_qr_image("http://192.168.1.20:8765", "042017", 180);
  ASSERT_EQ(qr.width, 180);
  ASSERT_EQ(qr.height, 180);
  EXPECT_EQ(scan_qr(qr), std::vector<std::string>{"http://192.168.1.20:8765/?code=042017"});
  EXPECT_GE((luminance(QR_LIGHT) + 0.05) / (luminance(QR_DARK) + 0.05), 10.0);
  // Two colours only.
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 180; ++x)
      ASSERT_TRUE(pixel(qr, x, y) == QR_LIGHT || pixel(qr, x, y) == QR_DARK) << x << "," << y;
  // Whole pixels per module, and a light margin of at least four modules
  // before the first dark pixel on every side.
  const int symbol = pairing::qr_modules("http://192.168.1.20:8765/?code=042017").width;
  const int module_px = 180 / (symbol + 2 * 4);
  auto first_dark = [&](auto at) {
    for (int i = 0; i < 180; ++i)
      for (int j = 0; j < 180; ++j)
        if (at(i, j) == QR_DARK) return i;
    return 180;
  };
  const int margins[] = {first_dark([&](int i, int j) { return pixel(qr, i, j); }),
                         first_dark([&](int i, int j) { return pixel(qr, j, i); }),
                         first_dark([&](int i, int j) { return pixel(qr, 179 - i, j); }),
                         first_dark([&](int i, int j) { return pixel(qr, j, 179 - i); })};
  for (int margin : margins) EXPECT_GE(margin, 4 * module_px);
  EXPECT_NEAR(margins[0], margins[2], 1);  // centred
  // The finder pattern's outer ring: exactly 7 modules of dark pixels.
  int run = 0;
  while (pixel(qr, margins[0] + run, margins[1]) == QR_DARK) ++run;
  EXPECT_EQ(run, 7 * module_px);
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
