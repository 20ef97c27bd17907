#pragma once
// Lanczos resampling into YccImage planes, from grabbed pixels (converting
// their colour on the way) or from another YccImage. Creating a scaling
// context costs milliseconds, so the context for the last pair of sizes and
// formats is kept and reused while they stay.
#include <memory>

#include "receiver/image/ycc_image.hpp"
#include "receiver/platform/capture.hpp"

namespace corvane::image {

// Slices of one resampling run in parallel on up to this many threads.
inline constexpr unsigned MAX_SCALER_THREADS = 4;

class LanczosScaler {
 public:
  // `threads` 0: one per processor, at most MAX_SCALER_THREADS.
  explicit LanczosScaler(unsigned threads = 0);
  ~LanczosScaler();
  LanczosScaler(const LanczosScaler&) = delete;
  LanczosScaler& operator=(const LanczosScaler&) = delete;

  // Resamples to the size `target` was allocated with. Throws ImageError.
  void scale(const platform::CapturedImage& source, YccImage& target);
  void scale(const YccImage& source, YccImage& target);

 private:
  struct Context;
  void _prepare(int src_w, int src_h, int src_format, int dst_w, int dst_h);
  void _run(AVFrame* source, YccImage& target);

  unsigned _threads;
  std::unique_ptr<Context> _context;
};

}  // namespace corvane::image
