// The fast conversion pass. Every shortcut here is exact, and the comments
// say why; the tests check each one exhaustively against QuantisePixel.
#include "convert/fastpass.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#if VANDIC_SSE2
#include <emmintrin.h>
#endif

namespace {

// The classification of a pixel as a 9-bit mask: bit clr when its value is
// below LOTHRESH, bit 4 + clr when below HITHRESH, bit 8 + clr when below
// GRAYTHRESH. The index and the chosen colour depend on nothing else, so
// both are tabulated once over every mask (bits 3 and 7 are always 0).
constexpr std::size_t MASKS = 2048;

constexpr uint8_t IndexOfMask(unsigned mask) {
  unsigned palinx = 0, intens = 0, lointens = 0;
  for (unsigned clr = 0; clr < 3; ++clr) {
    if (!(mask >> clr & 1u)) {
      palinx |= 1u << clr;
      if (!(mask >> (4 + clr) & 1u)) intens = 8;
    } else if (!(mask >> (8 + clr) & 1u)) {
      ++lointens;
    }
  }
  palinx |= intens;
  if (palinx == 0 && lointens == 3) palinx = 8;
  return static_cast<uint8_t>(palinx);
}

constexpr std::array<uint8_t, MASKS> MakeIndexTable() {
  std::array<uint8_t, MASKS> t{};
  for (unsigned m = 0; m < MASKS; ++m) t[m] = IndexOfMask(m);
  return t;
}
constexpr std::array<uint8_t, MASKS> PALM = MakeIndexTable();

constexpr std::array<Lanes16, MASKS> MakeColourTable() {
  std::array<Lanes16, MASKS> t{};
  for (unsigned m = 0; m < MASKS; ++m) {
    const ColorTriple& c = COLORSOUT[PALM[m]];
    t[m] = {Component(c, 0), Component(c, 1), Component(c, 2), 0};
  }
  return t;
}
// The chosen colour's components, as lanes.
alignas(16) constexpr std::array<Lanes16, MASKS> OUTM = MakeColourTable();

static_assert(IndexOfMask(0x777) == 0);  // all below GRAYTHRESH: black
static_assert(IndexOfMask(0x077) == 8);  // all in [GRAY, LO): dark grey
static_assert(IndexOfMask(0x070) == 7);  // all at LO but below HI: grey
static_assert(IndexOfMask(0x006) == 9);  // red alone reaches both: bright red

// Packs the indices of one line, two to a byte, high nibble first, as
// StorePixel does column by column.
void Pack(const uint8_t* pal, std::size_t w, uint8_t* oline, bool simd) {
  std::size_t x = 0;
#if VANDIC_SSE2
  if (simd) {
    // 16 indices to 8 bytes at a time. Entries of pal past the width are
    // never written and stay 0, so the bytes they make are 0 as well, and no
    // byte past the line's 512 is touched.
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; x < w; x += 16) {
      const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pal + x));
      const __m128i byte = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(two, low), 4),
                                        _mm_srli_epi16(two, 8));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(oline + x / 2), _mm_packus_epi16(byte, byte));
    }
    return;
  }
#else
  (void)simd;
#endif
  for (; x + 1 < w; x += 2)
    oline[x / 2] = static_cast<uint8_t>(pal[x] << 4u | pal[x + 1]);
  if (x < w) oline[x / 2] = static_cast<uint8_t>(pal[x] << 4u);
}

std::size_t EIndex(int16_t e) { return static_cast<std::size_t>(e - EMIN); }

