// Compiled with -O3. The two passes are plain loops over 16-bit samples that
// the compiler turns into vector code: down the columns a multiply keeping
// the high half (a 16-bit product of 16-bit samples), along the rows a dot
// product of 16-bit samples and taps summed in 32 bits.
#include "receiver/image/plane_scaler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace corvane::image {
namespace {

constexpr double LANCZOS_A = 3.0;
// Samples enter the column pass as level << 7; the high half of their
// product with a tap leaves level << 5, which the row pass takes on.
constexpr int SAMPLE_SHIFT = 7;
constexpr int MID_BITS = SAMPLE_SHIFT + TAP_BITS - 16;
// The rows one output row is filtered from, at most.
constexpr int MAX_ROW_TAPS = 32;

double lanczos(double x) {
  if (x == 0) return 1.0;
  if (x <= -LANCZOS_A || x >= LANCZOS_A) return 0.0;
  const double px = std::numbers::pi * x;
  return LANCZOS_A * std::sin(px) * std::sin(px / LANCZOS_A) / (px * px);
}

enum class Isa { plain, sse2, avx2 };

// The column pass for one column of one output row.
[[gnu::always_inline]] inline std::int16_t column_sample(const std::uint8_t* const* rows,
                                                         const std::int16_t* w, int taps, int x,
                                                         std::int16_t bias) {
  std::int32_t acc = bias;
  for (int t = 0; t < taps; ++t) {
    const std::int32_t s = static_cast<std::int32_t>(rows[t][x]) << SAMPLE_SHIFT;
    acc += (s * w[t]) >> 16;
  }
  return static_cast<std::int16_t>(acc);
}

// The column pass over a whole row: blocks of columns in vector registers
// (the high half of a 16 x 16-bit product is one instruction there), the
// rest column by column. Returns the first column not done.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::always_inline]] inline int column_blocks_sse2(const std::uint8_t* const* rows,
                                                     const std::int16_t* w, int taps, int from,
                                                     int width, std::int16_t bias,
                                                     std::int16_t* out) {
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

// 16 levels from `at` as level << 7.
[[gnu::target("avx2")]] inline __m256i widened_avx2(const std::uint8_t* at) {
  return _mm256_slli_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))), SAMPLE_SHIFT);
}

[[gnu::target("avx2")]] inline int column_blocks_avx2(const std::uint8_t* const* rows,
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
#endif

// The row pass, output by output: taps per output a multiple of 8.
[[gnu::always_inline]] inline std::uint8_t row_sample(const std::int16_t* mid,
                                                      const LanczosTaps& taps, int i) {
  constexpr int shift = TAP_BITS + MID_BITS;
  const std::int16_t* s = mid + taps.first[static_cast<std::size_t>(i)];
  const std::int16_t* w = taps.weights.data() + static_cast<std::ptrdiff_t>(i) * taps.taps;
  std::int32_t sum = 0;
  for (int t = 0; t < taps.taps; ++t) sum += static_cast<std::int32_t>(s[t]) * w[t];
  return static_cast<std::uint8_t>(std::clamp((sum + (1 << (shift - 1))) >> shift, 0, 255));
}

// NG groups of 8 taps per output, 0 when not known while compiling.
template <Isa ISA, int NG>
[[gnu::always_inline]] inline void row_pass(const std::int16_t* mid, const LanczosTaps& taps,
                                            int dst_w, std::uint8_t* out) {
  int i = 0;
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (ISA != Isa::plain) {
    // Four outputs at once: a multiply-add of 8 samples per output and tap
    // group, the four partial sums transposed and added into one vector.
    constexpr int shift = TAP_BITS + MID_BITS;
    const __m128i round = _mm_set1_epi32(1 << (shift - 1));
    const int nt = NG > 0 ? NG * 8 : taps.taps;
    for (; i + 4 <= dst_w; i += 4) {
      __m128i sum[4];
      for (int k = 0; k < 4; ++k) {
        const std::int16_t* s = mid + taps.first[static_cast<std::size_t>(i + k)];
        const std::int16_t* w = taps.weights.data() + static_cast<std::ptrdiff_t>(i + k) * nt;
        __m128i acc = _mm_setzero_si128();
        for (int t = 0; t < nt; t += 8) {
          acc = _mm_add_epi32(
              acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + t)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + t))));
        }
        sum[k] = acc;
      }
      const __m128i t01 =
          _mm_add_epi32(_mm_unpacklo_epi32(sum[0], sum[1]), _mm_unpackhi_epi32(sum[0], sum[1]));
      const __m128i t23 =
          _mm_add_epi32(_mm_unpacklo_epi32(sum[2], sum[3]), _mm_unpackhi_epi32(sum[2], sum[3]));
      __m128i total = _mm_add_epi32(_mm_unpacklo_epi64(t01, t23), _mm_unpackhi_epi64(t01, t23));
      total = _mm_srai_epi32(_mm_add_epi32(total, round), shift);
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(total, total), _mm_setzero_si128());
      const int four = _mm_cvtsi128_si32(bytes);
      std::memcpy(out + i, &four, 4);
    }
  }
