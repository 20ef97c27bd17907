#pragma once
// The column pass shared by the fixed-point Lanczos scalers: one output row
// filtered down the columns of the source rows it needs, byte samples in,
// 16-bit samples out. Samples enter as level << SAMPLE_SHIFT; the high half
// of their product with a tap (in units of 2^-TAP_BITS) leaves
// level << MID_BITS for the row pass. Only for files built with -O3.
#include <cstdint>

#include "receiver/image/lanczos_taps.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace corvane::image::column_pass {

inline constexpr int SAMPLE_SHIFT = 7;
inline constexpr int MID_BITS = SAMPLE_SHIFT + TAP_BITS - 16;
// The row pass multiplies these samples by taps again: its sums are levels
// << ROW_SHIFT.
inline constexpr int ROW_SHIFT = TAP_BITS + MID_BITS;
// The source rows one output row is filtered from, at most.
inline constexpr int MAX_TAPS = 32;

enum class Isa { plain, sse2, avx2 };

// Each tap's product is rounded down by up to one unit (1/32 level): half a
// unit per tap brings the sum back to the middle, but below half a level,
// so that where no product loses anything (flat areas) the result still
// rounds to the exact level.
inline std::int16_t bias_for(int taps) {
  return static_cast<std::int16_t>(
      taps / 2 < (1 << (MID_BITS - 1)) - 1 ? taps / 2 : (1 << (MID_BITS - 1)) - 1);
}

// A row pass sum as the rounded level, clamped to a byte.
inline std::uint8_t row_level(std::int32_t sum) {
  const std::int32_t v = (sum + (1 << (ROW_SHIFT - 1))) >> ROW_SHIFT;
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

[[gnu::always_inline]] inline std::int16_t sample(const std::uint8_t* const* rows,
                                                  const std::int16_t* w, int taps, int x,
                                                  std::int16_t bias) {
  std::int32_t acc = bias;
  for (int t = 0; t < taps; ++t) {
    const std::int32_t s = static_cast<std::int32_t>(rows[t][x]) << SAMPLE_SHIFT;
    acc += (s * w[t]) >> 16;
  }
  return static_cast<std::int16_t>(acc);
}

#if defined(__x86_64__) || defined(__i386__)
// Blocks of 32 columns in vector registers (the high half of a 16 x 16-bit
// product is one instruction there). Returns the first column not done.
[[gnu::always_inline]] inline int blocks_sse2(const std::uint8_t* const* rows,
                                              const std::int16_t* w, int taps, int from, int width,
                                              std::int16_t bias, std::int16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  int x = from;
  for (; x + 32 <= width; x += 32) {
    __m128i a0 = _mm_set1_epi16(bias), a1 = a0, a2 = a0, a3 = a0;
    for (int t = 0; t < taps; ++t) {
      const __m128i c = _mm_set1_epi16(w[t]);
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + x));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + x + 16));
      // level << 8 from the unpack, halved: level << 7.
      a0 = _mm_add_epi16(a0, _mm_mulhi_epi16(_mm_srli_epi16(_mm_unpacklo_epi8(zero, v0), 1), c));
      a1 = _mm_add_epi16(a1, _mm_mulhi_epi16(_mm_srli_epi16(_mm_unpackhi_epi8(zero, v0), 1), c));
      a2 = _mm_add_epi16(a2, _mm_mulhi_epi16(_mm_srli_epi16(_mm_unpacklo_epi8(zero, v1), 1), c));
      a3 = _mm_add_epi16(a3, _mm_mulhi_epi16(_mm_srli_epi16(_mm_unpackhi_epi8(zero, v1), 1), c));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), a0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), a1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 16), a2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 24), a3);
  }
  return x;
}

// 16 levels from `at` as level << SAMPLE_SHIFT.
[[gnu::target("avx2")]] inline __m256i widened_avx2(const std::uint8_t* at) {
  return _mm256_slli_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))), SAMPLE_SHIFT);
}

// Blocks of 64 columns. Returns the first column not done.
[[gnu::target("avx2")]] inline int blocks_avx2(const std::uint8_t* const* rows,
                                               const std::int16_t* w, int taps, int width,
                                               std::int16_t bias, std::int16_t* out) {
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    __m256i a0 = _mm256_set1_epi16(bias), a1 = a0, a2 = a0, a3 = a0;
    for (int t = 0; t < taps; ++t) {
      const __m256i c = _mm256_set1_epi16(w[t]);
      const std::uint8_t* r = rows[t] + x;
      a0 = _mm256_add_epi16(a0, _mm256_mulhi_epi16(widened_avx2(r), c));
      a1 = _mm256_add_epi16(a1, _mm256_mulhi_epi16(widened_avx2(r + 16), c));
      a2 = _mm256_add_epi16(a2, _mm256_mulhi_epi16(widened_avx2(r + 32), c));
      a3 = _mm256_add_epi16(a3, _mm256_mulhi_epi16(widened_avx2(r + 48), c));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), a0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), a1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 32), a2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 48), a3);
  }
  return x;
}

// The columns from `from` to `width` 16 at a time, the last 16 ending at
// `width` (overlapping columns get the same values again). Returns the
// first column not done: `from` when the row is narrower than 16.
[[gnu::target("avx2")]] inline int tail_avx2(const std::uint8_t* const* rows, const std::int16_t* w,
                                             int taps, int from, int width, std::int16_t bias,
                                             std::int16_t* out) {
  if (width < 16) return from;
  for (int x = from; x < width; x += 16) {
    const int at = x + 16 <= width ? x : width - 16;
    __m256i acc = _mm256_set1_epi16(bias);
    for (int t = 0; t < taps; ++t) {
      acc = _mm256_add_epi16(
          acc, _mm256_mulhi_epi16(widened_avx2(rows[t] + at), _mm256_set1_epi16(w[t])));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), acc);
  }
  return width;
}
#endif

// The whole row of `width` samples: vector blocks where the ISA has them,
// the rest sample by sample, all with the same arithmetic.
template <Isa ISA>
[[gnu::always_inline]] inline void filter_row(const std::uint8_t* const* rows,
                                              const std::int16_t* w, int taps, int width,
                                              std::int16_t* out) {
  const std::int16_t bias = bias_for(taps);
  int x = 0;
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (ISA == Isa::avx2) {
    x = tail_avx2(rows, w, taps, blocks_avx2(rows, w, taps, width, bias, out), width, bias, out);
  }
  if constexpr (ISA != Isa::plain) x = blocks_sse2(rows, w, taps, x, width, bias, out);
#endif
  for (; x < width; ++x) out[x] = sample(rows, w, taps, x, bias);
}

}  // namespace corvane::image::column_pass