// The plain loop: the rules step by step, with the tables above for the
// classification, the colours and the diagonal share.
void PlainLine(FastPass& fp, std::size_t slot, uint8_t* pal) {
  Lanes16 errx{}, eprev{};  // both 0 at the start of a line: no diagonal share
  const Lanes16* vx = fp.vx[slot].data() + SLACK;
  for (std::size_t x = 0; x < fp.width; ++x) {
    Lanes16 v{};
    unsigned mask = 0;
    for (std::size_t clr = 0; clr < 3; ++clr) {
      v[clr] = add16(vx[x][clr], add16(fp.erry[clr][SLACK + x], errx[clr]));
      mask |= unsigned{v[clr] < fp.lo[clr]} << clr | unsigned{v[clr] < fp.hi[clr]} << (4 + clr) |
              unsigned{v[clr] < fp.gray[clr]} << (8 + clr);
    }
    pal[x] = PALM[mask];
    for (std::size_t clr = 0; clr < 3; ++clr) {
      const int16_t e = div16(sub16(v[clr], OUTM[mask][clr]), 16);
      fp.erry[clr][SLACK + x] = add16(mul16(fp.propy[clr], e), fp.diag[clr][EIndex(eprev[clr])]);
      errx[clr] = mul16(fp.propx[clr], e);
      eprev[clr] = e;
    }
  }
}

#if VANDIC_SSE2
// Eight output lines at once, one in each 16-bit lane, one register per
// component. Lane i makes line i of the group, i columns behind line 0: at
// step t it makes column t - i. Pixel x of line i needs the erry[x] line
// i - 1 left, which lane i - 1 made one step earlier; shifting that step's
// results up one lane hands it over, and lane 0 takes erry from the line
// before the group. Within a lane the error chain runs along the line as
// the rules have it, and the eight chains overlap in the processor.
//
// SSE2's 16-bit add, subtract and low multiply keep the low 16 bits of the
// exact result, which is what add16, sub16 and mul16 do; comparisons are
// signed. Lanes outside their line (before column 0 or past the width)
// compute on whatever they hold; nothing of theirs reaches a lane inside
// its line, as the one above them at the same column is outside too, and
// their results are never stored.

__m128i Splat(int16_t v) { return _mm_set1_epi16(v); }

// The run's constants, each in all eight lanes.
struct Consts {
  __m128i lo[3], hi[3], gray, propx[3], propy[3], zeff[3], propz[3], magic[3], shift;
};

Consts MakeConsts(const FastPass& fp) {
  Consts k{};
  for (std::size_t c = 0; c < 3; ++c) {
    k.lo[c] = Splat(fp.lo[c]);
    k.hi[c] = Splat(fp.hi[c]);
    k.propx[c] = Splat(fp.propx[c]);
    k.propy[c] = Splat(fp.propy[c]);
    k.zeff[c] = Splat(fp.zeff[c]);
    k.propz[c] = Splat(fp.propz[c]);
    k.magic[c] = Splat(fp.magic[c]);
  }
  k.gray = Splat(fp.gray[0]);
  k.shift = _mm_cvtsi32_si128(fp.shift);
  return k;
}

// (errx * PROPZ) / PROPX truncated, with the division done as a multiplication
// by a reciprocal: the high half of n * magic, shifted, plus 1 when negative.
// Whether this equals the rules' quotient for every e is checked once per
// run (ReciprocalHolds); where it does not, the table is used instead.
__m128i ReciprocalDiag(const Consts& k, std::size_t c, __m128i errx) {
  const __m128i n = _mm_mullo_epi16(errx, k.propz[c]);
  const __m128i q = _mm_sra_epi16(_mm_mulhi_epi16(n, k.magic[c]), k.shift);
  return _mm_add_epi16(q, _mm_srli_epi16(q, 15));
}

bool ReciprocalHolds(const FastPass& fp) {
  const Consts k = MakeConsts(fp);
  for (std::size_t i = 0; i < ECOUNT; ++i) {
    const __m128i e = Splat(wrap16(static_cast<int32_t>(i) + EMIN));
    for (std::size_t c = 0; c < 3; ++c)
      if (wrap16(_mm_cvtsi128_si32(ReciprocalDiag(k, c, _mm_mullo_epi16(k.propx[c], e)))) !=
          fp.diag[c][i])
        return false;
  }
  return true;
}

