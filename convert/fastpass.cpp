// The fast conversion pass. Every shortcut here is exact, and the comments
// say why; the tests check each one exhaustively against QuantisePixel.
#include "convert/fastpass.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "convert/lanes_kernel.h"
// The AVX2 kernel is in the build (x86-64 compilers that take -mavx2).
#if VANDIC_SSE2 && defined(VANDIC_AVX2_BUILT)
#define VANDIC_AVX2 1
#else
#define VANDIC_AVX2 0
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
    // 16 indices to 8 bytes at a time. The entries of pal past the width
    // are 0, so the bytes they make are 0 as well, and no byte past the
    // line's 512 is touched.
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

// A source colour as the quantiser sees it: each component times its
// multiplier, in sixteenths.
Lanes16 Scaled(const FastPass& fp, const ColorTriple& c) {
  return {fp.mulv[0][Component(c, 0)], fp.mulv[1][Component(c, 1)], fp.mulv[2][Component(c, 2)], 0};
}

// The plain loop: the rules step by step, with the tables above for the
// classification, the colours and the diagonal share.
void PlainLine(FastPass& fp, std::size_t slot, uint8_t* pal) {
  Lanes16 errx{}, eprev{};  // both 0 at the start of a line: no diagonal share
  const Lanes16* vx = fp.vx[slot].data() + SLACK;
  for (std::size_t x = 0; x < fp.width; ++x) {
    Lanes16 v{};
    unsigned mask = 0;
    for (std::size_t clr = 0; clr < 3; ++clr) {
      v[clr] = add16(vx[x][clr], add16(fp.erry[clr][x], errx[clr]));
      mask |= unsigned{v[clr] < fp.lo[clr]} << clr | unsigned{v[clr] < fp.hi[clr]} << (4 + clr) |
              unsigned{v[clr] < fp.gray[clr]} << (8 + clr);
    }
    pal[x] = PALM[mask];
    for (std::size_t clr = 0; clr < 3; ++clr) {
      const int16_t e = div16(sub16(v[clr], OUTM[mask][clr]), 16);
      fp.erry[clr][x] = add16(mul16(fp.propy[clr], e), fp.diag[clr][EIndex(eprev[clr])]);
      errx[clr] = mul16(fp.propx[clr], e);
      eprev[clr] = e;
    }
  }
}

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

#if VANDIC_SSE2
// The lanes' view of lines first to first + n - 1 of a group.
LaneJob MakeJob(FastPass& fp, const std::size_t* slots, std::size_t n, std::size_t first) {
  LaneJob j{};
  for (std::size_t c = 0; c < 3; ++c) {
    j.lo[c] = fp.lo[c];
    j.hi[c] = fp.hi[c];
    j.propx[c] = fp.propx[c];
    j.propy[c] = fp.propy[c];
    j.zeff[c] = fp.zeff[c];
    j.propz[c] = fp.propz[c];
    j.magic[c] = fp.magic[c];
    j.diag[c] = fp.diag[c].data();
    j.erry[c] = fp.erry[c].data();
  }
  j.gray = fp.gray[0];
  j.shift = fp.shift;
  j.source = fp.source;
  j.diagonal = fp.diagonal;
  j.width = fp.width;
  j.n = n;
  // Lanes past the last line repeat it.
  const std::size_t* s = slots + first;
  for (std::size_t i = 0; i < GROUP; ++i) {
    const std::size_t slot = s[std::min(i, n - 1)];
    j.vx[i] = reinterpret_cast<const uint8_t*>(fp.vx[slot].data() + SLACK);
    // Raw: column x of the output is input column colmap[0] + x; Indexed:
    // column x at x; RawMapped: by offset, from the slot's start.
    j.raw[i] = fp.raw[slot].data() +
               (fp.source == FastPass::Source::Raw       ? FastPass::RAWFRONT + 3u * fp.colmap[0]
                : fp.source == FastPass::Source::Indexed ? FastPass::RAWFRONT
                                                         : 0u);
    j.pal[i] = fp.pal[first + std::min(i, n - 1)].data() + SLACK;
  }
  j.offset = fp.offset.data() + SLACK;
  j.colours = reinterpret_cast<const uint8_t*>(fp.srcv.data());
  j.steps = fp.steps.data();
  return j;
}

