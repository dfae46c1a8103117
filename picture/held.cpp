// Held lines: room for the lines the output takes, filled by a decoder in
// its own order, the output lines made of them handed to the pass from the
// bottom line up.
#include "picture/held.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "picture/simd.h"
#include "picture/triples_lanes.h"

#if VANDIC_SSE2
#include <immintrin.h>
#endif

namespace {

// Room for n bytes, left uninitialised: every byte of a held line is
// sampled before the pass reads it, and pages never written cost nothing.
// Each 4 KB page costs a fault when first touched: whole 2 MB of the room
// go in huge pages where the system gives them on request, a fault each
// (at 1024 by 1024, 768 faults become 2: 8 % of the run, paired). The last
// one only where the lines fill half of it or more, so that it never holds
// more memory idle than in use: below that, what is left goes in small
// pages (at 1024 by 768, 1.75 MB less for 64 faults, 0.1 % of the run; at
// 1024 by 1024 the last 1 MB in small pages would cost 3 %). nullptr when
// there is no room.
uint8_t* Room(std::size_t n) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t HUGE = std::size_t{2} << 20;
  if (n >= HUGE) {
    const std::size_t size = (n + HUGE - 1) / HUGE * HUGE;
    const std::size_t huge = (n + HUGE / 2) / HUGE * HUGE;
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(HUGE, size));
    if (p == nullptr) return nullptr;
    madvise(p, huge, MADV_HUGEPAGE);  // hints: without them, the system's default
    if (huge < size) madvise(p + huge, size - huge, MADV_NOHUGEPAGE);
    return p;
  }
#endif
  return static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n));
}

bool IsTaken(const HeldLines& h, uint32_t line) {
  return (h.rows[line / 64u] >> (line % 64u) & 1u) != 0;
}
void Take(HeldLines& h, uint32_t line) { h.rows[line / 64u] |= uint64_t{1} << (line % 64u); }

// The place of a stored line taken among those taken, the lowest 0.
uint32_t RankOf(const HeldLines& h, uint32_t line) {
  const uint64_t earlier = h.rows[line / 64u] & ((uint64_t{1} << (line % 64u)) - 1u);
  return h.below[line / 64u] + static_cast<uint32_t>(std::popcount(earlier));
}

// floor(x / n), for the means, x at most 256 * n: for n below 2^16 (and so
// x below 2^24), (x * ceil(2^40 / n)) >> 40, exact for every x below 2^24
// as the reciprocal's error, n * m - 2^40 below n <= 2^16, never carries
// the product past the next integer (Granlund and Montgomery's bound, for
// 24-bit dividends); for every x below 2^32 and larger n, the high half of
// x * (floor((2^64 - 1) / n) + 1) (its error below 2^-32 times x); beyond
// that, or for n = 1, the division itself.
__extension__ typedef unsigned __int128 U128;
struct Divider {
  uint64_t n = 1, m = 0;
  bool small = false;
};
Divider DividerOf(uint64_t n) {
  if (n >= 2 && n < (uint64_t{1} << 16)) return {n, ((uint64_t{1} << 40) + n - 1) / n, true};
  return {n, n >= 2 && n < (uint64_t{1} << 32) ? UINT64_MAX / n + 1 : 0, false};
}
uint64_t Quotient(const Divider& d, uint64_t x) {
  if (d.small) return (x * d.m) >> 40;
  if (d.m != 0 && x < (uint64_t{1} << 32)) return static_cast<uint64_t>((U128{x} * d.m) >> 64);
  return x / d.n;
}

}  // namespace

