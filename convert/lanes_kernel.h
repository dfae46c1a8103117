// The lane kernels of the pass: up to 8 (SSE2), 16 (AVX2) or 32
// (AVX-512BW) output lines at once, one in each 16-bit lane of a register,
// one register per component. Lane i makes line i of the group, i columns
// behind line 0: at step t it makes column t - i. Pixel x of line i needs
// the erry[x] line i - 1 left, which lane i - 1 made one step earlier;
// shifting that step's results up one lane hands it over, and lane 0 takes
// erry from the line before the group as it comes into the shift. Within a
// lane the error chain runs along the line as the rules have it, and the
// chains of all lanes overlap in the processor.
//
// The 16-bit add, subtract and low multiply of every instruction set keep
// the low 16 bits of the exact result, which is what add16, sub16 and mul16
// do; comparisons are signed. Lanes outside their line (before column 0 or
// past the width, or past the group's last line) compute on whatever they
// hold, and their results are never kept. Nothing of theirs reaches a lane
// inside its line: that one takes only from itself and from the lane below
// at the same column, which is inside its line too.
//
// The kernel is written once, over a struct of register operations (V:
// Sse2 here, Avx2 and Avx512 in their files), and compiled once for every
// x86-64 processor and once more in each of the files built for AVX2 and
// AVX-512BW, for the processors that have them. Everything the kernels use
// is here, in an unnamed namespace, so each file that includes this has its
// own copy: no function compiled for AVX2 or AVX-512 can be shared with the
// code every processor runs. For the same reason the kernels use nothing
// but these functions, the compiler's intrinsics and plain pointers
// (LaneJob): no inline function of another header.
#pragma once
#include "picture/simd.h"
#include "convert/lanes.h"

#if VANDIC_SSE2
#include <emmintrin.h>

