// The palette path's lanes, the pass's side: the run's tables for the
// kernels, the lines' working values, the groups made and their indices
// taken out. The SSE2 kernel is built here, for every x86-64 processor.
#include "convert/dither_lanes.h"

#include <algorithm>
#include <cstring>

#include "convert/dither_lanes_kernel.h"
#include "convert/geometry.h"

#if VANDIC_SSE2
void DitherLanesSse2(const DitherLaneJob& job) { RunDitherLanes<DitherSse2>(job); }
#endif

namespace {

// The shares' quotient trunc(e * w / d) is taken by the lanes as (|e| * M)
// >> shift with e's sign, flipped for a negative w: d a power of two, M =
// |w| and shift log2(d), which is the quotient of |e| * |w| exactly; any
// other d (jarvis' 48, stucki's 42) with 0 <= w <= d < 64, shift 18 and M
// = ceil(w * 2^18 / d). Then |e| * M / 2^18 exceeds |e| * w / d by less
// than |e| / 2^18 < 1 / 64 (|e| <= 4095), while |e| * w / d lies at least
// 1 / d from the next integer above, so the floor is the same; |e| * M
// stays below 4095 * 2^18. False where neither holds (no method has such
// shares).
struct ShareMagic {
  int32_t M, flip, shift;
};
bool MagicOf(int32_t w, int32_t d, ShareMagic& m) {
  if (d > 0 && (d & (d - 1)) == 0) {
    m.shift = 0;
    while ((1 << m.shift) < d) ++m.shift;
    m.M = w < 0 ? -w : w;  // at most 32768: |e| * M below 2^27
    m.flip = w < 0 ? -1 : 0;
    return true;
  }
  if (d <= 0 || d >= 64 || w < 0 || w > d) return false;
  m.shift = 18;
  m.M = static_cast<int32_t>(((int64_t{w} << 18) + d - 1) / d);
  m.flip = 0;
  return true;
}

// The error's trunc((c - m) * s / 100) for s from 0 to 100 as (|c - m| *
// smagic) >> 20 with the sign of c - m, smagic = ceil(s * 2^20 / 100): the
// product exceeds |c - m| * s / 100 by less than 4095 / 2^20 < 1 / 100,
// and |c - m| * s / 100, a whole number of hundredths, lies at least 1 /
// 100 below the next integer; |c - m| * smagic is at most 4095 * 2^20,
// below 2^32, and taken unsigned.
int32_t StrengthMagic(int32_t s) { return static_cast<int32_t>(((int64_t{s} << 20) + 99) / 100); }

#if VANDIC_SSE2
// A 16 x 16 byte transpose: byte c of x[r] goes to byte r of
// x[Reverse(c)], each round of interleaves moving one bit of the byte's
// place into the register's number, the lowest first.
constexpr std::size_t Reverse(std::size_t c) {
  return (c & 1u) << 3 | (c & 2u) << 1 | (c & 4u) >> 1 | (c & 8u) >> 3;
}
template <int K>
void ZipRound(__m128i* x) {
  __m128i y[16];
  for (std::size_t m = 0; m < 8; ++m) {
    const __m128i a = x[2 * m], b = x[2 * m + 1];
    if constexpr (K == 8) y[m] = _mm_unpacklo_epi8(a, b), y[m + 8] = _mm_unpackhi_epi8(a, b);
    if constexpr (K == 16) y[m] = _mm_unpacklo_epi16(a, b), y[m + 8] = _mm_unpackhi_epi16(a, b);
    if constexpr (K == 32) y[m] = _mm_unpacklo_epi32(a, b), y[m + 8] = _mm_unpackhi_epi32(a, b);
    if constexpr (K == 64) y[m] = _mm_unpacklo_epi64(a, b), y[m + 8] = _mm_unpackhi_epi64(a, b);
  }
  for (std::size_t m = 0; m < 16; ++m) x[m] = y[m];
}

// The lines' indices out of the lanes' rows: line i's column x was made at
// step x + lag * i, in lane i. Sixteen steps at a time, transposed, give
// sixteen columns of every line.
void TakeIndices(const DitherLanes& dl, DitherGroup& g, std::size_t n, std::size_t steps) {
  const std::size_t lag = dl.job.lag;
  for (std::size_t h = 0; h < n; h += 16)
    for (std::size_t t0 = 0; t0 < steps; t0 += 16) {
      __m128i x[16];
      for (std::size_t r = 0; r < 16; ++r)
        x[r] = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(g.out + DITHERLANES * (t0 + r) + h));
      ZipRound<8>(x);
      ZipRound<16>(x);
      ZipRound<32>(x);
      ZipRound<64>(x);
      for (std::size_t i = h; i < n && i < h + 16; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g.index + i * dl.indexrow + DITHERSLACK + t0 - lag * i),
                         x[Reverse(i - h)]);
    }
}
#endif

