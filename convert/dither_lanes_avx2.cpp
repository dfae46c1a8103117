// The palette path's lane kernel for processors with AVX2: eight lines at
// once. Built with -mavx2, and called only where the processor has it (see
// convert/lanes_kernel.h for why this file uses nothing but its kernel's
// header and the intrinsics).
#include "convert/dither_lanes_kernel.h"

#if defined(__AVX2__) && VANDIC_SSE2
#include <immintrin.h>

namespace {

struct DitherAvx2 {
  using R = __m256i;
  using M = __m256i;
  static constexpr std::size_t L = 8;
  static R Splat(int32_t v) { return _mm256_set1_epi32(v); }
  static R Zero() { return _mm256_setzero_si256(); }
  static R Iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  static R Add(R a, R b) { return _mm256_add_epi32(a, b); }
  static R Sub(R a, R b) { return _mm256_sub_epi32(a, b); }
  static R MulLo(R a, R b) { return _mm256_mullo_epi32(a, b); }
  static M Less(R a, R b) { return _mm256_cmpgt_epi32(b, a); }
  static R Select(M m, R a, R b) { return _mm256_blendv_epi8(b, a, m); }
  static R Max(R a, R b) { return _mm256_max_epi32(a, b); }
  static R Min(R a, R b) { return _mm256_min_epi32(a, b); }
  static R Abs(R a) { return _mm256_abs_epi32(a); }
  template <int K> static R ShiftRight(R a) { return _mm256_srli_epi32(a, K); }
  static R ShiftRight(R a, __m128i count) { return _mm256_srl_epi32(a, count); }
  static R NegateWhere(M m, R a) { return _mm256_sub_epi32(_mm256_xor_si256(a, m), m); }
  static R Keep(M m, R a) { return _mm256_and_si256(m, a); }
  static M MaskXor(M a, M b) { return _mm256_xor_si256(a, b); }
  static M MaskOf(int32_t all) { return _mm256_set1_epi32(all); }
  static M Inside(R x, R w) {
    return _mm256_andnot_si256(_mm256_srai_epi32(x, 31), _mm256_cmpgt_epi32(w, x));
  }
  static R CountGreater(R count, R a, R b) { return _mm256_sub_epi32(count, _mm256_cmpgt_epi32(a, b)); }
  // Every lane to the next one up, v into lane 0: the byte shift works
  // within each half, so lane 4 comes over from the low half's lane 3,
  // and lane 0 from v.
  static R UpFrom(R a, int32_t v) {
    return _mm256_alignr_epi8(a, _mm256_permute2x128_si256(a, _mm256_set1_epi32(v), 0x02), 12);
  }
  static R Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(int32_t* p, R a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
  static R Gather(const int32_t* base, R at) { return _mm256_i32gather_epi32(base, at, 4); }
  static R LoadWords(const int16_t* p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  // Lane lane's value (set in m, and in it alone) to *p.
  static M LaneMask(std::size_t lane) { return _mm256_cmpeq_epi32(Iota(), Splat(static_cast<int32_t>(lane))); }
  static void StoreLane(int32_t* p, R a, M m, std::size_t lane) { _mm256_maskstore_epi32(p - lane, m, a); }
  static void StoreBytes(uint8_t* p, R a) {
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
  }
  // Eight places or fewer in a register, looked up by a permute; more
  // gathered.
  static constexpr std::size_t SMALL = 8;
  struct T {
    const int32_t* p;
    R r;  // the first SMALL entries
  };
  static T Table(const int32_t* p) { return {p, Load(p)}; }
  template <bool Small>
  static R Lookup(const T& t, R at) {
    if constexpr (Small) return _mm256_permutevar8x32_epi32(t.r, at);
    else return Gather(t.p, at);
  }
};

}  // namespace

void DitherLanesAvx2(const DitherLaneJob& job) { RunDitherLanes<DitherAvx2>(job); }

namespace {

// For 16 pixels of 3 bytes, the bytes of component o (blue 0, green 1,
// red 2) from each of the three 16-byte chunks they lie in: pixel k's at
// byte 3k + o, and 0x80 (a zero byte) where it lies in another chunk.
struct Deinterleave {
  alignas(16) uint8_t at[3][3][16];
  constexpr Deinterleave() : at{} {
    for (unsigned o = 0; o < 3; ++o)
      for (unsigned chunk = 0; chunk < 3; ++chunk)
        for (unsigned k = 0; k < 16; ++k) {
          const unsigned byte = 3 * k + o;
          at[o][chunk][k] = static_cast<uint8_t>(byte / 16 == chunk ? byte % 16 : 0x80);
        }
  }
};
constexpr Deinterleave DEINTERLEAVE;

}  // namespace

std::size_t DitherSplitAvx2(const uint8_t* bgr, std::size_t w, int16_t* red, int16_t* green,
                            int16_t* blue) {
  int16_t* const to[3] = {blue, green, red};
  const __m128i zero = _mm_setzero_si128();
  std::size_t x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i chunk[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * x)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * x + 16)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * x + 32))};
    for (std::size_t o = 0; o < 3; ++o) {
      __m128i v = zero;
      for (std::size_t k = 0; k < 3; ++k)
        v = _mm_or_si128(v, _mm_shuffle_epi8(chunk[k], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                           DEINTERLEAVE.at[o][k]))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to[o] + x), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to[o] + x + 8), _mm_unpackhi_epi8(v, zero));
    }
  }
  return x;
}
#endif