// The sums of area means. Columns and lines are the stored picture's. The
// stored columns summed are xlo to xlo + cw - 1; each output pixel's span
// of them is a column group, each span of lines a line group, and the
// output pixel of a column group and a line group is their mean: the sum
// of its components, each rounded half up, (sum + n / 2) / n for n pixels.
// Upright as stored, the column groups are the output columns and each
// line group an output line; turned on its side, the column groups are the
// upright lines taken and each line group one or more output columns
// (the same span, where the output is wider than the crop).
struct HeldArea {
  static constexpr uint32_t NONE = UINT32_MAX;
  bool transposed = false;
  uint32_t xlo = 0, cw = 0;
  std::vector<uint32_t> lo, hi;  // column group i: stored columns xlo + lo to xlo + hi - 1
  std::vector<uint32_t> widths;  // the groups' widths, each once (two, where they step)
  std::vector<uint32_t> width;   // of each column group, its place in widths
  std::vector<Divider> dividers;  // of each width, for the group whose means are made
  uint32_t narrowest = 0;  // the narrowest group's columns
  bool folded = false;     // the current group's sums hold some of its lines
  bool stepped = false;    // every group is that wide or one column wider
  struct Group {
    uint32_t lines = 0;  // in the span
    uint32_t done = 0;   // summed so far
    uint32_t first = 0, count = 1;  // the made line (upright), or the output columns (turned)
  };
  std::vector<uint32_t> group;  // of every stored line, or NONE
  std::vector<Group> groups;
  std::vector<uint16_t> acc;   // 3 * cw (and one): the current group's lines summed down each column
  uint32_t accrows = 0;        // how many lines acc holds (at most 257: 257 * 255 fits)
  std::vector<uint64_t> sums;  // 3 per column group
  bool rgb = false;            // the lines summed are red, green, blue
  const ComponentMap* stretch = nullptr;
  Kernel kernel = Kernel::Plain;
  // The output lines made, those of the upright lines taken, the lowest
  // first, outW wide.
  std::unique_ptr<uint8_t[], HeldLines::Free> made;
  std::size_t mstride = 0;
  uint16_t outW = 0;
};

void HeldAreaFree::operator()(HeldArea* a) const { delete a; }

namespace {

// The line's 3 * cw bytes into acc: as they are where acc holds no line
// (first), added to it otherwise.
#if VANDIC_SSE2
__attribute__((target("avx2"))) std::size_t SumDownAvx2(uint16_t* acc, const uint8_t* px,
                                                        std::size_t n, bool first) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i lo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i)));
    __m256i hi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i + 16)));
    auto* to = reinterpret_cast<__m256i*>(acc + i);
    if (!first) {
      lo = _mm256_add_epi16(lo, _mm256_loadu_si256(to));
      hi = _mm256_add_epi16(hi, _mm256_loadu_si256(to + 1));
    }
    _mm256_storeu_si256(to, lo);
    _mm256_storeu_si256(to + 1, hi);
  }
  return i;
}
#endif

void SumDown(HeldArea& a, const uint8_t* px, bool first) {
  const std::size_t n = 3 * std::size_t{a.cw};
  uint16_t* acc = a.acc.data();
  if (a.stretch != nullptr) {
    const ComponentMap& s = *a.stretch;
    // In the line's own order: red first where it is red-green-blue.
    const auto& c0 = s[a.rgb ? 0 : 2];
    const auto& c1 = s[1];
    const auto& c2 = s[a.rgb ? 2 : 0];
    for (std::size_t i = 0; i < n; i += 3) {
      acc[i] = static_cast<uint16_t>((first ? 0 : acc[i]) + c0[px[i]]);
      acc[i + 1] = static_cast<uint16_t>((first ? 0 : acc[i + 1]) + c1[px[i + 1]]);
      acc[i + 2] = static_cast<uint16_t>((first ? 0 : acc[i + 2]) + c2[px[i + 2]]);
    }
    return;
  }
  std::size_t i = 0;
#if VANDIC_SSE2
  if (Allows(a.kernel, Kernel::Avx2)) {
    i = SumDownAvx2(acc, px, n, first);
  } else if (Allows(a.kernel, Kernel::Sse2)) {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
      auto* lo = reinterpret_cast<__m128i*>(acc + i);
      auto* hi = reinterpret_cast<__m128i*>(acc + i + 8);
      __m128i l = _mm_unpacklo_epi8(v, zero), h = _mm_unpackhi_epi8(v, zero);
      if (!first) {
        l = _mm_add_epi16(l, _mm_loadu_si128(lo));
        h = _mm_add_epi16(h, _mm_loadu_si128(hi));
      }
      _mm_storeu_si128(lo, l);
      _mm_storeu_si128(hi, h);
    }
  }
#endif
  for (; i < n; ++i) acc[i] = static_cast<uint16_t>((first ? 0 : acc[i]) + px[i]);
}

