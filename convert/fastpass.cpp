// The conversion pass: the plain kernel, and the per-run set-up and the
// grouping of the lanes. Every shortcut here is exact, and the comments say
// why; the tests check each one against the plain kernel.
#include "convert/fastpass.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "convert/lanes_kernel.h"
// The AVX2 and AVX-512BW kernels are in the build (x86-64 compilers that
// take -mavx2, and -mavx512f -mavx512bw).
#if VANDIC_SSE2 && defined(VANDIC_AVX2_BUILT)
#define VANDIC_AVX2 1
#else
#define VANDIC_AVX2 0
#endif
#if VANDIC_SSE2 && defined(VANDIC_AVX512_BUILT)
#define VANDIC_AVX512 1
#else
#define VANDIC_AVX512 0
#endif

namespace {

// The rules' diagonal share for a previous pixel's error e of component clr.
int16_t ShareOfE(const Parameters& p, std::size_t clr, int16_t e) {
  return DiagonalShare(p, clr, mul16(p.PROPX[clr], e));
}

// A source colour as the quantiser takes it, from the per-run table.
ScaledColour Scaled(const FastPass& fp, const ColorTriple& c) {
  return {fp.mulv[0][Component(c, 0)], fp.mulv[1][Component(c, 1)], fp.mulv[2][Component(c, 2)], 0};
}

#if VANDIC_SSE2
// Every source offset of the lanes: where in a slot (vx for Scaled, raw
// for the others) the source of output column x lies, x from -SLACK on.
// Raw: input column colmap[0] + x of the line as read; RawMapped and
// Indexed: output column x, as loaded.
std::ptrdiff_t ColumnOffset(const FastPass& fp, std::ptrdiff_t x) {
  constexpr auto front = static_cast<std::ptrdiff_t>(FastPass::RAWFRONT);
  switch (fp.job.source) {
    case LaneSource::Scaled:
      return static_cast<std::ptrdiff_t>(sizeof(ScaledColour)) *
             (static_cast<std::ptrdiff_t>(SLACK) + x);
    case LaneSource::Raw: return front + 3 * (fp.colmap[0] + x);
    case LaneSource::RawMapped:
    case LaneSource::Indexed: return front + 3 * x;
  }
  return 0;
}
#endif

// The sources: the column map, the scaled colours and where the lanes take
// their sources from. 24-bit sources the multipliers leave as they are go
// to the lanes as read where a line's columns are one to one with the
// input's, and gathered through the column map otherwise; 4- and 8-bit
// sources become their table colours, as bytes where the multipliers
// leave them as they are.
LaneSource PlanSources(FastPass& fp, const Parameters& p, const ColorTable& ColorsIn,
                       uint16_t bitcount, const Crop& crop, uint16_t outW) {
  // The column stepper gives the same columns on every line: run it once.
  ColStepper cs;
  for (StartCols(cs, crop, outW); cs.ocol < outW; ++cs.ocol)
    fp.colmap[cs.ocol] = AdvanceCol(cs, asu16(crop.cropwidth), outW);
  bool unscaled = true;  // every multiplier leaves s as it is
  for (std::size_t clr = 0; clr < 3; ++clr)
    for (std::size_t s = 0; s < 256; ++s) {
      fp.mulv[clr][s] = ScaleComponent(p, clr, static_cast<uint8_t>(s));
      unscaled = unscaled && fp.mulv[clr][s] == static_cast<int16_t>(s);
    }
  bool contiguous = true;
  for (std::size_t x = 1; x < outW; ++x)
    contiguous = contiguous && fp.colmap[x] == fp.colmap[x - 1] + 1u;
  fp.job.source = !unscaled      ? LaneSource::Scaled
                  : bitcount != 24 ? LaneSource::Indexed
                  : contiguous     ? LaneSource::Raw
                                   : LaneSource::RawMapped;
  if (bitcount != 24) {
    for (std::size_t i = 0; i < 256; ++i) {
      fp.srcv[i] = Scaled(fp, ColorsIn[i]);
      const ColorTriple& c = ColorsIn[i];
      fp.srcb[i] = uint32_t{c.blue} | uint32_t{c.green} << 8u | uint32_t{c.red} << 16u;
      fp.planes[i] = c.blue;
      fp.planes[256 + i] = c.green;
      fp.planes[512 + i] = c.red;
    }
  }
  if (fp.job.source == LaneSource::RawMapped) {
    // The column map only grows, so the columns whose source is the last
    // input column (if any) come last.
    fp.offsetfrom = outW;
    for (std::size_t x = 0; x < outW; ++x) {
      fp.offset[x] = 3u * fp.colmap[x];
      if (fp.colmap[x] + 1u == MAXWIDTH && fp.offsetfrom == outW) fp.offsetfrom = x;
    }
  }
  return fp.job.source;
}

// The interval of the errors e component clr can have in any picture, when
// it can be found without any 16-bit wrap, v0 (the scaled source) in [v0lo,
// v0hi]. Start from no error at all; the errors that can arise from errors
// in E (errx: PROPX times the e to the left, or 0; erry: PROPY times the e
// above plus zeff times the e above and to the left, or 0; the scaled
// source anywhere in its range; every colour ColourIndex can give) widen E
// until nothing new comes. By induction over the pixels in the order they
// are made, every e a run computes lies in that E, since each is computed
// from earlier ones only. While every bound stays inside 16 bits the 16-bit
// arithmetic is the exact one, so the interval arithmetic here is exact
// too. False when E would leave 16 bits (shares adding up to more than 16,
// say).
bool ErrorBound(const Parameters& p, std::size_t clr, int16_t zeff, int32_t v0lo, int32_t v0hi,
                int32_t& elo, int32_t& ehi) {
  struct Range {
    int32_t lo, hi;
  };
  // The colours the component can be given: its value's comparisons in
  // ColourIndex change only at its thresholds, so between two of them they
  // hold for the whole stretch; the other components take every value that
  // changes one of theirs.
  struct Colour {
    Range v;
    int32_t out;
  };
  std::array<Colour, 16> colours{};
  std::size_t ncolours = 0;
  const auto cuts = [&p](std::size_t c) {
    std::array<int16_t, 4> k{INT16_MIN, p.LOTHRESH[c], p.HITHRESH[c], p.GRAYTHRESH};
    std::sort(k.begin(), k.end());
    return k;
  };
  const std::array<int16_t, 4> own = cuts(clr), a = cuts((clr + 1) % 3), b = cuts((clr + 2) % 3);
  for (std::size_t k = 0; k < own.size(); ++k) {
    if (k + 1 < own.size() && own[k] == own[k + 1]) continue;
    const Range stretch{own[k], k + 1 < own.size() ? own[k + 1] - 1 : INT16_MAX};
    unsigned outs = 0;  // the values found so far: 0, 32, 128, 255 as bits 0 to 3
    for (const int16_t va : a)
      for (const int16_t vb : b) {
        Triple16 v{};
        v[clr] = own[k];
        v[(clr + 1) % 3] = va;
        v[(clr + 2) % 3] = vb;
        const int32_t out = Component(COLORSOUT[ColourIndex(p, v)], clr);
        const unsigned bit = out == 0 ? 1u : out == 32 ? 2u : out == 128 ? 4u : 8u;
        if (outs & bit) continue;
        outs |= bit;
        colours[ncolours++] = {stretch, out};
      }
  }

  const auto times = [](int32_t k, Range r) {
    const int32_t x = k * r.lo, y = k * r.hi;
    return Range{std::min(x, y), std::max(x, y)};
  };
  const auto plus = [](Range x, Range y) { return Range{x.lo + y.lo, x.hi + y.hi}; };
  const auto fits = [](Range r) { return r.lo >= -32768 && r.hi <= 32767; };
  Range E{0, 0};
  for (int round = 0; round < 4 * static_cast<int>(ECOUNT); ++round) {
    const Range ex = times(p.PROPX[clr], E), ey = times(p.PROPY[clr], E);
    const Range ez = times(zeff, E), erry = plus(ey, ez), sum = plus(erry, ex);
    const Range v = plus(Range{v0lo, v0hi}, sum);
    if (!fits(ex) || !fits(ey) || !fits(ez) || !fits(erry) || !fits(sum) || !fits(v))
      return false;
    // t = v - out for each colour the component can be given.
    Range t{INT32_MAX, INT32_MIN};
    for (std::size_t i = 0; i < ncolours; ++i) {
      const int32_t lo = std::max(colours[i].v.lo, v.lo), hi = std::min(colours[i].v.hi, v.hi);
      if (lo > hi) continue;
      t.lo = std::min(t.lo, lo - colours[i].out);
      t.hi = std::max(t.hi, hi - colours[i].out);
    }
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
// Packs the indices of one line, two to a byte, high nibble first, as
// StorePixel does column by column: 16 indices to 8 bytes at a time. The
// entries of pal past the width are 0, so the bytes they make are 0 as
// well, and no byte past the line's 512 is touched.
void Pack(const uint8_t* pal, std::size_t w, uint8_t* oline) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (std::size_t x = 0; x < w; x += 16) {
    const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pal + x));
    const __m128i byte = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(two, low), 4),
                                      _mm_srli_epi16(two, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(oline + x / 2), _mm_packus_epi16(byte, byte));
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

#if VANDIC_SSE2
// Whether the reciprocal gives the table's share for every e.
bool ReciprocalHolds(const FastPass& fp) {
  const Consts<Sse2> k(fp.job);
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

// The diagonal share over every e a pixel can have. Wherever no 16-bit
// wrap intervenes it is PROPZ * e (0 when PROPX is 0); whether that holds
// for every e is decided here, once, by trying them all; failing that,
// for every e a picture can give; failing that, the reciprocal, tried for
// every e against the table.
void PlanDiagonal(FastPass& fp, const Parameters& p, PassPlan& plan) {
  LaneJob& j = fp.job;
  bool linear = true;
  for (std::size_t clr = 0; clr < 3; ++clr) {
    j.zeff[clr] = p.PROPX[clr] != 0 ? p.PROPZ[clr] : int16_t{0};
    for (int32_t e = EMIN; linear && e < EMIN + static_cast<int32_t>(ECOUNT); ++e)
      linear = ShareOfE(p, clr, wrap16(e)) == mul16(j.zeff[clr], wrap16(e));
  }
  bool bounded = !linear;
  for (std::size_t clr = 0; clr < 3 && bounded; ++clr) {
    const auto [v0lo, v0hi] = std::minmax_element(fp.mulv[clr].begin(), fp.mulv[clr].end());
    int32_t elo = 0, ehi = 0;
    bounded = ErrorBound(p, clr, j.zeff[clr], *v0lo, *v0hi, elo, ehi);
    for (int32_t e = elo; bounded && e <= ehi; ++e)
      bounded = ShareOfE(p, clr, wrap16(e)) == mul16(j.zeff[clr], wrap16(e));
    plan.elo[clr] = wrap16(elo);
    plan.ehi[clr] = wrap16(ehi);
  }
  plan.bounded = bounded;
  const bool tabled = fp.tabled || !(linear || bounded);
  if (tabled)
    for (std::size_t clr = 0; clr < 3; ++clr)
      for (std::size_t i = 0; i < ECOUNT; ++i)
        fp.diag[clr][i] = ShareOfE(p, clr, wrap16(static_cast<int32_t>(i) + EMIN));
#if VANDIC_SSE2
  // The reciprocal, not needed, and not checked, where PROPZ * e holds.
  bool uniform = !linear;
  for (std::size_t clr = 0; clr < 3 && uniform; ++clr) {
    const int16_t d = p.PROPX[clr];
    uniform = d < -1 || d > 1;
    if (!uniform) break;
    const Magic m = MagicOf(d);
    if (clr == 0) j.shift = m.s;
    j.propz[clr] = p.PROPZ[clr];
    j.magic[clr] = m.M;
    uniform = m.s == j.shift && (m.M < 0) == (d < 0);
  }
  plan.reciprocal = uniform && tabled && ReciprocalHolds(fp);
#endif
  j.diagonal = plan.diagonal = linear || bounded ? LaneDiagonal::Linear
                               : plan.reciprocal ? LaneDiagonal::Reciprocal
                                                 : LaneDiagonal::Table;
}

// The lanes' buffers: what lanes outside their line read around it is
// defined, though never kept; erry cleared.
void StartBuffers(FastPass& fp) {
  const uint16_t outW = fp.width;
  for (std::size_t slot = 0; slot < fp.group; ++slot) {
    if (fp.job.source == LaneSource::Scaled) {
      auto& vx = fp.vx[slot];
      std::fill(vx.begin(), vx.begin() + SLACK, ScaledColour{});
      std::fill(vx.begin() + SLACK + outW, vx.end(), ScaledColour{});
    } else {
      // Past what LoadSourceLine writes: the whole 24-bit line, or 3 bytes
      // for each output column.
      auto& raw = fp.raw[slot];
      const std::size_t loaded = fp.job.source == LaneSource::Raw ? 3 * MAXWIDTH : 3u * outW;
      std::fill(raw.begin(), raw.begin() + FastPass::RAWFRONT, uint8_t{0});
      std::fill(raw.begin() + FastPass::RAWFRONT + static_cast<std::ptrdiff_t>(loaded), raw.end(),
                uint8_t{0});
    }
  }
  for (auto& e : fp.erry) e.fill(0);
  fp.n = 0;
  fp.slot = fp.group - 1;
  fp.loaded = false;
}

// The 4-bit line in lb as one table index per input column, into index
// (which has room for 16 more).
void UnpackNibbles(const LineBuffers& lb, std::size_t columns, uint8_t* index) {
  std::size_t x = 0;
#if VANDIC_SSE2
  // 16 bytes to 32 indices at a time, the high nibble first.
  const __m128i low = _mm_set1_epi8(0x0F);
  for (; x < columns; x += 32) {
    const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lb.iline8.data() + x / 2));
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(two, 4), low), lo = _mm_and_si128(two, low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + x), _mm_unpacklo_epi8(hi, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + x + 16), _mm_unpackhi_epi8(hi, lo));
  }