// The bytes of the output columns of a 24-bit line whose columns are one
// to one with the input's and whose working values are the bytes
// (StageBytes), as held for a group that a thread makes: line i's at
// byte 3 * width * i of the group's stage, which StageSteps fills only
// once they are split.
uint8_t* HeldBytes(const DitherLanes& dl, DitherGroup& g, std::size_t i) {
  return reinterpret_cast<uint8_t*>(g.stage) + std::size_t{3} * dl.width * i;
}

// The bytes of w output columns at bgr as the working values of lane i's
// line, where each is its byte.
void StageBytes(const DitherLanes& dl, DitherGroup& g, std::size_t i, const uint8_t* bgr) {
  const std::size_t w = dl.width;
  int16_t* red = g.lines + 3 * i * dl.linerow + DITHERSLACK;
  int16_t* green = red + dl.linerow;
  int16_t* blue = green + dl.linerow;
  std::size_t x = 0;
#if VANDIC_AVX2
  // Sixteen at a time where the processor has AVX2.
  if (dl.split) x = DitherSplitAvx2(bgr, w, red, green, blue);
#endif
  for (; x < w; ++x) {
    const uint8_t* px = bgr + 3u * x;  // blue, green, red, as SourcePixel takes it
    red[x] = px[2];
    green[x] = px[1];
    blue[x] = px[0];
  }
}

// The input line in lb as the working values of lane i's line, column x
// at DITHERSLACK + x of each component's row.
void Stage(const DitherLanes& dl, DitherGroup& g, std::size_t i, const LineBuffers& lb) {
  const std::size_t w = dl.width;
  int16_t* red = g.lines + 3 * i * dl.linerow + DITHERSLACK;
  int16_t* green = red + dl.linerow;
  int16_t* blue = green + dl.linerow;
  const uint16_t* col = dl.colmap;
  if (dl.bitcount == 24) {
    const uint8_t* in = lb.iline24.data();
    const auto& work = dl.t->work;
    if (dl.identity && dl.consecutive) {
      StageBytes(dl, g, i, in + 3u * col[0]);
      return;
    }
    if (dl.identity) {
      for (std::size_t x = 0; x < w; ++x) {
        const uint8_t* px = in + 3u * col[x];  // blue, green, red, as SourcePixel takes it
        red[x] = px[2];
        green[x] = px[1];
        blue[x] = px[0];
      }
    } else {
      for (std::size_t x = 0; x < w; ++x) {
        const uint8_t* px = in + 3u * col[x];
        red[x] = work[0][px[2]];
        green[x] = work[1][px[1]];
        blue[x] = work[2][px[0]];
      }
    }
    return;
  }
  for (std::size_t x = 0; x < w; ++x) {
    const uint8_t k = TableIndex(lb, dl.bitcount, col[x]);
    red[x] = dl.table[0][k];
    green[x] = dl.table[1][k];
    blue[x] = dl.table[2][k];
  }
}

