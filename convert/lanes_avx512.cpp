// The lane kernel for processors with AVX-512BW: thirty-two lines at once.
// Built with -mavx512f -mavx512bw, and called only where the processor has
// both (see lanes_kernel.h for why this file uses nothing but lanes_sse2.h
// and the intrinsics).
#include "convert/lanes_sse2.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && VANDIC_SSE2
// g++ 12 takes the undefined values some AVX-512 intrinsics start from for
// uninitialised reads.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// Lane i takes lane i - 1 of the first register and lane 0 takes lane 0 of
// the second (index 32), or 0 where masked off.
alignas(64) constexpr int16_t UP[32] = {32, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                        10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                        21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
alignas(64) constexpr int16_t IOTA[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                          11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                          22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

struct Avx512 {
  using R = __m512i;
  using M = __m512i;
  using S = __m128i;
  static constexpr std::size_t L = 32;
  static constexpr std::size_t B = 64;
  static R Splat(int16_t v) { return _mm512_set1_epi16(v); }
  static R Iota() { return _mm512_load_si512(IOTA); }
  static R Add(R a, R b) { return _mm512_add_epi16(a, b); }
  static R Sub(R a, R b) { return _mm512_sub_epi16(a, b); }
  static R Mul(R a, R b) { return _mm512_mullo_epi16(a, b); }
  static R MulHigh(R a, R b) { return _mm512_mulhi_epi16(a, b); }
  static R Or(R a, R b) { return _mm512_or_si512(a, b); }
  template <int K> static R ShiftRight(R a) { return _mm512_srli_epi16(a, K); }
  static S ShiftCount(int s) { return _mm_cvtsi32_si128(s); }
  static R ShiftRightArith(R a, S count) { return _mm512_sra_epi16(a, count); }
  // Comparisons as lanes of all ones, not mask registers: the moves between
  // those and the vector registers would lengthen the error chain. a - b
  // saturated has the sign of the exact difference.
  static M Less(R a, R b) { return _mm512_srai_epi16(_mm512_subs_epi16(a, b), 15); }
  static M MaskAnd3(M a, M b, M c) { return _mm512_ternarylogic_epi64(a, b, c, 0x80); }
  static M MaskAndNot(M a, M b) { return _mm512_andnot_si512(a, b); }
  static R Pick(M m, R x) { return _mm512_and_si512(m, x); }
  static R Drop(M m, R x) { return _mm512_andnot_si512(m, x); }
  static R Select(M m, R a, R b) { return _mm512_ternarylogic_epi64(m, a, b, 0xCA); }
  static R Div16(R d) {
    return _mm512_srai_epi16(_mm512_add_epi16(d, _mm512_srli_epi16(_mm512_srai_epi16(d, 15), 12)), 4);
  }
  static R Up(R a) { return _mm512_maskz_permutexvar_epi16(static_cast<__mmask32>(~1u), _mm512_load_si512(UP), a); }
  static R UpFrom(R a, const int16_t* p) {
    return _mm512_permutex2var_epi16(a, _mm512_load_si512(UP), _mm512_set1_epi16(*p));
  }
  static R Load(const int16_t* p) { return _mm512_loadu_si512(p); }
  static void Store(int16_t* p, R a) { _mm512_storeu_si512(p, a); }
  static void StoreTop(int16_t* p, R a) {
    *p = Low16(_mm_extract_epi16(_mm512_extracti32x4_epi32(a, 3), 7));
  }
  static void StoreBytes(uint8_t* p, R a) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi16_epi8(a));
  }
  static __m128i Zero16() { return _mm_setzero_si128(); }
  static void Store16(uint8_t* p, __m128i a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a);
  }
  // Scaled sources, a step at a time.
  template <bool Words>
  [[gnu::always_inline]] static void Sources(const Feeds& f, std::size_t t, R* src) {
    __m128i q[4][3];
    for (std::size_t k = 0; k < 4; ++k) Transpose8<Words>(f, 8 * k, t, q[k]);
    for (std::size_t c = 0; c < 3; ++c)
      src[c] = _mm512_inserti32x4(
          _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(q[0][c]), q[1][c], 1),
                             q[2][c], 2),
          q[3][c], 3);
  }
  // Byte sources, a block at a time (TransposeBlock).
  static R LoadRow(const uint8_t* p) { return _mm512_loadu_si512(p); }
  template <int K>
  static void Zip(R a, R b, R& lo, R& hi) {
    if constexpr (K == 8) {
      lo = _mm512_unpacklo_epi8(a, b), hi = _mm512_unpackhi_epi8(a, b);
    } else if constexpr (K == 16) {
      lo = _mm512_unpacklo_epi16(a, b), hi = _mm512_unpackhi_epi16(a, b);
    } else if constexpr (K == 32) {
      lo = _mm512_unpacklo_epi32(a, b), hi = _mm512_unpackhi_epi32(a, b);
    } else {
      lo = _mm512_unpacklo_epi64(a, b), hi = _mm512_unpackhi_epi64(a, b);
    }
  }
  template <std::size_t Q>
  static void StoreSlot(uint8_t* p, R a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_extracti32x4_epi32(a, Q));
  }
  // Lines' indices (UntransposeWide): 32 bytes at p in the low half, at q
  // in the high one.
  static R LoadRows(const uint8_t* p, const uint8_t* q) {
    return _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), 1);
  }
  static R Widen(const uint8_t* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
};

}  // namespace

