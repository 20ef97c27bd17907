#include "receiver/platform/x11/pixel_rows.hpp"

namespace corvane::platform::x11 {

PixelRowConverter::Channel PixelRowConverter::make_channel(unsigned long mask) {
  Channel channel;
  channel.mask = mask;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++channel.shift;
  }
  // A channel is at most 16 bits wide in any visual a server offers; wider
  // masks keep their top 16 bits.
  int extra = 0;
  while ((mask >> extra) > 0xFFFF) ++extra;
  channel.shift += extra;
  channel.mask = (mask >> extra) << channel.shift;
  unsigned long max = mask >> extra;
  channel.table.resize(max + 1);
  for (unsigned long v = 0; v <= max; ++v) {
    channel.table[v] = static_cast<std::uint8_t>(max == 0 ? 0 : (v * 255 + max / 2) / max);
  }
  return channel;
}

PixelRowConverter::PixelRowConverter(const PixelFormat& format)
    : _format(format),
      _bytes(format.bits_per_pixel / 8),
      _channels{make_channel(format.red_mask), make_channel(format.green_mask),
                make_channel(format.blue_mask)} {}

std::uint32_t PixelRowConverter::_pixel(const std::uint8_t* p) const {
  std::uint32_t v = 0;
  if (_format.lsb_first) {
    for (int i = _bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  } else {
    for (int i = 0; i < _bytes; ++i) v = (v << 8) | p[i];
  }
  return v;
}

void PixelRowConverter::convert(const std::uint8_t* row, int width, std::uint8_t* out) const {
  const Channel& r = _channels[0];
  const Channel& g = _channels[1];
  const Channel& b = _channels[2];
  auto put = [&](std::uint32_t pixel) {
    *out++ = r.table[(pixel & r.mask) >> r.shift];
    *out++ = g.table[(pixel & g.mask) >> g.shift];
    *out++ = b.table[(pixel & b.mask) >> b.shift];
  };
  if (_bytes == 2 && _format.lsb_first) {
    // The common 16-bit case, read without a loop per byte.
    for (int x = 0; x < width; ++x, row += 2) {
      put(static_cast<std::uint32_t>(row[0]) | (static_cast<std::uint32_t>(row[1]) << 8));
    }
    return;
  }
  for (int x = 0; x < width; ++x, row += _bytes) put(_pixel(row));
}

}  // namespace corvane::platform::x11