#else
  for (; x < columns; ++x) index[x] = TableIndex(lb, 4, static_cast<uint16_t>(x));
#endif
}

// Takes the input line in lb as the source in slot.
void LoadSourceLine(FastPass& fp, std::size_t slot, const LineBuffers& lb) {
  uint8_t* raw = fp.raw[slot].data() + FastPass::RAWFRONT;
  const LaneSource source = fp.job.source;
  const std::size_t w = fp.width;
  if (source == LaneSource::Raw) {
    // The lanes read the line itself.
    std::memcpy(raw, lb.iline24.data(), lb.iline24.size());
    return;
  }
  // Every colmap entry is below the input width, so inside the line buffers.
  const uint16_t* col = fp.colmap.data();
  if (source == LaneSource::RawMapped) {
    // Each column's 3 bytes as 4, the fourth overwritten by the next
    // column's, while a fourth can be read.
    const uint8_t* in = lb.iline24.data();
    const uint32_t* at = fp.offset.data();
    const std::size_t four = fp.offsetfrom;
    std::size_t x = 0;
    for (; x + 4 <= four; x += 4)
      for (std::size_t k = 0; k < 4; ++k) std::memcpy(raw + 3 * (x + k), in + at[x + k], 4);
    for (; x < four; ++x) std::memcpy(raw + 3 * x, in + at[x], 4);
    for (; x < w; ++x) std::memcpy(raw + 3 * x, in + at[x], 3);
    return;
  }
  ScaledColour* vx = fp.vx[slot].data() + SLACK;
  if (fp.bitcount == 24) {  // Scaled
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t* px = &lb.iline24[3u * col[x]];  // as SourcePixel takes it
      vx[x] = Scaled(fp, ColorTriple{px[0], px[1], px[2]});
    }
    return;
  }
  // 4 and 8 bits: the colour of the table index of every output column, as
  // 3 bytes (Indexed) or scaled.
  const uint8_t* index = lb.iline8.data();
  [[maybe_unused]] std::size_t indices = lb.iline8.size();
  std::array<uint8_t, MAXWIDTH + 32> nibbles;
  if (fp.bitcount == 4) {
    indices = (col[w - 1] + 32u) / 32u * 32u;  // what UnpackNibbles writes
    UnpackNibbles(lb, col[w - 1] + 1u, nibbles.data());
    index = nibbles.data();
  }
  if (source == LaneSource::Indexed) {
    const uint32_t* colour = fp.srcb.data();
    std::size_t x = 0;
#if VANDIC_AVX512
    if (fp.vbmi) x = IndexedAvx512(index, indices, col, w, fp.planes.data(), raw);
#endif
    for (; x + 4 <= w; x += 4)
      for (std::size_t k = 0; k < 4; ++k)
        std::memcpy(raw + 3 * (x + k), &colour[index[col[x + k]]], 4);
    for (; x < w; ++x) std::memcpy(raw + 3 * x, &colour[index[col[x]]], 4);
  } else {
    for (std::size_t x = 0; x < w; ++x) vx[x] = fp.srcv[index[col[x]]];
  }
}

