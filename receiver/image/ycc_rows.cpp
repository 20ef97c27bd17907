// Compiled with -O3; the vector variant is chosen at run time where the
// processor has AVX2.
#include "receiver/image/ycc_rows.hpp"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace corvane::image {
namespace {

// The weights in units of 2^-15; each row of them sums to 2^15 (Y) or 0.
constexpr int BITS = 15;
constexpr int YR = 9798, YG = 19235, YB = 3735;
constexpr int CBR = -5529, CBG = -10855, CBB = 16384;
constexpr int CRR = 16384, CRG = -13720, CRB = -2664;
constexpr int Y_OFFSET = 1 << (BITS - 1);
// 128 and just under one half, so that the largest Cb and Cr are 255.
constexpr int C_OFFSET = (128 << BITS) + (1 << (BITS - 1)) - 1;

// Where red, green and blue sit in a pixel.
template <int C>
struct Order {
  static constexpr int r = C == 4 ? 2 : 0, g = 1, b = C == 4 ? 0 : 2;
};

std::uint8_t clamped(int v) { return static_cast<std::uint8_t>(std::clamp(v >> BITS, 0, 255)); }

template <int C>
void row_plain(const std::uint8_t* px, int from, int width, std::uint8_t* y, std::uint8_t* cb,
               std::uint8_t* cr) {
  for (int x = from; x < width; ++x) {
    const std::uint8_t* p = px + x * C;
    const int r = p[Order<C>::r], g = p[Order<C>::g], b = p[Order<C>::b];
    y[x] = clamped(YR * r + YG * g + YB * b + Y_OFFSET);
    cb[x] = clamped(CBR * r + CBG * g + CBB * b + C_OFFSET);
    cr[x] = clamped(CRR * r + CRG * g + CRB * b + C_OFFSET);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// 16 levels of 32 bits in two vectors to 16 bytes in order.
[[gnu::target("avx2"), gnu::always_inline]] inline void store_levels(__m256i a, __m256i b,
                                                                     std::uint8_t* out) {
  const __m256i words = _mm256_permute4x64_epi64(
      _mm256_packs_epi32(_mm256_srai_epi32(a, BITS), _mm256_srai_epi32(b, BITS)),
      _MM_SHUFFLE(3, 1, 2, 0));
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(out),
      _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
}

// Two 16-bit weights side by side, as madd takes them.
constexpr int pair(int low, int high) {
  return static_cast<int>((static_cast<unsigned>(high) << 16) |
                          (static_cast<unsigned>(low) & 0xffffu));
}

// r * red + g * green + b * blue + offset, from the red-green pairs and
// the blue samples.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i weighed_avx2(__m256i rg, __m256i blue,
                                                                        int r, int g, int b,
                                                                        int offset) {
  return _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, _mm256_set1_epi32(pair(r, g))),
                                           _mm256_madd_epi16(blue, _mm256_set1_epi32(pair(b, 0)))),
                          _mm256_set1_epi32(offset));
}

template <int C>
struct Levels {
  __m256i y, cb, cr;
};

// Eight pixels' sums, before the shift.
template <int C>
[[gnu::target("avx2"), gnu::always_inline]] inline Levels<C> eight_avx2(const std::uint8_t* p) {
  using O = Order<C>;
  constexpr char Z = -1;
  // Per half of the vector four pixels: red and green side by side as
  // 16-bit samples, and blue beside a zero.
  const __m256i rg =
      _mm256_setr_epi8(O::r, Z, O::g, Z, C + O::r, Z, C + O::g, Z, 2 * C + O::r, Z, 2 * C + O::g, Z,
                       3 * C + O::r, Z, 3 * C + O::g, Z, O::r, Z, O::g, Z, C + O::r, Z, C + O::g, Z,
                       2 * C + O::r, Z, 2 * C + O::g, Z, 3 * C + O::r, Z, 3 * C + O::g, Z);
  const __m256i b0 = _mm256_setr_epi8(O::b, Z, Z, Z, C + O::b, Z, Z, Z, 2 * C + O::b, Z, Z, Z,
                                      3 * C + O::b, Z, Z, Z, O::b, Z, Z, Z, C + O::b, Z, Z, Z,
                                      2 * C + O::b, Z, Z, Z, 3 * C + O::b, Z, Z, Z);
  const __m256i v = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * C)), 1);
  const __m256i a = _mm256_shuffle_epi8(v, rg);
  const __m256i blue = _mm256_shuffle_epi8(v, b0);
  return Levels<C>{weighed_avx2(a, blue, YR, YG, YB, Y_OFFSET),
                   weighed_avx2(a, blue, CBR, CBG, CBB, C_OFFSET),
                   weighed_avx2(a, blue, CRR, CRG, CRB, C_OFFSET)};
}

template <int C>
[[gnu::target("avx2")]] void row_avx2(const std::uint8_t* px, int width, std::uint8_t* y,
                                      std::uint8_t* cb, std::uint8_t* cr) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const Levels<C> a = eight_avx2<C>(px + x * C);
    const Levels<C> b = eight_avx2<C>(px + (x + 8) * C);
    store_levels(a.y, b.y, y + x);
    store_levels(a.cb, b.cb, cb + x);
    store_levels(a.cr, b.cr, cr + x);
  }
  row_plain<C>(px, x, width, y, cb, cr);
}
#endif

}  // namespace

void ycc_row(platform::PixelLayout layout, const std::uint8_t* pixels, int width, std::uint8_t* y,
             std::uint8_t* cb, std::uint8_t* cr, bool portable) {
  const bool four = layout == platform::PixelLayout::bgrx32;
#if defined(__x86_64__) || defined(__i386__)
  if (!portable && __builtin_cpu_supports("avx2")) {
    return four ? row_avx2<4>(pixels, width, y, cb, cr) : row_avx2<3>(pixels, width, y, cb, cr);
  }
#endif
  return four ? row_plain<4>(pixels, 0, width, y, cb, cr)
              : row_plain<3>(pixels, 0, width, y, cb, cr);
}

}  // namespace corvane::image
