#include "receiver/platform/virtual/test_picture.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace corvane::platform {
namespace {

constexpr std::array<Rgb, 4> ACCENTS{
    {{230, 80, 60}, {60, 170, 230}, {90, 200, 90}, {230, 190, 50}}};

// 5 x 7 dot digits, one byte per row, the leftmost dot in bit 4.
constexpr std::array<std::array<std::uint8_t, 7>, 10> DIGITS{{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
}};
constexpr int GLYPH_W = 5;
constexpr int GLYPH_H = 7;

// What a row looks like on one monitor: rows of the same kind on every
// monitor are identical, so a grab paints each kind once.
enum RowKind : int { NOT_ON_MONITOR = -4, BORDER_ROW = -3, GRID_ROW = -2, PLAIN_ROW = -1 };
// Kinds 0..6 are the rows of the digits.

struct MonitorLayout {
  std::size_t index;
  Rect rect;
  std::string number;
  int digits_left;  // virtual-screen x of the first digit
  int digits_top;   // virtual-screen y of the digits
};

MonitorLayout layout_of(const DisplayMonitor& m, std::size_t index) {
  MonitorLayout l{index, m.rect, std::to_string(index + 1), 0, 0};
  int cell = TEST_PICTURE_DIGIT_CELL;
  int text_w = static_cast<int>(l.number.size()) * (GLYPH_W + 1) * cell - cell;
  l.digits_left = m.rect.left + (m.rect.right - m.rect.left - text_w) / 2;
  l.digits_top = m.rect.top + (m.rect.bottom - m.rect.top - GLYPH_H * cell) / 2;
  return l;
}

int row_kind(const MonitorLayout& m, int y) {
  if (y < m.rect.top || y >= m.rect.bottom) return NOT_ON_MONITOR;
  int local = y - m.rect.top;
  if (local < TEST_PICTURE_BORDER || y >= m.rect.bottom - TEST_PICTURE_BORDER) return BORDER_ROW;
  if (local % TEST_PICTURE_GRID == 0) return GRID_ROW;
  int glyph_row = y - m.digits_top;
  if (glyph_row >= 0 && glyph_row < GLYPH_H * TEST_PICTURE_DIGIT_CELL) {
    return glyph_row / TEST_PICTURE_DIGIT_CELL;
  }
  return PLAIN_ROW;
}

// The row being painted: pixels x0 .. x0 + width - 1 of the desktop.
struct Row {
  std::uint8_t* data;
  std::int64_t x0;
  std::int64_t width;

