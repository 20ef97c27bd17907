#pragma once
// Separable Lanczos (a = 3) resampling of grabbed pixels in fixed point,
// packed pixels in (rgb24 or bgrx32) and packed pixels of the same layout
// out. Each output row is first filtered down the columns of the source rows
// it needs, every byte of the row alike, then along the row with all the
// channels of a pixel in one multiply-add. Resizing before the colour
// conversion leaves only the small picture to convert. The taps for a pair
// of sizes are computed once and kept while the sizes stay.
#include <cstdint>
#include <vector>

#include "receiver/image/lanczos_taps.hpp"
#include "receiver/image/ycc_image.hpp"
#include "receiver/platform/capture.hpp"

namespace corvane::image {

// Whether PackedScaler takes src_w x src_h to dst_w x dst_h: no larger
// either way, and a reduction down the columns within the taps it holds
// (about 5).
bool packed_scaler_takes(int src_w, int src_h, int dst_w, int dst_h);

// `best` uses the processor's widest vectors; `portable` the code every
// processor runs, which gives the same bytes (the tests compare the two).
enum class PackedKernel { best, portable };

class PackedScaler {
 public:
  explicit PackedScaler(PackedKernel kernel = PackedKernel::best) : _kernel(kernel) {}

  // Resamples `source` into `target`, whose size stays; `target` takes the
  // source's layout. Throws ImageError for a size packed_scaler_takes
  // refuses.
  void scale(const platform::CapturedImage& source, platform::CapturedImage& target);
  // The same, each row converted to Y, Cb, Cr (ycc_row) as soon as it is
  // made, into the size `target` was allocated with.
  void scale(const platform::CapturedImage& source, YccImage& target);

 private:
  // Into `packed`, or into `ycc` through _packed_row.
  void _run(const platform::CapturedImage& source, platform::CapturedImage* packed, YccImage* ycc,
            int width, int height);
  void _prepare(int src_w, int src_h, int dst_w, int dst_h, int bpp);

  PackedKernel _kernel;
  int _src_w = 0, _src_h = 0, _dst_w = 0, _dst_h = 0, _bpp = 0;
  LanczosTaps _columns, _rows;
  // The column taps of each output as the vector pass multiplies them: per
  // group of four taps, taps 0 and 1 alternating in one half, 2 and 3 in
  // the other, once for each channel.
  std::vector<std::int16_t> _paired;
  std::vector<std::int16_t> _row;         // one source row filtered down the columns
  std::vector<std::uint8_t> _packed_row;  // one output row before its conversion
};

}  // namespace corvane::image
