// The lane kernels of the palette path: up to 4 (SSE2), 8 (AVX2) or 16
// (AVX-512BW) output lines at once, one in each 32-bit lane of a register,
// one register per component. Each step makes a pixel in every lane by the
// rules of convert/dither.h, and the kernel is held to DitherLine, the
// plain kernel, byte for byte by the tests.
//
// Lane i makes line i of the group, lag * i columns behind line 0: at step
// t it makes column x = t - lag * i. A pixel's shares to its own line wait
// in the lane (rw: the columns x + 1 and x + 2); its shares to the next
// line are summed in a window of the columns x - back .. x + fore of that
// line (p), and the column x - back, which no later pixel of the line
// reaches, leaves the window complete at the end of the step and goes up
// one lane: the lane above is then at that very column, lag = back + 1
// columns behind. Shares two lines up are summed the same way in a window
// of their own (q); the column leaving it goes up one lane too, where it
// joins that lane's window for its next line, at a column that lane has
// not passed yet. So every share travels one lane a step, and lane 0 takes
// what the line before the group left (U, W) as it comes in.
//
// Lanes outside their line (before column 0 or past the width, or past
// the group's last line) compute on whatever they hold: their e is made 0,
// so nothing of theirs reaches a pixel of a line, and their indices are
// never kept. A share from a pixel of a line to a column off the line
// lands on such a lane, and is dropped, as the rules drop it.
//
// The ranges, so that 32 bits hold every value exactly: a working value
// and a match colour are 0 to 4095, so c - m and e lie within +-4095; the
// table methods' shares add up to at most the divisor, so what reaches a
// pixel is within +-4095 too; the sixteen colours' rule under a palette
// has any 16-bit shares, which pass on at most 3 * 4095 * 32768 / 16. A
// distance is below 2^32 (4095^2 * 256 at the most).
//
// The kernel is written once over a struct of register operations (V:
// Sse2 here, Avx2 and Avx512 in their files), each built in its own file
// for its processors, with nothing but these functions, the intrinsics and
// plain pointers, as convert/lanes_kernel.h says why.
#pragma once
#include "picture/simd.h"
#include "convert/dither_lanes_job.h"

#if VANDIC_SSE2
#include <emmintrin.h>