using Diagonal = FastPass::Diagonal;

// The diagonal share of each lane's previous pixel, whose e is eprev.
template <Diagonal D>
__m128i DiagonalOf(const FastPass& fp, const Consts& k, std::size_t c, __m128i eprev,
                   __m128i errx) {
  if constexpr (D == Diagonal::Linear) {
    return _mm_mullo_epi16(k.zeff[c], eprev);
  } else if constexpr (D == Diagonal::Reciprocal) {
    return ReciprocalDiag(k, c, errx);
  } else {
    alignas(16) std::array<int16_t, GROUP> e, d;
    _mm_store_si128(reinterpret_cast<__m128i*>(e.data()), eprev);
    for (std::size_t i = 0; i < GROUP; ++i) d[i] = fp.diag[c][EIndex(e[i])];
    return _mm_load_si128(reinterpret_cast<const __m128i*>(d.data()));
  }
}

// What a lane carries from one step to the next.
struct Carry {
  __m128i eprev[3];  // the e of the lane's previous pixel (0 before column 0)
  __m128i below[3];  // the erry the lane left at the step before
};

using Source = FastPass::Source;

// Where the lanes of a group find their sources: lane i's line at column
// t - i of step t, for t - i from -SLACK to the width + SLACK.
struct Feeds {
  std::array<const Lanes16*, GROUP> vx{};  // Scaled: entry t is column t - i
  std::array<const uint8_t*, GROUP> raw{};  // Raw: byte 3t on is column t - i
                                           // RawMapped: the line's first byte
  const uint32_t* offset = nullptr;  // RawMapped: entry t - i is column t - i
};

