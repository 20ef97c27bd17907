#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <sodium.h>
#include <spng.h>
#include <zbar.h>

#include "receiver/pairing/qr.hpp"

using corvane::pairing::generate_qr_data_url;

namespace {

constexpr const char* PREFIX = "data:image/png;base64,";

struct GrayImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // 8-bit gray, row by row
  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[y * width + x]; }
};

std::string png_from_data_url(const std::string& url) {
  if (url.rfind(PREFIX, 0) != 0) throw std::runtime_error("not a PNG data URL");
  std::string b64 = url.substr(std::string(PREFIX).size());
  std::string bin(b64.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), b64.data(),
                        b64.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not standard padded Base64");
  }
  bin.resize(len);
  return bin;
}

GrayImage decode_png(const std::string& png) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) throw std::runtime_error("spng_ctx_new failed");
  auto check = [](int rc) {
    if (rc != 0) throw std::runtime_error(spng_strerror(rc));
  };
  check(spng_set_png_buffer(ctx.get(), png.data(), png.size()));
  spng_ihdr ihdr{};
  check(spng_get_ihdr(ctx.get(), &ihdr));
  if (ihdr.color_type != SPNG_COLOR_TYPE_GRAYSCALE) throw std::runtime_error("not grayscale");
  std::size_t size = 0;
  check(spng_decoded_image_size(ctx.get(), SPNG_FMT_G8, &size));
  GrayImage img{ihdr.width, ihdr.height, std::vector<std::uint8_t>(size)};
  check(spng_decode_image(ctx.get(), img.pixels.data(), size, SPNG_FMT_G8, 0));
  return img;
}

// Every QR code zbar finds in the image, as decoded text.
std::vector<std::string> scan(const GrayImage& img) {
  using namespace zbar;  // the C interface, declared inside this namespace for C++
  std::unique_ptr<zbar_image_scanner_t, decltype(&zbar_image_scanner_destroy)> scanner(
      zbar_image_scanner_create(), zbar_image_scanner_destroy);
  zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> image(zbar_image_create(),
                                                                     zbar_image_destroy);
  zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image.get(), img.width, img.height);
  zbar_image_set_data(image.get(), img.pixels.data(), img.pixels.size(), nullptr);
  std::vector<std::string> found;
  if (zbar_scan_image(scanner.get(), image.get()) <= 0) return found;
  for (const zbar_symbol_t* sym = zbar_image_first_symbol(image.get()); sym != nullptr;
       sym = zbar_symbol_next(sym)) {
    if (zbar_symbol_get_type(sym) != ZBAR_QRCODE) continue;
    found.emplace_back(zbar_symbol_get_data(sym), zbar_symbol_get_data_length(sym));
  }
  return found;
}

// Only black and white, drawn in whole 8x8 modules, with a white border of
// two modules on every side.
void expect_module_grid(const GrayImage& img) {
  ASSERT_EQ(img.width, img.height);
  ASSERT_EQ(img.width % 8, 0u);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      std::uint8_t v = img.at(x, y);
      ASSERT_TRUE(v == 0 || v == 255) << "gray pixel at " << x << "," << y;
      ASSERT_EQ(v, img.at(x - x % 8, y - y % 8)) << "module not uniform at " << x << "," << y;
      bool quiet = x < 16 || y < 16 || x >= img.width - 16 || y >= img.height - 16;
      if (quiet) ASSERT_EQ(v, 255) << "quiet zone not white at " << x << "," << y;
    }
  }
  // The corner of the top-left finder pattern is the first dark module.
  EXPECT_EQ(img.at(16, 16), 0);
}

struct QrCase {
  std::string text;
  std::uint32_t modules;  // smallest level-L version that holds the text
  friend void PrintTo(const QrCase& c, std::ostream* os) { *os << c.text; }
};

class QrRoundTrip : public testing::TestWithParam<QrCase> {};

TEST_P(QrRoundTrip, DecodesBackAtTheSmallestVersion) {
  const QrCase& c = GetParam();
  GrayImage img = decode_png(png_from_data_url(generate_qr_data_url(c.text)));
  EXPECT_EQ(img.width, c.modules * 8 + 32);
  EXPECT_EQ(img.height, c.modules * 8 + 32);
  expect_module_grid(img);
  EXPECT_EQ(scan(img), std::vector<std::string>{c.text});
}

INSTANTIATE_TEST_SUITE_P(
    Qr, QrRoundTrip,
    testing::Values(QrCase{"hello", 21}, QrCase{"Hello World", 21},  // case is kept
                    QrCase{std::string(17, 'q'), 21},                // fills version 1 in byte mode
                    QrCase{std::string(18, 'q'), 25},  // one byte more needs version 2
                    QrCase{"ws://192.168.1.20:8765/ws/control?code=012345", 29}));