namespace {

// The low 16 bits of a lane read out as an int, as a signed value (what
// wrap16 does; the kernels keep to their own helpers, see above).
inline int16_t Low16(int x) { return static_cast<int16_t>(x); }

// A value as a type, to pick a kernel's variant at compile time.
template <auto X>
struct Kind {
  static constexpr auto value = X;
};

// Calls f(Kind<I>{}) to f(Kind<N - 1>{}): the immediates of intrinsics
// must be constants, even where a loop would be unrolled.
template <std::size_t I, std::size_t N, class F>
[[gnu::always_inline]] inline void Unrolled(F& f) {
  if constexpr (I < N) {
    f(Kind<I>{});
    Unrolled<I + 1, N>(f);
  }
}

// The job's pointers, copied into the kernel's own record: the steps store
// bytes and errors, which the compiler must otherwise assume may change the
// job's pointers, and reload them at every step.
struct Feeds {
  const uint8_t* src[GROUP];
  int16_t* erry[3];
  uint8_t* steps;
  explicit Feeds(const LaneJob& j) : erry{j.erry[0], j.erry[1], j.erry[2]}, steps(j.steps) {
    for (std::size_t i = 0; i < GROUP; ++i) src[i] = j.src[i];
  }
};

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

// The kernel's registers and masks: a struct of operations V, this one for
// SSE2, Avx2 and Avx512 in their files. R holds L lanes; M is the result of
// a comparison, one bit or one lane of all ones per lane. Byte sources come
// B steps at a time: one (Sources, as scaled colours do), two (Pairs), or
// more (TransposeBlock).
struct Sse2 {
  using R = __m128i;
  using M = __m128i;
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
  static R ShiftRightArith(R a, __m128i count) { return _mm_sra_epi16(a, count); }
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
  template <bool Words>
  [[gnu::always_inline]] static void Sources(const Feeds& f, std::size_t t, R* src) {
    Transpose8<Words>(f, 0, t, src);
  }
};

// Interleaves the K-bit elements of the low halves of a and b (lo) and of
// their high halves (hi), in each 128-bit slot: unpacklo and unpackhi.
template <class V, int K>
[[gnu::always_inline]] inline void ZipRound(typename V::R* x) {
  typename V::R y[16];
  for (std::size_t m = 0; m < 8; ++m) V::template Zip<K>(x[2 * m], x[2 * m + 1], y[m], y[m + 8]);
  for (std::size_t m = 0; m < 16; ++m) x[m] = y[m];
}

// A 16 x 16 byte transpose in each 128-bit slot of x[0] to x[15]: byte c of
// x[r] goes to byte r of x[Reverse4(c)]. Each round moves one bit of the
// byte's place into the register's number, lowest bit first.
constexpr std::size_t Reverse4(std::size_t c) {
  return (c & 1u) << 3 | (c & 2u) << 1 | (c & 4u) >> 1 | (c & 8u) >> 3;
}
template <class V>
[[gnu::always_inline]] inline void Transpose16(typename V::R* x) {
  ZipRound<V, 8>(x);
  ZipRound<V, 16>(x);
  ZipRound<V, 32>(x);
  ZipRound<V, 64>(x);
}

// The byte sources of V::B steps from step t0 on, transposed: byte k of
// lane i's 3 * V::B bytes at rows[k * L + i], so that the bytes of one
// component at one step are a row of L. Sixteen lanes at a time, each
// register of 16 * Q bytes a lane loads making Q slots of 16 x 16 bytes.
template <class V>
[[gnu::always_inline]] inline void TransposeBlock(const Feeds& f, std::size_t t0, uint8_t* rows) {
  using R = typename V::R;
  constexpr std::size_t L = V::L, Q = sizeof(R) / 16;
  static_assert(V::B == 16 * Q && L % 16 == 0, "three registers of bytes per lane and block");
  for (std::size_t h = 0; h < L; h += 16)
    for (std::size_t g = 0; g < 3; ++g) {
      R x[16];
      for (std::size_t r = 0; r < 16; ++r) x[r] = V::LoadRow(f.src[h + r] + 3 * t0 + sizeof(R) * g);
      Transpose16<V>(x);
      for (std::size_t c = 0; c < 16; ++c) {
        const auto store = [&](auto q) __attribute__((always_inline)) {
          constexpr std::size_t slot = decltype(q)::value;
          V::template StoreSlot<slot>(rows + (16 * (Q * g + slot) + c) * L + h, x[Reverse4(c)]);
        };
        Unrolled<0, Q>(store);
      }
    }
}

template <class V>
struct Consts {
  using R = typename V::R;
  // top: the greater of LOTHRESH and HITHRESH.
  R lo[3], top[3], gray, propx[3], propy[3], zeff[3], propz[3], magic[3];
  __m128i shift;
  explicit Consts(const LaneJob& j) : gray(V::Splat(*j.gray)), shift(_mm_cvtsi32_si128(j.shift)) {
    for (std::size_t c = 0; c < 3; ++c) {
      lo[c] = V::Splat(j.lo[c]);
      top[c] = V::Splat(j.lo[c] > j.hi[c] ? j.lo[c] : j.hi[c]);
      propx[c] = V::Splat(j.propx[c]);
      propy[c] = V::Splat(j.propy[c]);
      zeff[c] = V::Splat(j.zeff[c]);
      propz[c] = V::Splat(j.propz[c]);
      magic[c] = V::Splat(j.magic[c]);
    }
  }
};

// The rules' DiagonalShare, (errx * PROPZ) / PROPX truncated, with the
// division done as a multiplication by a reciprocal: the high half of
// n * magic, shifted, plus 1 when negative. Used only for the divisors
// ReciprocalAdmits takes, for each of which that is the rules' quotient of
// every 16-bit n (the tests prove it); elsewhere the table is.
template <class V>
typename V::R ReciprocalShare(const Consts<V>& k, std::size_t c, typename V::R errx) {
  const typename V::R q =
      V::ShiftRightArith(V::MulHigh(V::Mul(errx, k.propz[c]), k.magic[c]), k.shift);
  return V::Add(q, V::template ShiftRight<15>(q));
}

// The rules' DiagonalShare of each lane's previous pixel, whose e is eprev
// and errx PROPX * eprev.
template <class V, LaneDiagonal D>
[[gnu::always_inline]] inline typename V::R DiagonalShare(const LaneJob& j, const Consts<V>& k,
                                                          std::size_t c, typename V::R eprev,
                                                          typename V::R errx) {
  if constexpr (D == LaneDiagonal::Linear) {
    return V::Mul(k.zeff[c], eprev);
  } else if constexpr (D == LaneDiagonal::Reciprocal) {
    return ReciprocalShare<V>(k, c, errx);
  } else {
    int16_t e[V::L], d[V::L];
    V::Store(e, eprev);
    for (std::size_t i = 0; i < V::L; ++i) d[i] = j.diag[c][e[i] + 2048];
    return V::Load(d);
  }
}

// What a lane carries from one step to the next.
template <class V>
struct Carry {
  typename V::R eprev[3];  // the e of the lane's previous pixel (0 before column 0)
  typename V::R below[3];  // the erry the lane left at the step before
};

// One step: a pixel in every lane, the rules' QuantisePixel, the lanes'
// sources src and erry (lane 0's from the line before the group, the
// others' what the lane below left one step ago). Returns the lanes'
// indices.
template <class V, LaneDiagonal D>
[[gnu::always_inline]] inline typename V::R Step(const LaneJob& j, const Consts<V>& k,
                                                 Carry<V>& cy, const typename V::R* src,
                                                 const typename V::R* erry) {
  using R = typename V::R;
  using M = typename V::M;
  R v[3], errx[3];
  M lo[3], dullc[3], belowgray[3];
  for (std::size_t c = 0; c < 3; ++c) {
    errx[c] = V::Mul(k.propx[c], cy.eprev[c]);
    // v0 + erry + errx: a sum mod 2^16 does not depend on the order of its
    // terms, and erry, shifted in from the lane below, comes last.
    v[c] = V::Add(V::Add(src[c], errx[c]), erry[c]);
    // ColourIndex's comparisons, set where v is below the threshold: below
    // LOTHRESH or HITHRESH is below the greater of the two.
    lo[c] = V::Less(v[c], k.lo[c]);
    dullc[c] = V::Less(v[c], k.top[c]);
    belowgray[c] = V::Less(v[c], k.gray);
  }
  // Intensity comes from a component at or above both LOTHRESH and
  // HITHRESH; dull: no such component.
  const M dull = V::MaskAnd3(dullc[0], dullc[1], dullc[2]);
  // Dark grey: every component below LOTHRESH but not below GRAYTHRESH.
  const M darkgrey = V::MaskAnd3(V::MaskAndNot(belowgray[0], lo[0]),
                                 V::MaskAndNot(belowgray[1], lo[1]),
                                 V::MaskAndNot(belowgray[2], lo[2]));
  // COLORSOUT's components: at or above LOTHRESH 255 with intensity, else
  // 128; below it, 32 in dark grey, else 0 (dark grey has every component
  // below LOTHRESH, so dim is 0 wherever bright is taken).
  const R bright = V::Select(dull, V::Splat(128), V::Splat(255));
  const R dim = V::Pick(darkgrey, V::Splat(32));
  for (std::size_t c = 0; c < 3; ++c) {
    // QuantisePixel's e, erry and (through eprev) errx.
    const R e = V::Div16(V::Sub(v[c], V::Select(lo[c], dim, bright)));
    cy.below[c] = V::Add(V::Mul(k.propy[c], e), DiagonalShare<V, D>(j, k, c, cy.eprev[c], errx[c]));
    cy.eprev[c] = e;
  }
  // ColourIndex: red in bit 0, green 1, blue 2; 8 for intensity or dark grey.
  return V::Or(V::Or(V::Drop(lo[0], V::Splat(1)), V::Drop(lo[1], V::Splat(2))),
               V::Or(V::Drop(lo[2], V::Splat(4)),
                     V::Drop(V::MaskAndNot(darkgrey, dull), V::Splat(8))));
}

// Each line's indices from the steps' lanes: an 8 x 8 byte transpose of
// eight steps and eight lanes (b to b + 7) gives eight columns of each of
// those lines, line i's from t0 - i on. Rows of steps not made this time
// hold older indices, which land outside the lines.
template <class V>
[[gnu::always_inline]] inline void Untranspose(const LaneJob& j, std::size_t n, std::size_t b,
                                               std::size_t t0) {
  const auto row = [&](std::size_t r) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(j.steps + V::L * (t0 + r) + b));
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

// The same for 32 steps from t0 on and every lane, in kernels whose
// register holds the bytes of two steps: rows t0 + r and t0 + 16 + r of
// the steps in x[r], 16 x 16 byte transposes in each 128-bit slot, and
// each slot 16 columns of a line.
template <class V>
[[gnu::always_inline]] inline void UntransposeWide(const LaneJob& j, std::size_t n, std::size_t t0) {
  using R = typename V::R;
  constexpr std::size_t L = V::L, Q = sizeof(R) / 16, H = Q / 2;  // H sixteens of lanes
  static_assert(16 * Q == 2 * L, "two steps' bytes to a register");
  R x[16];
  for (std::size_t r = 0; r < 16; ++r)
    x[r] = V::LoadRows(j.steps + L * (t0 + r), j.steps + L * (t0 + r + 16));
  Transpose16<V>(x);
  for (std::size_t c = 0; c < 16; ++c) {
    const auto store = [&](auto q) __attribute__((always_inline)) {
      constexpr std::size_t slot = decltype(q)::value;
      const std::size_t i = c + 16 * (slot % H);
      if (i < n) V::template StoreSlot<slot>(j.pal[i] + t0 + 16 * (slot / H) - i, x[Reverse4(c)]);
    };
    Unrolled<0, Q>(store);
  }
}

// Makes the job's lines: their indices into pal, and erry for the line
// after the last. Words: the sources are scaled colours (LaneSource::Scaled),
// else bytes. Full: the group has a line in every lane.
template <class V, LaneDiagonal D, bool Words, bool Full>
void Group(const LaneJob& j) {
  using R = typename V::R;
  using M = typename V::M;
  constexpr std::size_t L = V::L;
  const Consts<V> k(j);
  const Feeds f(j);
  const std::size_t w = j.width, n = Full ? L : j.n;
  const std::size_t steps = w + n - 1;  // line n - 1 ends at step w + n - 2
  Carry<V> cy;
  for (std::size_t c = 0; c < 3; ++c) cy.eprev[c] = cy.below[c] = V::Splat(0);
  const R lane = V::Iota();
  // Blocks: the sources of the B steps from the last multiple of B on, a
  // row of L bytes per step and component (blue, green, red).
  constexpr bool blocked = !Words && V::B > 2;
  alignas(64) uint8_t rows[blocked ? 3 * V::B * L : 1];
  // The sources of step t alone: scaled colours, bytes a step at a time, the
  // first of a pair of steps' bytes, or the step's row of its block.
  const auto sources = [&](std::size_t t, R* src) __attribute__((always_inline)) {
    if constexpr (Words || V::B == 1) {
      V::template Sources<Words>(f, t, src);
    } else if constexpr (V::B == 2) {
      R six[6];
      V::Pairs(f, t, six);
      for (std::size_t c = 0; c < 3; ++c) src[c] = six[c];
    } else {
      const std::size_t s = t % V::B;
      if (s == 0) TransposeBlock<V>(f, t, rows);
      for (std::size_t c = 0; c < 3; ++c) src[c] = V::Widen(rows + (3 * s + 2 - c) * L);
    }
  };
  // At the edge, the first L steps, lanes start their lines. (Made twice,
  // with and without the edge's work.)
  const auto step = [&](std::size_t t, auto kind, const R* src) __attribute__((always_inline)) {
    constexpr bool edge = decltype(kind)::value;
    R erry[3];
    if constexpr (edge) {
      // Lane i starts its line at step i, with no error from the left.
      const M started = V::Less(lane, V::Splat(static_cast<int16_t>(t)));
      const M first = V::Less(lane, V::Splat(1));
      for (std::size_t c = 0; c < 3; ++c) {
        cy.eprev[c] = V::Pick(started, cy.eprev[c]);
        erry[c] = V::Or(V::Up(cy.below[c]), V::Pick(first, V::Load(f.erry[c] + t)));
      }
    } else {
      for (std::size_t c = 0; c < 3; ++c) erry[c] = V::UpFrom(cy.below[c], f.erry[c] + t);
    }
    V::StoreBytes(f.steps + L * t, Step<V, D>(j, k, cy, src, erry));
    // The last line's erry is the next group's; lane 0 has read it already.
    if (!edge || t + 1 >= n) {
      if constexpr (Full) {
        for (std::size_t c = 0; c < 3; ++c) V::StoreTop(f.erry[c] + t + 1 - n, cy.below[c]);
      } else {
        int16_t below[L];
        for (std::size_t c = 0; c < 3; ++c) {
          V::Store(below, cy.below[c]);
          f.erry[c][t + 1 - n] = below[n - 1];
        }
      }
    }
  };
  std::size_t t = 0;
  for (; t < steps && t < L; ++t) {
    R src[3];
    sources(t, src);
    step(t, Kind<true>{}, src);
  }
  // Byte sources two steps at a time.
  if constexpr (!Words && V::B == 2) {
    for (; t + 1 < steps; t += 2) {
      R six[6];
      V::Pairs(f, t, six);
      step(t, Kind<false>{}, six);
      step(t + 1, Kind<false>{}, six + 3);
    }
  }
  // Blocks: the steps of each block in a loop of their own, which keeps
  // the carry in registers.
  if constexpr (blocked) {
    while (t < steps) {
      if (t % V::B == 0) TransposeBlock<V>(f, t, rows);
      const std::size_t end = t - t % V::B + V::B < steps ? t - t % V::B + V::B : steps;
      for (; t < end; ++t) {
        R src[3];
        for (std::size_t c = 0; c < 3; ++c) src[c] = V::Widen(rows + (3 * (t % V::B) + 2 - c) * L);
        step(t, Kind<false>{}, src);
      }
    }
  }
  for (; t < steps; ++t) {
    R src[3];
    sources(t, src);
    step(t, Kind<false>{}, src);
  }

  if constexpr (L >= 16) {
    for (std::size_t t0 = 0; t0 < steps; t0 += 32) UntransposeWide<V>(j, n, t0);
  } else {
    for (std::size_t t0 = 0; t0 < steps; t0 += 8)
      for (std::size_t b = 0; b < n; b += 8) Untranspose<V>(j, n, b, t0);
  }
  // The transpose also wrote past the width; the packing wants 0 there.
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t i = 0; i < n; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(j.pal[i] + w), zero);
}

template <class V>
void Lanes(const LaneJob& j) {
  using D = LaneDiagonal;
  const bool words = j.source == LaneSource::Scaled;
  const auto with = [&](auto d) {
    constexpr D diagonal = decltype(d)::value;
    if (j.n == V::L) {
      if (words) Group<V, diagonal, true, true>(j);
      else Group<V, diagonal, false, true>(j);
    } else {
      if (words) Group<V, diagonal, true, false>(j);
      else Group<V, diagonal, false, false>(j);
    }
  };
  switch (j.diagonal) {
    case D::Linear: with(Kind<D::Linear>{}); break;
    case D::Reciprocal: with(Kind<D::Reciprocal>{}); break;
    case D::Table: with(Kind<D::Table>{}); break;
  }
}

}  // namespace
#endif