// The means of line group g, into the output lines made, and the sums
// cleared.
void Means(HeldArea& a, const HeldArea::Group& g) {
  uint64_t* sums = a.sums.data();
  // The dividers of the spans' widths times the group's lines.
  Divider* dividers = a.dividers.data();
  for (std::size_t c = 0; c < a.widths.size(); ++c) dividers[c] = DividerOf(uint64_t{a.widths[c]} * g.lines);
  // Blue, green and red are the sums' third, second and first where the
  // lines were red-green-blue.
  const std::size_t blue = a.rgb ? 2 : 0, red = 2 - blue;
  const uint32_t* width = a.width.data();
  const std::size_t m = a.lo.size();
  const std::size_t step = a.transposed ? a.mstride : 3;
  uint8_t* to = a.made.get() + (a.transposed ? 3 * std::size_t{g.first} : g.first * a.mstride);
  for (std::size_t i = 0; i < m; ++i, to += step) {
    const Divider& d = dividers[width[i]];
    const uint64_t half = d.n / 2;
    uint64_t* sum = sums + 3 * i;
    const auto b = static_cast<uint8_t>(Quotient(d, sum[blue] + half));
    const auto gr = static_cast<uint8_t>(Quotient(d, sum[1] + half));
    const auto r = static_cast<uint8_t>(Quotient(d, sum[red] + half));
    // Turned, every output column of the span takes it.
    for (uint32_t c = 0; c < g.count; ++c) {
      to[3 * c] = b;
      to[3 * c + 1] = gr;
      to[3 * c + 2] = r;
    }
  }
  std::fill(a.sums.begin(), a.sums.end(), uint64_t{0});
}

// The sums of the triples from x = from to end (x a multiple of 3) of acc
// (Acc) and of the line at px (Line), into s: the first narrowest columns
// in a loop of the same length for every span, and where the span is one
// column wider, that column times 1, else the first again times 0, so that
// no branch depends on its width. acc alone is summed a triple at a time in
// SSE2: four 16-bit values, the fourth (acc has one to spare) never read.
template <bool Acc, bool Line>
void SpanSums(const HeldArea& a, std::size_t from, std::size_t end, const uint8_t* px,
              uint32_t* s) {
  const uint16_t* acc = a.acc.data();
  const std::size_t q = 3 * std::size_t{a.narrowest};
  s[0] = s[1] = s[2] = 0;  // at most 257 lines of 65535 columns of 255
#if VANDIC_SSE2
  if constexpr (Acc && !Line) {
    if (a.stepped && Allows(a.kernel, Kernel::Sse2)) {
      const __m128i zero = _mm_setzero_si128();
      const auto triple = [&](std::size_t x) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(acc + x)), zero);
      };
      __m128i v = zero;
      for (std::size_t x = from; x < from + q; x += 3) v = _mm_add_epi32(v, triple(x));
      const uint32_t wider = static_cast<uint32_t>(end - from - q) / 3u;
      const __m128i keep = _mm_set1_epi32(-static_cast<int32_t>(wider));
      v = _mm_add_epi32(v, _mm_and_si128(triple(from + q * wider), keep));
      s[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
      s[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
      s[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
      return;
    }
  }
#endif
  const auto add = [&](std::size_t x, uint32_t times) {
    for (std::size_t c = 0; c < 3; ++c) {
      if constexpr (Acc) s[c] += acc[x + c] * times;
      if constexpr (Line) s[c] += px[x + c] * times;
    }
  };
  for (std::size_t x = from; x < from + q; x += 3) add(x, 1);
  if (a.stepped) {
    const uint32_t wider = static_cast<uint32_t>(end - from - q) / 3u;
    add(from + q * wider, wider);
  } else {
    for (std::size_t x = from + q; x < end; x += 3) add(x, 1);
  }
}

// Adds to the sums of the column groups their columns of acc (Acc) and of
// the line at px (Line).
template <bool Acc, bool Line>
void SumAcross(HeldArea& a, const uint8_t* px) {
  uint64_t* sums = a.sums.data();
  for (std::size_t i = 0, m = a.lo.size(); i < m; ++i) {
    uint32_t s[3];
    SpanSums<Acc, Line>(a, 3 * std::size_t{a.lo[i]}, 3 * std::size_t{a.hi[i]}, px, s);
    for (std::size_t c = 0; c < 3; ++c) sums[3 * i + c] += s[c];
  }
}

