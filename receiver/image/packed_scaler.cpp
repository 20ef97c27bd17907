// Compiled with -O3; the vector variant is chosen at run time where the
// processor has AVX2.
#include "receiver/image/packed_scaler.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "receiver/image/column_pass.hpp"
#include "receiver/image/ycc_image.hpp"
#include "receiver/image/ycc_rows.hpp"

namespace corvane::image {
namespace {

using column_pass::Isa;
using column_pass::ROW_SHIFT;
// Taps along a row come in groups of four.
constexpr int GROUP = 4;

// What the row loops need from the scaler, by reference and pointer, so it is valid for one run
// only. `paired` holds the weights of `columns` rearranged for the vector pass, and `mid` is a
// single scratch row that each output row overwrites.
struct Pass {
  const LanczosTaps& columns;
  const LanczosTaps& rows;
  const std::int16_t* paired;
  int src_w;
  std::int16_t* mid;
};

// Output by output, one channel at a time.
template <int C>
void row_pass_plain(const Pass& p, int dst_w, std::uint8_t* out) {
  const int taps = p.columns.taps;
  for (int i = 0; i < dst_w; ++i) {
    // `first` counts pixels while `mid` holds interleaved samples, hence the factor C.
    const std::int16_t* s = p.mid + p.columns.first[static_cast<std::size_t>(i)] * C;
    const std::int16_t* w = p.columns.weights.data() + static_cast<std::ptrdiff_t>(i) * taps;
    for (int c = 0; c < C; ++c) {
      std::int32_t sum = 0;
      // Padding taps are multiplied too. Their weight is 0, so the samples they read past the row
      // do not alter the sum.
      for (int t = 0; t < taps; ++t) sum += static_cast<std::int32_t>(s[t * C + c]) * w[t];
      out[i * C + c] = column_pass::row_level(sum);
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The unfolded sums of output i: in each half of the vector one pair of
// taps, for every channel. NG groups of taps, 0 when not known while
// compiling.
template <int C, int NG>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i output_sums(const Pass& p, int i,
                                                                       __m256i order) {
  // A group count known while compiling gives the loop a fixed length; otherwise it comes from the
  // taps.
  const int groups = NG > 0 ? NG : p.columns.taps / GROUP;
  const std::int16_t* s = p.mid + p.columns.first[static_cast<std::size_t>(i)] * C;
  const std::int16_t* w = p.paired + static_cast<std::ptrdiff_t>(i) * groups * 16;
  __m256i acc = _mm256_setzero_si256();
  for (int g = 0; g < groups; ++g, s += GROUP * C, w += 16) {
    __m256i v;
    if constexpr (C == 4) {
      v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    } else {
      // Four rgb24 pixels are 12 samples. The low half loads samples 0 to 7 and the high half 6 to
      // 13, so each starts at a pixel and carries two samples too many, which the shuffle drops.
      v = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * C)), 1);
    }
    // Each half holds two pixels; the samples of a channel go side by side
    // to meet their two taps.
    acc = _mm256_add_epi32(
        acc, _mm256_madd_epi16(_mm256_shuffle_epi8(v, order),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
  }
  return acc;
}

// Two outputs' sums folded and scaled: output a in the low half, b in the
// high one.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i folded(__m256i a, __m256i b) {
  const __m256i round = _mm256_set1_epi32(1 << (ROW_SHIFT - 1));
  // Selector 0x20 gathers the low halves of a and b, 0x31 the high halves. Adding them joins the
  // sums of taps 0 and 1 with those of taps 2 and 3 for each output.
  const __m256i sum = _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20),
                                       _mm256_permute2x128_si256(a, b, 0x31));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, round), ROW_SHIFT);
}

