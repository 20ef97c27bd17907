#pragma once
// A picture as full-range Y, Cb and Cr planes of one size: the colour space
// of JPEG, without chroma subsampling. Its planes live in a reference-counted
// frame of the scaling library, which resamples them in place of copies.
#include <cstdint>
#include <memory>
#include <stdexcept>

struct AVFrame;

namespace corvane::image {

class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Ycc {
  std::uint8_t y = 0;
  std::uint8_t cb = 128;
  std::uint8_t cr = 128;
  friend bool operator==(const Ycc&, const Ycc&) = default;
};

inline constexpr Ycc YCC_BLACK{0, 128, 128};
inline constexpr Ycc YCC_WHITE{255, 128, 128};

// The JFIF conversion, rounded to the nearest level.
Ycc ycc_from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b);

class YccImage;

// The peak signal-to-noise ratio in dB of `b` against `a` (same size), over
// all three planes; infinity when they are equal.
double psnr(const YccImage& a, const YccImage& b);

class YccImage {
 public:
  YccImage();
  ~YccImage();
  YccImage(YccImage&&) noexcept;
  YccImage& operator=(YccImage&&) noexcept;

  // Sizes the planes for width x height (both at least 1); the memory is
  // kept while the size stays. The pixels are undefined after a change.
  // Throws ImageError when the planes cannot be allocated.
  void allocate(int width, int height);

  int width() const;
  int height() const;
  // Plane 0 is Y, 1 is Cb, 2 is Cr.
  std::uint8_t* plane(int index);
  const std::uint8_t* plane(int index) const;
  int stride(int index) const;

  Ycc pixel(int x, int y) const;
  void fill(Ycc colour);
  // Copies `part` with its top-left at (left, top); it must lie inside.
  void paste(const YccImage& part, int left, int top);

  AVFrame* frame() const { return _frame.get(); }

 private:
  struct FrameFree {
    void operator()(AVFrame* frame) const;
  };
  std::unique_ptr<AVFrame, FrameFree> _frame;
};

}  // namespace corvane::image