// The means of line group g, from the sums down the columns in acc (Acc)
// and the group's last line at px (Line), where the sums never had to be
// folded: each span's sum across, at once its mean, as SumAcross and Means
// take them without the sums in between.
template <bool Acc, bool Line>
void SumAcrossMeans(HeldArea& a, const HeldArea::Group& g, const uint8_t* px) {
  const uint32_t* lo = a.lo.data();
  const uint32_t* hi = a.hi.data();
  Divider* dividers = a.dividers.data();
  for (std::size_t c = 0; c < a.widths.size(); ++c) dividers[c] = DividerOf(uint64_t{a.widths[c]} * g.lines);
  const std::size_t blue = a.rgb ? 2 : 0;
  const uint32_t* width = a.width.data();
  const std::size_t step = a.transposed ? a.mstride : 3;
  uint8_t* to = a.made.get() + (a.transposed ? 3 * std::size_t{g.first} : g.first * a.mstride);
  for (std::size_t i = 0, m = a.lo.size(); i < m; ++i, to += step) {
    uint32_t s[3];
    SpanSums<Acc, Line>(a, 3 * std::size_t{lo[i]}, 3 * std::size_t{hi[i]}, px, s);
    const Divider& d = dividers[width[i]];
    const uint64_t half = d.n / 2;
    const auto b = static_cast<uint8_t>(Quotient(d, s[blue] + half));
    const auto gr = static_cast<uint8_t>(Quotient(d, s[1] + half));
    const auto r = static_cast<uint8_t>(Quotient(d, s[2 - blue] + half));
    for (uint32_t c = 0; c < g.count; ++c) {
      to[3 * c] = b;
      to[3 * c + 1] = gr;
      to[3 * c + 2] = r;
    }
  }
}

// Stored line y, its triples from column xlo on, summed into its group;
// once the group is whole, its means made. The lines are summed down the
// columns in acc; at the group's last line the sums across are its means,
// and at every 257th before it they are folded into the 64-bit sums.
void SumLine(HeldArea& a, uint32_t y, const uint8_t* px, bool rgb) {
  const uint32_t gi = a.group[y];
  if (gi == HeldArea::NONE) return;
  HeldArea::Group& g = a.groups[gi];
  a.rgb = rgb;
  const bool last = ++g.done == g.lines;
  // A group of one line is summed across as it is; any other down the
  // columns first, its last line too (one pass of the lanes costs less
  // than adding it again in every span).
  if (last && a.accrows == 0 && !a.folded && a.stretch == nullptr) {
    SumAcrossMeans<false, true>(a, g, px);
    return;
  }
  SumDown(a, px, a.accrows == 0);
  ++a.accrows;
  if (!last) {
    if (a.accrows == 257) {
      SumAcross<true, false>(a, nullptr);
      a.accrows = 0;
      a.folded = true;
    }
    return;
  }
  if (a.folded) {
    SumAcross<true, false>(a, nullptr);
    Means(a, g);
  } else {
    SumAcrossMeans<true, false>(a, g, nullptr);
  }
  a.accrows = 0;
  a.folded = false;
}

// The stored range, lowest first, of upright pixels a to b (either order)
// of one line or column.
struct Range {
  uint32_t lo, hi;  // hi past the last
};
Range Spanned(uint32_t a, uint32_t b) { return {std::min(a, b), std::max(a, b) + 1}; }

// The spans of area means: output column j takes crop columns floor(j *
// cw / W) up to, not including, the larger of floor((j + 1) * cw / W) and
// one more than the first; likewise for the lines, counted from the
// crop's bottom. In 64 bits.
uint32_t SpanStart(uint32_t j, uint32_t c, uint32_t n) {
  return static_cast<uint32_t>(uint64_t{j} * c / n);
}
uint32_t SpanEnd(uint32_t j, uint32_t c, uint32_t n) {
  return std::max(static_cast<uint32_t>(uint64_t{j + 1} * c / n), SpanStart(j, c, n) + 1);
}