#if VANDIC_SSE2
// Points the job's lanes at lines first to first + n - 1 of those held,
// lane i at step 0 at its line's column -i; lanes past the last line
// repeat it.
const LaneJob& PointLanes(FastPass& fp, std::size_t first, std::size_t n) {
  LaneJob& j = fp.job;
  j.n = n;
  for (std::size_t i = 0; i < GROUP; ++i) {
    const std::size_t line = first + std::min(i, n - 1), slot = fp.slots[line];
    const std::ptrdiff_t back = -static_cast<std::ptrdiff_t>(i);
    if (j.source == LaneSource::Scaled) {
      j.src[i] = reinterpret_cast<const uint8_t*>(fp.vx[slot].data()) + ColumnOffset(fp, back);
    } else {
      j.src[i] = fp.raw[slot].data() + ColumnOffset(fp, back);
    }
    j.pal[i] = fp.pal[line].data() + SLACK;
  }
  return j;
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
    case PassKernel::Avx512:
#if VANDIC_AVX512
      return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
#else
      return false;
#endif
  }
  return false;
}

PassKernel BestKernel() {
  return KernelRuns(PassKernel::Avx512) ? PassKernel::Avx512
         : KernelRuns(PassKernel::Avx2) ? PassKernel::Avx2
         : KernelRuns(PassKernel::Sse2) ? PassKernel::Sse2
                                        : PassKernel::Plain;
}

