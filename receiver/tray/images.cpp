/*
 * Draws the tray icon and the pairing code pixel by pixel into RGBA buffers. Both go through
 * put(), which clips and overwrites, so paint order decides what shows: in the icon, background,
 * then card, then arrow. The shapes are inside-or-outside tests per pixel without blending, so
 * edges are hard.
 */
#include "receiver/tray/images.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "receiver/pairing/qr.hpp"
#include "receiver/tray/palette.hpp"

namespace corvane::tray {
namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

constexpr Rgba ICON_BG{26, 26, 46, 255};
constexpr Rgba ICON_SURFACE{22, 33, 62, 255};
constexpr Rgba ICON_ACCENT{233, 69, 96, 255};
constexpr std::array<std::pair<int, int>, 7> ARROW{
    {{20, 16}, {20, 42}, {28, 36}, {34, 46}, {38, 42}, {32, 32}, {40, 32}}};

constexpr int QR_MODULE_PX = 6;
// The light margin scanners look for around the symbol, in modules.
constexpr int QR_QUIET_ZONE = 4;

void put(RgbaImage& img, int x, int y, Rgba c) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

// Whether pixel (x, y) lies in the rounded rectangle spanning x0..x1 and
// y0..y1 (inclusive) with corner radius r.
bool in_rounded_rect(int x, int y, int x0, int y0, int x1, int y1, int r) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  if (r <= 0) return true;
  // The nearest point of the rectangle shrunk by r on all sides. With x0 = y0 = 8 and r = 6, pixel
  // (9, 9) is measured from (14, 14): 25 + 25 = 50 > 36, so it is cut off, while (10, 10) gives 32
  // and stays.
  const int cx = x < x0 + r ? x0 + r : x > x1 - r ? x1 - r : x;
  const int cy = y < y0 + r ? y0 + r : y > y1 - r ? y1 - r : y;
  const int dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

// Even-odd test of the pixel's centre against the polygon.
bool in_polygon(double px, double py, const std::vector<std::pair<double, double>>& pts) {
  bool inside = false;
  for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    const auto [xi, yi] = pts[i];
    const auto [xj, yj] = pts[j];
    // The first test holds only when the edge's ends differ in y, so the division is never by
    // zero.
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

}  // namespace

RgbaImage _make_tray_icon(int size) {
  RgbaImage img(size, size);
  const double s = size / 64.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) put(img, x, y, ICON_BG);

  // At size 64 the card spans 8 to 56 with radius 6 and a 2-pixel border; at 32 it spans 4 to 28
  // with radius 3 and border 1.
  const int pad = static_cast<int>(8 * s);
  const int radius = static_cast<int>(6 * s);
  const int line = std::max(1, static_cast<int>(2 * s));
  const int x0 = pad, y0 = pad, x1 = size - pad, y1 = size - pad;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (!in_rounded_rect(x, y, x0, y0, x1, y1, radius)) continue;
      const bool inner = in_rounded_rect(x, y, x0 + line, y0 + line, x1 - line, y1 - line,
                                         std::max(0, radius - line));
      put(img, x, y, inner ? ICON_SURFACE : ICON_ACCENT);
    }
  }

  std::vector<std::pair<double, double>> arrow;
  arrow.reserve(ARROW.size());
  for (auto [ax, ay] : ARROW) {
    arrow.emplace_back(static_cast<int>(ax * s), static_cast<int>(ay * s));
  }
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (in_polygon(x + 0.5, y + 0.5, arrow)) put(img, x, y, ICON_ACCENT);
  return img;
}

RgbaImage _make_qr_image(const std::string& url, const std::string& code, int size) {
  const pairing::QrModules modules = pairing::qr_modules(url + "/?code=" + code);
  const int side_modules = modules.width + 2 * QR_QUIET_ZONE;
  const Colour dark = QR_DARK, light = QR_LIGHT;
  RgbaImage img(size, size);
  // Whole pixels per module where the size allows (every module the same
  // width, which a scanner of a scaled-down capture needs most), the rest
  // of the tile light around it; nearest-neighbour sampling below that.
  const int module_px = size / side_modules;
  // For example, 25 modules plus the margins make 33; at size 200 each gets 6 pixels, 198 in all,
  // leaving an offset of 1.
  const int offset = (size - module_px * side_modules) / 2;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int mx, my;
      if (module_px > 0) {
        // Integer division truncates toward zero, so -1 / 6 would be 0 and widen the first module;
        // pixels before the offset get -1 instead.
        mx = (x - offset) >= 0 ? (x - offset) / module_px : -1;
        my = (y - offset) >= 0 ? (y - offset) / module_px : -1;
      } else {
        // With 33 modules in 20 pixels, pixel 0 samples module 0 and pixel 1 samples module 2, so
        // some modules are skipped.
        mx = static_cast<int>((x + 0.5) * side_modules / size);
        my = static_cast<int>((y + 0.5) * side_modules / size);
      }
      // Margin pixels give coordinates outside the symbol, for which is_dark must answer false.
      const bool is_dark = modules.is_dark(mx - QR_QUIET_ZONE, my - QR_QUIET_ZONE);
      const Colour c = is_dark ? dark : light;
      put(img, x, y, {c.r, c.g, c.b, 255});
    }
  }
  return img;
}

std::string _format_code(const std::string& code) {
  if (code.size() != 6) return code;
  return code.substr(0, 3) + "  " + code.substr(3);
}

}  // namespace corvane::tray