#endif
  for (; i < dst_w; ++i) out[i] = row_sample(mid, taps, i);
}

struct Pass {
  const LanczosTaps& columns;
  const LanczosTaps& rows;
  int src_w;
  std::int16_t* mid;
};

template <Isa ISA>
[[gnu::always_inline]] inline void scale_planes(const YccImage& source, YccImage& target,
                                                const Pass& p) {
  const int taps = p.rows.taps;
  // Each tap's product is rounded down by up to one unit (1/32 level):
  // half a unit per tap brings the sum back to the middle, but below half a
  // level, so that where no product loses anything (flat areas) the result
  // still rounds to the exact level.
  const auto bias = static_cast<std::int16_t>(std::min(taps / 2, (1 << (MID_BITS - 1)) - 1));
  const std::uint8_t* rows[MAX_ROW_TAPS];
  for (int plane = 0; plane < 3; ++plane) {
    const std::uint8_t* src = source.plane(plane);
    const std::ptrdiff_t src_stride = source.stride(plane);
    for (int y = 0; y < target.height(); ++y) {
      const int first = p.rows.first[static_cast<std::size_t>(y)];
      for (int t = 0; t < taps; ++t) rows[t] = src + (first + t) * src_stride;
      const std::int16_t* w = p.rows.weights.data() + static_cast<std::ptrdiff_t>(y) * taps;
      int x = 0;
#if defined(__x86_64__) || defined(__i386__)
      if constexpr (ISA == Isa::avx2) x = column_blocks_avx2(rows, w, taps, p.src_w, bias, p.mid);
      if constexpr (ISA != Isa::plain) {
        x = column_blocks_sse2(rows, w, taps, x, p.src_w, bias, p.mid);
      }
#endif
      for (; x < p.src_w; ++x) p.mid[x] = column_sample(rows, w, taps, x, bias);
      std::uint8_t* out =
          target.plane(plane) + static_cast<std::ptrdiff_t>(y) * target.stride(plane);
      switch (p.columns.taps) {
        case 8: row_pass<ISA, 1>(p.mid, p.columns, target.width(), out); break;
        case 16: row_pass<ISA, 2>(p.mid, p.columns, target.width(), out); break;
        case 24: row_pass<ISA, 3>(p.mid, p.columns, target.width(), out); break;
        case 32: row_pass<ISA, 4>(p.mid, p.columns, target.width(), out); break;
        default: row_pass<ISA, 0>(p.mid, p.columns, target.width(), out); break;
      }
    }
  }
}

void scale_default(const YccImage& source, YccImage& target, const Pass& p) {
#if defined(__x86_64__) || defined(__i386__)
  scale_planes<Isa::sse2>(source, target, p);
#else
  scale_planes<Isa::plain>(source, target, p);
#endif
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void scale_avx2(const YccImage& source, YccImage& target, const Pass& p) {
  scale_planes<Isa::avx2>(source, target, p);
}
#endif

}  // namespace