// The scaled source colours of step t, one register per component.
template <Source S>
[[gnu::always_inline]] inline void Sources(const Feeds& f, std::size_t t, __m128i* src) {
  if constexpr (S == Source::Scaled) {
    const auto at = [&](std::size_t i) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f.vx[i][t].data()));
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
    const auto at = [&](std::size_t i) {
      const uint8_t* px =
          S == Source::Raw
              ? f.raw[i] + 3 * t
              : f.raw[i] + f.offset[static_cast<std::ptrdiff_t>(t) - static_cast<std::ptrdiff_t>(i)];
      int32_t four;
      std::memcpy(&four, px, 4);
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

// One step: a pixel in every lane. The lane of the group's first line (all
// ones in first) takes erry from above[c]; the others what the lane before
// left one step ago. Returns the lanes' indices.
template <Diagonal D>
[[gnu::always_inline]] inline __m128i Step(const FastPass& fp, const Consts& k, Carry& cy,
                                           const __m128i* src, const __m128i* above,
                                           __m128i first) {
  __m128i v[3], errx[3], lo[3], hi[3], gray[3];
  for (std::size_t c = 0; c < 3; ++c) {
    const __m128i ey = _mm_or_si128(_mm_andnot_si128(first, _mm_slli_si128(cy.below[c], 2)),
                                    _mm_and_si128(above[c], first));
    errx[c] = _mm_mullo_epi16(k.propx[c], cy.eprev[c]);
    // v0 + erry + errx: a sum mod 2^16 does not depend on the order of its terms.
    v[c] = _mm_add_epi16(_mm_add_epi16(src[c], ey), errx[c]);
    // All ones where v is below the threshold.
    lo[c] = _mm_cmpgt_epi16(k.lo[c], v[c]);
    hi[c] = _mm_cmpgt_epi16(k.hi[c], v[c]);
    gray[c] = _mm_cmpgt_epi16(k.gray, v[c]);
  }
  // Intensity: some component at or above both LOTHRESH and HITHRESH.
  const __m128i dull = _mm_and_si128(_mm_and_si128(_mm_or_si128(lo[0], hi[0]), _mm_or_si128(lo[1], hi[1])),
                                     _mm_or_si128(lo[2], hi[2]));
  // Dark grey: every component below LOTHRESH but not below GRAYTHRESH.
  const __m128i dark = _mm_and_si128(
      _mm_and_si128(_mm_andnot_si128(gray[0], lo[0]), _mm_andnot_si128(gray[1], lo[1])),
      _mm_andnot_si128(gray[2], lo[2]));
  // A component at or above LOTHRESH is 255 with intensity, else 128;
  // below it, 32 in dark grey, else 0.
  const __m128i bright = _mm_or_si128(_mm_andnot_si128(dull, Splat(127)), Splat(128));
  const __m128i grey = _mm_and_si128(dark, Splat(32));
  for (std::size_t c = 0; c < 3; ++c) {
    const __m128i out = _mm_or_si128(_mm_andnot_si128(lo[c], bright), grey);
    const __m128i d = _mm_sub_epi16(v[c], out);
    // d / 16 truncated toward zero: an arithmetic shift floors, so a negative
    // d first gets 15 added (ceil(d/16) = floor((d+15)/16)); d + 15 cannot
    // wrap when d < 0.
    const __m128i e =
        _mm_srai_epi16(_mm_add_epi16(d, _mm_srli_epi16(_mm_srai_epi16(d, 15), 12)), 4);
    cy.below[c] = _mm_add_epi16(_mm_mullo_epi16(k.propy[c], e),
                                DiagonalOf<D>(fp, k, c, cy.eprev[c], errx[c]));
    cy.eprev[c] = e;
  }
  // Red in bit 0, green 1, blue 2; 8 for intensity or dark grey.
  return _mm_or_si128(
      _mm_or_si128(_mm_andnot_si128(lo[0], Splat(1)), _mm_andnot_si128(lo[1], Splat(2))),
      _mm_or_si128(_mm_andnot_si128(lo[2], Splat(4)),
                   _mm_and_si128(_mm_or_si128(_mm_andnot_si128(dull, Splat(-1)), dark), Splat(8))));
}

// Makes n lines (1 to GROUP) from the sources in slots: their indices into
// fp.pal[0] to fp.pal[n - 1], and erry for the line after the last. The
// lines take the top n lanes, g = GROUP - n on, so the last is always in
// lane GROUP - 1.
template <Diagonal D, Source S>
void Group(FastPass& fp, const std::size_t* slots, std::size_t n) {
  const Consts k = MakeConsts(fp);
  const std::size_t g = GROUP - n;
  Feeds f;
  for (std::size_t i = 0; i < GROUP; ++i) {  // the lanes below g take the first line
    const std::size_t slot = slots[i < g ? 0 : i - g];
    f.vx[i] = fp.vx[slot].data() + SLACK - i;
    // RAWFRONT leaves room for the lanes' columns before the first.
    f.raw[i] = fp.raw[slot].data() +
               (S == Source::Raw ? FastPass::RAWFRONT + 3 * std::size_t{fp.colmap[0]} - 3 * i : 0);
  }
  f.offset = fp.offset.data() + SLACK;
  std::array<int16_t*, 3> erry{};
  for (std::size_t c = 0; c < 3; ++c) erry[c] = fp.erry[c].data() + SLACK;
  const std::size_t w = fp.width;
  const std::size_t steps = w + GROUP - 1;  // lane GROUP - 1 ends at step w + GROUP - 2
  Carry cy{};
  for (std::size_t c = 0; c < 3; ++c) cy.eprev[c] = cy.below[c] = _mm_setzero_si128();
  const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i first = _mm_cmpeq_epi16(lane, Splat(static_cast<int16_t>(g)));
  // At the edge, the first GROUP steps, lanes start their lines. (Made
  // twice, with and without the edge's work.)
  const auto step = [&](std::size_t t, auto edge) __attribute__((always_inline)) {
    __m128i src[3], above[3];
    Sources<S>(f, t, src);
    // Lane g makes column t - g: erry from there, with t - 2g + g.
    for (std::size_t c = 0; c < 3; ++c)
      above[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(erry[c] + t - 2 * g));
    if constexpr (edge) {
      // Lane i starts its line at step i, with no error from the left.
      const __m128i started = _mm_cmpgt_epi16(Splat(static_cast<int16_t>(t)), lane);
      for (std::size_t c = 0; c < 3; ++c) cy.eprev[c] = _mm_and_si128(cy.eprev[c], started);
    }
    const __m128i idx = Step<D>(fp, k, cy, src, above, first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&fp.steps[GROUP * t]), _mm_packus_epi16(idx, idx));
    // The last line's erry is the next group's; the first line has read it.
    if (!edge || t >= GROUP - 1) {
      erry[0][t - (GROUP - 1)] = wrap16(_mm_extract_epi16(cy.below[0], GROUP - 1));
      erry[1][t - (GROUP - 1)] = wrap16(_mm_extract_epi16(cy.below[1], GROUP - 1));
      erry[2][t - (GROUP - 1)] = wrap16(_mm_extract_epi16(cy.below[2], GROUP - 1));
    }
  };
  std::size_t t = g;  // nothing is inside its line before
  for (; t < GROUP; ++t) step(t, std::true_type{});
  for (; t < steps; ++t) step(t, std::false_type{});

  // Each line's indices from the steps' lanes: an 8 x 8 byte transpose of
  // eight steps gives eight columns of every lane, lane i's from t0 - i on.
  // (Rows of steps not made this time hold older indices, which land
  // outside the lines.)
  for (std::size_t t0 = 0; t0 < steps; t0 += GROUP) {
    const auto row = [&](std::size_t j) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&fp.steps[GROUP * (t0 + j)]));
    };
    const __m128i a0 = _mm_unpacklo_epi8(row(0), row(1)), a1 = _mm_unpacklo_epi8(row(2), row(3));
    const __m128i a2 = _mm_unpacklo_epi8(row(4), row(5)), a3 = _mm_unpacklo_epi8(row(6), row(7));
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i lanes[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2),
                              _mm_unpacklo_epi32(b1, b3), _mm_unpackhi_epi32(b1, b3)};
    for (std::size_t i = g; i < GROUP; ++i) {
      const __m128i two = lanes[i / 2];
      _mm_storel_epi64(reinterpret_cast<__m128i*>(&fp.pal[i - g][SLACK + t0 - i]),
                       i % 2 ? _mm_unpackhi_epi64(two, two) : two);
    }
  }
  // The transpose also wrote past the width; Pack wants 0 there.
  for (std::size_t i = 0; i < n; ++i) std::memset(&fp.pal[i][SLACK + w], 0, 2 * SLACK);
}

