#include "receiver/image/ycc_image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace corvane::image {
namespace {

std::uint8_t level(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

Ycc ycc_from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Ycc{level(0.299 * r + 0.587 * g + 0.114 * b),
             level(-0.168735892 * r - 0.331264108 * g + 0.5 * b + 128.0),
             level(0.5 * r - 0.418687589 * g - 0.081312411 * b + 128.0)};
}

double psnr(const YccImage& a, const YccImage& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.width() == 0) {
    throw ImageError("comparing images of different sizes");
  }
  double squares = 0;
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < a.height(); ++y) {
      const std::uint8_t* ra = a.plane(p) + static_cast<std::ptrdiff_t>(y) * a.stride(p);
      const std::uint8_t* rb = b.plane(p) + static_cast<std::ptrdiff_t>(y) * b.stride(p);
      for (int x = 0; x < a.width(); ++x) {
        double d = static_cast<double>(ra[x]) - rb[x];
        squares += d * d;
      }
    }
  }
  double mse = squares / (3.0 * a.width() * a.height());
  if (mse == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

void YccImage::FrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }

YccImage::YccImage() = default;
YccImage::~YccImage() = default;
YccImage::YccImage(YccImage&&) noexcept = default;
YccImage& YccImage::operator=(YccImage&&) noexcept = default;

void YccImage::allocate(int width, int height) {
  if (width < 1 || height < 1) throw ImageError("an image needs at least one pixel");
  if (_frame && _frame->width == width && _frame->height == height) return;
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!frame) throw ImageError("cannot allocate an image frame");
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_YUV444P;
  frame->color_range = AVCOL_RANGE_JPEG;
  if (av_frame_get_buffer(frame.get(), 0) < 0) {
    throw ImageError("cannot allocate a " + std::to_string(width) + " x " + std::to_string(height) +
                     " image");
  }
  _frame = std::move(frame);
}

int YccImage::width() const { return _frame ? _frame->width : 0; }
int YccImage::height() const { return _frame ? _frame->height : 0; }
std::uint8_t* YccImage::plane(int index) { return _frame->data[index]; }
const std::uint8_t* YccImage::plane(int index) const { return _frame->data[index]; }
int YccImage::stride(int index) const { return _frame->linesize[index]; }

Ycc YccImage::pixel(int x, int y) const {
  auto at = [&](int p) { return plane(p)[static_cast<std::ptrdiff_t>(y) * stride(p) + x]; };
  return Ycc{at(0), at(1), at(2)};
}

void YccImage::fill(Ycc colour) {
  const std::uint8_t values[3] = {colour.y, colour.cb, colour.cr};
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < height(); ++y) {
      std::memset(plane(p) + static_cast<std::ptrdiff_t>(y) * stride(p), values[p],
                  static_cast<std::size_t>(width()));
    }
  }
}

void YccImage::paste(const YccImage& part, int left, int top) {
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < part.height(); ++y) {
      std::memcpy(plane(p) + static_cast<std::ptrdiff_t>(top + y) * stride(p) + left,
                  part.plane(p) + static_cast<std::ptrdiff_t>(y) * part.stride(p),
                  static_cast<std::size_t>(part.width()));
    }
  }
}

}  // namespace corvane::image