// The area plan: the groups, the stored lines taken (every line of the
// crop) and the columns sampled (every column of the crop), and room for
// the sums and the lines made. Returns the bytes it holds.
std::size_t PlanArea(HeldLines& h, const InputReader& in, const Crop& crop,
                     const LineSelection& sel) {
  const Orientation o = h.making.turn;
  const uint32_t W = h.width, H = h.height;
  const auto at = [&](uint32_t u, uint32_t v) { return StoredPixel(o, W, H, u, v); };
  const uint32_t cl = asu16(crop.cropleft), cb = asu16(crop.cropbot);
  const uint32_t cw = asu16(crop.cropwidth), ch = asu16(crop.cropheight);
  const uint32_t outW = sel.outW, outH = sel.outH;
  auto a = std::unique_ptr<HeldArea, HeldAreaFree>(new HeldArea);
  a->transposed = o.transposed;
  a->stretch = h.making.stretch;
  a->kernel = in.kernel;
  a->outW = sel.outW;
  a->group.assign(H, HeldArea::NONE);
  // The upright spans: of the output columns, and of the upright lines
  // taken (distinct spans, the lowest first).
  std::vector<Range> cols(outW), lines;
  for (uint32_t j = 0; j < outW; ++j) cols[j] = {cl + SpanStart(j, cw, outW), cl + SpanEnd(j, cw, outW)};
  for (uint32_t k = 0; k < outH; ++k) {
    const Range r{cb + SpanStart(k, ch, outH), cb + SpanEnd(k, ch, outH)};
    if (lines.empty() || lines.back().lo != r.lo) lines.push_back(r);
  }
  // Column groups, stored, from the spans across the stored lines, and line
  // groups from those along them.
  std::vector<Range> across;
  if (!o.transposed) {
    for (const Range& r : cols) {
      const Range s = Spanned(at(r.lo, cb).x, at(r.hi - 1, cb).x);
      across.push_back(s);
    }
    for (uint32_t i = 0; i < lines.size(); ++i) {
      const Range s = Spanned(at(cl, lines[i].lo).y, at(cl, lines[i].hi - 1).y);
      a->groups.push_back({s.hi - s.lo, 0, i, 1});
      for (uint32_t y = s.lo; y < s.hi; ++y) a->group[y] = i;
    }
  } else {
    for (const Range& r : lines) across.push_back(Spanned(at(cl, r.lo).x, at(cl, r.hi - 1).x));
    for (uint32_t j = 0; j < outW;) {
      uint32_t n = 1;  // the output columns of the same span
      while (j + n < outW && cols[j + n].lo == cols[j].lo) ++n;
      const Range s = Spanned(at(cols[j].lo, cb).y, at(cols[j].hi - 1, cb).y);
      const auto gi = static_cast<uint32_t>(a->groups.size());
      a->groups.push_back({s.hi - s.lo, 0, j, n});
      for (uint32_t y = s.lo; y < s.hi; ++y) a->group[y] = gi;
      j += n;
    }
  }
  a->xlo = UINT32_MAX;
  uint32_t xhi = 0;
  for (const Range& r : across) {
    a->xlo = std::min(a->xlo, r.lo);
    xhi = std::max(xhi, r.hi);
  }
  a->cw = xhi - a->xlo;
  for (const Range& r : across) {
    a->lo.push_back(r.lo - a->xlo);
    a->hi.push_back(r.hi - a->xlo);
    const uint32_t w = r.hi - r.lo;
    std::size_t k = 0;
    while (k < a->widths.size() && a->widths[k] != w) ++k;
    if (k == a->widths.size()) a->widths.push_back(w);
    a->width.push_back(static_cast<uint32_t>(k));
  }
  a->dividers.resize(a->widths.size());
  a->narrowest = *std::min_element(a->widths.begin(), a->widths.end());
  a->stepped = std::all_of(a->widths.begin(), a->widths.end(),
                           [&](uint32_t w) { return w - a->narrowest <= 1; });
  a->acc.assign(3 * std::size_t{a->cw} + 1, 0);  // one to spare, read as the last triple's fourth
  a->sums.assign(3 * across.size(), 0);
  for (uint32_t y = 0; y < H; ++y)
    if (a->group[y] != HeldArea::NONE) Take(h, y);
  h.ncolumns = a->cw;
  for (uint32_t x = 0; x < a->cw; ++x) h.columns[x] = static_cast<uint16_t>(a->xlo + x);
  a->mstride = 3 * std::size_t{outW};
  const std::size_t made = a->mstride * lines.size();
  a->made.reset(Room(made));
  const std::size_t bytes = made + a->group.size() * 4 + a->groups.size() * sizeof(HeldArea::Group) +
                            a->acc.size() * 2 + a->sums.size() * 8 + a->lo.size() * 8;
  h.area = std::move(a);
  return bytes;
}

}  // namespace

