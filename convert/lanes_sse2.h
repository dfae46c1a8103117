// The SSE2 lanes, eight lines at once: the register operations the kernel
// of lanes_kernel.h is compiled over for every x86-64 processor (Sse2),
// and the transposes of the sources the AVX2 and AVX-512BW kernels share
// with it. Included only by the files that build a kernel and its tests;
// what holds for lanes_kernel.h holds here.
#pragma once
#include "convert/lanes_kernel.h"

#if VANDIC_SSE2
#include <emmintrin.h>

namespace {

// Eight lanes, b to b + 7, at step t: one register per component (the
// rules' SourcePixel and ScaleComponent, as tabulated per run), from scaled
// colours (Words) or bytes.
template <bool Words>
[[gnu::always_inline]] inline void Transpose8(const Feeds& f, std::size_t b, std::size_t t,
                                              __m128i* src) {
  if constexpr (Words) {
    const auto at = [&](std::size_t k) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f.src[b + k] + 8 * t));
    };
    const __m128i a01 = _mm_unpacklo_epi16(at(0), at(1));  // r0 r1 g0 g1 b0 b1 0 0
    const __m128i a23 = _mm_unpacklo_epi16(at(2), at(3));
    const __m128i a45 = _mm_unpacklo_epi16(at(4), at(5));
    const __m128i a67 = _mm_unpacklo_epi16(at(6), at(7));
    const __m128i rg03 = _mm_unpacklo_epi32(a01, a23);  // r0 r1 r2 r3 g0 g1 g2 g3
    const __m128i rg47 = _mm_unpacklo_epi32(a45, a67);
    src[0] = _mm_unpacklo_epi64(rg03, rg47);
    src[1] = _mm_unpackhi_epi64(rg03, rg47);
    src[2] = _mm_unpacklo_epi64(_mm_unpackhi_epi32(a01, a23), _mm_unpackhi_epi32(a45, a67));
  } else {
    // Four bytes from the pixel on: blue, green, red and one more.
    const auto at = [&](std::size_t k) {
      int32_t four;
      __builtin_memcpy(&four, f.src[b + k] + 3 * t, 4);
      return _mm_cvtsi32_si128(four);
    };
    const __m128i a01 = _mm_unpacklo_epi8(at(0), at(1));  // b0 b1 g0 g1 r0 r1 . .
    const __m128i a23 = _mm_unpacklo_epi8(at(2), at(3));
    const __m128i a45 = _mm_unpacklo_epi8(at(4), at(5));
    const __m128i a67 = _mm_unpacklo_epi8(at(6), at(7));
    const __m128i c03 = _mm_unpacklo_epi16(a01, a23);  // b0-b3 g0-g3 r0-r3 . . . .
    const __m128i c47 = _mm_unpacklo_epi16(a45, a67);
    const __m128i bg = _mm_unpacklo_epi32(c03, c47);  // b0-b7 g0-g7
    const __m128i zero = _mm_setzero_si128();
    src[0] = _mm_unpacklo_epi8(_mm_unpackhi_epi32(c03, c47), zero);
    src[1] = _mm_unpackhi_epi8(bg, zero);
    src[2] = _mm_unpacklo_epi8(bg, zero);
  }
}

// Eight lanes, b to b + 7, at steps t and t + 1, from bytes: the 8 bytes
// from each lane's pixel at step t on (blue, green and red of t, of t + 1,
// and two more), transposed. Byte k of the lanes, a row of 8, is half k % 2
// of two[k / 2], k from 0 to 5.
[[gnu::always_inline]] inline void Transpose8x2(const Feeds& f, std::size_t b, std::size_t t,
                                                __m128i* two) {
  const auto at = [&](std::size_t k) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f.src[b + k] + 3 * t));
  };
  const __m128i a01 = _mm_unpacklo_epi8(at(0), at(1));  // byte 0 of lanes 0 and 1, byte 1 ...
  const __m128i a23 = _mm_unpacklo_epi8(at(2), at(3));
  const __m128i a45 = _mm_unpacklo_epi8(at(4), at(5));
  const __m128i a67 = _mm_unpacklo_epi8(at(6), at(7));
  const __m128i b03 = _mm_unpacklo_epi16(a01, a23);  // bytes 0 to 3 of lanes 0 to 3
  const __m128i b47 = _mm_unpackhi_epi16(a01, a23);  // bytes 4 to 7 of lanes 0 to 3
  const __m128i c03 = _mm_unpacklo_epi16(a45, a67);
  const __m128i c47 = _mm_unpackhi_epi16(a45, a67);
  two[0] = _mm_unpacklo_epi32(b03, c03);
  two[1] = _mm_unpackhi_epi32(b03, c03);
  two[2] = _mm_unpacklo_epi32(b47, c47);
}