PassPlan StartFastPass(FastPass& fp, const Parameters& p, const ColorTable& ColorsIn,
                       uint16_t bitcount, const Crop& crop, uint16_t outW) {
  if (!KernelRuns(fp.kernel)) fp.kernel = BestKernel();
  PassPlan plan;
  plan.kernel = fp.kernel;
  fp.params = p;
  fp.crop = crop;
  fp.bitcount = bitcount;
  fp.width = outW;
  // Only the kernel the run uses touches its state, as each page of memory
  // touched costs time.
  if (fp.kernel == PassKernel::Plain) {
    fp.ColorsIn = ColorsIn;
    StartErrors(fp.es);
  }

  LaneJob& j = fp.job;
  for (std::size_t c = 0; c < 3; ++c) {
    j.lo[c] = p.LOTHRESH[c];
    j.hi[c] = p.HITHRESH[c];
    j.propx[c] = p.PROPX[c];
    j.propy[c] = p.PROPY[c];
    j.diag[c] = fp.diag[c].data();
    j.erry[c] = fp.erry[c].data();
  }
  j.gray = p.GRAYTHRESH;
  j.width = outW;
  j.steps = fp.steps.data();
  fp.group = fp.kernel == PassKernel::Avx512 ? 32 : 16;
#if VANDIC_AVX512
  fp.vbmi = fp.kernel == PassKernel::Avx512 && __builtin_cpu_supports("avx512vbmi") != 0;
#endif
  plan.source = PlanSources(fp, p, ColorsIn, bitcount, crop, outW);
  PlanDiagonal(fp, p, plan);
  if (fp.kernel != PassKernel::Plain) StartBuffers(fp);
  return plan;
}