Failure PlanHeld(InputReader& in, const InputPicture& pic, const Crop& crop,
                 const LineSelection& sel, LineForm& form, const char* iname) {
  HeldLines& h = in.held;
  const Orientation o = in.making.turn;
  h.sel = &sel;
  h.making = in.making;
  h.width = pic.width;
  h.height = pic.height;
  h.uprightheight = o.transposed ? pic.width : pic.height;
  h.planned = true;
  h.area.reset();
  h.next = asu16(crop.cropbot);
  h.rank = 0;
  const uint32_t W = pic.width, H = pic.height;
  const auto at = [&](uint32_t u, uint32_t v) { return StoredPixel(o, W, H, u, v); };
  const uint32_t cl = asu16(crop.cropleft), cb = asu16(crop.cropbot);
  std::size_t made = 0;  // bytes held beside the lines sampled
  if (h.making.area) {
    h.rows.fill(0);
    made = PlanArea(h, in, crop, sel);
  } else if (o == UPRIGHT) {
    h.rows = sel.rows;
    std::copy(sel.columns.begin(), sel.columns.begin() + sel.outW, h.columns.begin());
    h.ncolumns = sel.outW;
  } else {
    // Upright as stored, each stored line taken is an output line, sampled
    // at the output's columns; turned, the stored lines taken are the
    // output columns', each sampled at the stored column of every upright
    // line taken.
    h.rows.fill(0);
    h.ncolumns = 0;
    if (!o.transposed)
      for (uint32_t j = 0; j < sel.outW; ++j) h.columns[j] = static_cast<uint16_t>(at(sel.columns[j], cb).x);
    else
      for (uint32_t j = 0; j < sel.outW; ++j) Take(h, at(sel.columns[j], cb).y);
    for (uint32_t v = 0; v < h.uprightheight; ++v) {
      if (!Taken(sel, v)) continue;
      if (!o.transposed) Take(h, at(cl, v).y);
      else h.columns[h.ncolumns++] = static_cast<uint16_t>(at(cl, v).x);
    }
    if (!o.transposed) h.ncolumns = sel.outW;
  }
  h.stride = 3 * std::size_t{h.ncolumns};
  h.lanes = VANDIC_AVX2 && Allows(in.kernel, Kernel::Avx2) && h.ncolumns > 0;
  for (uint32_t x = 1; h.lanes && x < h.ncolumns; ++x) h.lanes = h.columns[x] == h.columns[0] + x;
  uint32_t taken = 0, lowest = UINT32_MAX;
  for (std::size_t i = 0; i < h.below.size(); ++i) {
    h.below[i] = taken;
    if (h.rows[i] != 0 && lowest == UINT32_MAX)
      lowest = static_cast<uint32_t>(64 * i + static_cast<unsigned>(std::countr_zero(h.rows[i])));
    taken += static_cast<uint32_t>(std::popcount(h.rows[i]));
  }
  h.taken = taken;
  if (o.transposed && !h.making.area)
    for (uint32_t j = 0; j < sel.outW; ++j) h.rowrank[j] = RankOf(h, at(sel.columns[j], cb).y);
  // The lowest line taken is the lowest of the stored crop; decoding from
  // the top ends with it.
  h.last = lowest < H ? H - 1 - lowest : 0;
  // Within the cap, with what the decoder holds. Area means sample one
  // line at a time, unless it comes in parts.
  const std::size_t lines = h.making.area && !h.partial ? 1 : taken;
  const std::size_t bytes = std::size_t{lines} * h.stride + made;
  const std::size_t needs = in.decoding + bytes;
  if (needs > in.maxmemory) return {Fault::TooLarge, iname, 0, MiB(needs), MiB(in.maxmemory)};
  h.lines.reset(Room(std::size_t{lines} * h.stride));
  if (!h.lines || (h.area && !h.area->made)) return {Fault::TooLarge, iname, ENOMEM};
  h.read = h.lines.get();
  form = HeldForm(crop, sel.outW);
  return {};
}

LineForm HeldForm(const Crop& crop, uint16_t outW) {
  // outW wide, and the pass takes every column once.
  Crop columns = crop;
  columns.cropleft = 0;
  columns.cropright = wrap16(int32_t{outW} - 1);
  columns.cropwidth = as16(outW);
  return {24, columns};
}

std::size_t SwapTriples([[maybe_unused]] const uint8_t* from, [[maybe_unused]] std::size_t n,
                        [[maybe_unused]] uint8_t* to) {
#if VANDIC_AVX2
  return SwapTriplesAvx2(from, n, to);
#else
  return 0;
#endif
}

