// Compiled with -O3. The portable passes are plain loops over bytes that the
// compiler turns into vector code; factors 2 and 4 have hand-written AVX2
// kernels, taken when the processor has it.
#include "receiver/image/area_shrink.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "receiver/image/ycc_image.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

void shrink_portable(const platform::CapturedImage& source, int factor,
                     platform::CapturedImage& out) {
  if (source.layout == platform::PixelLayout::rgb24) {
    shrink<3>(source, factor, out);
  } else {
    shrink<4>(source, factor, out);
  }
}

#if defined(__x86_64__) || defined(__i386__)

// The block means of output columns [from, out_w) of one output row, one
// pixel at a time: what the vector kernels leave at the end of a row.
template <int BPP, int K>
void shrink_tail(const std::uint8_t* const* rows, int from, int out_w, std::uint8_t* out) {
  constexpr unsigned area = K * K;
  for (int x = from; x < out_w; ++x) {
    for (int c = 0; c < BPP; ++c) {
      unsigned sum = 0;
      for (int r = 0; r < K; ++r) {
        const std::uint8_t* block = rows[r] + x * K * BPP + c;
        for (int j = 0; j < K; ++j) sum += block[j * BPP];
      }
      out[x * BPP + c] = static_cast<std::uint8_t>((sum + area / 2) / area);
    }
  }
}

// Two 16-byte loads, from `lo` into the low lane and from `hi` into the high
// one.
[[gnu::target("avx2")]] inline __m256i lanes_avx2(const std::uint8_t* lo, const std::uint8_t* hi) {
  const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo));
  const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(l), h, 1);
}

[[gnu::target("avx2")]] inline __m256i load_avx2(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The bytes put in pairs by `order` (within each lane), each pair added into
// one 16-bit sum.
[[gnu::target("avx2")]] inline __m256i pair_sums_avx2(__m256i bytes, __m256i order) {
  return _mm256_maddubs_epi16(_mm256_shuffle_epi8(bytes, order), _mm256_set1_epi8(1));
}

// The 24 bytes of dwords 0-5.
[[gnu::target("avx2")]] inline void store24_avx2(std::uint8_t* out, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(v));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(v, 1));
}

// Each kernel does blocks of 8 output pixels of one output row from the K
// source rows in `rows` and returns the first output column not done. It
// reads only the first `readable` bytes of each row (its own pixels, as the
// last row of a picture may have nothing after them). The rounded mean
// (sum + area/2) / area of a 16-bit sum is one multiply: mulhrs by
// 2^15 / area.

// bgrx32 by 2: each lane holds 4 pixels, put in pairs channel by channel.
[[gnu::target("avx2")]] int bgrx_by2_avx2(const std::uint8_t* const* rows, int out_w, int,
                                          std::uint8_t* out) {
  const __m256i order = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4,
                                         1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i scale = _mm256_set1_epi16(1 << 13);
  const std::uint8_t* a = rows[0];
  const std::uint8_t* b = rows[1];
  int x = 0;
  for (; x + 8 <= out_w; x += 8) {
    const int at = x * 8;
    // Output pixels 0-1 | 2-3 and 4-5 | 6-7.
    __m256i lo = _mm256_add_epi16(pair_sums_avx2(load_avx2(a + at), order),
                                  pair_sums_avx2(load_avx2(b + at), order));
    __m256i hi = _mm256_add_epi16(pair_sums_avx2(load_avx2(a + at + 32), order),
                                  pair_sums_avx2(load_avx2(b + at + 32), order));
    lo = _mm256_mulhrs_epi16(lo, scale);
    hi = _mm256_mulhrs_epi16(hi, scale);
    // The pack leaves pixels 0-1, 4-5 | 2-3, 6-7.
    const __m256i px = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), px);
  }
  return x;
}