void PlainLine(FastPass& fp, LineBuffers& lb) {
  StartErrorLine(fp.es);
  ColStepper cols;
  const uint16_t cropwidth = asu16(fp.crop.cropwidth);
  for (StartCols(cols, fp.crop, fp.width); cols.ocol < fp.width; ++cols.ocol) {
    const uint16_t icol = AdvanceCol(cols, cropwidth, fp.width);
    const ColorTriple src = SourcePixel(lb, fp.ColorsIn, fp.bitcount, icol);
    StorePixel(lb, cols.ocol, QuantisePixel(fp.params, fp.es, src, cols.ocol));
  }
}

std::size_t HoldLine(FastPass& fp, const LineBuffers& lb, uint16_t irow) {
  // A group holds at most fp.group lines, so no slot one of them needs is
  // loaded over before the group is made.
  if (!fp.loaded || irow != fp.irow) {
    fp.slot = (fp.slot + 1) % fp.group;
    LoadSourceLine(fp, fp.slot, lb);
    fp.irow = irow;
    fp.loaded = true;
  }
  fp.slots[fp.n] = fp.slot;
  fp.irows[fp.n] = irow;
  return ++fp.n;
}

std::size_t MakeLines(FastPass& fp) {
  const std::size_t n = fp.n;
  fp.n = 0;
#if VANDIC_SSE2
  if (n == 0) return 0;
  switch (fp.kernel) {
#if VANDIC_AVX512
    case PassKernel::Avx512:
      LanesAvx512(PointLanes(fp, 0, n));
      break;
#endif
#if VANDIC_AVX2
    case PassKernel::Avx2:
      LanesAvx2(PointLanes(fp, 0, n));
      break;
#endif
    default:  // eight lines at a time
      for (std::size_t i = 0; i < n; i += 8)
        LanesSse2(PointLanes(fp, i, std::min<std::size_t>(8, n - i)));
      break;
  }
  for (std::size_t i = 0; i < n; ++i) Pack(fp.pal[i].data() + SLACK, fp.width, fp.olines[i].data());
#endif
  return n;
}
