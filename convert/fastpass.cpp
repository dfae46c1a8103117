// The fast conversion pass. Every shortcut here is exact, and the comments
// say why; the tests check each one exhaustively against QuantisePixel.
#include "convert/fastpass.h"

#include <algorithm>
#include <climits>
#include <cstring>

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
  const Lanes16* vx = fp.vx[slot].data();
  for (std::size_t x = 0; x < fp.width; ++x) {
    Lanes16& below = fp.erry[x];
    Lanes16 v{};
    unsigned mask = 0;
    for (std::size_t clr = 0; clr < 3; ++clr) {
      v[clr] = add16(vx[x][clr], add16(below[clr], errx[clr]));
      mask |= unsigned{v[clr] < fp.lo[clr]} << clr | unsigned{v[clr] < fp.hi[clr]} << (4 + clr) |
              unsigned{v[clr] < fp.gray[clr]} << (8 + clr);
    }
    pal[x] = PALM[mask];
    for (std::size_t clr = 0; clr < 3; ++clr) {
      const int16_t e = div16(sub16(v[clr], OUTM[mask][clr]), 16);
      below[clr] = add16(mul16(fp.propy[clr], e), fp.diag[clr][EIndex(eprev[clr])]);
      errx[clr] = mul16(fp.propx[clr], e);
      eprev[clr] = e;
    }
  }
}

#if VANDIC_SSE2
// Lanes 0 to 2 hold red, green and blue; lane 3 and the high half stay 0
// (their thresholds are -32768, which nothing is below, and their shares 0).
__m128i Load(const Lanes16& l) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l.data()));
}
void Store(Lanes16& l, __m128i x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(l.data()), x); }

struct Consts {
  __m128i lohi;  // LOTHRESH in lanes 0-2, HITHRESH in lanes 4-6
  __m128i gray;  // GRAYTHRESH in lanes 0-2
  __m128i propx, propy, zeff, propz, magic, shift;
};

Consts MakeConsts(const FastPass& fp) {
  const int16_t N = -32768;
  return {_mm_setr_epi16(fp.lo[0], fp.lo[1], fp.lo[2], N, fp.hi[0], fp.hi[1], fp.hi[2], N),
          _mm_setr_epi16(fp.gray[0], fp.gray[1], fp.gray[2], N, N, N, N, N),
          Load(fp.propx), Load(fp.propy), Load(fp.zeff), Load(fp.propz), Load(fp.magic),
          _mm_cvtsi32_si128(fp.shift)};
}

// (errx * PROPZ) / PROPX truncated, with the division done as a multiplication
// by a reciprocal: the high half of n * magic, shifted, plus 1 when negative.
// Whether this equals the rules' quotient for every e is checked once per
// run (ReciprocalHolds); where it does not, the table is used instead.
__m128i ReciprocalDiag(const Consts& k, __m128i errx) {
  const __m128i n = _mm_mullo_epi16(errx, k.propz);
  const __m128i q = _mm_sra_epi16(_mm_mulhi_epi16(n, k.magic), k.shift);
  return _mm_add_epi16(q, _mm_srli_epi16(q, 15));
}

bool ReciprocalHolds(const FastPass& fp) {
  const Consts k = MakeConsts(fp);
  for (std::size_t i = 0; i < ECOUNT; ++i) {
    const int16_t e = wrap16(static_cast<int32_t>(i) + EMIN);
    Lanes16 d{};
    Store(d, ReciprocalDiag(k, _mm_mullo_epi16(k.propx, _mm_set1_epi16(e))));
    for (std::size_t clr = 0; clr < 3; ++clr)
      if (d[clr] != fp.diag[clr][i]) return false;
  }
  return true;
}

// One pixel's error chain: the previous pixel's e (0 at the start of a
// line). errx, PROPX times it, is recomputed from it where needed, which
// keeps one register per chain.
struct Chain {
  __m128i eprev = _mm_setzero_si128();
};

template <int I>
int16_t LaneAt(__m128i x) {
  return wrap16(_mm_extract_epi16(x, I));
}

