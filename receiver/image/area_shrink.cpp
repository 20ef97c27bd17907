// Compiled with -O3: both passes are plain loops over bytes that the
// compiler turns into vector code.
#include "receiver/image/area_shrink.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "receiver/image/ycc_image.hpp"

namespace corvane::image {
namespace {

// The column sums of `factor` rows from `first`. For the common factors
// the rows are added in one pass.
template <int K>
void sum_rows(const platform::CapturedImage& source, int first, int factor, int n,
              std::uint16_t* sums) {
  if constexpr (K > 0) {
    const std::uint8_t* rows[K];
    for (int r = 0; r < K; ++r) rows[r] = source.row(first + r);
    for (int i = 0; i < n; ++i) {
      unsigned sum = 0;
      for (int r = 0; r < K; ++r) sum += rows[r][i];
      sums[i] = static_cast<std::uint16_t>(sum);
    }
  } else {
    const std::uint8_t* a = source.row(first);
    const std::uint8_t* b = source.row(first + 1);
    for (int i = 0; i < n; ++i) sums[i] = static_cast<std::uint16_t>(a[i] + b[i]);
    for (int r = 2; r < factor; ++r) {
      const std::uint8_t* row = source.row(first + r);
      for (int i = 0; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + row[i]);
    }
  }
}

// One output row from `factor` source rows starting at `first`: the rows are
// summed column by column, then `factor` neighbouring sums of each channel
// are added and scaled back to a byte. K is the factor when it is known
// while compiling (0 otherwise).
template <int BPP, int K>
void shrink_row(const platform::CapturedImage& source, int first, int factor, int out_w,
                std::uint16_t* sums, std::uint8_t* out) {
  const int k = K > 0 ? K : factor;
  sum_rows<K>(source, first, k, out_w * k * BPP, sums);
  // The rounded mean; a division by a constant (K known) compiles to a
  // multiplication or a shift.
  const unsigned area = static_cast<unsigned>(k * k);
  for (int x = 0; x < out_w; ++x) {
    const std::uint16_t* block = sums + x * k * BPP;
    for (int c = 0; c < BPP; ++c) {
      std::uint32_t sum = 0;
      for (int j = 0; j < k; ++j) sum += block[j * BPP + c];
      out[x * BPP + c] = static_cast<std::uint8_t>((sum + area / 2) / area);
    }
  }
}

template <int BPP, int K>
void shrink_rows(const platform::CapturedImage& source, int factor, platform::CapturedImage& out) {
  std::vector<std::uint16_t> sums(static_cast<std::size_t>(out.width) * factor * BPP);
  for (int y = 0; y < out.height; ++y) {
    shrink_row<BPP, K>(source, y * factor, factor, out.width, sums.data(), out.row(y));
  }
}

template <int BPP>
void shrink(const platform::CapturedImage& source, int factor, platform::CapturedImage& out) {
  switch (factor) {
    case 2: return shrink_rows<BPP, 2>(source, factor, out);
    case 3: return shrink_rows<BPP, 3>(source, factor, out);
    case 4: return shrink_rows<BPP, 4>(source, factor, out);
    default: return shrink_rows<BPP, 0>(source, factor, out);
  }
}

}  // namespace

int whole_shrink_factor(int src_w, int src_h, int dst_w, int dst_h) {
  if (dst_w < 1 || dst_h < 1) return 1;
  const double reduction =
      std::min(static_cast<double>(src_w) / dst_w, static_cast<double>(src_h) / dst_h);
  return std::clamp(static_cast<int>(reduction / MIN_LANCZOS_REDUCTION), 1, MAX_SHRINK_FACTOR);
}

void shrink_by_area(const platform::CapturedImage& source, int factor,
                    platform::CapturedImage& out) {
  if (factor < 2 || factor > MAX_SHRINK_FACTOR) throw ImageError("unsupported shrink factor");
  const int out_w = source.width / factor;
  const int out_h = source.height / factor;
  if (out_w < 1 || out_h < 1) throw ImageError("the picture is smaller than one block");
  out.allocate(out_w, out_h, source.layout);
  if (source.layout == platform::PixelLayout::rgb24) {
    shrink<3>(source, factor, out);
  } else {
    shrink<4>(source, factor, out);
  }
}

}  // namespace corvane::image