template <int C, int NG>
[[gnu::target("avx2")]] void row_pass_avx2(const Pass& p, int dst_w, std::uint8_t* out) {
  // Byte order that puts the 16-bit samples of one channel from two neighbouring pixels side by
  // side, as madd needs. For three channels the fourth pair is -1, which makes it zero.
  const __m256i order =
      C == 4 ? _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2,
                                3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15)
             : _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1, 0, 1, 6, 7, 2,
                                3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
  // Removes the empty fourth byte of each pixel, packing 16 bytes into 12.
  const __m128i three = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  // Below four outputs the start dst_w - 4 would be negative.
  if (dst_w < 4) return row_pass_plain<C>(p, dst_w, out);
  // Four outputs at a time, the last four ending at the row's end (outputs
  // done twice get the same bytes again).
  for (int next = 0; next < dst_w; next += 4) {
    // For a width of 10 the starts are 0, 4 and 6, so outputs 6 and 7 are computed twice and
    // nothing is written past the row.
    const int i = std::min(next, dst_w - 4);
    const __m256i s01 =
        folded(output_sums<C, NG>(p, i, order), output_sums<C, NG>(p, i + 1, order));
    const __m256i s23 =
        folded(output_sums<C, NG>(p, i + 2, order), output_sums<C, NG>(p, i + 3, order));
    // 16-bit outputs 0, 2 | 1, 3, put in order, then bytes.
    const __m256i words =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(s01, s23), _MM_SHUFFLE(3, 1, 2, 0));
    // Both packs saturate, so the overshoot and undershoot of the negative Lanczos lobes end at
    // 255 and 0.
    __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    if constexpr (C == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), bytes);
    } else {
      bytes = _mm_shuffle_epi8(bytes, three);
      // Written as 8 + 4 bytes because a 16-byte store would run 4 bytes past the last pixel of
      // the row.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * 3), bytes);
      const int last = _mm_extract_epi32(bytes, 2);
      std::memcpy(out + i * 3 + 8, &last, 4);
    }
  }
}
#endif

// Where the rows go: into packed pixels, or through a row of packed pixels
// into Y, Cb and Cr.
struct Output {
  // Each scale overload sets one of `packed` and `ycc` and leaves the other null. `row` is written
  // only in the `ycc` case.
  platform::CapturedImage* packed;
  YccImage* ycc;
  std::uint8_t* row;
  platform::PixelLayout layout;
  bool portable;
  int width, height;

  std::uint8_t* row_for(int y) const { return packed ? packed->row(y) : row; }
  void done(int y) const {
    if (!ycc) return;
    auto at = [&](int plane) {
      return ycc->plane(plane) + static_cast<std::ptrdiff_t>(y) * ycc->stride(plane);
    };
    // Has to run before the next output row is filtered, since that reuses the same `row`.
    ycc_row(layout, row, width, at(0), at(1), at(2), portable);
  }
};

template <Isa ISA, int C>
[[gnu::always_inline]] inline void scale_rows(const platform::CapturedImage& source,
                                              const Output& o, const Pass& p) {
  const int taps = p.rows.taps;
  // The fixed size is enough because _run first asks packed_scaler_takes, which refuses a larger
  // row tap count.
  const std::uint8_t* rows[column_pass::MAX_TAPS];
  for (int y = 0; y < o.height; ++y) {
    const int first = p.rows.first[static_cast<std::size_t>(y)];
    for (int t = 0; t < taps; ++t) rows[t] = source.row(first + t);
    const std::int16_t* w = p.rows.weights.data() + static_cast<std::ptrdiff_t>(y) * taps;
    // Down the columns every byte is filtered alike, so the row is simply src_w * C samples wide.
    // This fills `mid`, which the row pass below then reads.
    column_pass::filter_row<ISA>(rows, w, taps, p.src_w * C, p.mid);
    std::uint8_t* out = o.row_for(y);
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (ISA == Isa::avx2) {
      // Common group counts get their own compiled loop. A reduction of 3 needs 18 taps, padded to
      // 20, which is case 5. More than 24 taps, or a source at most 4 pixels wide with its single
      // group, takes the default.
      switch (p.columns.taps / GROUP) {
        case 2: row_pass_avx2<C, 2>(p, o.width, out); break;
        case 3: row_pass_avx2<C, 3>(p, o.width, out); break;
        case 4: row_pass_avx2<C, 4>(p, o.width, out); break;
        case 5: row_pass_avx2<C, 5>(p, o.width, out); break;
        case 6: row_pass_avx2<C, 6>(p, o.width, out); break;
        default: row_pass_avx2<C, 0>(p, o.width, out); break;
      }
    } else {
      row_pass_plain<C>(p, o.width, out);
    }
#else
    row_pass_plain<C>(p, o.width, out);
#endif
    o.done(y);
  }
}

template <int C>
void scale_portable(const platform::CapturedImage& source, const Output& o, const Pass& p) {
#if defined(__x86_64__) || defined(__i386__)
  scale_rows<Isa::sse2, C>(source, o, p);
#else
  scale_rows<Isa::plain, C>(source, o, p);
#endif
}

#if defined(__x86_64__) || defined(__i386__)
template <int C>
[[gnu::target("avx2")]] void scale_avx2(const platform::CapturedImage& source, const Output& o,
                                        const Pass& p) {
  // The target attribute lets the inlined row loop use AVX2 instructions, so this may run only on
  // a processor that has them; _run checks.
  scale_rows<Isa::avx2, C>(source, o, p);
}
#endif

}  // namespace