template <Diagonal D>
void GroupOf(FastPass& fp, const std::size_t* slots, std::size_t n) {
  switch (fp.source) {
    case Source::Scaled: Group<D, Source::Scaled>(fp, slots, n); break;
    case Source::Raw: Group<D, Source::Raw>(fp, slots, n); break;
    case Source::RawMapped: Group<D, Source::RawMapped>(fp, slots, n); break;
  }
}
#endif

#if VANDIC_SSE2
// The magic number and shift for a truncating division of every 16-bit n
// by d, |d| >= 2 (the signed division by a constant of Hacker's Delight,
// 10-1, at 16 bits). Only divisors whose magic number has the divisor's
// sign are used (6 is one), which saves the correction by n. Exactness is
// not taken on trust: ReciprocalHolds checks every reachable input before
// the run uses it.
struct Magic {
  int16_t M;
  int s;
};
Magic MagicOf(int16_t d) {
  const uint32_t two15 = 0x8000u;
  const uint32_t ad = static_cast<uint32_t>(d < 0 ? -int32_t{d} : int32_t{d});
  const uint32_t t = two15 + (asu16(d) >> 15u);
  const uint32_t anc = t - 1u - t % ad;
  int p = 15;
  uint32_t q1 = two15 / anc, r1 = two15 - q1 * anc;
  uint32_t q2 = two15 / ad, r2 = two15 - q2 * ad;
  uint32_t delta = 0;
  do {
    ++p;
    q1 *= 2u;
    r1 *= 2u;
    if (r1 >= anc) {
      ++q1;
      r1 -= anc;
    }
    q2 *= 2u;
    r2 *= 2u;
    if (r2 >= ad) {
      ++q2;
      r2 -= ad;
    }
    delta = ad - r2;
  } while (q1 < delta || (q1 == delta && r1 == 0));
  const int16_t M = wrap16(static_cast<int32_t>(q2 + 1u));
  return {d < 0 ? wrap16(-int32_t{M}) : M, p - 16};
}
#endif

