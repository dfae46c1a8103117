// The palette path's lane kernel for processors with AVX-512BW: sixteen
// lines at once. Built with -mavx512f -mavx512bw, and called only where
// the processor has both (see convert/lanes_kernel.h for why this file uses
// nothing but its kernel's header and the intrinsics).
#include "convert/dither_lanes_kernel.h"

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

alignas(64) constexpr int32_t DITHERIOTA[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Lane i takes lane i - 1 of the first register and lane 0 lane 0 of the
// second (index 16).
alignas(64) constexpr int32_t DITHERUP[16] = {16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// Comparisons in mask registers, one bit a lane.
struct DitherAvx512 {
  using R = __m512i;
  using M = __mmask16;
  static constexpr std::size_t L = 16;
  static R Splat(int32_t v) { return _mm512_set1_epi32(v); }
  static R Zero() { return _mm512_setzero_si512(); }
  static R Iota() { return _mm512_load_si512(DITHERIOTA); }
  static R Add(R a, R b) { return _mm512_add_epi32(a, b); }
  static R Sub(R a, R b) { return _mm512_sub_epi32(a, b); }
  static R MulLo(R a, R b) { return _mm512_mullo_epi32(a, b); }
  static M Less(R a, R b) { return _mm512_cmplt_epi32_mask(a, b); }
  static R Select(M m, R a, R b) { return _mm512_mask_blend_epi32(m, b, a); }
  static R Max(R a, R b) { return _mm512_max_epi32(a, b); }
  static R Min(R a, R b) { return _mm512_min_epi32(a, b); }
  static R Abs(R a) { return _mm512_abs_epi32(a); }
  template <int K> static R ShiftRight(R a) { return _mm512_srli_epi32(a, K); }
  static R ShiftRight(R a, __m128i count) { return _mm512_srl_epi32(a, count); }
  static R NegateWhere(M m, R a) { return _mm512_mask_sub_epi32(a, m, _mm512_setzero_si512(), a); }
  static R Keep(M m, R a) { return _mm512_maskz_mov_epi32(m, a); }
  static M MaskXor(M a, M b) { return static_cast<M>(a ^ b); }
  static M MaskOf(int32_t all) { return static_cast<M>(all != 0 ? 0xFFFF : 0); }
  static M Inside(R x, R w) { return _mm512_cmplt_epu32_mask(x, w); }
  static R CountGreater(R count, R a, R b) {
    return _mm512_mask_add_epi32(count, _mm512_cmpgt_epi32_mask(a, b), count, _mm512_set1_epi32(1));
  }
  static R UpFrom(R a, int32_t v) {
    return _mm512_permutex2var_epi32(a, _mm512_load_si512(DITHERUP), _mm512_set1_epi32(v));
  }
  static R Load(const int32_t* p) { return _mm512_loadu_si512(p); }
  static void Store(int32_t* p, R a) { _mm512_storeu_si512(p, a); }
  static R Gather(const int32_t* base, R at) { return _mm512_i32gather_epi32(at, base, 4); }
  static R LoadWords(const int16_t* p) {
    return _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  // Lane lane's value (set in m, and in it alone) to *p.
  static M LaneMask(std::size_t lane) { return static_cast<M>(1u << lane); }
  static void StoreLane(int32_t* p, R a, M m, std::size_t lane) { _mm512_mask_storeu_epi32(p - lane, m, a); }
  static void StoreBytes(uint8_t* p, R a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtepi32_epi8(a));
  }
  // Sixteen places or fewer in a register, looked up by a permute; more
  // gathered.
  static constexpr std::size_t SMALL = 16;
  struct T {
    const int32_t* p;
    R r;  // the first SMALL entries
  };
  static T Table(const int32_t* p) { return {p, Load(p)}; }
  template <bool Small>
  static R Lookup(const T& t, R at) {
    if constexpr (Small) return _mm512_permutexvar_epi32(at, t.r);
    else return Gather(t.p, at);
  }
};

// Lane i takes lane i - 1 of the first register and lane 0 lane 15 of the
// second (index 31).
alignas(64) constexpr int32_t DITHERACROSS[16] = {31, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// Thirty-two lanes in two registers, each operation on both: twice the
// lines at once, two chains the processor overlaps. The upper register's
// lane 0 takes the lower one's lane 15 as it comes up.
struct DitherAvx512Pair {
  using H = DitherAvx512;
  struct R {
    H::R lo, hi;
  };
  struct M {
    H::M lo, hi;
  };
  static constexpr std::size_t L = 2 * H::L;
  static constexpr std::size_t SMALL = H::SMALL;
  using T = H::T;
  static R Splat(int32_t v) { return {H::Splat(v), H::Splat(v)}; }
  static R Zero() { return {H::Zero(), H::Zero()}; }
  static R Iota() { return {H::Iota(), H::Add(H::Iota(), H::Splat(16))}; }
  static R Add(R a, R b) { return {H::Add(a.lo, b.lo), H::Add(a.hi, b.hi)}; }
  static R Sub(R a, R b) { return {H::Sub(a.lo, b.lo), H::Sub(a.hi, b.hi)}; }
  static R MulLo(R a, R b) { return {H::MulLo(a.lo, b.lo), H::MulLo(a.hi, b.hi)}; }
  static M Less(R a, R b) { return {H::Less(a.lo, b.lo), H::Less(a.hi, b.hi)}; }
  static R Select(M m, R a, R b) { return {H::Select(m.lo, a.lo, b.lo), H::Select(m.hi, a.hi, b.hi)}; }
  static R Max(R a, R b) { return {H::Max(a.lo, b.lo), H::Max(a.hi, b.hi)}; }
  static R Min(R a, R b) { return {H::Min(a.lo, b.lo), H::Min(a.hi, b.hi)}; }
  static R Abs(R a) { return {H::Abs(a.lo), H::Abs(a.hi)}; }
  template <int K> static R ShiftRight(R a) {
    return {H::template ShiftRight<K>(a.lo), H::template ShiftRight<K>(a.hi)};
  }
  static R ShiftRight(R a, __m128i count) { return {H::ShiftRight(a.lo, count), H::ShiftRight(a.hi, count)}; }
  static R NegateWhere(M m, R a) { return {H::NegateWhere(m.lo, a.lo), H::NegateWhere(m.hi, a.hi)}; }
  static R Keep(M m, R a) { return {H::Keep(m.lo, a.lo), H::Keep(m.hi, a.hi)}; }
  static M MaskXor(M a, M b) { return {H::MaskXor(a.lo, b.lo), H::MaskXor(a.hi, b.hi)}; }
  static M MaskOf(int32_t all) { return {H::MaskOf(all), H::MaskOf(all)}; }
  static M Inside(R x, R w) { return {H::Inside(x.lo, w.lo), H::Inside(x.hi, w.hi)}; }
  static R CountGreater(R count, R a, R b) {
    return {H::CountGreater(count.lo, a.lo, b.lo), H::CountGreater(count.hi, a.hi, b.hi)};
  }
  static R UpFrom(R a, int32_t v) {
    return {H::UpFrom(a.lo, v), _mm512_permutex2var_epi32(a.hi, _mm512_load_si512(DITHERACROSS), a.lo)};
  }
  static R Load(const int32_t* p) { return {H::Load(p), H::Load(p + 16)}; }
  static R Gather(const int32_t* base, R at) { return {H::Gather(base, at.lo), H::Gather(base, at.hi)}; }
  static R LoadWords(const int16_t* p) { return {H::LoadWords(p), H::LoadWords(p + 16)}; }
  static M LaneMask(std::size_t lane) {
    return lane < 16 ? M{H::LaneMask(lane), 0} : M{0, H::LaneMask(lane - 16)};
  }
  static void StoreLane(int32_t* p, R a, M m, std::size_t lane) {
    if (lane < 16) H::StoreLane(p, a.lo, m.lo, lane);
    else H::StoreLane(p, a.hi, m.hi, lane - 16);
  }
  static void StoreBytes(uint8_t* p, R a) {
    H::StoreBytes(p, a.lo);
    H::StoreBytes(p + 16, a.hi);
  }
  template <bool Small>
  static R Lookup(const T& t, R at) {
    return {H::template Lookup<Small>(t, at.lo), H::template Lookup<Small>(t, at.hi)};
  }
  static T Table(const int32_t* p) { return H::Table(p); }
};

}  // namespace

void DitherLanesAvx512(const DitherLaneJob& job) { RunDitherLanes<DitherAvx512Pair>(job); }
#endif
