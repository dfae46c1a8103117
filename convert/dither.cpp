// The palette path's rules, each stated once, and its plain kernel. Every
// value is an exact integer: a working value is at most 4095 and an error
// at most 4095 in size, so no sum or product here leaves 32 bits (the
// largest, a share of the Rgbi method, is 4095 * 32768 before its division
// by 16).
#include "convert/dither.h"

#include <algorithm>

#include "convert/geometry.h"

// Turns a palette and a set of rules into tables, then matches output lines to that palette one at
// a time. StartDither builds the tables once for a run and clears the error ring; DitherLine then
// reads the tables and shares the ring from line to line, so its results depend on the lines made
// before. Nearest picks the entry for each pixel, working in places among the usable entries
// rather than palette indices. DarkestLightest and StretchMap stand apart from that path and give
// a map that fits source components into the palette's range.
constexpr std::array<MethodName, 14> METHODNAMES{{
    {"rgbi", Method::Rgbi},
    {"floyd-steinberg", Method::FloydSteinberg},
    {"false-floyd-steinberg", Method::FalseFloydSteinberg},
    {"jarvis", Method::Jarvis},
    {"stucki", Method::Stucki},
    {"burkes", Method::Burkes},
    {"sierra", Method::Sierra},
    {"sierra2", Method::Sierra2},
    {"sierra-lite", Method::SierraLite},
    {"atkinson", Method::Atkinson},
    {"bayer2", Method::Bayer2},
    {"bayer4", Method::Bayer4},
    {"bayer8", Method::Bayer8},
    {"none", Method::None},
}};

// The comparison is exact, case included, and m keeps its old value when no name matches.
bool MethodNamed(std::string_view name, Method& m) {
  for (const MethodName& n : METHODNAMES)
    if (name == n.name) {
      m = n.method;
      return true;
    }
  return false;
}

constexpr std::array<uint16_t, 256> LINEAR{
    0,    1,    2,    4,    5,    6,    7,    9,    10,   11,   12,   14,   15,   16,   18,   20,
    21,   23,   25,   27,   29,   31,   33,   35,   37,   40,   42,   45,   48,   50,   53,   56,
    59,   62,   66,   69,   72,   76,   79,   83,   87,   91,   95,   99,   103,  107,  112,  116,
    121,  126,  131,  136,  141,  146,  151,  156,  162,  168,  173,  179,  185,  191,  197,  204,
    210,  216,  223,  230,  237,  244,  251,  258,  265,  273,  280,  288,  296,  304,  312,  320,
    329,  337,  346,  354,  363,  372,  381,  390,  400,  409,  419,  428,  438,  448,  458,  469,
    479,  490,  500,  511,  522,  533,  544,  555,  567,  578,  590,  602,  614,  626,  639,  651,
    664,  676,  689,  702,  715,  728,  742,  755,  769,  783,  797,  811,  825,  840,  854,  869,
    884,  899,  914,  929,  945,  960,  976,  992,  1008, 1024, 1041, 1057, 1074, 1091, 1108, 1125,
    1142, 1159, 1177, 1195, 1213, 1231, 1249, 1267, 1286, 1304, 1323, 1342, 1361, 1381, 1400, 1420,
    1440, 1459, 1480, 1500, 1520, 1541, 1562, 1582, 1603, 1625, 1646, 1668, 1689, 1711, 1733, 1755,
    1778, 1800, 1823, 1846, 1869, 1892, 1916, 1939, 1963, 1987, 2011, 2035, 2059, 2084, 2109, 2133,
    2159, 2184, 2209, 2235, 2260, 2286, 2312, 2339, 2365, 2392, 2419, 2446, 2473, 2500, 2527, 2555,
    2583, 2611, 2639, 2668, 2696, 2725, 2754, 2783, 2812, 2841, 2871, 2901, 2931, 2961, 2991, 3022,
    3052, 3083, 3114, 3146, 3177, 3209, 3240, 3272, 3304, 3337, 3369, 3402, 3435, 3468, 3501, 3535,
    3568, 3602, 3636, 3670, 3705, 3739, 3774, 3809, 3844, 3879, 3915, 3950, 3986, 4022, 4059, 4095,
};

