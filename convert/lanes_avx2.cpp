// The lane kernel for processors with AVX2: sixteen lines at once. Built
// with -mavx2, and called only where the processor has it (see
// lanes_kernel.h for why this file uses nothing but lanes_sse2.h and the
// intrinsics).
#include "convert/lanes_sse2.h"

#if defined(__AVX2__) && VANDIC_SSE2
#include <immintrin.h>

namespace {

struct Avx2 {
  using R = __m256i;
  using M = __m256i;
  using S = __m128i;
  static constexpr std::size_t L = 16;
  static constexpr std::size_t B = 2;
  static R Splat(int16_t v) { return _mm256_set1_epi16(v); }
  static R Iota() { return _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
  static R Add(R a, R b) { return _mm256_add_epi16(a, b); }
  static R Sub(R a, R b) { return _mm256_sub_epi16(a, b); }
  static R Mul(R a, R b) { return _mm256_mullo_epi16(a, b); }
  static R MulHigh(R a, R b) { return _mm256_mulhi_epi16(a, b); }
  static R Or(R a, R b) { return _mm256_or_si256(a, b); }
  template <int K> static R ShiftRight(R a) { return _mm256_srli_epi16(a, K); }
  static S ShiftCount(int s) { return _mm_cvtsi32_si128(s); }
  static R ShiftRightArith(R a, S count) { return _mm256_sra_epi16(a, count); }
  static M Less(R a, R b) { return _mm256_cmpgt_epi16(b, a); }
  static M MaskAnd3(M a, M b, M c) { return _mm256_and_si256(_mm256_and_si256(a, b), c); }
  static M MaskAndNot(M a, M b) { return _mm256_andnot_si256(a, b); }
  static R Pick(M m, R x) { return _mm256_and_si256(m, x); }
  static R Drop(M m, R x) { return _mm256_andnot_si256(m, x); }
  static R Select(M m, R a, R b) { return _mm256_blendv_epi8(b, a, m); }
  // Truncating: |d| / 16 with d's sign (|-32768| is 32768 unsigned).
  static R Div16(R d) { return _mm256_sign_epi16(_mm256_srli_epi16(_mm256_abs_epi16(d), 4), d); }
  // Every lane to the next one up: the byte shift works within each half,
  // so lane 7 comes over from the low half, and lane 0 from below it: 0,
  // or p[0] as the last of p[-7] to p[0] (UpFrom, only at p - 7 onwards
  // readable).
  static R Up(R a) { return _mm256_alignr_epi8(a, _mm256_permute2x128_si256(a, a, 0x08), 14); }
  static R UpFrom(R a, const int16_t* p) {
    const R from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 7));
    return _mm256_alignr_epi8(a, _mm256_permute2x128_si256(a, from, 0x02), 14);
  }
  static R Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(int16_t* p, R a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
  static void StoreTop(int16_t* p, R a) {
    *p = Low16(_mm_extract_epi16(_mm256_extracti128_si256(a, 1), 7));
  }
  static void StoreBytes(uint8_t* p, R a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)));
  }
  static __m128i Zero16() { return _mm_setzero_si128(); }
  static void Store16(uint8_t* p, __m128i a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a);
  }
  // Scaled sources, a step at a time.
  template <bool Words>
  [[gnu::always_inline]] static void Sources(const Feeds& f, std::size_t t, R* src) {
    static_assert(Words, "bytes come in pairs of steps");
    __m128i lo[3], hi[3];
    Transpose8<true>(f, 0, t, lo);
    Transpose8<true>(f, 8, t, hi);
    for (std::size_t c = 0; c < 3; ++c)
      src[c] = _mm256_inserti128_si256(_mm256_castsi128_si256(lo[c]), hi[c], 1);
  }
  // Byte sources, steps t and t + 1: red, green and blue of t, then of t +
  // 1, each from the two halves' rows of 8 bytes.
  [[gnu::always_inline]] static void Pairs(const Feeds& f, std::size_t t, R* six) {
    __m128i lo[3], hi[3];
    Transpose8x2(f, 0, t, lo);
    Transpose8x2(f, 8, t, hi);
    for (std::size_t k = 0; k < 6; ++k)  // byte k: step k / 3, blue, green, red
      six[k / 3 * 3 + 2 - k % 3] = _mm256_cvtepu8_epi16(
          k % 2 ? _mm_unpackhi_epi64(lo[k / 2], hi[k / 2]) : _mm_unpacklo_epi64(lo[k / 2], hi[k / 2]));
  }
  // Lines' indices (UntransposeWide): 16 bytes at p in the low half, at q
  // in the high one, transposed in each half.
  static R LoadRows(const uint8_t* p, const uint8_t* q) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), 1);
  }
  template <int K>
  static void Zip(R a, R b, R& lo, R& hi) {
    if constexpr (K == 8) {
      lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
    } else if constexpr (K == 16) {
      lo = _mm256_unpacklo_epi16(a, b), hi = _mm256_unpackhi_epi16(a, b);
    } else if constexpr (K == 32) {
      lo = _mm256_unpacklo_epi32(a, b), hi = _mm256_unpackhi_epi32(a, b);
    } else {
      lo = _mm256_unpacklo_epi64(a, b), hi = _mm256_unpackhi_epi64(a, b);
    }
  }
  template <std::size_t Q>
  static void StoreSlot(uint8_t* p, R a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(a, Q));
  }
};

}  // namespace

void LanesAvx2(const LaneJob& job) { Lanes<Avx2>(job); }
#endif