// The kernel's operations for SSE2 (see lanes_kernel.h for what each does).
struct Sse2 {
  using R = __m128i;
  using M = __m128i;
  using S = __m128i;
  static constexpr std::size_t L = 8;
  static constexpr std::size_t B = 1;
  static R Splat(int16_t v) { return _mm_set1_epi16(v); }
  static R Iota() { return _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7); }
  static R Add(R a, R b) { return _mm_add_epi16(a, b); }
  static R Sub(R a, R b) { return _mm_sub_epi16(a, b); }
  static R Mul(R a, R b) { return _mm_mullo_epi16(a, b); }
  static R MulHigh(R a, R b) { return _mm_mulhi_epi16(a, b); }
  static R Or(R a, R b) { return _mm_or_si128(a, b); }
  template <int K> static R ShiftRight(R a) { return _mm_srli_epi16(a, K); }
  static S ShiftCount(int s) { return _mm_cvtsi32_si128(s); }
  static R ShiftRightArith(R a, S count) { return _mm_sra_epi16(a, count); }
  // Where a < b.
  static M Less(R a, R b) { return _mm_cmpgt_epi16(b, a); }
  static M MaskAnd3(M a, M b, M c) { return _mm_and_si128(_mm_and_si128(a, b), c); }
  static M MaskAndNot(M a, M b) { return _mm_andnot_si128(a, b); }  // ~a & b
  // x where m, 0 elsewhere; 0 where m, x elsewhere; a where m, b elsewhere.
  static R Pick(M m, R x) { return _mm_and_si128(m, x); }
  static R Drop(M m, R x) { return _mm_andnot_si128(m, x); }
  static R Select(M m, R a, R b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
  // d / 16 truncated toward zero: an arithmetic shift floors, so a negative
  // d first gets 15 added (ceil(d/16) = floor((d+15)/16)); d + 15 cannot
  // wrap when d < 0.
  static R Div16(R d) {
    return _mm_srai_epi16(_mm_add_epi16(d, _mm_srli_epi16(_mm_srai_epi16(d, 15), 12)), 4);
  }
  // Every lane to the next one up, 0 into lane 0; or *p into lane 0.
  static R Up(R a) { return _mm_slli_si128(a, 2); }
  static R UpFrom(R a, const int16_t* p) { return _mm_insert_epi16(_mm_slli_si128(a, 2), *p, 0); }
  static R Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int16_t* p, R a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
  // The top lane's value to *p.
  static void StoreTop(int16_t* p, R a) { *p = Low16(_mm_extract_epi16(a, 7)); }
  // The lanes' values as bytes (each 0 to 15), L of them at p.
  static void StoreBytes(uint8_t* p, R a) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, a));
  }
  static __m128i Zero16() { return _mm_setzero_si128(); }
  static void Store16(uint8_t* p, __m128i a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a);
  }
  template <bool Words>
  [[gnu::always_inline]] static void Sources(const Feeds& f, std::size_t t, R* src) {
    Transpose8<Words>(f, 0, t, src);
  }
  // Each line's indices from the steps' lanes: an 8 x 8 byte transpose of
  // eight steps and eight lanes (b to b + 7) gives eight columns of each of
  // those lines, line i's from t0 - i on. Rows of steps not made this time
  // hold older indices, which land outside the lines.
  [[gnu::always_inline]] static void Untranspose(const LaneJob& j, std::size_t n, std::size_t b,
                                                  std::size_t t0) {
    const auto row = [&](std::size_t r) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(j.steps + L * (t0 + r) + b));
    };
    const __m128i a0 = _mm_unpacklo_epi8(row(0), row(1)), a1 = _mm_unpacklo_epi8(row(2), row(3));
    const __m128i a2 = _mm_unpacklo_epi8(row(4), row(5)), a3 = _mm_unpacklo_epi8(row(6), row(7));
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i two[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2),
                            _mm_unpacklo_epi32(b1, b3), _mm_unpackhi_epi32(b1, b3)};
    for (std::size_t k = 0; k < 8 && b + k < n; ++k) {
      const std::size_t i = b + k;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(j.pal[i] + t0 - i),
                       k % 2 ? _mm_unpackhi_epi64(two[k / 2], two[k / 2]) : two[k / 2]);
    }
  }
};

}  // namespace
#endif