__m128i DiagOf(const FastPass& fp, __m128i eprev) {
  return _mm_setr_epi16(fp.diag[0][EIndex(LaneAt<0>(eprev))], fp.diag[1][EIndex(LaneAt<1>(eprev))],
                        fp.diag[2][EIndex(LaneAt<2>(eprev))], 0, 0, 0, 0, 0);
}

// One pixel. SSE2's 16-bit add, subtract and low multiply keep the low 16
// bits of the exact result, which is what add16, sub16 and mul16 do.
using Diagonal = FastPass::Diagonal;

template <Diagonal D>
inline void Step(FastPass& fp, const Consts& k, Chain& ch, const Lanes16* vx, uint8_t* pal,
                 std::size_t x) {
  // v0 + erry + errx: a sum mod 2^16 does not depend on the order of its terms.
  const __m128i errx = _mm_mullo_epi16(k.propx, ch.eprev);
  const __m128i v = _mm_add_epi16(_mm_add_epi16(Load(vx[x]), Load(fp.erry[x])), errx);
  // Signed "threshold > v" is "not v >= threshold", lane by lane.
  // (v in both halves by pshufd, which needs no copy first.)
  const __m128i below = _mm_cmpgt_epi16(k.lohi, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 1, 0)));
  const __m128i grey = _mm_cmpgt_epi16(k.gray, v);
  // Lanes of 0 or -1 pack to bytes of 0 or -1; their sign bits are the mask.
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(below, grey)));
  pal[x] = PALM[mask];
  const __m128i t = _mm_sub_epi16(v, Load(OUTM[mask]));
  // t / 16 truncated toward zero: an arithmetic shift floors, so a negative
  // t first gets 15 added (ceil(t/16) = floor((t+15)/16)); t + 15 cannot
  // wrap when t < 0.
  const __m128i e =
      _mm_srai_epi16(_mm_add_epi16(t, _mm_srli_epi16(_mm_srai_epi16(t, 15), 12)), 4);
  // The diagonal share of the previous pixel.
  __m128i d;
  if constexpr (D == Diagonal::Linear)
    d = _mm_mullo_epi16(k.zeff, ch.eprev);
  else if constexpr (D == Diagonal::Reciprocal)
    d = ReciprocalDiag(k, errx);
  else
    d = DiagOf(fp, ch.eprev);
  // erry[x] was read above, for this pixel; now it takes what the next line gets.
  Store(fp.erry[x], _mm_add_epi16(_mm_mullo_epi16(k.propy, e), d));
  ch.eprev = e;
}

// N consecutive output lines at once, each SKEW columns behind the one
// before: at step t line i makes column t - SKEW * i. Pixel x of line i
// reads erry[x], which line i - 1 wrote SKEW steps earlier, and line i - 1
// has read every column line i writes. So each line sees exactly the erry it
// would see alone, and the N error chains overlap in the processor. With a
// skew of 1 the store of erry and its load by the next line would lie on
// the path from one step to the next; 2 takes them off it.
constexpr std::size_t SKEW = 2;

template <Diagonal D, std::size_t N>
void GroupSse2(FastPass& fp, const std::size_t* slots) {
  const Consts k = MakeConsts(fp);
  std::array<Chain, N> ch;
  std::array<const Lanes16*, N> vx;
  std::array<uint8_t*, N> pal;
  for (std::size_t i = 0; i < N; ++i) {
    vx[i] = fp.vx[slots[i]].data();
    pal[i] = fp.pal[i].data();
  }
  const std::size_t w = fp.width;
  const std::size_t lag = SKEW * (N - 1);  // of the last line behind the first
  const auto edge = [&](std::size_t t) {   // the steps where some line is outside
    for (std::size_t i = 0; i < N; ++i)
      if (t >= SKEW * i && t - SKEW * i < w) Step<D>(fp, k, ch[i], vx[i], pal[i], t - SKEW * i);
  };
  std::size_t t = 0;
  for (; t < lag; ++t) edge(t);
  for (; t < w; ++t)
    for (std::size_t i = 0; i < N; ++i) Step<D>(fp, k, ch[i], vx[i], pal[i], t - SKEW * i);
  for (; t < w + lag; ++t) edge(t);
}