// bgrx32 by 4: each lane holds one block row of 4 pixels; the pair sums of
// K rows are added, then the neighbouring pairs.
[[gnu::target("avx2")]] int bgrx_by4_avx2(const std::uint8_t* const* rows, int out_w, int,
                                          std::uint8_t* out) {
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4,
                                         8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i scale = _mm256_set1_epi16(1 << 11);
  const __m256i interleave = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = 0;
  for (; x + 8 <= out_w; x += 8) {
    const int at = x * 16;
    __m256i v[4];  // blocks 0,1 | 2,3 | 4,5 | 6,7
    for (int j = 0; j < 4; ++j) {
      v[j] = pair_sums_avx2(load_avx2(rows[0] + at + 32 * j), order);
      for (int r = 1; r < 4; ++r)
        v[j] = _mm256_add_epi16(v[j], pair_sums_avx2(load_avx2(rows[r] + at + 32 * j), order));
    }
    // Blocks 0, 2 | 1, 3 and 4, 6 | 5, 7.
    const __m256i lo = _mm256_mulhrs_epi16(_mm256_hadd_epi16(v[0], v[1]), scale);
    const __m256i hi = _mm256_mulhrs_epi16(_mm256_hadd_epi16(v[2], v[3]), scale);
    // Pixels 0, 2, 4, 6 | 1, 3, 5, 7 back in order.
    const __m256i px = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), interleave);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), px);
  }
  return x;
}

// rgb24 by 2: each lane takes 12 bytes (4 pixels, two blocks) from where it
// is loaded, or from its fifth byte on when loaded 4 bytes early. One 32-byte
// load 4 bytes before a group of 4 pixels holds it and the next one; where
// that would read outside the row, the lanes are loaded one by one.
[[gnu::target("avx2")]] int rgb_by2_avx2(const std::uint8_t* const* rows, int out_w, int readable,
                                         std::uint8_t* out) {
  const __m256i order = _mm256_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1, 0, 3,
                                         1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1);
  const __m256i order_late =
      _mm256_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1, 4, 7, 5, 8, 6, 9, 10,
                       13, 11, 14, 12, 15, -1, -1, -1, -1);
  const __m256i order_early =
      _mm256_setr_epi8(4, 7, 5, 8, 6, 9, 10, 13, 11, 14, 12, 15, -1, -1, -1, -1, 0, 3, 1, 4, 2, 5,
                       6, 9, 7, 10, 8, 11, -1, -1, -1, -1);
  // The 6 bytes of each quarter lane to the front of the lane.
  const __m256i compact = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1,
                                           0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i scale = _mm256_set1_epi16(1 << 13);
  const std::uint8_t* a = rows[0];
  const std::uint8_t* b = rows[1];
  int x = 0;
  for (; x + 8 <= out_w; x += 8) {
    const int at = x * 6;
    // Output pixels 0-1 | 2-3 and 4-5 | 6-7.
    __m256i p, q;
    if (at >= 4 && at + 52 <= readable) {
      p = _mm256_add_epi16(pair_sums_avx2(load_avx2(a + at - 4), order_early),
                           pair_sums_avx2(load_avx2(b + at - 4), order_early));
      q = _mm256_add_epi16(pair_sums_avx2(load_avx2(a + at + 20), order_early),
                           pair_sums_avx2(load_avx2(b + at + 20), order_early));
    } else {
      p = _mm256_add_epi16(pair_sums_avx2(lanes_avx2(a + at, a + at + 12), order),
                           pair_sums_avx2(lanes_avx2(b + at, b + at + 12), order));
      q = _mm256_add_epi16(pair_sums_avx2(lanes_avx2(a + at + 24, a + at + 32), order_late),
                           pair_sums_avx2(lanes_avx2(b + at + 24, b + at + 32), order_late));
    }
    p = _mm256_mulhrs_epi16(p, scale);
    q = _mm256_mulhrs_epi16(q, scale);
    // The pack leaves pixels 0-1, 4-5 | 2-3, 6-7, each pair in 8 bytes.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(p, q), 0xD8);
    store24_avx2(out + x * 3,
                 _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, compact), join));
  }
  return x;
}

