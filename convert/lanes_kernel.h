// The lane kernels of the pass: up to 8 (SSE2, NEON), 16 (AVX2) or 32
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
// The kernel is written once, here, over a struct of register operations
// (V: Sse2 in lanes_sse2.h, Avx2 and Avx512 in their files, Neon in
// lanes_neon.h), and compiled once for every x86-64 processor and once more
// in each of the files built for AVX2 and AVX-512BW, for the processors
// that have them, or once for every AArch64 processor. Nothing here names
// an instruction set: the operations of V and plain pointers (LaneJob) do
// all the work. Everything the kernels use is in an unnamed namespace, so
// each file that includes this has its own copy: no function compiled for
// AVX2 or AVX-512 can be shared with the code every processor runs. For
// the same reason the kernels use nothing but these functions, those of
// V's header, the compiler's intrinsics and plain pointers: no inline
// function of another header.
#pragma once
#include "picture/simd.h"
#include "convert/lanes.h"

#if VANDIC_LANES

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

// The kernel's registers and masks come from a struct of operations V
// (Sse2, Avx2, Avx512, Neon). R holds L lanes of 16 bits; M is the result
// of a comparison, one bit or one lane of all ones per lane; S is a shift
// count as ShiftRightArith takes it (made by ShiftCount). Byte sources come
// B steps at a time: one (Sources, as scaled colours do), two (Pairs), or
// more (TransposeBlock). Kernels of 8 lanes give each line its indices
// with Untranspose, wider ones through UntransposeWide below. Zero16 is 16
// bytes of zeros, which Store16 stores at p.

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
  typename V::S shift;  // the reciprocal's shift, as V::ShiftRightArith takes it
  explicit Consts(const LaneJob& j) : gray(V::Splat(*j.gray)), shift(V::ShiftCount(j.shift)) {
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

// Each line's indices from the steps' lanes, in kernels of 16 lanes or
// more: 32 steps from t0 on and every lane, the register holding the bytes
// of two steps: rows t0 + r and t0 + 16 + r of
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
  const auto sync = j.sync;  // the steps' stores cannot change it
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
    // Lane 0 reads erry at step t, and at the edge L columns from t on:
    // the next SYNC steps read no further than t + SYNC + L. The columns
    // made are those the steps before wrote.
    if (sync != nullptr && t % SYNC == 0) sync(j, t + 1 > n ? t + 1 - n : 0, t + SYNC + L);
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

  if (sync != nullptr) sync(j, w, 0);

  if constexpr (L >= 16) {
    for (std::size_t t0 = 0; t0 < steps; t0 += 32) UntransposeWide<V>(j, n, t0);
  } else {
    for (std::size_t t0 = 0; t0 < steps; t0 += 8)
      for (std::size_t b = 0; b < n; b += 8) V::Untranspose(j, n, b, t0);
  }
  // The transpose also wrote past the width; the packing wants 0 there.
  const auto zero = V::Zero16();
  for (std::size_t i = 0; i < n; ++i) V::Store16(j.pal[i] + w, zero);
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