// Whether the reciprocal gives the table's share for every e.
bool ReciprocalHolds(FastPass& fp) {
  const std::size_t slot = 0;
  const Consts<Sse2> k(MakeJob(fp, &slot, 1, 0));
  for (std::size_t i = 0; i < ECOUNT; ++i) {
    const __m128i e = _mm_set1_epi16(wrap16(static_cast<int32_t>(i) + EMIN));
    for (std::size_t c = 0; c < 3; ++c) {
      const __m128i errx = _mm_mullo_epi16(k.propx[c], e);
      if (wrap16(_mm_cvtsi128_si32(ReciprocalShare<Sse2>(k, c, errx))) != fp.diag[c][i])
        return false;
    }
  }
  return true;
}
#endif

}  // namespace

#if VANDIC_SSE2
void LanesSse2(const LaneJob& job) { Lanes<Sse2>(job); }
#endif

bool KernelRuns(PassKernel k) {
  switch (k) {
    case PassKernel::Plain: return true;
    case PassKernel::Sse2: return VANDIC_SSE2 != 0;
    case PassKernel::Avx2:
#if VANDIC_AVX2
      return __builtin_cpu_supports("avx2") != 0;
#else
      return false;
#endif
  }
  return false;
}

PassKernel BestKernel() {
  return KernelRuns(PassKernel::Avx2)   ? PassKernel::Avx2
         : KernelRuns(PassKernel::Sse2) ? PassKernel::Sse2
                                        : PassKernel::Plain;
}

int16_t DiagonalShare(const Parameters& p, std::size_t clr, int16_t e) {
  const int16_t errx = mul16(p.PROPX[clr], e);
  return p.PROPX[clr] != 0 ? div16(mul16(errx, p.PROPZ[clr]), p.PROPX[clr])
                           : mul16(errx, p.PROPZ[clr]);
}