uint8_t* HeldLine(HeldLines& h, uint32_t top) {
  if (top >= h.height) return nullptr;
  const uint32_t line = h.height - 1 - top;
  if (!IsTaken(h, line)) return nullptr;
  if (h.area && !h.partial) return h.lines.get();
  return h.lines.get() + std::size_t{RankOf(h, line)} * h.stride;
}

void HeldDone(HeldLines& h, uint32_t top) {
  if (!h.area || h.partial || top >= h.height) return;
  SumLine(*h.area, h.height - 1 - top, h.lines.get(), false);
}

bool HeldTriples(HeldLines& h, uint32_t top, const uint8_t* line, bool rgb) {
  if (!h.area || h.partial) return false;
  if (top < h.height) SumLine(*h.area, h.height - 1 - top, line + 3 * std::size_t{h.area->xlo}, rgb);
  return true;
}

void HeldSpan(const HeldLines& h, uint32_t& lowest, uint32_t& highest) {
  lowest = h.height - 1 - h.last;
  highest = lowest;
  for (std::size_t i = h.rows.size(); i-- > 0;)
    if (h.rows[i] != 0) {
      highest = static_cast<uint32_t>(64 * i + 63 - static_cast<unsigned>(std::countl_zero(h.rows[i])));
      break;
    }
}

void FinishHeld(HeldLines& h) {
  if (!h.planned || !h.area || !h.partial) return;
  for (uint32_t y = 0; y < h.height; ++y)
    if (IsTaken(h, y)) SumLine(*h.area, y, h.lines.get() + std::size_t{RankOf(h, y)} * h.stride, false);
}

bool NextHeld(InputReader& in, const InputPicture&, LineBuffers& lb) {
  HeldLines& h = in.held;
  const uint32_t line = h.next++;
  // The pass reads every line of the crop, in order; it gets those taken.
  if (line >= h.uprightheight || !Taken(*h.sel, line)) return true;
  const uint32_t rank = h.rank++;
  const std::size_t w = h.sel->outW;
  uint8_t* to = lb.iline24.data();
  if (h.area) {
    std::memcpy(to, h.area->made.get() + rank * h.area->mstride, 3 * w);
    return true;
  }
  const Orientation o = h.making.turn;
  const ComponentMap* s = h.making.stretch;
  if (!o.transposed) {
    const uint8_t* from = h.lines.get() + std::size_t{o.flipy ? h.taken - 1 - rank : rank} * h.stride;
    if (s == nullptr) {
      std::memcpy(to, from, h.stride);
      return true;
    }
    for (std::size_t x = 0; x < 3 * w; x += 3) {
      to[x] = (*s)[2][from[x]];
      to[x + 1] = (*s)[1][from[x + 1]];
      to[x + 2] = (*s)[0][from[x + 2]];
    }
    return true;
  }
  // Turned on its side: column j of this line is the pixel of the held
  // line of column j's stored line, at this upright line's column.
  const uint8_t* lines = h.lines.get() + 3 * std::size_t{rank};
  for (std::size_t j = 0; j < w; ++j, to += 3) {
    const uint8_t* p = lines + h.rowrank[j] * h.stride;
    if (s == nullptr) {
      to[0] = p[0];
      to[1] = p[1];
      to[2] = p[2];
    } else {
      to[0] = (*s)[2][p[0]];
      to[1] = (*s)[1][p[1]];
      to[2] = (*s)[0][p[2]];
    }
  }
  return true;
}

void FillLine(const HeldLines& h, uint8_t* to, ColorTriple c) {
  const std::size_t w = HeldWidth(h);
  for (std::size_t x = 0; x < w; ++x, to += 3) {
    to[0] = c.blue;
    to[1] = c.green;
    to[2] = c.red;
  }
}

void SampleLine(const HeldLines& h, const LineBuffers& lb, const ColorTable& ColorsIn,
                uint16_t bitcount, uint8_t* to) {
  // In locals: the stores through to could otherwise alias the width.
  const uint16_t* cols = HeldColumns(h);
  const std::size_t w = HeldWidth(h);
  for (std::size_t x = 0; x < w; ++x, to += 3) {
    const ColorTriple c = SourcePixel(lb, ColorsIn, bitcount, cols[x]);
    to[0] = c.blue;
    to[1] = c.green;
    to[2] = c.red;
  }
}
