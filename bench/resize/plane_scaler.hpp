#pragma once
// A former resize path, kept for the stream benchmark's comparison: separable
// Lanczos (a = 3) resampling of YccImage planes in fixed point, after the
// colour conversion:
// each output row is first filtered down the columns of the source rows it
// needs, then along the row. The taps for a pair of sizes are computed once
// and kept while the sizes stay. The loops are written for the compiler to
// vectorise (the file is built with -O3, with an AVX2 variant chosen at run
// time where the processor has it).
#include <cstdint>
#include <vector>

#include "receiver/image/lanczos_taps.hpp"
#include "receiver/image/ycc_image.hpp"

namespace corvane::bench {

using image::LanczosTaps;
using image::YccImage;

// Whether PlaneScaler is the one to resample src_w x src_h to dst_w x dst_h:
// shrinking by 2 or more both ways (below that the scaling library is
// faster) and by at most about 5 down the columns (the taps it holds).
bool plane_scaler_takes(int src_w, int src_h, int dst_w, int dst_h);

class PlaneScaler {
 public:
  // Resamples all three planes of `source` to the size `target` was
  // allocated with. Throws ImageError.
  void scale(const YccImage& source, YccImage& target);

 private:
  void _prepare(int src_w, int src_h, int dst_w, int dst_h);

  int _src_w = 0, _src_h = 0, _dst_w = 0, _dst_h = 0;
  LanczosTaps _columns, _rows;
  std::vector<std::int16_t> _row;  // one source-wide row filtered down the columns
};

}  // namespace corvane::bench