// The interval of the errors e a component can have in any picture, when it
// can be found without any 16-bit wrap. Start from no error at all; the
// errors that can arise from errors in E (errx: PROPX times the e to the
// left, or 0; erry: PROPY times the e above plus PROPZ times the e above
// and to the left, or 0; the scaled source anywhere in its range; every
// colour the thresholds allow) widen E until nothing new comes. By
// induction over the pixels in the order they are made, every e a run
// computes lies in that E, since each is computed from earlier ones only.
// While every bound stays inside 16 bits the 16-bit arithmetic is the exact
// one, so the interval arithmetic here is exact too. False when E would
// leave 16 bits (shares adding up to more than 16, say).
bool ErrorBound(const FastPass& fp, std::size_t clr, int32_t v0lo, int32_t v0hi,
                int32_t& elo, int32_t& ehi) {
  struct Range {
    int32_t lo, hi;
  };
  const auto times = [](int32_t k, Range r) {
    const int32_t a = k * r.lo, b = k * r.hi;
    return Range{std::min(a, b), std::max(a, b)};
  };
  const auto plus = [](Range a, Range b) { return Range{a.lo + b.lo, a.hi + b.hi}; };
  const auto fits = [](Range r) { return r.lo >= -32768 && r.hi <= 32767; };
  const int32_t LO = fp.lo[clr], HI = fp.hi[clr], GRAY = fp.gray[clr];
  Range E{0, 0};
  for (int round = 0; round < 4 * static_cast<int>(ECOUNT); ++round) {
    const Range ex = times(fp.propx[clr], E), ey = times(fp.propy[clr], E);
    const Range ez = times(fp.zeff[clr], E), erry = plus(ey, ez), sum = plus(erry, ex);
    const Range v = plus(Range{v0lo, v0hi}, sum);
    if (!fits(ex) || !fits(ey) || !fits(ez) || !fits(erry) || !fits(sum) || !fits(v))
      return false;
    // t = v - out for each colour this component can be given.
    Range t{INT32_MAX, INT32_MIN};
    const auto chosen = [&](int32_t lo, int32_t hi, int32_t out) {
      lo = std::max(lo, v.lo);
      hi = std::min(hi, v.hi);
      if (lo > hi) return;
      t.lo = std::min(t.lo, lo - out);
      t.hi = std::max(t.hi, hi - out);
    };
    const int32_t bright = std::max(LO, HI);  // at or above: intensity, so 255
    chosen(LO, bright - 1, 128);              // its colour bit; 255 if another is bright
    chosen(LO, bright - 1, 255);
    chosen(bright, INT32_MAX, 255);
    chosen(INT32_MIN, LO - 1, 0);  // no colour bit: 0, or 32 as dark grey
    chosen(GRAY, LO - 1, 32);
    if (!fits(t)) return false;
    // Truncating division never decreases, so the ends map to the ends.
    const Range e{std::min(E.lo, t.lo / 16), std::max(E.hi, t.hi / 16)};
    if (e.lo == E.lo && e.hi == E.hi) {
      elo = E.lo;
      ehi = E.hi;
      return true;
    }
    E = e;
  }
  return false;
}

}  // namespace