#if VANDIC_SSE2
// The lines' working values as the lanes take them, step t's row of lane
// i's column t - lag * i: 8 x 8 transposes of 16-bit values, eight steps
// and eight lanes at a time. What lanes outside their lines take is
// whatever their rows hold there.
void StageSteps(const DitherLanes& dl, DitherGroup& g, std::size_t steps) {
  const std::size_t lag = dl.job.lag;
  for (std::size_t l = 0; l < dl.lanes; l += 8)
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t t0 = 0; t0 < steps; t0 += 8) {
        __m128i r[8];
        for (std::size_t k = 0; k < 8; ++k)
          r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
              g.lines + (3 * (l + k) + c) * dl.linerow + DITHERSLACK + t0 - lag * (l + k)));
        const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
        const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
        const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
        const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
        const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
        const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
        const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
        const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
        const __m128i step[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4),
                                 _mm_unpacklo_epi64(b1, b5), _mm_unpackhi_epi64(b1, b5),
                                 _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                                 _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
        for (std::size_t k = 0; k < 8; ++k)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(g.stage + (3 * (t0 + k) + c) * DITHERLANES + l),
                           step[k]);
      }
}
#endif

}  // namespace

int32_t LaneShare(int32_t e, int32_t w, int32_t d) {
  ShareMagic m{};
  if (!MagicOf(w, d, m)) return INT32_MIN;
  const uint32_t a = static_cast<uint32_t>(e < 0 ? -e : e);
  const auto q = static_cast<int32_t>(a * static_cast<uint32_t>(m.M) >> static_cast<uint32_t>(m.shift));
  return (e < 0) != (m.flip != 0) ? -q : q;
}

int32_t LaneStrength(int32_t d, int32_t strength) {
  const uint32_t a = static_cast<uint32_t>(d < 0 ? -d : d);
  const auto q = static_cast<int32_t>(a * static_cast<uint32_t>(StrengthMagic(strength)) >> 20u);
  return d < 0 ? -q : q;
}

std::size_t DitherLaneCount(Kernel k) {
  if (!VANDIC_SSE2 || !KernelRuns(k)) return 0;
  return k == Kernel::Avx512 ? 32 : k == Kernel::Avx2 ? 8 : k == Kernel::Sse2 ? 4 : 0;
}