namespace {

// A method's table of shares: each neighbour (dx, dy) and its weight, and
// the divisor.
struct Neighbour {
  // No dy is negative, and dx is negative only where dy is above 0, so that a share goes only to a
  // pixel not yet made.
  int8_t dx, dy, weight;
};
// Only the first n places of at hold neighbours; the rest are zero and must not be read as shares.
struct ShareTable {
  Method method;
  int32_t divisor;
  std::size_t n;
  std::array<Neighbour, MAXSHARES> at;
};

// The weights of a row add up to its divisor, so that nearly the whole error is passed on, except
// for Atkinson, which passes on 6 eighths. Methods without a row here get no shares from this
// table. A new row must keep n equal to its neighbours, and dx and dy within REACH.
constexpr ShareTable SHARETABLES[] = {
    {Method::FloydSteinberg, 16, 4, {{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}}},
    {Method::FalseFloydSteinberg, 8, 3, {{{1, 0, 3}, {0, 1, 3}, {1, 1, 2}}}},
    {Method::Jarvis, 48, 12, {{{1, 0, 7}, {2, 0, 5},
                               {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
                               {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}}},
    {Method::Stucki, 42, 12, {{{1, 0, 8}, {2, 0, 4},
                               {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                               {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}}},
    {Method::Burkes, 32, 7, {{{1, 0, 8}, {2, 0, 4},
                              {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}}},
    {Method::Sierra, 32, 10, {{{1, 0, 5}, {2, 0, 3},
                               {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2},
                               {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}}},
    {Method::Sierra2, 16, 7, {{{1, 0, 4}, {2, 0, 3},
                               {-2, 1, 1}, {-1, 1, 2}, {0, 1, 3}, {1, 1, 2}, {2, 1, 1}}}},
    {Method::SierraLite, 4, 3, {{{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}}},
    {Method::Atkinson, 8, 6, {{{1, 0, 1}, {2, 0, 1},
                               {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}}},
};

// The Bayer matrix of size n (2, 4 or 8) at row i, column j: M2 = [[0,
// 2], [3, 1]], and M2n = [[4M, 4M + 2], [4M + 3, 4M + 1]], each quadrant
// of M2n made from Mn.
int BayerRank(uint16_t n, std::size_t i, std::size_t j) {
  // The recursion halves n down to 1, so n must be a power of two. For n = 4, row 1, column 2: the
  // inner rank is 3 (row 1, column 0 of M2), times 4 is 12, and the upper right quadrant adds 2,
  // giving 14.
  if (n == 1) return 0;
  const uint16_t h = n / 2u;
  const int inner = 4 * BayerRank(h, i % h, j % h);
  constexpr int QUADRANT[2][2] = {{0, 2}, {3, 1}};
  return inner + QUADRANT[i / h][j / h];
}

// A result of 0 marks a method that is not ordered, and StartDither and DitherLine test for it
// before they divide by the size.
uint16_t BayerSize(Method m) {
  return m == Method::Bayer2 ? 2 : m == Method::Bayer4 ? 4 : m == Method::Bayer8 ? 8 : 0;
}

// A component in the working space.
int32_t Working(Space space, uint8_t v) { return space == Space::Linear ? LINEAR[v] : v; }

}  // namespace

// The weights add up to 1000 and to 256. The smaller sum in linear light keeps Nearest within 32
// bits: 4095^2 * 256 is 4292870400, just below 2^32.
std::array<uint32_t, 3> SpaceWeights(Space space) {
  return space == Space::Linear ? std::array<uint32_t, 3>{54, 183, 19}
                                : std::array<uint32_t, 3>{299, 587, 114};
}

// With no usable entry, dark and light are left as the caller set them.
void DarkestLightest(const Palette& match, Space space, ColorTriple& dark, ColorTriple& light) {
  const std::array<uint32_t, 3> w = SpaceWeights(space);
  bool first = true;
  uint32_t least = 0, most = 0;
  for (std::size_t k = 0; k < match.count; ++k) {
    if (match.unused[k]) continue;
    uint32_t y = 0;  // at most 4095 * 256
    for (std::size_t clr = 0; clr < 3; ++clr)
      y += w[clr] * static_cast<uint32_t>(Working(space, Component(match.colours[k], clr)));
    // The first usable entry sets both ends; after it the strict comparisons keep the earlier of
    // two equally bright entries.
    if (first || y < least) {
      least = y;
      dark = match.colours[k];
    }
    if (first || y > most) {
      most = y;
      light = match.colours[k];
    }
    first = false;
  }
}

ComponentMap StretchMap(ColorTriple dark, ColorTriple light) {
  ComponentMap m{};
  for (std::size_t clr = 0; clr < 3; ++clr) {
    const int32_t b = Component(dark, clr), w = Component(light, clr);
    for (int32_t c = 0; c < 256; ++c) {
      const int32_t n = c * (w - b) + 127;  // rounded down, below 0 too
      // C++ division rounds towards zero, so a negative n is rounded down by hand. With b = 200
      // and w = 10, c = 1 gives n = -63 and a quotient of -1, hence 199, where plain division
      // would give 200.
      m[clr][static_cast<std::size_t>(c)] =
          static_cast<uint8_t>(b + (n >= 0 ? n / 255 : -((-n + 254) / 255)));
    }
  }
  return m;
}

// rules.match must point to a palette, and width must not exceed MAXWIDTH, for which the ring has
// room.
void StartDither(DitherTables& t, DitherState& ds, const DitherRules& rules, const Parameters& p,
                 uint16_t width) {
  const Space space = rules.space;
  const Palette& match = *rules.match;
  t.top = space == Space::Linear ? 4095 : 255;
  t.weight = SpaceWeights(space);
  for (std::size_t clr = 0; clr < 3; ++clr)
    for (std::size_t b = 0; b < 256; ++b) {
      // The clamp comes before the narrowing to a byte; otherwise a scaled value of 300 would wrap
      // to 44.
      const int16_t s = std::clamp<int16_t>(ScaleComponent(p, clr, static_cast<uint8_t>(b)), 0, 255);
      t.work[clr][b] = static_cast<int16_t>(Working(space, static_cast<uint8_t>(s)));
    }
  // Usable entries are packed together: with entries 0, 1 and 2 and 1 unused, entry holds 0, 2.
  // Their order is kept, so the first place in a tie is also the lowest index.
  t.usable = 0;
  for (std::size_t k = 0; k < match.count; ++k) {
    if (match.unused[k]) continue;
    t.entry[t.usable] = static_cast<uint8_t>(k);
    for (std::size_t clr = 0; clr < 3; ++clr)
      t.m[t.usable][clr] = Working(space, Component(match.colours[k], clr));
    ++t.usable;
  }

  t.nshares = 0;
  t.divisor = {1, 1, 1};
  if (rules.method == Method::Rgbi) {
    // The sixteen-colour rule's shares, per component, in sixteenths.
    t.nshares = 3;
    t.shares[0] = {1, 0, {p.PROPX[0], p.PROPX[1], p.PROPX[2]}};
    t.shares[1] = {0, 1, {p.PROPY[0], p.PROPY[1], p.PROPY[2]}};
    t.shares[2] = {1, 1, {p.PROPZ[0], p.PROPZ[1], p.PROPZ[2]}};
    t.divisor = {16, 16, 16};
  }
  // At most one row matches; for Rgbi none does, and the shares set above stand.
  for (const ShareTable& table : SHARETABLES) {
    if (table.method != rules.method) continue;
    t.nshares = table.n;
    for (std::size_t i = 0; i < table.n; ++i) {
      const Neighbour& nb = table.at[i];
      t.shares[i] = {nb.dx, nb.dy, {nb.weight, nb.weight, nb.weight}};
    }
    t.divisor = {table.divisor, table.divisor, table.divisor};
  }
  t.strength = rules.strength;
  t.serpentine = rules.serpentine && t.nshares > 0;

  // Ordered: R = 256 / (L - 1) for the L distinct values a component takes
  // among the usable match colours (256 where they all share one, so that
  // R is 1 and every offset 0), 16 times that in linear light.
  t.n = BayerSize(rules.method);
  for (std::size_t clr = 0; clr < 3 && t.n != 0; ++clr) {
    std::array<bool, 256> seen{};
    int32_t levels = 0;
    for (std::size_t i = 0; i < t.usable; ++i) {
      const uint8_t v = Component(match.colours[t.entry[i]], clr);
      if (!seen[v]) ++levels;
      seen[v] = true;
    }
    if (levels == 1) levels = 256;
    const int32_t R = 256 / (levels - 1) * (space == Space::Linear ? 16 : 1);
    // The ranks spread evenly about 0. For bayer2 with two levels in sRGB, R is 256 and nn is 8,
    // so ranks 0, 1, 2, 3 give -96, -32, 32, 96. Multiplying before dividing keeps the steps exact
    // when R is small.
    const int32_t nn = 2 * t.n * t.n;
    for (std::size_t i = 0; i < t.n; ++i)
      for (std::size_t j = 0; j < t.n; ++j)
        t.offset[clr][i][j] =
            static_cast<int16_t>((2 * BayerRank(t.n, i, j) + 1) * R / nn - R / 2);
  }
  // DitherLine finds its ring rows by this length, so it must be given the same width.
  ds.row = width + 2 * REACH;
  std::fill_n(ds.err.begin(), RINGROWS * ds.row, std::array<int32_t, 3>{});
}

// The result indexes t.m and t.entry, not the palette. It is also 0 when nothing is usable, so
// callers need at least one usable entry.
uint8_t Nearest(const DitherTables& t, const std::array<int32_t, 3>& c) {
  std::size_t best = 0;
  uint32_t least = UINT32_MAX;
  for (std::size_t i = 0; i < t.usable; ++i) {
    uint32_t d = 0;
    for (std::size_t clr = 0; clr < 3; ++clr) {
      const auto diff = static_cast<uint32_t>(std::abs(c[clr] - t.m[i][clr]));
      d += t.weight[clr] * diff * diff;  // at most 4095^2 * 256 in all
    }
    if (d < least) {
      least = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

// Lines must be made once each, with orow rising by one from 0, because every call reads the
// errors of earlier lines and reuses a ring row.
void DitherLine(const DitherTables& t, DitherState& ds, const ColorTable& ColorsIn,
                uint16_t bitcount, const Crop& crop, uint16_t outW, uint16_t orow,
                const LineBuffers& lb, uint8_t* index) {
  ColStepper cols;
  const uint16_t cropwidth = asu16(crop.cropwidth);
  // The whole line is fetched in column order first, so that the matching below can run in either
  // direction.
  for (StartCols(cols, crop, outW); cols.ocol < outW; ++cols.ocol) {
    const ColorTriple s = SourcePixel(lb, ColorsIn, bitcount, AdvanceCol(cols, cropwidth, outW));
    for (std::size_t clr = 0; clr < 3; ++clr)
      ds.src[cols.ocol][clr] = t.work[clr][Component(s, clr)];
  }
  const auto ring = [&ds](std::size_t line) { return ds.err.data() + line % RINGROWS * ds.row; };
  const std::array<int32_t, 3>* here = ring(orow);
  // The farthest line this one's shares reach held what reached line orow
  // - 1, which is made.
  std::fill_n(ring(orow + REACH), ds.row, std::array<int32_t, 3>{});
  const bool back = t.serpentine && (orow & 1u) != 0;
  for (std::size_t i = 0; i < outW; ++i) {
    // x is the true column in both directions, so index comes out left to right even on a line
    // made backwards.
    const std::size_t x = back ? outW - 1u - i : i;
    std::array<int32_t, 3> c{};
    for (std::size_t clr = 0; clr < 3; ++clr) {
      // An ordered method has no shares, so a pixel takes an offset or an error, never both. With
      // Method::None the ring stays zero.
      const int32_t add = t.n != 0 ? t.offset[clr][orow % t.n][x % t.n] : here[REACH + x][clr];
      c[clr] = std::clamp(ds.src[x][clr] + add, 0, t.top);
    }
    const uint8_t k = Nearest(t, c);
    index[x] = t.entry[k];
    for (std::size_t clr = 0; clr < 3 && t.nshares != 0; ++clr) {
      // The error is taken from the clamped value, which bounds it by t.top. A difference of -37
      // at strength 50 gives -1850 / 100, or -18.
      const int32_t e = (c[clr] - t.m[k][clr]) * t.strength / 100;
      for (std::size_t s = 0; s < t.nshares; ++s) {
        const Share& sh = t.shares[s];
        // In the margins where it falls off the line: REACH columns each side.
        const std::ptrdiff_t tx = static_cast<std::ptrdiff_t>(REACH + x) + (back ? -sh.dx : sh.dx);
        // For dy = 0 this is the row that here points to, so the share is picked up later in this
        // same loop.
        std::array<int32_t, 3>* row = ring(orow + static_cast<std::size_t>(sh.dy));
        // What truncation cuts off is not carried on: an error of 10 under Floyd-Steinberg gives
        // 4, 1, 3 and 0, so 2 is lost.
        row[static_cast<std::size_t>(tx)][clr] += e * sh.weight[clr] / t.divisor[clr];
      }
    }
  }
}