int16_t DiagonalShare(const Parameters& p, std::size_t clr, int16_t e) {
  const int16_t errx = mul16(p.PROPX[clr], e);
  return p.PROPX[clr] != 0 ? div16(mul16(errx, p.PROPZ[clr]), p.PROPX[clr])
                           : mul16(errx, p.PROPZ[clr]);
}

void StartFastPass(FastPass& fp, const Parameters& p, const ColorTable& ColorsIn,
                   uint16_t bitcount, const Crop& crop, uint16_t outW) {
  fp.bitcount = bitcount;
  fp.width = outW;
  // The column stepper gives the same columns on every line: run it once.
  ColStepper cs;
  for (StartCols(cs, crop, outW); cs.ocol < outW; ++cs.ocol)
    fp.colmap[cs.ocol] = AdvanceCol(cs, asu16(crop.cropwidth), outW);

  for (std::size_t clr = 0; clr < 3; ++clr) {
    for (std::size_t s = 0; s < 256; ++s)
      fp.mulv[clr][s] = div16(mul16(static_cast<int16_t>(s), p.MULT[clr]), 16);
    fp.lo[clr] = p.LOTHRESH[clr];
    fp.hi[clr] = p.HITHRESH[clr];
    fp.gray[clr] = p.GRAYTHRESH;
    fp.propx[clr] = p.PROPX[clr];
    fp.propy[clr] = p.PROPY[clr];
  }
  fp.unscaled = true;
  for (std::size_t clr = 0; clr < 3; ++clr)
    for (std::size_t s = 0; s < 256; ++s)
      fp.unscaled = fp.unscaled && fp.mulv[clr][s] == static_cast<int16_t>(s);
  // 24-bit sources the multipliers leave as they are go to the lanes as
  // read; the lanes of a line's columns one to one with the input's need no
  // column map at all.
  bool contiguous = true;
  for (std::size_t x = 1; x < outW; ++x)
    contiguous = contiguous && fp.colmap[x] == fp.colmap[x - 1] + 1u;
  fp.source = !fp.simd || bitcount != 24 || !fp.unscaled ? FastPass::Source::Scaled
              : contiguous                                ? FastPass::Source::Raw
                                                          : FastPass::Source::RawMapped;
  for (std::size_t x = 0; x < fp.offset.size(); ++x)
    fp.offset[x] = static_cast<uint32_t>(
        FastPass::RAWFRONT + (x >= SLACK && x - SLACK < outW ? 3u * fp.colmap[x - SLACK] : 0u));
  for (std::size_t i = 0; i < 256; ++i)
    fp.srcv[i] = {fp.mulv[0][Component(ColorsIn[i], 0)], fp.mulv[1][Component(ColorsIn[i], 1)],
                  fp.mulv[2][Component(ColorsIn[i], 2)], 0};

  // The diagonal share over every e a pixel can have. Wherever no 16-bit
  // wrap intervenes it is PROPZ * e (0 when PROPX is 0); whether that holds
  // for every e is decided here, once, by trying them all.
  bool linear = true;
  for (std::size_t clr = 0; clr < 3; ++clr) {
    fp.zeff[clr] = p.PROPX[clr] != 0 ? p.PROPZ[clr] : int16_t{0};
    for (std::size_t i = 0; i < ECOUNT; ++i) {
      const int16_t e = wrap16(static_cast<int32_t>(i) + EMIN);
      fp.diag[clr][i] = DiagonalShare(p, clr, e);
      linear = linear && fp.diag[clr][i] == mul16(fp.zeff[clr], e);
    }
  }
  // Failing that, PROPZ * e may still hold for every e a picture can give.
  bool bounded = !linear;
  for (std::size_t clr = 0; clr < 3 && bounded; ++clr) {
    int32_t v0lo = INT32_MAX, v0hi = INT32_MIN;
    for (const int16_t v0 : fp.mulv[clr]) {
      v0lo = std::min<int32_t>(v0lo, v0);
      v0hi = std::max<int32_t>(v0hi, v0);
    }
    int32_t elo = 0, ehi = 0;
    bounded = ErrorBound(fp, clr, v0lo, v0hi, elo, ehi);
    for (int32_t e = elo; bounded && e <= ehi; ++e)
      bounded = fp.diag[clr][static_cast<std::size_t>(e - EMIN)] == mul16(fp.zeff[clr], wrap16(e));
    fp.elo[clr] = wrap16(elo);
    fp.ehi[clr] = wrap16(ehi);
  }
  fp.bounded = bounded;
  fp.reciprocal = false;
#if VANDIC_SSE2
  // Or the quotient by a reciprocal, checked for every e like the table
  // (not needed, and not checked, where PROPZ * e holds).
  bool uniform = !linear;
  for (std::size_t clr = 0; clr < 3 && uniform; ++clr) {
    const int16_t d = p.PROPX[clr];
    uniform = d < -1 || d > 1;
    if (!uniform) break;
    const Magic m = MagicOf(d);
    if (clr == 0) fp.shift = m.s;
    fp.propz[clr] = p.PROPZ[clr];
    fp.magic[clr] = m.M;
    uniform = m.s == fp.shift && (m.M < 0) == (d < 0);
  }
  fp.reciprocal = uniform && !bounded && ReciprocalHolds(fp);
#endif
  fp.diagonal = linear || bounded ? FastPass::Diagonal::Linear
                : fp.reciprocal   ? FastPass::Diagonal::Reciprocal
                                  : FastPass::Diagonal::Table;
  for (auto& e : fp.erry) e.fill(0);
}