bool packed_scaler_takes(int src_w, int src_h, int dst_w, int dst_h) {
  if (src_w < 1 || src_h < 1 || dst_w < 1 || dst_h < 1) return false;
  if (dst_w > src_w || dst_h > src_h) return false;
  // The same count lanczos_taps produces without padding: 2160 to 432 rows is a reduction of 5 and
  // needs 30 taps. A source with fewer rows than that needs only as many taps as it has rows.
  const int taps = std::min(lanczos_span(static_cast<double>(src_h) / dst_h), src_h);
  return taps <= column_pass::MAX_TAPS;
}

void PackedScaler::_prepare(int src_w, int src_h, int dst_w, int dst_h, int bpp) {
  // The pixel size belongs to the key because the length of _row depends on it, though the taps do
  // not.
  if (src_w == _src_w && src_h == _src_h && dst_w == _dst_w && dst_h == _dst_h && bpp == _bpp)
    return;
  _columns = lanczos_taps(src_w, dst_w, GROUP);
  _rows = lanczos_taps(src_h, dst_h);
  const int groups = _columns.taps / GROUP;
  _paired.assign(static_cast<std::size_t>(dst_w) * groups * 16, 0);
  for (int i = 0; i < dst_w; ++i) {
    const std::int16_t* w =
        _columns.weights.data() + static_cast<std::ptrdiff_t>(i) * _columns.taps;
    std::int16_t* out = _paired.data() + static_cast<std::ptrdiff_t>(i) * groups * 16;
    for (int g = 0; g < groups; ++g, w += GROUP, out += 16) {
      for (int k = 0; k < 8; ++k) {
        // Weights a b c d are stored as a b a b a b a b, then c d c d c d c d. Four channels are
        // laid out even for rgb24, whose fourth lane is zero.
        out[k] = w[k % 2];
        out[8 + k] = w[2 + k % 2];
      }
    }
  }
  // The padded taps read up to three pixels past the row, and the vector
  // pass of rgb24 two samples more.
  _row.assign(static_cast<std::size_t>(src_w + GROUP) * bpp + 8, 0);
  _src_w = src_w, _src_h = src_h, _dst_w = dst_w, _dst_h = dst_h, _bpp = bpp;
}

void PackedScaler::scale(const platform::CapturedImage& source, platform::CapturedImage& target) {
  // Keeps the target's size and gives it the source's layout, before any row of it is written.
  target.allocate(target.width, target.height, source.layout);
  _run(source, &target, nullptr, target.width, target.height);
}

void PackedScaler::scale(const platform::CapturedImage& source, YccImage& target) {
  if (!target.frame()) throw ImageError("scaling needs an allocated target");
  const int bpp = platform::bytes_per_pixel(source.layout);
  // Must come before _run, which stores the address of this buffer in Output; resizing later could
  // move it.
  _packed_row.resize(static_cast<std::size_t>(target.width()) * bpp + YCC_ROW_SLACK);
  _run(source, nullptr, &target, target.width(), target.height());
}

void PackedScaler::_run(const platform::CapturedImage& source, platform::CapturedImage* packed,
                        YccImage* ycc, int width, int height) {
  // Refused before any taps are computed or any row is filtered. Besides enlargements this stops
  // tap counts that would overrun the array of row pointers in scale_rows.
  if (!packed_scaler_takes(source.width, source.height, width, height)) {
    throw ImageError("cannot resample " + std::to_string(source.width) + " x " +
                     std::to_string(source.height) + " to " + std::to_string(width) + " x " +
                     std::to_string(height) + " in one pass");
  }
  const Output out{
      packed, ycc,   _packed_row.data(), source.layout, _kernel == PackedKernel::portable,
      width,  height};
  const int bpp = platform::bytes_per_pixel(source.layout);
  _prepare(source.width, source.height, width, height, bpp);
  // Built after _prepare, which may reallocate the vectors these pointers refer to.
  const Pass pass{_columns, _rows, _paired.data(), _src_w, _row.data()};
#if defined(__x86_64__) || defined(__i386__)
  // Checked at run time, so one build serves processors with and without AVX2. The `portable`
  // kernel skips this branch, and Output passes the same choice on to ycc_row.
  if (!out.portable && __builtin_cpu_supports("avx2")) {
    return bpp == 4 ? scale_avx2<4>(source, out, pass) : scale_avx2<3>(source, out, pass);
  }
#endif
  // The number of channels becomes a template argument here, so the inner loops have a fixed pixel
  // size.
  return bpp == 4 ? scale_portable<4>(source, out, pass) : scale_portable<3>(source, out, pass);
}

}  // namespace corvane::image