TEST(Qr, LongTextGrowsInStepsOfFourModules) {
  std::string text;
  for (int i = 0; text.size() < 600; ++i) text += "device-" + std::to_string(i) + ";";
  GrayImage img = decode_png(png_from_data_url(generate_qr_data_url(text)));
  ASSERT_GT(img.width, 200u);
  EXPECT_EQ((img.width - 32) % 8, 0u);
  EXPECT_EQ(((img.width - 32) / 8 - 21) % 4, 0u);
  expect_module_grid(img);
  EXPECT_EQ(scan(img), std::vector<std::string>{text});
}

TEST(Qr, DataUrlIsPngInStandardPaddedBase64) {
  std::string url = generate_qr_data_url("ws://192.168.1.20:8765/ws/control?code=012345");
  ASSERT_EQ(url.rfind(PREFIX, 0), 0u);
  std::string b64 = url.substr(std::string(PREFIX).size());
  EXPECT_TRUE(std::regex_match(b64, std::regex("[A-Za-z0-9+/]+={0,2}")));
  EXPECT_EQ(b64.size() % 4, 0u);
  std::string png = png_from_data_url(url);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(Qr, TextBeyondTheLargestVersionThrows) {
  EXPECT_THROW(generate_qr_data_url(std::string(3000, 'q')), std::runtime_error);
}

TEST(Qr, TextWithNulByteThrowsInsteadOfEncodingAPrefix) {
  EXPECT_THROW(generate_qr_data_url(std::string("abc\0def", 7)), std::runtime_error);
}

}  // namespace

namespace {

// The terminal form as a camera would see it: each character cell one
// module wide and two tall, the foreground (black) where its half block is,
// the background (white) elsewhere; 4 pixels per module.
// Without `coloured`, as a console without colours shows it: light blocks
// on its dark background.
GrayImage picture_of_terminal_text(const std::string& text, bool coloured = true) {
  const std::string colours = coloured ? "\x1b[30;107m" : "";
  const std::string reset = coloured ? "\x1b[0m" : "";
  EXPECT_EQ(coloured, text.find('\x1b') != std::string::npos);
  std::vector<std::vector<std::pair<bool, bool>>> cells;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end + 1;
    EXPECT_EQ(line.rfind("  " + colours, 0), 0u) << "no indent and colours";
    if (coloured) EXPECT_EQ(line.substr(line.size() - reset.size()), reset) << "no colour reset";
    line = line.substr(2 + colours.size(), line.size() - 2 - colours.size() - reset.size());
    std::vector<std::pair<bool, bool>> row;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        row.emplace_back(false, false);
        ++i;
        continue;
      }
      std::string glyph = line.substr(i, 3);
      i += 3;
      if (glyph == "\xE2\x96\x88")
        row.emplace_back(true, true);
      else if (glyph == "\xE2\x96\x80")
        row.emplace_back(true, false);
      else if (glyph == "\xE2\x96\x84")
        row.emplace_back(false, true);
      else
        ADD_FAILURE() << "unexpected glyph";
    }
    cells.push_back(row);
  }
  constexpr std::uint32_t PX = 4;
  GrayImage img;
  img.width = static_cast<std::uint32_t>(cells.at(0).size()) * PX;
  img.height = static_cast<std::uint32_t>(cells.size()) * 2 * PX;
  img.pixels.assign(static_cast<std::size_t>(img.width) * img.height, 255);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const auto& cell = cells[y / (2 * PX)].at(x / PX);
      bool dark = (y / PX) % 2 == 0 ? cell.first : cell.second;
      img.pixels[static_cast<std::size_t>(y) * img.width + x] = dark == coloured ? 0 : 255;
    }
  }
  return img;
}

TEST(QrTerminal, HalfBlockCodeScansAsThePairingLink) {
  for (const std::string link :
       {"http://192.168.1.23:8765/?code=012345", "http://10.0.0.200:65535/?code=999999"}) {
    SCOPED_TRACE(link);
    std::string text = corvane::pairing::qr_terminal_text(link);
    GrayImage img = picture_of_terminal_text(text);
    EXPECT_EQ(scan(img), std::vector<std::string>{link});
    // A light quiet zone of four modules all round: the first two lines and
    // the first four columns are blank.
    EXPECT_EQ(img.at(15, 15), 255);
    EXPECT_EQ(img.at(16, 16), 0);  // the finder pattern's corner
  }
}

// A console that takes no colour codes: plain half blocks drawing the light
// modules, which scan as the same link on its dark background.
TEST(QrTerminal, WithoutColoursTheBlocksDrawTheLightModules) {
  const std::string link = "http://192.168.1.23:8765/?code=012345";
  std::string text = corvane::pairing::qr_terminal_text(link, "  ", false);
  GrayImage img = picture_of_terminal_text(text, false);
  EXPECT_EQ(scan(img), std::vector<std::string>{link});
  EXPECT_EQ(img.at(15, 15), 255);
  EXPECT_EQ(img.at(16, 16), 0);
}

}  // namespace
