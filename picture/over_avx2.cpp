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
  const __m256i ones = _mm256_set1_epi8(-1);
  // Four pixels of each half as 12 bytes blue, green, red, the halves' 12
  // put together.
  const __m256i pick = rgb ? _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                              2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                           : _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                              0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  // Composite as CompositeTerms (picture/over.h) takes it: y = a * (c -
  // bg) + 255 * bg + 128 in wrapping 16-bit words, then (y + (y >> 8)) >> 8.
  // The alpha word's own result is garbage, and dropped.
  const auto lay = [&](__m256i c) {
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(c, 0xFF), 0xFF);
    const __m256i y = _mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_sub_epi16(c, bgw)), kw);
    return _mm256_srli_epi16(_mm256_add_epi16(y, _mm256_srli_epi16(y, 8)), 8);
  };
  std::size_t x = 0;
  // 32 bytes stored for the 24 of eight triples, the last 8 overwritten by
  // the next eight's, while 32 fit in the line.
  for (; x + 11 <= n; x += 8, px += 32, out += 24) {
    __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
    // Eight opaque pixels are their colours as they are.
    const auto opaque = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(p, ones)));
    if ((opaque & 0x88888888u) != 0x88888888u)
      p = _mm256_packus_epi16(lay(_mm256_unpacklo_epi8(p, zero)),
                              lay(_mm256_unpackhi_epi8(p, zero)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(p, pick), join));
  }
  return x;
}

#endif