bool plane_scaler_takes(int src_w, int src_h, int dst_w, int dst_h) {
  if (src_w < 1 || src_h < 1 || dst_w < 1 || dst_h < 1) return false;
  // Below a reduction of 2 the library's filters are the faster ones.
  if (src_w < 2 * dst_w || src_h < 2 * dst_h) return false;
  const double reduction = static_cast<double>(src_h) / dst_h;
  return std::ceil(2 * LANCZOS_A * reduction) + 1 <= MAX_ROW_TAPS;
}

LanczosTaps lanczos_taps(int src_size, int dst_size, int pad_to) {
  if (src_size < 1 || dst_size < 1 || pad_to < 1)
    throw ImageError("resampling needs sizes of at least 1");
  const double scale = static_cast<double>(src_size) / dst_size;
  const double stretch = std::max(scale, 1.0);
  const double support = LANCZOS_A * stretch;
  const int span = static_cast<int>(std::ceil(2 * support)) + 1;
  LanczosTaps result;
  const int real_taps = std::min(span, src_size);
  result.taps = (real_taps + pad_to - 1) / pad_to * pad_to;
  result.first.resize(static_cast<std::size_t>(dst_size));
  result.weights.assign(static_cast<std::size_t>(dst_size) * result.taps, 0);
  std::vector<double> weights(static_cast<std::size_t>(result.taps));
  for (int i = 0; i < dst_size; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    const int lo = static_cast<int>(std::floor(centre - support)) + 1;
    const int hi = static_cast<int>(std::ceil(centre + support)) - 1;
    const int start = std::clamp(lo, 0, src_size - real_taps);
    std::fill(weights.begin(), weights.end(), 0.0);
    double total = 0;
    for (int j = lo; j <= hi; ++j) {
      const double v = lanczos((j - centre) / stretch);
      const int at = std::clamp(j, 0, src_size - 1) - start;
      if (at < 0 || at >= real_taps) continue;  // beyond the span, where the weight is 0
      weights[static_cast<std::size_t>(at)] += v;
      total += v;
    }
    // In whole units of 2^-14 summing to exactly 2^14: the rounding left
    // over goes to the largest tap.
    std::int16_t* out = result.weights.data() + static_cast<std::ptrdiff_t>(i) * result.taps;
    int sum = 0, largest = 0;
    for (int t = 0; t < real_taps; ++t) {
      out[t] = static_cast<std::int16_t>(
          std::lround(weights[static_cast<std::size_t>(t)] / total * (1 << TAP_BITS)));
      sum += out[t];
      if (out[t] > out[largest]) largest = t;
    }
    out[largest] = static_cast<std::int16_t>(out[largest] + (1 << TAP_BITS) - sum);
    result.first[static_cast<std::size_t>(i)] = start;
  }
  return result;
}

void PlaneScaler::_prepare(int src_w, int src_h, int dst_w, int dst_h) {
  if (src_w == _src_w && src_h == _src_h && dst_w == _dst_w && dst_h == _dst_h) return;
  _columns = lanczos_taps(src_w, dst_w, 8);
  _rows = lanczos_taps(src_h, dst_h);
  if (_rows.taps > MAX_ROW_TAPS)
    throw ImageError("the reduction is too large for one Lanczos pass");
  // The padded taps of the row pass read up to 7 samples past the row.
  _row.assign(static_cast<std::size_t>(src_w) + 8, 0);
  _src_w = src_w, _src_h = src_h, _dst_w = dst_w, _dst_h = dst_h;
}

void PlaneScaler::scale(const YccImage& source, YccImage& target) {
  if (!source.frame() || !target.frame()) throw ImageError("scaling needs allocated images");
  _prepare(source.width(), source.height(), target.width(), target.height());
  const Pass pass{_columns, _rows, _src_w, _row.data()};
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return scale_avx2(source, target, pass);
#endif
  scale_default(source, target, pass);
}

}  // namespace corvane::image