void LoadSourceLine(FastPass& fp, std::size_t slot, const LineBuffers& lb) {
  if (fp.source != FastPass::Source::Scaled) {
    // The lanes read the line itself.
    std::memcpy(fp.raw[slot].data() + FastPass::RAWFRONT, lb.iline24.data(), lb.iline24.size());
    return;
  }
  // Every colmap entry is below the input width, so inside the line buffers.
  Lanes16* vx = fp.vx[slot].data() + SLACK;
  const uint16_t* col = fp.colmap.data();
  const std::size_t w = fp.width;
  if (fp.bitcount == 24) {
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t* px = &lb.iline24[3u * col[x]];  // blue, green, red
      vx[x] = {fp.mulv[0][px[2]], fp.mulv[1][px[1]], fp.mulv[2][px[0]], 0};
    }
  } else if (fp.bitcount == 8) {
    for (std::size_t x = 0; x < w; ++x) vx[x] = fp.srcv[lb.iline8[col[x]]];
  } else {
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t pair = lb.iline8[col[x] / 2u];
      vx[x] = fp.srcv[(col[x] & 1u) ? (pair & 0x0Fu) : (pair >> 4u)];
    }
  }
}

void QuantiseLines(FastPass& fp, const std::size_t* slots, std::size_t n,
                   uint8_t* const* olines) {
#if VANDIC_SSE2
  if (fp.simd) {
    switch (fp.diagonal) {
      case Diagonal::Linear: GroupOf<Diagonal::Linear>(fp, slots, n); break;
      case Diagonal::Reciprocal: GroupOf<Diagonal::Reciprocal>(fp, slots, n); break;
      case Diagonal::Table: GroupOf<Diagonal::Table>(fp, slots, n); break;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) PlainLine(fp, slots[i], fp.pal[i].data() + SLACK);
  }
#else
  for (std::size_t i = 0; i < n; ++i) PlainLine(fp, slots[i], fp.pal[i].data() + SLACK);
#endif
  for (std::size_t i = 0; i < n; ++i) Pack(fp.pal[i].data() + SLACK, fp.width, olines[i], fp.simd);
}
