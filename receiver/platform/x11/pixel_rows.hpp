#pragma once
// Rows of X image pixels of any true-colour format (16-bit 5-6-5, 15-bit,
// 24 bits in 32, in either byte order) made into R, G, B bytes: each
// channel through a table built once per format, a row at a time.
#include <array>
#include <cstdint>
#include <vector>

namespace corvane::platform::x11 {

struct PixelFormat {
  int bits_per_pixel = 32;  // 8, 16, 24 or 32
  bool lsb_first = true;    // the image's byte order
  unsigned long red_mask = 0xFF0000;
  unsigned long green_mask = 0x00FF00;
  unsigned long blue_mask = 0x0000FF;
  friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

class PixelRowConverter {
 public:
  explicit PixelRowConverter(const PixelFormat& format);
  const PixelFormat& format() const { return _format; }
  // Writes `width` pixels of `row` as 3 * width bytes R, G, B at `out`.
  void convert(const std::uint8_t* row, int width, std::uint8_t* out) const;

 private:
  struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    std::vector<std::uint8_t> table;  // the channel's value scaled to 0..255
  };
  static Channel make_channel(unsigned long mask);
  std::uint32_t _pixel(const std::uint8_t* p) const;

  PixelFormat _format;
  int _bytes = 4;
  std::array<Channel, 3> _channels;
};

}  // namespace corvane::platform::x11