void StartFastPass(FastPass& fp, const Parameters& p, const ColorTable& ColorsIn,
                   uint16_t bitcount, const Crop& crop, uint16_t outW) {
  if (!KernelRuns(fp.kernel)) fp.kernel = BestKernel();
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
  bool unscaled = true;  // every multiplier leaves s as it is
  for (std::size_t clr = 0; clr < 3; ++clr)
    for (std::size_t s = 0; s < 256; ++s)
      unscaled = unscaled && fp.mulv[clr][s] == static_cast<int16_t>(s);
  // 24-bit sources the multipliers leave as they are go to the lanes as
  // read; the lanes of a line's columns one to one with the input's need no
  // column map at all.
  bool contiguous = true;
  for (std::size_t x = 1; x < outW; ++x)
    contiguous = contiguous && fp.colmap[x] == fp.colmap[x - 1] + 1u;
  using Source = FastPass::Source;
  fp.source = fp.kernel == PassKernel::Plain ? Source::Scaled
              : bitcount != 24                ? Source::Indexed
              : !unscaled                     ? Source::Scaled
              : contiguous                    ? Source::Raw
                                              : Source::RawMapped;
  for (std::size_t x = 0; x < fp.offset.size(); ++x)
    fp.offset[x] = static_cast<uint32_t>(
        FastPass::RAWFRONT + (x >= SLACK && x - SLACK < outW ? 3u * fp.colmap[x - SLACK] : 0u));
  // What lanes outside their line read around it: defined, though never kept.
  for (std::size_t slot = 0; slot < GROUP; ++slot) {
    if (fp.source == FastPass::Source::Scaled) {
      auto& vx = fp.vx[slot];
      std::fill(vx.begin(), vx.begin() + SLACK, Lanes16{});
      std::fill(vx.begin() + SLACK + outW, vx.end(), Lanes16{});
    } else {
      // Past what LoadSourceLine writes: the whole 24-bit line, or an index
      // for each output column.
      auto& raw = fp.raw[slot];
      const std::size_t loaded = fp.source == FastPass::Source::Indexed ? outW : 3 * MAXWIDTH;
      std::fill(raw.begin(), raw.begin() + FastPass::RAWFRONT, uint8_t{0});
      std::fill(raw.begin() + FastPass::RAWFRONT + static_cast<std::ptrdiff_t>(loaded), raw.end(),
                uint8_t{0});
    }
  }
  for (std::size_t i = 0; i < 256; ++i) fp.srcv[i] = Scaled(fp, ColorsIn[i]);

  // The diagonal share over every e a pixel can have. Wherever no 16-bit
  // wrap intervenes it is PROPZ * e (0 when PROPX is 0); whether that holds
  // for every e is decided here, once, by trying them all.
  bool linear = true;
  for (std::size_t clr = 0; clr < 3; ++clr) {
    fp.zeff[clr] = p.PROPX[clr] != 0 ? p.PROPZ[clr] : int16_t{0};
    for (int32_t e = EMIN; linear && e < EMIN + static_cast<int32_t>(ECOUNT); ++e)
      linear = DiagonalShare(p, clr, wrap16(e)) == mul16(fp.zeff[clr], wrap16(e));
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
      bounded = DiagonalShare(p, clr, wrap16(e)) == mul16(fp.zeff[clr], wrap16(e));
    fp.elo[clr] = wrap16(elo);
    fp.ehi[clr] = wrap16(ehi);
  }
  fp.bounded = bounded;
  // The table, where the shortcuts fail, and for the plain loop.
  if (fp.kernel == PassKernel::Plain || !(linear || bounded))
    for (std::size_t clr = 0; clr < 3; ++clr)
      for (std::size_t i = 0; i < ECOUNT; ++i)
        fp.diag[clr][i] = DiagonalShare(p, clr, wrap16(static_cast<int32_t>(i) + EMIN));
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
  uint8_t* raw = fp.raw[slot].data() + FastPass::RAWFRONT;
  if (fp.source == FastPass::Source::Raw || fp.source == FastPass::Source::RawMapped) {
    // The lanes read the line itself.
    std::memcpy(raw, lb.iline24.data(), lb.iline24.size());
    return;
  }
  // Every colmap entry is below the input width, so inside the line buffers.
  const uint16_t* col = fp.colmap.data();
  const std::size_t w = fp.width;
  Lanes16* vx = fp.vx[slot].data() + SLACK;
  if (fp.bitcount == 24) {
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t* px = &lb.iline24[3u * col[x]];  // as SourcePixel takes it
      vx[x] = Scaled(fp, ColorTriple{px[0], px[1], px[2]});
    }
    return;
  }
  // The table index of every output column, kept for the lanes to look up
  // its colour (Indexed) or looked up now. One loop per bit count, each
  // with its own constant.
  const bool indexed = fp.source == FastPass::Source::Indexed;
  const auto load = [&](uint16_t bits) {
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t i = TableIndex(lb, bits, col[x]);
      if (indexed) raw[x] = i;
      else vx[x] = fp.srcv[i];
    }
  };
  if (fp.bitcount == 8) load(8);
  else load(4);
}

void QuantiseLines(FastPass& fp, const std::size_t* slots, std::size_t n,
                   uint8_t* const* olines) {
  switch (fp.kernel) {
#if VANDIC_AVX2
    case PassKernel::Avx2:
      LanesAvx2(MakeJob(fp, slots, n, 0));
      break;
#endif
#if VANDIC_SSE2
    case PassKernel::Sse2:  // eight lines at a time
      for (std::size_t i = 0; i < n; i += 8)
        LanesSse2(MakeJob(fp, slots, std::min<std::size_t>(8, n - i), i));
      break;
#endif
    default:
      for (std::size_t i = 0; i < n; ++i) PlainLine(fp, slots[i], fp.pal[i].data() + SLACK);
      break;
  }
  const bool simd = fp.kernel != PassKernel::Plain;
  for (std::size_t i = 0; i < n; ++i) Pack(fp.pal[i].data() + SLACK, fp.width, olines[i], simd);
}
