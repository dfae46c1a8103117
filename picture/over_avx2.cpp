// OverLine's lanes for processors with AVX2, eight pixels at a time. Built
// with -mavx2 and called only where the run's kernel allows AVX2 (see
// picture/over_lanes.h for why it includes nothing of the tool's but that
// and picture/simd.h).
#include "picture/over_lanes.h"
#include "picture/simd.h"

#if defined(__AVX2__) && VANDIC_SSE2
#include <immintrin.h>

std::size_t OverAvx2(const uint8_t* px, std::size_t n, const uint8_t* under, bool rgb,
                     uint8_t* out) {
  // Per 16-bit word of a pixel (its colour bytes, then alpha): the
  // background's component, and 255 times it plus 128; 0 under alpha.
  const auto b = [under](int i) { return static_cast<short>(under[i]); };
  const auto k = [under](int i) { return static_cast<short>(255 * under[i] + 128); };
  const __m256i bgw = _mm256_setr_epi16(b(0), b(1), b(2), 0, b(0), b(1), b(2), 0, b(0), b(1),
                                        b(2), 0, b(0), b(1), b(2), 0);
  const __m256i kw = _mm256_setr_epi16(k(0), k(1), k(2), 0, k(0), k(1), k(2), 0, k(0), k(1),
                                       k(2), 0, k(0), k(1), k(2), 0);
  const __m256i zero = _mm256_setzero_si256();
  // Each pixel's alpha in all four of its words: of the first two pixels
  // of each half, and of the last two.
  const __m256i spread = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1,
                                          3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  const __m256i spreadhigh = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1,
                                              15, -1, 11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1,
                                              15, -1, 15, -1);
  const __m256i alphas = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  // Four pixels of each half as 12 bytes blue, green, red, the halves' 12
  // put together.
  const __m256i pick = rgb ? _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                              2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                           : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                              0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  // Composite as CompositeTerms (picture/over.h) takes it: y = a * (c -
  // bg) + 255 * bg + 128 in wrapping 16-bit words, then (y + (y >> 8)) >> 8
  // (Div255). The alpha word's own result is garbage, and dropped.
  const auto lay = [&](__m256i c, __m256i a) {
    const __m256i y = _mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_sub_epi16(c, bgw)), kw);
    return _mm256_srli_epi16(_mm256_add_epi16(y, _mm256_srli_epi16(y, 8)), 8);
  };
  // Eight pixels at px as 24 bytes of triples, in a register's first 24.
  const auto eight = [&](const uint8_t* at) {
    __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    // Eight opaque pixels (every alpha bit set) are their colours as they are.
    if (!_mm256_testc_si256(p, alphas))
      p = _mm256_packus_epi16(lay(_mm256_unpacklo_epi8(p, zero), _mm256_shuffle_epi8(p, spread)),
                              lay(_mm256_unpackhi_epi8(p, zero), _mm256_shuffle_epi8(p, spreadhigh)));
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(p, pick), join);
  };
  const auto store = [](uint8_t* to, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
  };
  std::size_t x = 0;
  // 32 bytes stored for the 24 of eight triples, the last 8 overwritten by
  // the next eight's, while 32 fit in the line; sixteen at a time while
  // they can.
  for (; x + 19 <= n; x += 16, px += 64, out += 48) {
    store(out, eight(px));
    store(out + 24, eight(px + 32));
  }
  for (; x + 11 <= n; x += 8, px += 32, out += 24) store(out, eight(px));
  // The last eight, their 24 bytes alone.
  if (x + 8 <= n) {
    const __m256i v = eight(px);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(v, 1));
    x += 8;
  }
  return x;
}

#endif