template <Diagonal D>
void LinesSse2(FastPass& fp, const std::size_t* slots, std::size_t n) {
  switch (n) {
    case 1: GroupSse2<D, 1>(fp, slots); break;
    case 2: GroupSse2<D, 2>(fp, slots); break;
    case 3: GroupSse2<D, 3>(fp, slots); break;
    default: GroupSse2<D, 4>(fp, slots); break;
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
  // colmap never decreases, so the columns taken from the last input column
  // are the line's tail.
  fp.wide = 0;
  while (fp.wide < outW && fp.colmap[fp.wide] < MAXWIDTH - 1) ++fp.wide;
  fp.contiguous = true;
  for (std::size_t x = 1; x < outW; ++x)
    fp.contiguous = fp.contiguous && fp.colmap[x] == fp.colmap[x - 1] + 1u;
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
  fp.erry.fill(Lanes16{});
}

void LoadSourceLine(FastPass& fp, std::size_t slot, const LineBuffers& lb) {
  // Every colmap entry is below the input width, so inside the line buffers.
  Lanes16* vx = fp.vx[slot].data();
  const uint16_t* col = fp.colmap.data();
  const std::size_t w = fp.width;
  if (fp.bitcount == 24) {
    std::size_t x = 0;
#if VANDIC_SSE2
    // With the multipliers at 16 (as initially) the scaled value is the
    // byte itself: four bytes from the pixel on, widened to lanes and put in
    // red, green, blue order, the fourth cleared. The fourth byte belongs
    // to the next pixel, which for input column 1023 lies past the buffer,
    // so the columns taken from it go the table way below.
    if (fp.simd && fp.unscaled) {
      const __m128i zero = _mm_setzero_si128();
      const __m128i rgb = _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0);
      if (fp.contiguous) {
        // Columns one to one: four pixels from each 12 bytes, as long as
        // the 16-byte load stays inside the line buffer.
        const uint8_t* line = lb.iline24.data();
        const __m128i rgb2 = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0);
        const auto two = [zero](__m128i a, __m128i b) {  // bytes B G R of two pixels
          const __m128i lo = _mm_shufflelo_epi16(_mm_unpacklo_epi8(a, zero), _MM_SHUFFLE(3, 0, 1, 2));
          const __m128i hi = _mm_shufflelo_epi16(_mm_unpacklo_epi8(b, zero), _MM_SHUFFLE(3, 0, 1, 2));
          return _mm_unpacklo_epi64(lo, hi);
        };
        for (; x + 4 <= fp.wide && 3u * (col[x] + 4u) + 4u <= lb.iline24.size(); x += 4) {
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 3u * col[x]));
          const __m128i p01 = _mm_and_si128(two(b, _mm_srli_si128(b, 3)), rgb2);
          const __m128i p23 = _mm_and_si128(two(_mm_srli_si128(b, 6), _mm_srli_si128(b, 9)), rgb2);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(vx[x].data()), p01);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(vx[x + 2].data()), p23);
        }
      }
      for (; x < fp.wide; ++x) {
        int32_t four;
        std::memcpy(&four, &lb.iline24[3u * col[x]], 4);
        const __m128i bgrx = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
        const __m128i v = _mm_and_si128(_mm_shufflelo_epi16(bgrx, _MM_SHUFFLE(3, 0, 1, 2)), rgb);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(vx[x].data()), v);
      }
    }
#endif
    for (; x < w; ++x) {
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
      case Diagonal::Linear: LinesSse2<Diagonal::Linear>(fp, slots, n); break;
      case Diagonal::Reciprocal: LinesSse2<Diagonal::Reciprocal>(fp, slots, n); break;
      case Diagonal::Table: LinesSse2<Diagonal::Table>(fp, slots, n); break;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) PlainLine(fp, slots[i], fp.pal[i].data());
  }
#else
  for (std::size_t i = 0; i < n; ++i) PlainLine(fp, slots[i], fp.pal[i].data());
#endif
  for (std::size_t i = 0; i < n; ++i) Pack(fp.pal[i].data(), fp.width, olines[i], fp.simd);
}