// rgb24 by 4: each lane takes one block row of 12 bytes, as in rgb_by2_avx2.
[[gnu::target("avx2")]] int rgb_by4_avx2(const std::uint8_t* const* rows, int out_w, int,
                                         std::uint8_t* out) {
  const __m256i order = _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1, 0, 3,
                                         6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
  const __m256i order_late =
      _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1, 4, 7, 10, 13, 5, 8, 11,
                       14, 6, 9, 12, 15, -1, -1, -1, -1);
  // The 3 bytes of each pixel's dword to the front of the lane.
  const __m256i compact = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i scale = _mm256_set1_epi16(1 << 11);
  int x = 0;
  for (; x + 8 <= out_w; x += 8) {
    const int at = x * 12;
    // Blocks j | j + 4; the last one loaded 4 bytes early.
    __m256i v[4];
    for (int j = 0; j < 4; ++j) {
      const int lo = at + 12 * j;
      const int hi = j < 3 ? lo + 48 : lo + 44;
      const __m256i o = j < 3 ? order : order_late;
      v[j] = pair_sums_avx2(lanes_avx2(rows[0] + lo, rows[0] + hi), o);
      for (int r = 1; r < 4; ++r)
        v[j] = _mm256_add_epi16(v[j], pair_sums_avx2(lanes_avx2(rows[r] + lo, rows[r] + hi), o));
    }
    // Blocks 0, 1 | 4, 5 and 2, 3 | 6, 7, each as 3 sums and a zero.
    const __m256i p = _mm256_mulhrs_epi16(_mm256_hadd_epi16(v[0], v[1]), scale);
    const __m256i q = _mm256_mulhrs_epi16(_mm256_hadd_epi16(v[2], v[3]), scale);
    const __m256i packed = _mm256_shuffle_epi8(_mm256_packus_epi16(p, q), compact);
    store24_avx2(out + x * 3, _mm256_permutevar8x32_epi32(packed, join));
  }
  return x;
}

template <int BPP, int K, int (*KERNEL)(const std::uint8_t* const*, int, int, std::uint8_t*)>
[[gnu::target("avx2")]] void shrink_rows_avx2(const platform::CapturedImage& source,
                                              platform::CapturedImage& out) {
  const std::uint8_t* rows[K];
  for (int y = 0; y < out.height; ++y) {
    for (int r = 0; r < K; ++r) rows[r] = source.row(y * K + r);
    std::uint8_t* target = out.row(y);
    const int done = KERNEL(rows, out.width, source.width * BPP, target);
    shrink_tail<BPP, K>(rows, done, out.width, target);
  }
}

// False when there is no kernel for this factor.
[[gnu::target("avx2")]] bool shrink_avx2(const platform::CapturedImage& source, int factor,
                                         platform::CapturedImage& out) {
  const bool rgb = source.layout == platform::PixelLayout::rgb24;
  if (factor == 2) {
    if (rgb) {
      shrink_rows_avx2<3, 2, rgb_by2_avx2>(source, out);
    } else {
      shrink_rows_avx2<4, 2, bgrx_by2_avx2>(source, out);
    }
    return true;
  }
  if (factor == 4) {
    if (rgb) {
      shrink_rows_avx2<3, 4, rgb_by4_avx2>(source, out);
    } else {
      shrink_rows_avx2<4, 4, bgrx_by4_avx2>(source, out);
    }
    return true;
  }
  return false;
}

#endif

}  // namespace

int whole_shrink_factor(int src_w, int src_h, int dst_w, int dst_h) {
  if (dst_w < 1 || dst_h < 1) return 1;
  const double reduction =
      std::min(static_cast<double>(src_w) / dst_w, static_cast<double>(src_h) / dst_h);
  return std::clamp(static_cast<int>(reduction / MIN_LANCZOS_REDUCTION), 1, MAX_SHRINK_FACTOR);
}

namespace detail {

void shrink_by_area(const platform::CapturedImage& source, int factor, platform::CapturedImage& out,
                    ShrinkPath path) {
  if (factor < 2 || factor > MAX_SHRINK_FACTOR) throw ImageError("unsupported shrink factor");
  const int out_w = source.width / factor;
  const int out_h = source.height / factor;
  if (out_w < 1 || out_h < 1) throw ImageError("the picture is smaller than one block");
  out.allocate(out_w, out_h, source.layout);
#if defined(__x86_64__) || defined(__i386__)
  if (path == ShrinkPath::fastest && __builtin_cpu_supports("avx2") &&
      shrink_avx2(source, factor, out))
    return;
#endif
  shrink_portable(source, factor, out);
}

}  // namespace detail

void shrink_by_area(const platform::CapturedImage& source, int factor,
                    platform::CapturedImage& out) {
  detail::shrink_by_area(source, factor, out, detail::ShrinkPath::fastest);
}

}  // namespace corvane::image