  // Paints [from, to) clipped to the row.
  void fill(std::int64_t from, std::int64_t to, Rgb c) {
    from = std::max(from, x0);
    to = std::min(to, x0 + width);
    if (from >= to) return;
    std::uint8_t* p = data + (from - x0) * 3;
    std::size_t bytes = static_cast<std::size_t>(to - from) * 3;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    // Doubling copies: a handful of memcpy calls per span.
    for (std::size_t done = 3; done < bytes;) {
      std::size_t n = std::min(done, bytes - done);
      std::memcpy(p + done, p, n);
      done += n;
    }
  }
};

void paint_monitor_row(const MonitorLayout& m, int kind, std::int64_t t_ms, Row& row) {
  const Rect& r = m.rect;
  Rgb accent = test_picture_accent(m.index);
  if (kind == BORDER_ROW) {
    row.fill(r.left, r.right, accent);
    return;
  }
  Rgb grid = test_picture_grid_colour(m.index);
  row.fill(r.left, r.right, kind == GRID_ROW ? grid : test_picture_background(m.index, t_ms));
  std::int64_t first = std::max<std::int64_t>(r.left, row.x0);
  std::int64_t offset = (first - r.left) % TEST_PICTURE_GRID;
  std::int64_t x = offset == 0 ? first : first + TEST_PICTURE_GRID - offset;
  for (; x < std::min<std::int64_t>(r.right, row.x0 + row.width); x += TEST_PICTURE_GRID) {
    row.fill(x, x + 1, grid);
  }
  std::int64_t inner = r.right - r.left - 2 * TEST_PICTURE_BORDER;
  if (inner > 0) {
    std::int64_t band = t_ms * TEST_PICTURE_BAND_SPEED / 1000 % inner;
    if (band < 0) band += inner;
    std::int64_t band_left = r.left + TEST_PICTURE_BORDER + band;
    row.fill(
        band_left,
        std::min<std::int64_t>(band_left + TEST_PICTURE_BAND_WIDTH, r.right - TEST_PICTURE_BORDER),
        TEST_PICTURE_BAND_COLOUR);
  }
  if (kind >= 0) {
    const int cell = TEST_PICTURE_DIGIT_CELL;
    for (std::size_t d = 0; d < m.number.size(); ++d) {
      const auto& glyph = DIGITS[static_cast<std::size_t>(m.number[d] - '0')];
      std::int64_t glyph_left = m.digits_left + static_cast<std::int64_t>(d) * (GLYPH_W + 1) * cell;
      for (int c = 0; c < GLYPH_W; ++c) {
        if (glyph[static_cast<std::size_t>(kind)] & (0x10 >> c)) {
          std::int64_t left = glyph_left + c * cell;
          row.fill(std::max<std::int64_t>(left, r.left),
                   std::min<std::int64_t>(left + cell, r.right), TEST_PICTURE_DIGIT_COLOUR);
        }
      }
    }
  }
  row.fill(r.left, r.left + TEST_PICTURE_BORDER, accent);
  row.fill(r.right - TEST_PICTURE_BORDER, r.right, accent);
}

}  // namespace

Rgb test_picture_accent(std::size_t index) { return ACCENTS[index % ACCENTS.size()]; }

Rgb test_picture_background(std::size_t index, std::int64_t t_ms) {
  Rgb a = test_picture_accent(index);
  std::int64_t shimmer = t_ms / TEST_PICTURE_SHIMMER_STEP_MS % TEST_PICTURE_SHIMMER_LEVELS;
  if (shimmer < 0) shimmer += TEST_PICTURE_SHIMMER_LEVELS;
  return Rgb{static_cast<std::uint8_t>(a.r / 6), static_cast<std::uint8_t>(a.g / 6),
             static_cast<std::uint8_t>(a.b / 6 + shimmer)};
}

Rgb test_picture_grid_colour(std::size_t index) {
  Rgb a = test_picture_accent(index);
  return Rgb{static_cast<std::uint8_t>(60 + a.r / 8), static_cast<std::uint8_t>(60 + a.g / 8),
             static_cast<std::uint8_t>(60 + a.b / 8)};
}

void paint_test_picture(const std::vector<DisplayMonitor>& monitors, const CaptureArea& area,
                        std::int64_t t_ms, CapturedImage& out) {
  out.allocate(std::max(area.width, 0), std::max(area.height, 0), PixelLayout::rgb24);
  if (out.width == 0 || out.height == 0) return;
  std::vector<MonitorLayout> layouts;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Rect& r = monitors[i].rect;
    if (r.right > area.left && r.left < std::int64_t{area.left} + area.width) {
      layouts.push_back(layout_of(monitors[i], i));
    }
  }
  std::vector<int> previous_kinds;
  std::vector<int> kinds(layouts.size());
  for (int y = 0; y < out.height; ++y) {
    int desktop_y = area.top + y;
    for (std::size_t i = 0; i < layouts.size(); ++i) kinds[i] = row_kind(layouts[i], desktop_y);
    if (y > 0 && kinds == previous_kinds) {
      std::memcpy(out.row(y), out.row(y - 1), static_cast<std::size_t>(out.stride));
      continue;
    }
    Row row{out.row(y), area.left, out.width};
    row.fill(row.x0, row.x0 + row.width, Rgb{});
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      if (kinds[i] != NOT_ON_MONITOR) paint_monitor_row(layouts[i], kinds[i], t_ms, row);
    }
    previous_kinds = kinds;
  }
}

}  // namespace corvane::platform