void LanesAvx512(const LaneJob& job) { Lanes<Avx512>(job); }

namespace {

// Byte k of 64 columns' 192 bytes, in chunk c (bytes 64c to 64c + 63):
// column (64c + k) / 3's component (64c + k) % 3, blue 0, green 1, red 2.
// bg[c]: where blue and green come from, in the planes' two-table index
// (64 + column for green); red[c]: the column, for the red ones, the bytes
// set in rmask[c].
struct Interleave {
  alignas(64) uint8_t bg[3][64], red[3][64];
  uint64_t rmask[3];
  constexpr Interleave() : bg{}, red{}, rmask{} {
    for (unsigned c = 0; c < 3; ++c)
      for (unsigned k = 0; k < 64; ++k) {
        const unsigned byte = 64 * c + k, column = byte / 3, component = byte % 3;
        bg[c][k] = static_cast<uint8_t>(component == 1 ? 64 + column : column);
        red[c][k] = static_cast<uint8_t>(column);
        if (component == 2) rmask[c] |= uint64_t{1} << k;
      }
  }
};
constexpr Interleave INTERLEAVE;

}  // namespace

__attribute__((target("avx512vbmi"))) std::size_t IndexedAvx512(
    const uint8_t* index, std::size_t indices, const uint16_t* col, std::size_t w,
    const uint8_t* planes, uint8_t* out) {
  __m512i plane[3][4];
  for (std::size_t p = 0; p < 3; ++p)
    for (std::size_t q = 0; q < 4; ++q) plane[p][q] = _mm512_loadu_si512(planes + 256 * p + 64 * q);
  std::size_t x = 0;
  for (; x + 64 <= w; x += 64) {
    const std::size_t base = col[x];
    if (std::size_t{col[x + 63]} - base >= 64 || base >= indices) break;
    // The 64 indices, from the input's 64 from base on (as many as there are).
    const std::size_t left = indices - base;
    const __mmask64 have = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    const __m512i window = _mm512_maskz_loadu_epi8(have, index + base);
    const __m512i from = _mm512_set1_epi16(static_cast<int16_t>(base));
    const __m256i rel0 = _mm512_cvtepi16_epi8(_mm512_sub_epi16(_mm512_loadu_si512(col + x), from));
    const __m256i rel1 = _mm512_cvtepi16_epi8(_mm512_sub_epi16(_mm512_loadu_si512(col + x + 32), from));
    const __m512i idx =
        _mm512_permutexvar_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(rel0), rel1, 1), window);
    // Each component's byte for every index: the low 128 entries or the
    // high ones by bit 7.
    const __mmask64 high = _mm512_movepi8_mask(idx);
    __m512i v[3];
    for (std::size_t p = 0; p < 3; ++p)
      v[p] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(plane[p][0], idx, plane[p][1]),
                                    _mm512_permutex2var_epi8(plane[p][2], idx, plane[p][3]));
    for (std::size_t c = 0; c < 3; ++c) {
      const __m512i bg = _mm512_permutex2var_epi8(v[0], _mm512_load_si512(INTERLEAVE.bg[c]), v[1]);
      _mm512_storeu_si512(out + 3 * x + 64 * c,
                          _mm512_mask_permutexvar_epi8(bg, INTERLEAVE.rmask[c],
                                                       _mm512_load_si512(INTERLEAVE.red[c]), v[2]));
    }
  }
  return x;
}
#endif