namespace {

template <auto X>
struct DitherKind {
  static constexpr auto value = X;
};

// Calls f(DitherKind<I>{}) to f(DitherKind<N - 1>{}).
template <std::size_t I, std::size_t N, class F>
[[gnu::always_inline]] inline void DitherUnrolled(F& f) {
  if constexpr (I < N) {
    f(DitherKind<I>{});
    DitherUnrolled<I + 1, N>(f);
  }
}

// The four lanes of SSE2. R holds L lanes of 32 bits; M is a comparison's
// result, here a lane of all ones; T a table of places, looked up.
struct DitherSse2 {
  using R = __m128i;
  using M = __m128i;
  static constexpr std::size_t L = 4;
  static R Splat(int32_t v) { return _mm_set1_epi32(v); }
  static R Zero() { return _mm_setzero_si128(); }
  static R Iota() { return _mm_setr_epi32(0, 1, 2, 3); }
  static R Add(R a, R b) { return _mm_add_epi32(a, b); }
  static R Sub(R a, R b) { return _mm_sub_epi32(a, b); }
  // The low 32 bits of the product, from the two unsigned 64-bit products
  // of the even and the odd lanes (the low half is the same signed or not).
  static R MulLo(R a, R b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
  }
  static M Less(R a, R b) { return _mm_cmpgt_epi32(b, a); }
  static R Select(M m, R a, R b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
  static R Max(R a, R b) { return Select(Less(b, a), a, b); }
  static R Min(R a, R b) { return Select(Less(a, b), a, b); }
  static R Abs(R a) {
    const __m128i s = _mm_srai_epi32(a, 31);
    return _mm_sub_epi32(_mm_xor_si128(a, s), s);
  }
  template <int K> static R ShiftRight(R a) { return _mm_srli_epi32(a, K); }
  static R ShiftRight(R a, __m128i count) { return _mm_srl_epi32(a, count); }
  // -a where m, a elsewhere; a where m, 0 elsewhere.
  static R NegateWhere(M m, R a) { return _mm_sub_epi32(_mm_xor_si128(a, m), m); }
  static R Keep(M m, R a) { return _mm_and_si128(m, a); }
  static M MaskXor(M a, M b) { return _mm_xor_si128(a, b); }
  static M MaskOf(int32_t all) { return _mm_set1_epi32(all); }
  // Lanes whose column x is on the line: 0 <= x < w.
  static M Inside(R x, R w) { return _mm_andnot_si128(_mm_srai_epi32(x, 31), _mm_cmpgt_epi32(w, x)); }
  // count + 1 where a > b.
  static R CountGreater(R count, R a, R b) { return _mm_sub_epi32(count, _mm_cmpgt_epi32(a, b)); }
  // Every lane to the next one up, v into lane 0.
  static R UpFrom(R a, int32_t v) { return _mm_or_si128(_mm_slli_si128(a, 4), _mm_cvtsi32_si128(v)); }
  static R Load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int32_t* p, R a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
  static R Gather(const int32_t* base, R at) {
    alignas(16) int32_t i[4];
    Store(i, at);
    return _mm_setr_epi32(base[i[0]], base[i[1]], base[i[2]], base[i[3]]);
  }
  // L values of 0 to 4095 at p.
  static R LoadWords(const int16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  // Lane lane's value (set in m) to *p.
  static M LaneMask(std::size_t lane) { return _mm_cmpeq_epi32(Iota(), Splat(static_cast<int32_t>(lane))); }
  static void StoreLane(int32_t* p, R a, M, std::size_t lane) {
    alignas(16) int32_t v[4];
    Store(v, a);
    *p = v[lane];
  }
  // The lanes' values as bytes (each 0 to 255), L of them at p.
  static void StoreBytes(uint8_t* p, R a) {
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(a, a), a);
    const int32_t four = _mm_cvtsi128_si32(b);
    __builtin_memcpy(p, &four, 4);
  }
  static constexpr std::size_t SMALL = 0;  // no table in a register
  struct T {
    const int32_t* p;
  };
  static T Table(const int32_t* p) { return {p}; }
  template <bool Small>
  static R Lookup(const T& t, R at) {
    return Gather(t.p, at);
  }
};

// The nearest place of the clamped colour c of each lane: the usable
// entry of least weighted distance (the first of them where several are
// as near), or for grey colours the level. Per place k, the rules'
// sum of w * (c - m_k)^2 is sum w c^2 + K_k - sum A_k c with K_k = sum w
// m_k^2 and A_k = 2 w m_k: computed mod 2^32, that is exact, the distance
// being below 2^32. In sRGB values sum w c^2 can be left out, every K_k -
// sum A_k c lying within 32 signed bits (-130050000 to 65025000), and the
// order is the same; in linear light it cannot, and the distances less
// 2^31 (K_k holds the -2^31) are compared signed.
//
// Grey match colours (m_k = g_k in every component): the distance is sum
// w c^2 - 2 g Y + W g^2 with Y = sum w c and W = sum w, convex in g, so of
// the levels h_0 < h_1 < ... the nearest is h_j for j the number of levels
// i with 2Y > W (h_i + h_{i+1}); at 2Y = W (h_i + h_{i+1}) the two are as
// near, and the level whose first entry comes first wins: T_i is one less
// where that is h_{i+1}.
//
// P: the places, padded (StartDitherLanes) to 2, 8 or 16, which unrolls
// the search, or 0 for any number of them. The padding repeats place 0
// (never strictly nearer than it) and, for the levels, has thresholds no
// Y reaches.
template <class V, bool Grey, std::size_t P>
struct Nearest {
  using R = typename V::R;
  static constexpr bool Small = P != 0 && P <= V::SMALL;  // looked up in a register
  std::size_t places;
  bool wide;
  int32_t weight[3], weight2[3];
  const int32_t *K, *A[3], *T;
  typename V::T mp[3], ep;
  explicit Nearest(const DitherLaneJob& j)
      : places(P != 0 ? P : j.places), wide(j.wide), K(j.K), A{j.A[0], j.A[1], j.A[2]}, T(j.T) {
    for (std::size_t c = 0; c < 3; ++c) {
      weight[c] = j.weight[c];
      weight2[c] = j.weight2[c];
      mp[c] = V::Table(j.mp[c]);
    }
    ep = V::Table(j.ep);
  }
  [[gnu::always_inline]] R Place(const R* c) const {
    if constexpr (Grey) {
      const R y2 = V::Add(V::Add(V::MulLo(c[0], V::Splat(weight2[0])), V::MulLo(c[1], V::Splat(weight2[1]))),
                          V::MulLo(c[2], V::Splat(weight2[2])));
      // Four counts, so that the comparisons do not wait on each other.
      R n[4] = {V::Zero(), V::Zero(), V::Zero(), V::Zero()};
      const std::size_t thresholds = places - 1;
      for (std::size_t i = 0; i < thresholds; ++i) n[i % 4] = V::CountGreater(n[i % 4], y2, V::Splat(T[i]));
      return V::Add(V::Add(n[0], n[1]), V::Add(n[2], n[3]));
    } else {
      R base = V::Zero();
      if (wide)
        base = V::Add(V::Add(V::MulLo(V::MulLo(c[0], c[0]), V::Splat(weight[0])),
                             V::MulLo(V::MulLo(c[1], c[1]), V::Splat(weight[1]))),
                      V::MulLo(V::MulLo(c[2], c[2]), V::Splat(weight[2])));
      const auto distance = [&](std::size_t k) __attribute__((always_inline)) {
        const R ac = V::Add(V::Add(V::MulLo(c[0], V::Splat(A[0][k])), V::MulLo(c[1], V::Splat(A[1][k]))),
                            V::MulLo(c[2], V::Splat(A[2][k])));
        return V::Sub(V::Add(base, V::Splat(K[k])), ac);
      };
      // The first strict minimum: over the first half and the second half
      // apart, so that the two chains overlap; the first half's wins a
      // tie.
      const std::size_t half = (places + 1) / 2;
      R best0 = distance(0), at0 = V::Zero();
      R best1 = distance(half), at1 = V::Splat(static_cast<int32_t>(half));
      for (std::size_t k = 1; k < half; ++k) {
        const R d0 = distance(k);
        const auto less0 = V::Less(d0, best0);
        best0 = V::Select(less0, d0, best0);
        at0 = V::Select(less0, V::Splat(static_cast<int32_t>(k)), at0);
        if (half + k < places) {
          const R d1 = distance(half + k);
          const auto less1 = V::Less(d1, best1);
          best1 = V::Select(less1, d1, best1);
          at1 = V::Select(less1, V::Splat(static_cast<int32_t>(half + k)), at1);
        }
      }
      if (half >= places) return at0;
      return V::Select(V::Less(best1, best0), at1, at0);
    }
  }
  [[gnu::always_inline]] R Match(std::size_t c, R place) const {
    return V::template Lookup<Small>(mp[c], place);
  }
  [[gnu::always_inline]] R Entry(R place) const { return V::template Lookup<Small>(ep, place); }
};

// c: v clamped to 0..top.
template <class V>
[[gnu::always_inline]] inline typename V::R Clamp(typename V::R v, typename V::R top) {
  return V::Min(V::Max(v, V::Zero()), top);
}

// The lane kernel of a diffusing method of shape Shape: the job's lines,
// their indices into out, and U and W for the lines after the group.
// Full: the strength is 100, and e is c - m. Flips: some shares have
// negative weights.
template <class V, uint32_t Shape, bool Grey, std::size_t P, bool Full, bool Flips>
void DiffuseGroup(const DitherLaneJob& j) {
  using R = typename V::R;
  using M = typename V::M;
  constexpr int b1 = ShapeBack(Shape, 1), f1 = ShapeFore(Shape, 1);
  constexpr int b2 = ShapeBack(Shape, 2), f2 = ShapeFore(Shape, 2);
  constexpr bool two = (Shape >> 7) != 0;  // shares two lines up
  constexpr std::size_t NP = b1 + f1 + 1, NQ = two ? b2 + f2 + 1 : 1;
  constexpr int lag = static_cast<int>(ShapeLag(Shape));
  // What two lines up receives joins the next line's window at a column
  // it has not passed: x + b1 - b2, within the window's x + f1.
  static_assert(!two || (b1 >= b2 && b1 - b2 <= f1 && b1 >= 1), "the window takes the shares two up");
  const Nearest<V, Grey, P> near(j);
  // The job's values and pointers, copied: the steps store bytes, which
  // the compiler must otherwise assume may change the job, and read again
  // at every step.
  const std::size_t w = j.width, n = j.n, last = n - 1;
  const int16_t* const stage = j.stage;
  uint8_t* const out = j.out;
  int32_t* const U[3] = {j.U[0], j.U[1], j.U[2]};
  int32_t* const W[3] = {j.W[0], j.W[1], j.W[2]};
  int32_t magic[DITHERSLOTS][3];
  int32_t flip[DITHERSLOTS][3];
  for (std::size_t s = 0; s < DITHERSLOTS; ++s)
    for (std::size_t c = 0; c < 3; ++c) {
      magic[s][c] = j.M[s][c];
      flip[s][c] = j.flip[s][c];
    }
  const std::size_t steps = w + static_cast<std::size_t>(b1) + static_cast<std::size_t>(lag) * last;
  const R top = V::Splat(j.top), width = V::Splat(static_cast<int32_t>(w));
  const R smagic = V::Splat(j.smagic);
  const __m128i shift = _mm_cvtsi32_si128(j.shift);
  R x = V::Sub(V::Zero(), V::MulLo(V::Iota(), V::Splat(lag)));  // each lane's column
  const M lastlane = V::LaneMask(last);
  R rw[3][2], p[3][NP], q[3][NQ], ub[3], wb[3];
  // The first columns of W are read before the first step.
  if (two && j.sync != nullptr) j.sync(j, 0, DITHERSYNC + static_cast<std::size_t>(b1 - b2));
  for (std::size_t c = 0; c < 3; ++c) {
    rw[c][0] = rw[c][1] = ub[c] = wb[c] = V::Zero();
    for (R& r : p[c]) r = V::Zero();
    for (R& r : q[c]) r = V::Zero();
    // Lane 0 takes what two lines up receives from the line before the
    // group b1 - b2 columns ahead of its own (below); the first of those
    // columns are in its window from the start.
    if constexpr (two)
      for (std::size_t k = 0; k < static_cast<std::size_t>(b1 - b2); ++k)
        p[c][k + b1] = V::UpFrom(V::Zero(), W[c][k]);
  }
  // Where the last line's rows go: U of column x - b1, W of column x - b2.
  const std::ptrdiff_t behind = static_cast<std::ptrdiff_t>(lag) * static_cast<std::ptrdiff_t>(last);
  const auto sync = j.sync;  // the steps' stores cannot change it
  for (std::size_t t = 0; t < steps; ++t) {
    const std::ptrdiff_t st = static_cast<std::ptrdiff_t>(t);
    // Lane 0 reads U at step t and W b1 - b2 columns on: the next
    // DITHERSYNC steps read no further than t + DITHERSYNC + b1 - b2. The
    // steps before wrote U and W of every column below t - behind - b1
    // (those before column 0 are never read).
    if (sync != nullptr && t % DITHERSYNC == 0) {
      const std::size_t ahead = static_cast<std::size_t>(behind + b1);
      sync(j, t > ahead ? t - ahead : 0, t + DITHERSYNC + static_cast<std::size_t>(b1 - b2));
    }
    const M inside = V::Inside(x, width);
    R cl[3];
    for (std::size_t c = 0; c < 3; ++c) {
      // Shares from the line below (lane 0: from the line before the group).
      const R uin = V::UpFrom(ub[c], U[c][t]);
      const R src = V::LoadWords(stage + (3 * t + c) * DITHERLANES);
      cl[c] = Clamp<V>(V::Add(V::Add(src, rw[c][0]), uin), top);
    }
    const R place = near.Place(cl);
    V::StoreBytes(out + DITHERLANES * t, near.Entry(place));
    // A grey's components are all the same.
    const R grey = Grey ? near.Match(0, place) : V::Zero();
    for (std::size_t c = 0; c < 3; ++c) {
      const R d = V::Sub(cl[c], Grey ? grey : near.Match(c, place));
      const M negative = V::Less(d, V::Zero());
      // |e|: the rules' trunc(d * strength / 100) by the multiplier (see
      // StartDitherLanes), 0 off the line.
      R e = V::Abs(d);
      if constexpr (!Full) e = V::template ShiftRight<20>(V::MulLo(e, smagic));
      e = V::Keep(inside, e);
      const auto share = [&](std::size_t s) __attribute__((always_inline)) {
        // The rules' trunc(e * weight / divisor), as (|e| * M) >> shift
        // with e's sign (StartDitherLanes).
        const R m = V::ShiftRight(V::MulLo(e, V::Splat(magic[s][c])), shift);
        if constexpr (Flips) return V::NegateWhere(V::MaskXor(negative, V::MaskOf(flip[s][c])), m);
        else return V::NegateWhere(negative, m);
      };
      // The line itself: x + 1 and x + 2.
      R next = rw[c][1];
      if constexpr ((Shape & 1u) != 0) next = V::Add(next, share(0));
      rw[c][0] = next;
      if constexpr ((Shape & 2u) != 0) rw[c][1] = share(1);
      else rw[c][1] = V::Zero();
      // The next line: x - b1 .. x + f1.
      const auto up1 = [&](auto k) __attribute__((always_inline)) {
        constexpr std::size_t s = 2 + decltype(k)::value;
        if constexpr ((Shape >> s & 1u) != 0) {
          constexpr int at1 = SlotDx(s) + b1;
          p[c][at1] = V::Add(p[c][at1], share(s));
        }
      };
      DitherUnrolled<0, 5>(up1);
      if constexpr (two) {
        // What the lane below passed on for two lines up from it.
        const R win = V::UpFrom(wb[c], W[c][t + static_cast<std::size_t>(b1 - b2)]);
        p[c][2 * b1 - b2] = V::Add(p[c][2 * b1 - b2], win);
        const auto up2 = [&](auto k) __attribute__((always_inline)) {
          constexpr std::size_t s = 7 + decltype(k)::value;
          if constexpr ((Shape >> s & 1u) != 0) {
            constexpr int at2 = SlotDx(s) + b2;
            q[c][at2] = V::Add(q[c][at2], share(s));
          }
        };
        DitherUnrolled<0, 5>(up2);
        wb[c] = q[c][0];
        for (std::size_t k = 0; k + 1 < NQ; ++k) q[c][k] = q[c][k + 1];
        q[c][NQ - 1] = V::Zero();
        V::StoreLane(W[c] + (st - behind - b2), wb[c], lastlane, last);
      }
      ub[c] = p[c][0];
      for (std::size_t k = 0; k + 1 < NP; ++k) p[c][k] = p[c][k + 1];
      p[c][NP - 1] = V::Zero();
      V::StoreLane(U[c] + (st - behind - b1), ub[c], lastlane, last);
    }
    x = V::Add(x, V::Splat(1));
  }
  if (sync != nullptr) sync(j, w, 0);
}

// The lane kernel of the ordered methods (Ordered) and none: every lane at
// the same column, its Bayer offset from its line's row of the matrix.
template <class V, bool Ordered, bool Grey, std::size_t P>
void OrderedGroup(const DitherLaneJob& j) {
  using R = typename V::R;
  constexpr std::size_t L = V::L;
  const Nearest<V, Grey, P> near(j);
  const int16_t* const stage = j.stage;
  uint8_t* const out = j.out;
  const std::size_t w = j.width;
  const R top = V::Splat(j.top);
  // The offsets of each column of the matrix, per component, a row of lanes.
  const std::size_t nb = Ordered ? j.bayer : 1;
  alignas(64) int32_t offsets[8][3][L];
  for (std::size_t col = 0; col < nb; ++col)
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t i = 0; i < L; ++i)
        offsets[col][c][i] = Ordered ? j.offset[(c * 8 + (j.orow + i) % nb) * 8 + col] : 0;
  for (std::size_t t = 0; t < w; ++t) {
    R cl[3];
    for (std::size_t c = 0; c < 3; ++c) {
      R v = V::LoadWords(stage + (3 * t + c) * DITHERLANES);
      if constexpr (Ordered) v = V::Add(v, V::Load(offsets[t % nb][c]));
      cl[c] = Clamp<V>(v, top);
    }
    V::StoreBytes(out + DITHERLANES * t, near.Entry(near.Place(cl)));
  }
}

// The kernel for the job: its shape, the kind of nearest and the places
// as compiled (see Nearest), the strength 100 or not, and negative weights.
template <class V>
void RunDitherLanes(const DitherLaneJob& j) {
  const auto places = [&](auto grey, auto bucket) {
    constexpr bool Grey = decltype(grey)::value;
    constexpr std::size_t P = decltype(bucket)::value;
    if (j.shape == 0) {
      if (j.ordered) OrderedGroup<V, true, Grey, P>(j);
      else OrderedGroup<V, false, Grey, P>(j);
      return;
    }
    const bool full = j.smagic == 1 << 20;
    const auto shape = [&](auto k) __attribute__((always_inline)) {
      constexpr uint32_t s = DITHERSHAPES[decltype(k)::value];
      if (j.shape != s) return;
      if constexpr (s == DITHERSHAPES[1]) {
        // The sixteen colours' shares, of any sign, have this shape.
        if (j.flips) {
          if (full) DiffuseGroup<V, s, Grey, P, true, true>(j);
          else DiffuseGroup<V, s, Grey, P, false, true>(j);
          return;
        }
      }
      if (full) DiffuseGroup<V, s, Grey, P, true, false>(j);
      else DiffuseGroup<V, s, Grey, P, false, false>(j);
    };
    DitherUnrolled<0, sizeof(DITHERSHAPES) / sizeof(DITHERSHAPES[0])>(shape);
  };
  const auto with = [&](auto grey) {
    switch (j.bucket) {
      case 2: places(grey, DitherKind<std::size_t{2}>{}); break;
      case 8: places(grey, DitherKind<std::size_t{8}>{}); break;
      case 16: places(grey, DitherKind<std::size_t{16}>{}); break;
      default: places(grey, DitherKind<std::size_t{0}>{}); break;
    }
  };
  if (j.grey) with(DitherKind<true>{});
  else with(DitherKind<false>{});
}

}  // namespace
#endif
