// The quantiser: the worked example, the behaviours that matter, and the
// 16-bit wrap of extreme parameters.
#include "convert/quantise.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ColorTriple Rgb(int r, int g, int b) {
  return {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

// Quantises a picture of lines (bottom line first) as the conversion pass
// does: erry cleared once, errx at the start of every line.
std::vector<std::vector<int>> Quantise(const Parameters& p,
                                       const std::vector<std::vector<ColorTriple>>& lines) {
  ErrorState es;
  StartErrors(es);
  std::vector<std::vector<int>> out;
  for (const auto& line : lines) {
    StartErrorLine(es);
    std::vector<int> row;
    for (size_t x = 0; x < line.size(); ++x)
      row.push_back(QuantisePixel(p, es, line[x], static_cast<uint16_t>(x)));
    out.push_back(row);
  }
  return out;
}

std::vector<std::vector<ColorTriple>> Flat(ColorTriple c, size_t w, size_t h) {
  return std::vector<std::vector<ColorTriple>>(h, std::vector<ColorTriple>(w, c));
}

// The default parameters as set changes them.
template <typename Set>
Parameters With(Set set) {
  Parameters p;
  set(p);
  return p;
}

// Pixel by pixel: each pixel's index and the errors it leaves in erry at
// its column and in errx, from a given errx at the start.
TEST(Quantise, EachPixelLeavesItsErrors) {
  struct Step {
    ColorTriple c;
    uint16_t x;
    int want;
    Triple16 erry;  // erry[x] after the pixel
    Triple16 errx;  // errx after the pixel
    bool newline = false;  // errx cleared before the pixel, as a new line starts
  };
  struct Case {
    const char* what;
    Parameters p;
    Triple16 errx;  // at the start of the first line
    std::vector<Step> steps;
  };
  const ColorTriple worked = Rgb(200, 100, 30);
  const Case cases[] = {
      {"the worked example", Parameters{}, {},
       {{worked, 0, 11, {-18, -54, 6}, {-18, -54, 6}},   // yellow
        {worked, 1, 1, {6, -24, 16}, {18, 12, 12}}}},    // dark red
      // 240 - 255 = -15 truncates to 0: every pixel is white, nothing carried.
      {"small errors propagate nothing", Parameters{}, {},
       {{Rgb(240, 240, 240), 0, 15, {}, {}},
        {Rgb(240, 240, 240), 1, 15, {}, {}},
        {Rgb(240, 240, 240), 2, 15, {}, {}},
        {Rgb(240, 240, 240), 3, 15, {}, {}},
        {Rgb(240, 240, 240), 4, 15, {}, {}}}},
      // Red's e is -3 both times: PROPY * e alone, with no diagonal share
      // from pixel 0; green and blue keep their shares.
      {"a zero horizontal share leaves only the vertical one",
       With([](Parameters& p) {
         p.PROPX[0] = 0;
         p.PROPY[0] = 8;
         p.PROPZ[0] = 8;
       }),
       {},
       {{worked, 0, 11, {-24, -54, 6}, {0, -54, 6}},
        {worked, 1, 9, {-24, -24, 16}, {0, 12, 12}}}},
      // A line of the worked example colour, then black: the next line
      // starts with errx cleared and takes only what column 0 carried in
      // erry, (-18, -54, 6), so e = (-1, -3, 0).
      {"error crosses lines only through erry", Parameters{}, {},
       {{worked, 0, 11, {-18, -54, 6}, {-18, -54, 6}},
        {worked, 1, 1, {6, -24, 16}, {18, 12, 12}},
        {worked, 2, 11, {0, -40, 20}, {-12, -48, 12}},
        {worked, 3, 1, {10, -14, 20}, {18, 18, 12}},
        {Rgb(0, 0, 0), 0, 0, {-6, -18, 0}, {-6, -18, 0}, true}}},
      // errx = PROPX * e = -1 * 32768 wraps to -32768; with PROPZ 1 the
      // product is -32768 and -32768 / -1 wraps back to -32768. e = (-32768
      // + 0 - 0) / 16 = -2048, PROPY 0: erry is the diagonal share alone.
      {"the diagonal share of -32768 over -1 wraps to -32768",
       With([](Parameters& p) {
         p.PROPX = {-1, 0, 0};
         p.PROPY = {0, 0, 0};
         p.PROPZ = {1, 0, 0};
       }),
       {-32768, 0, 0},
       {{Rgb(0, 0, 0), 0, 0, {-32768, 0, 0}, {2048, 0, 0}}}},
      // 255 * 200 = 51000 wraps to -14536 before the division: -908, below
      // every threshold, where the unwrapped 3187 would be bright red; e =
      // -908 / 16, truncated, is -56.
      {"a multiplied component wraps in 16 bits",
       With([](Parameters& p) { p.MULT = {200, 16, 16}; }), {},
       {{Rgb(255, 0, 0), 0, 0, {6 * -56, 0, 0}, {6 * -56, 0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorState es;
    StartErrors(es);
    StartErrorLine(es);
    es.errx = c.errx;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(testing::Message() << "column " << s.x);
      if (s.newline) StartErrorLine(es);
      EXPECT_EQ(QuantisePixel(c.p, es, s.c, s.x), s.want);
      EXPECT_EQ(CarriedError(es, s.x), s.erry);
      EXPECT_EQ(es.errx, s.errx);
    }
  }
}

TEST(Quantise, ColourIndexFollowsTheThresholds) {
  const Parameters odd = With([](Parameters& p) {
    p.LOTHRESH = {64, 100, -5};
    p.HITHRESH = {192, 50, 300};
  });
  struct Case {
    Parameters p;
    Triple16 v;
    int want;
  } const cases[] = {
      {odd, {15, 15, -6}, 0},        // all below GRAYTHRESH: black
      {odd, {16, 16, -6}, 0},        // blue below GRAYTHRESH (and LO): not dark grey
      {odd, {63, 16, -5}, 4},        // blue at its LO of -5
      {odd, {16, 16, 16}, 4},        // blue 16 is above its LO of -5: a colour bit, no dark grey
      {odd, {191, 99, -6}, 1},       // red only, not bright
      {odd, {191, 100, -6}, 11},     // green at its LO is above its HI of 50: intensity
      {odd, {192, -32768, -6}, 9},   // red at HI: intensity
      {odd, {-32768, 32767, 300}, 14},  // blue reaches both
      {odd, {32767, 32767, 32767}, 15},
      // Dark grey: every component in [GRAYTHRESH, LOTHRESH).
      {Parameters{}, {16, 63, 40}, 8},
      {Parameters{}, {16, 64, 40}, 2},
      {Parameters{}, {15, 63, 40}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColourIndex(c.p, c.v), c.want) << c.v[0] << " " << c.v[1] << " " << c.v[2];
}

TEST(Quantise, FlatColoursGiveTheirIndexWithoutError) {
  struct Case {
    const char* what;
    ColorTriple c;
    int want;
  };
  const Case cases[] = {
      {"black stays black", Rgb(0, 0, 0), 0},
      {"white", Rgb(255, 255, 255), 15},
      {"dark grey from 17", Rgb(17, 17, 17), 8},
      {"dark grey to 47", Rgb(47, 30, 20), 8},
      {"dark red", Rgb(128, 0, 0), 1},
      {"blue is bit 2", Rgb(0, 0, 255), 12},
      {"grey", Rgb(128, 128, 128), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& row : Quantise(Parameters{}, Flat(c.c, 9, 4)))
      for (int v : row) ASSERT_EQ(v, c.want);
  }
}

// Small pictures, line after line as the pass quantises them, under
// parameters that show a rule.
TEST(Quantise, PicturesGiveTheirIndices) {
  using Indices = std::vector<std::vector<int>>;
  const std::vector<int> alternate{8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0};
  const std::vector<int> black(16, 0);
  const std::vector<int> dark(16, 8);
  // Red is at or above LOTHRESH always, green only at 32767; blue's
  // thresholds are both 0: here red (1), or red and blue with intensity (13).
  const Parameters extreme = With([](Parameters& p) {
    p.MULT = {32767, -32768, 257};
    p.PROPX = {-1, 32767, -32768};
    p.PROPY = {32767, -32768, -1};
    p.PROPZ = {-32768, -1, 32767};
    p.LOTHRESH = {-32768, 32767, 0};
    p.HITHRESH = {32767, -32768, 0};
  });
  std::vector<std::vector<ColorTriple>> scattered(4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x) {
      const uint32_t s = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
      scattered[static_cast<std::size_t>(y)].push_back(
          Rgb(static_cast<int>(s >> 8 & 255), static_cast<int>(s >> 16 & 255), static_cast<int>(s >> 24)));
    }
  const Parameters above = With([](Parameters& p) {
    p.LOTHRESH = {200, 200, 200};
    p.HITHRESH = {20, 20, 20};
  });
  struct Case {
    const char* what;
    Parameters p;
    std::vector<std::vector<ColorTriple>> lines;
    Indices want;
  };
  const Case cases[] = {
      // At 16 the error of -1 pushes the next pixel below 16: dark grey and
      // black alternate, and what they leave below (-6 and -4) keeps the
      // next line black throughout.
      {"dark grey edges alternate at 16", Parameters{}, Flat(Rgb(16, 16, 16), 16, 4),
       {alternate, black, alternate, black}},
      // From 48 the error of +1 adds up: on the second line every third
      // pixel reaches the low threshold and is grey.
      {"dark grey edges alternate at 50", Parameters{}, Flat(Rgb(50, 50, 50), 16, 4),
       {dark, {8, 7, 8, 8, 7, 8, 8, 7, 8, 8, 7, 8, 8, 7, 8, 8}, dark, dark}},
      // A high threshold below the low one sets nothing and counts toward grey.
      {"no colour bit, no intensity: dark grey", above, Flat(Rgb(100, 100, 100), 1, 1), {{8}}},
      {"red reaches both: red with intensity", above, Flat(Rgb(210, 100, 100), 1, 1), {{9}}},
      // The multipliers scale the source first.
      {"multipliers of a half: 127, 50, 0", With([](Parameters& p) { p.MULT = {8, 8, 8}; }),
       Flat(Rgb(255, 100, 0), 1, 1), {{1}}},
      {"multipliers of two: 200, 100, 40", With([](Parameters& p) { p.MULT = {32, 32, 32}; }),
       Flat(Rgb(100, 50, 20), 1, 1), {{11}}},
      // Column 0 of the second line gets erry (-18, -54, 6) from the first:
      // (200, 100, 30) becomes (182, 46, 36), index 1 instead of 11.
      {"the error reaches the next line", Parameters{}, Flat(Rgb(200, 100, 30), 1, 2), {{11}, {1}}},
      {"extreme parameters wrap in sixteen bits", extreme, scattered,
       {{13, 1, 1, 13, 1, 1, 13, 13, 1, 13, 1, 1},
        {13, 1, 13, 13, 13, 13, 13, 1, 13, 1, 1, 13},
        {13, 13, 13, 13, 13, 1, 1, 13, 1, 13, 13, 1},
        {13, 13, 1, 13, 1, 1, 1, 13, 13, 1, 13, 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Quantise(c.p, c.lines), c.want);
  }
}

}  // namespace
