// OverLine's lanes for processors with AVX-512BW, sixteen pixels at a
// time, the last block masked. Built with -mavx512f -mavx512bw and called
// only where the run's kernel allows AVX-512BW (see picture/over_lanes.h
// for why it includes nothing of the tool's but that and picture/simd.h).
#include "picture/over_lanes.h"
#include "picture/simd.h"

#if defined(__AVX512BW__) && VANDIC_SSE2
#include <immintrin.h>

void OverAvx512(const uint8_t* px, std::size_t n, const uint8_t* under, bool rgb, uint8_t* out) {
  // The steps of the AVX2 lanes (picture/over_avx2.cpp), each 128-bit
  // quarter of the register as each half there: the background's words,
  // the alphas spread, Composite as CompositeTerms takes it, and four
  // pixels a quarter as 12 bytes blue, green, red.
  // The same 16 bytes in every quarter. (Here and below the masked forms
  // of the broadcast and the permute, all lanes kept: the plain ones draw
  // a false warning of GCC 12 from the undefined value they start from.)
  const auto quarters = [](__m128i q) { return _mm512_maskz_broadcast_i32x4(0xFFFF, q); };
  const auto b = [under](int i) { return static_cast<short>(under[i]); };
  const auto k = [under](int i) { return static_cast<short>(255 * under[i] + 128); };
  const __m512i bgw = quarters(_mm_setr_epi16(b(0), b(1), b(2), 0, b(0), b(1), b(2), 0));
  const __m512i kw = quarters(_mm_setr_epi16(k(0), k(1), k(2), 0, k(0), k(1), k(2), 0));
  const __m512i zero = _mm512_setzero_si512();
  const __m512i spread = quarters(
      _mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1));
  const __m512i spreadhigh = quarters(
      _mm_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1));
  const __m512i pick = quarters(
      rgb ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
          : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  // The quarters' 12 bytes put together: 48 bytes.
  const __m512i join = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
  constexpr __mmask64 ALPHAS = 0x8888888888888888u;
  const __m512i ones = _mm512_set1_epi8(-1);
  const auto lay = [&](__m512i c, __m512i a) {
    const __m512i y = _mm512_add_epi16(_mm512_mullo_epi16(a, _mm512_sub_epi16(c, bgw)), kw);
    return _mm512_srli_epi16(_mm512_add_epi16(y, _mm512_srli_epi16(y, 8)), 8);
  };
  // Up to sixteen pixels: m masks their bytes at px, t their triples' at
  // out. Bytes masked out are neither read nor written.
  const auto sixteen = [&](__mmask64 m, __mmask64 t) {
    __m512i p = _mm512_maskz_loadu_epi8(m, px);
    // Sixteen opaque pixels are their colours as they are.
    if (_mm512_mask_cmpneq_epu8_mask(m & ALPHAS, p, ones) != 0)
      p = _mm512_packus_epi16(lay(_mm512_unpacklo_epi8(p, zero), _mm512_shuffle_epi8(p, spread)),
                              lay(_mm512_unpackhi_epi8(p, zero), _mm512_shuffle_epi8(p, spreadhigh)));
    const __m512i v = _mm512_maskz_permutexvar_epi32(0xFFFF, join, _mm512_shuffle_epi8(p, pick));
    _mm512_mask_storeu_epi8(out, t, v);
  };
  for (; n >= 16; n -= 16, px += 64, out += 48) sixteen(~__mmask64{0}, (__mmask64{1} << 48) - 1);
  if (n > 0) sixteen((__mmask64{1} << (4 * n)) - 1, (__mmask64{1} << (3 * n)) - 1);
}

#endif