bool StartDitherLanes(DitherLanes& dl, const DitherTables& t, Kernel k, const ColorTable& ColorsIn,
                      uint16_t bitcount, const Crop& columns, uint16_t outW) {
  const std::size_t lanes = DitherLaneCount(k);
  if (lanes == 0 || t.serpentine) return false;
  DitherLaneJob& j = dl.job;
  j = DitherLaneJob{};
  const DitherRoom room = DitherRoomFor(outW);
  uint8_t* at = dl.room.data();
  dl.linerow = room.linerow;
  dl.indexrow = room.indexrow;
  dl.colmap = reinterpret_cast<uint16_t*>(at + room.colmap);
  // The method's shape and its shares' multipliers.
  for (std::size_t i = 0; i < t.nshares; ++i) {
    const Share& sh = t.shares[i];
    const std::size_t s = SlotOf(sh.dx, sh.dy);
    if (s == DITHERSLOTS) return false;
    j.shape |= 1u << s;
    for (std::size_t c = 0; c < 3; ++c) {
      ShareMagic m{};
      if (!MagicOf(sh.weight[c], t.divisor[c], m) || (i > 0 && m.shift != j.shift)) return false;
      j.shift = m.shift;
      j.M[s][c] = m.M;
      j.flip[s][c] = m.flip;
    }
  }
  if (j.shape != 0 && std::find(std::begin(DITHERSHAPES), std::end(DITHERSHAPES), j.shape) ==
                          std::end(DITHERSHAPES))
    return false;
  dl.kernel = k;
  dl.lanes = lanes;
  dl.t = &t;
  dl.ColorsIn = &ColorsIn;
  dl.bitcount = bitcount;
  dl.width = outW;
  j.ordered = t.n != 0;
  j.bayer = t.n;
  j.offset = &t.offset[0][0][0];
  j.width = outW;
  j.lag = j.shape != 0 ? ShapeLag(j.shape) : 0;
  j.top = t.top;
  j.smagic = StrengthMagic(t.strength);
  j.wide = t.top > 255;
  for (std::size_t c = 0; c < 3; ++c) {
    j.weight[c] = static_cast<int32_t>(t.weight[c]);
    j.weight2[c] = 2 * j.weight[c];
  }

  // The places of the nearest (see Nearest in convert/dither_lanes_kernel.h).
  j.grey = true;
  for (std::size_t i = 0; i < t.usable; ++i)
    j.grey = j.grey && t.m[i][0] == t.m[i][1] && t.m[i][1] == t.m[i][2];
  if (j.grey) {
    // The levels, ascending, each with the first usable entry of its grey.
    std::array<int32_t, 256> first{};
    std::size_t levels = 0;
    std::array<int32_t, 256> level{};
    for (std::size_t i = 0; i < t.usable; ++i) {
      const int32_t g = t.m[i][0];
      if (std::find(level.begin(), level.begin() + static_cast<std::ptrdiff_t>(levels), g) !=
          level.begin() + static_cast<std::ptrdiff_t>(levels))
        continue;
      level[levels] = g;
      first[levels] = static_cast<int32_t>(i);
      ++levels;
    }
    std::array<std::size_t, 256> order{};
    for (std::size_t i = 0; i < levels; ++i) order[i] = i;
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(levels),
              [&level](std::size_t a, std::size_t b) { return level[a] < level[b]; });
    const int32_t W = j.weight[0] + j.weight[1] + j.weight[2];
    for (std::size_t r = 0; r < levels; ++r) {
      const std::size_t i = order[r];
      for (std::size_t c = 0; c < 3; ++c) dl.mp[c][r] = level[i];
      dl.ep[r] = t.entry[static_cast<std::size_t>(first[i])];
      if (r + 1 < levels) {
        const std::size_t up = order[r + 1];
        dl.T[r] = W * (level[i] + level[up]) - (first[up] < first[i] ? 1 : 0);
      }
    }
    j.places = levels;
  } else {
    for (std::size_t i = 0; i < t.usable; ++i) {
      uint32_t K = 0;
      for (std::size_t c = 0; c < 3; ++c) {
        const int32_t m = t.m[i][c];
        K += t.weight[c] * static_cast<uint32_t>(m * m);
        dl.A[c][i] = 2 * j.weight[c] * m;
        dl.mp[c][i] = m;
      }
      // Less 2^31 where the distances are compared whole (wide).
      dl.K[i] = static_cast<int32_t>(j.wide ? K - 0x80000000u : K);
      dl.ep[i] = t.entry[i];
    }
    j.places = t.usable;
  }
  // Padded to 2, 8 or 16 places, so that the kernels' search unrolls:
  // the padding repeats place 0, and its thresholds no Y reaches.
  j.bucket = j.places <= 2 ? 2 : j.places <= 8 ? 8 : j.places <= 16 ? 16 : 0;
  for (std::size_t pad = j.places; pad < j.bucket; ++pad) {
    dl.K[pad] = dl.K[0];
    dl.T[pad - 1] = INT32_MAX;
    dl.ep[pad] = dl.ep[0];
    for (std::size_t c = 0; c < 3; ++c) {
      dl.A[c][pad] = dl.A[c][0];
      dl.mp[c][pad] = dl.mp[c][0];
    }
  }
  j.K = dl.K.data();
  j.T = dl.T.data();
  j.ep = dl.ep.data();
  for (std::size_t c = 0; c < 3; ++c) {
    j.A[c] = dl.A[c].data();
    j.mp[c] = dl.mp[c].data();
    int32_t* U = reinterpret_cast<int32_t*>(at + room.U) + c * room.urow;
    int32_t* W = reinterpret_cast<int32_t*>(at + room.W) + c * room.urow;
    std::fill_n(U, outW + 2 * DITHERSLACK, 0);
    std::fill_n(W, outW + 2 * DITHERSLACK, 0);
    j.U[c] = U + DITHERSLACK;
    j.W[c] = W + DITHERSLACK;
  }
  for (std::size_t s = 0; s < DITHERSLOTS; ++s)
    for (std::size_t c = 0; c < 3; ++c) j.flips = j.flips || j.flip[s][c] != 0;

  // The sources: the column stepper once, the working colours of the table.
  ColStepper cs;
  for (StartCols(cs, columns, outW); cs.ocol < outW; ++cs.ocol)
    dl.colmap[cs.ocol] = AdvanceCol(cs, asu16(columns.cropwidth), outW);
  dl.consecutive = true;
  for (std::size_t x = 1; x < outW; ++x)
    dl.consecutive = dl.consecutive && dl.colmap[x] == dl.colmap[x - 1] + 1u;
  dl.split = KernelRuns(Kernel::Avx2) && dl.consecutive;
  dl.identity = true;
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t b = 0; b < 256; ++b) dl.identity = dl.identity && t.work[c][b] == static_cast<int16_t>(b);
  if (bitcount != 24)
    for (std::size_t i = 0; i < 256; ++i)
      for (std::size_t c = 0; c < 3; ++c) dl.table[c][i] = t.work[c][Component(ColorsIn[i], c)];
  LayDitherGroup(dl, dl.first, at + room.group);
  return true;
}

