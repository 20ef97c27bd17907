// Compiled with -O3. The two passes are plain loops over 16-bit samples that
// the compiler turns into vector code: down the columns a multiply keeping
// the high half (a 16-bit product of 16-bit samples), along the rows a dot
// product of 16-bit samples and taps summed in 32 bits.
#include "bench/resize/plane_scaler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "receiver/image/column_pass.hpp"

namespace corvane::bench {

using namespace image;

namespace {

using column_pass::Isa;
constexpr int MAX_ROW_TAPS = column_pass::MAX_TAPS;

// The row pass, output by output: taps per output a multiple of 8.
[[gnu::always_inline]] inline std::uint8_t row_sample(const std::int16_t* mid,
                                                      const LanczosTaps& taps, int i) {
  const std::int16_t* s = mid + taps.first[static_cast<std::size_t>(i)];
  const std::int16_t* w = taps.weights.data() + static_cast<std::ptrdiff_t>(i) * taps.taps;
  std::int32_t sum = 0;
  for (int t = 0; t < taps.taps; ++t) sum += static_cast<std::int32_t>(s[t]) * w[t];
  return column_pass::row_level(sum);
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
    constexpr int shift = column_pass::ROW_SHIFT;
    const __m128i round = _mm_set1_epi32(1 << (shift - 1));
    const int nt = NG > 0 ? NG * 8 : taps.taps;
    for (; i + 4 <= dst_w; i += 4) {
      __m128i sum[4];
      for (int k = 0; k < 4; ++k) {
        const std::int16_t* s =
            mid + taps.first[static_cast<std::size_t>(i) + static_cast<std::size_t>(k)];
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
  const std::uint8_t* rows[MAX_ROW_TAPS];
  for (int plane = 0; plane < 3; ++plane) {
    const std::uint8_t* src = source.plane(plane);
    const std::ptrdiff_t src_stride = source.stride(plane);
    for (int y = 0; y < target.height(); ++y) {
      const int first = p.rows.first[static_cast<std::size_t>(y)];
      for (int t = 0; t < taps; ++t) rows[t] = src + (first + t) * src_stride;
      const std::int16_t* w = p.rows.weights.data() + static_cast<std::ptrdiff_t>(y) * taps;
      column_pass::filter_row<ISA>(rows, w, taps, p.src_w, p.mid);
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
  return lanczos_span(reduction) <= MAX_ROW_TAPS;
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

}  // namespace corvane::bench
