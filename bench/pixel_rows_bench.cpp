// The screen view's conversion of a 16-bit (5-6-5) screen to RGB, side by
// side in one run: per pixel through XGetPixel with a division per channel
// (as a generic image reader does it), and by rows through per-channel
// tables (PixelRowConverter, what the x11 capture uses). Both read the same
// 1920x1080 image in memory; no X server is involved.
//
//   pixel_rows_bench [frames=30]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "receiver/platform/x11/pixel_rows.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using Clock = std::chrono::steady_clock;
using corvane::platform::x11::PixelFormat;
using corvane::platform::x11::PixelRowConverter;

namespace {

// Output is packed RGB with no row padding, 1920 * 3 = 5760 bytes a row. by_rows takes its output
// stride from WIDTH but its pixel count from the image, so the two widths must stay equal.
constexpr int WIDTH = 1920, HEIGHT = 1080;

// Counts the zero bits below the mask's lowest set bit: 0x07E0 gives 5, 0xF800 gives 11. An empty
// mask returns 0; without the test for it the loop would never end.
int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

void per_pixel(XImage* image, std::vector<std::uint8_t>& out) {
  int rs = mask_shift(image->red_mask), gs = mask_shift(image->green_mask),
      bs = mask_shift(image->blue_mask);
  // Scales a channel to 0..255 with a truncating division: a 5-bit value of 16 has max 31 and
  // gives 4080 / 31 = 131. The zero test keeps an empty mask from dividing by zero.
  auto channel = [](unsigned long pixel, unsigned long mask, int shift) {
    unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(max == 0 ? 0 : ((pixel & mask) >> shift) * 255 / max);
  };
  std::uint8_t* dst = out.data();
  for (int row = 0; row < image->height; ++row) {
    for (int col = 0; col < image->width; ++col) {
      unsigned long pixel = XGetPixel(image, col, row);
      *dst++ = channel(pixel, image->red_mask, rs);
      *dst++ = channel(pixel, image->green_mask, gs);
      *dst++ = channel(pixel, image->blue_mask, bs);
    }
  }
}

void by_rows(const XImage* image, const PixelRowConverter& converter,
             std::vector<std::uint8_t>& out) {
  for (int row = 0; row < image->height; ++row) {
    // Source rows advance by bytes_per_line, not by width, since an XImage row may carry padding.
    converter.convert(reinterpret_cast<const std::uint8_t*>(image->data) +
                          static_cast<std::ptrdiff_t>(row) * image->bytes_per_line,
                      image->width, out.data() + static_cast<std::size_t>(row) * WIDTH * 3);
  }
}

template <typename F>
double milliseconds_per_frame(int frames, F convert) {
  auto start = Clock::now();
  for (int i = 0; i < frames; ++i) convert();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for text that is no number; the floor of 1 keeps the mean in
  // milliseconds_per_frame from dividing by zero.
  int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(WIDTH) * HEIGHT);
  // A repeatable spread of pixel values: the product is shifted, then cut to its low 16 bits, so
  // index 1 gives 28403.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
  XImage image{};
  image.width = WIDTH;
  image.height = HEIGHT;
  image.format = ZPixmap;
  // The image only borrows this memory: `pixels` must outlive it, and XDestroyImage, which frees
  // the data, must not be called on it.
  image.data = reinterpret_cast<char*>(pixels.data());
  image.byte_order = LSBFirst;
  image.bitmap_unit = 16;
  image.bitmap_bit_order = LSBFirst;
  image.bitmap_pad = 16;
  image.depth = 16;
  image.bytes_per_line = WIDTH * 2;
  image.bits_per_pixel = 16;
  image.red_mask = 0xF800;
  image.green_mask = 0x07E0;
  image.blue_mask = 0x001F;
  // Installs the function pointers XGetPixel calls through, so it must follow the field settings
  // and precede per_pixel.
  if (!XInitImage(&image)) {
    std::fprintf(stderr, "XInitImage failed\n");
    return 1;
  }
  // The masks must repeat those set on the image, or the comparison below fails.
  PixelRowConverter converter(PixelFormat{16, true, 0xF800, 0x07E0, 0x001F});
  std::vector<std::uint8_t> a(static_cast<std::size_t>(WIDTH) * HEIGHT * 3),
      b(static_cast<std::size_t>(WIDTH) * HEIGHT * 3);
  // Warm-up, and the two must agree to within the rounding of one step.
  per_pixel(&image, a);
  by_rows(&image, converter, b);
  for (std::size_t i = 0; i < a.size(); ++i) {
    // One step is allowed because per_pixel truncates: 131.6 becomes 131, where rounding gives
    // 132.
    if (std::abs(int(a[i]) - int(b[i])) > 1) {
      std::fprintf(stderr, "the conversions differ at byte %zu: %d and %d\n", i, a[i], b[i]);
      return 1;
    }
  }
  double old_ms = milliseconds_per_frame(frames, [&] { per_pixel(&image, a); });
  double new_ms = milliseconds_per_frame(frames, [&] { by_rows(&image, converter, b); });
  std::printf("16-bit 1920x1080 to RGB, %d frames each (CPU of the receiver's capture thread)\n",
              frames);
  std::printf("  per pixel (XGetPixel): %7.2f ms/frame\n", old_ms);
  std::printf("  by rows (tables):      %7.2f ms/frame\n", new_ms);
  // Above 1 means the row conversion is faster.
  std::printf("  ratio:                 %7.1fx\n", old_ms / new_ms);
  return 0;
}