void LayDitherGroup(const DitherLanes& dl, DitherGroup& g, uint8_t* room) {
  const DitherGroupRoom r = DitherGroupRoomFor(dl.width);
  g.lines = reinterpret_cast<int16_t*>(room + r.lines);
  g.stage = reinterpret_cast<int16_t*>(room + r.stage);
  g.out = room + r.out;
  g.index = room + r.index;
  g.n = 0;
  g.orow = 0;
  g.held = false;
}

bool HoldsBytes(const DitherLanes& dl) { return dl.bitcount == 24 && dl.identity && dl.consecutive; }

std::size_t HoldDitherLine(const DitherLanes& dl, DitherGroup& g, const LineBuffers& lb, uint16_t irow) {
  if (g.held) std::memcpy(HeldBytes(dl, g, g.n), lb.iline24.data() + 3u * dl.colmap[0], 3u * dl.width);
  else Stage(dl, g, g.n, lb);
  g.irows[g.n] = irow;
  return ++g.n;
}

std::size_t MakeDitherLines(const DitherLanes& dl, DitherGroup& g, DitherSync sync, void* owner) {
  const std::size_t n = g.n;
  g.n = 0;
  if (n == 0) return 0;
  if (g.held)
    for (std::size_t i = 0; i < n; ++i) StageBytes(dl, g, i, HeldBytes(dl, g, i));
  DitherLaneJob& j = g.job;
  j = dl.job;
  j.stage = g.stage;
  j.out = g.out;
  j.sync = sync;
  j.owner = owner;
  j.n = n;
  j.orow = g.orow;
  // As many steps as the kernel makes (DiffuseGroup, OrderedGroup).
  [[maybe_unused]] const std::size_t steps = j.shape == 0 ? j.width
                                         : j.width + static_cast<std::size_t>(ShapeBack(j.shape, 1)) +
                                               j.lag * (n - 1);
#if VANDIC_SSE2
  StageSteps(dl, g, steps);
#endif
  switch (dl.kernel) {
#if VANDIC_AVX512
    case Kernel::Avx512: DitherLanesAvx512(j); break;
#endif
#if VANDIC_AVX2
    case Kernel::Avx2: DitherLanesAvx2(j); break;
#endif
#if VANDIC_SSE2
    default: DitherLanesSse2(j); break;
#else
    default: break;
#endif
  }
#if VANDIC_SSE2
  TakeIndices(dl, g, n, steps);
#endif
  return n;
}
