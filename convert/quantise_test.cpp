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

TEST(Quantise, ReproducesTheWorkedExample) {
  const Parameters p;
  ErrorState es;
  StartErrors(es);
  StartErrorLine(es);
  const ColorTriple c = Rgb(200, 100, 30);
  EXPECT_EQ(QuantisePixel(p, es, c, 0), 11);  // yellow
  EXPECT_EQ(CarriedError(es, 0), (Triple16{-18, -54, 6}));
  EXPECT_EQ(es.errx, (Triple16{-18, -54, 6}));
  EXPECT_EQ(QuantisePixel(p, es, c, 1), 1);  // dark red
  EXPECT_EQ(CarriedError(es, 1), (Triple16{6, -24, 16}));
  EXPECT_EQ(es.errx, (Triple16{18, 12, 12}));
}

TEST(Quantise, ColourIndexFollowsTheThresholds) {
  Parameters p;
  p.LOTHRESH = {64, 100, -5};
  p.HITHRESH = {192, 50, 300};
  struct Case {
    Triple16 v;
    int want;
  } const cases[] = {
      {{15, 15, -6}, 0},        // all below GRAYTHRESH: black
      {{16, 16, -6}, 0},        // blue below GRAYTHRESH (and LO): not dark grey
      {{63, 16, -5}, 4},        // blue at its LO of -5
      {{16, 16, 16}, 4},        // blue 16 is above its LO of -5: a colour bit, no dark grey
      {{191, 99, -6}, 1},       // red only, not bright
      {{191, 100, -6}, 11},     // green at its LO is above its HI of 50: intensity
      {{192, -32768, -6}, 9},   // red at HI: intensity
      {{-32768, 32767, 300}, 14},  // blue reaches both
      {{32767, 32767, 32767}, 15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColourIndex(p, c.v), c.want) << c.v[0] << " " << c.v[1] << " " << c.v[2];
  // Dark grey: every component in [GRAYTHRESH, LOTHRESH).
  EXPECT_EQ(ColourIndex(Parameters{}, Triple16{16, 63, 40}), 8);
  EXPECT_EQ(ColourIndex(Parameters{}, Triple16{16, 64, 40}), 2);
  EXPECT_EQ(ColourIndex(Parameters{}, Triple16{15, 63, 40}), 0);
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

TEST(Quantise, SmallErrorsPropagateNothing) {
  // 240 - 255 = -15 truncates to 0: every pixel is white, nothing carried.
  ErrorState es;
  StartErrors(es);
  StartErrorLine(es);
  for (uint16_t x = 0; x < 5; ++x) EXPECT_EQ(QuantisePixel(Parameters{}, es, Rgb(240, 240, 240), x), 15);
  EXPECT_EQ(es.errx, (Triple16{0, 0, 0}));
  EXPECT_EQ(CarriedError(es, 4), (Triple16{0, 0, 0}));
}

TEST(Quantise, DarkGreyEdgesAlternate) {
  // At 16 the error of -1 pushes the next pixel below 16: dark grey and
  // black alternate, and what they leave below (-6 and -4) keeps the next
  // line black throughout.
  const std::vector<int> alternate{8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0};
  const std::vector<int> black(16, 0);
  EXPECT_EQ(Quantise(Parameters{}, Flat(Rgb(16, 16, 16), 16, 4)),
            (std::vector<std::vector<int>>{alternate, black, alternate, black}));
  // From 48 the error of +1 adds up: on the second line every third pixel
  // reaches the low threshold and is grey.
  const std::vector<int> dark(16, 8);
  EXPECT_EQ(Quantise(Parameters{}, Flat(Rgb(50, 50, 50), 16, 4)),
            (std::vector<std::vector<int>>{
                dark, {8, 7, 8, 8, 7, 8, 8, 7, 8, 8, 7, 8, 8, 7, 8, 8}, dark, dark}));
}

TEST(Quantise, ZeroHorizontalShareLeavesOnlyTheVerticalOne) {
  Parameters p;
  p.PROPX[0] = 0;
  p.PROPY[0] = 8;
  p.PROPZ[0] = 8;
  ErrorState es;
  StartErrors(es);
  StartErrorLine(es);
  QuantisePixel(p, es, Rgb(200, 100, 30), 0);  // red e = -3
  EXPECT_EQ(es.errx[0], 0);
  EXPECT_EQ(es.erry[0][0], -24);
  QuantisePixel(p, es, Rgb(200, 100, 30), 1);
  EXPECT_EQ(es.erry[0][1], -24);  // no diagonal share from pixel 0
  EXPECT_EQ(es.errx[1], 12);     // green keeps its shares
}

TEST(Quantise, HighThresholdBelowLowSetsNothingAndCountsTowardGrey) {
  Parameters p;
  p.LOTHRESH = {200, 200, 200};
  p.HITHRESH = {20, 20, 20};
  const auto out = Quantise(p, Flat(Rgb(100, 100, 100), 1, 1));
  EXPECT_EQ(out[0][0], 8);  // no colour bit, no intensity: dark grey
  const auto bright = Quantise(p, Flat(Rgb(210, 100, 100), 1, 1));
  EXPECT_EQ(bright[0][0], 9);  // red reaches both: red with intensity
}

TEST(Quantise, MultipliersScaleTheSourceFirst) {
  Parameters half;
  half.MULT = {8, 8, 8};
  EXPECT_EQ(Quantise(half, Flat(Rgb(255, 100, 0), 1, 1))[0][0], 1);  // 127, 50, 0
  Parameters twice;
  twice.MULT = {32, 32, 32};
  EXPECT_EQ(Quantise(twice, Flat(Rgb(100, 50, 20), 1, 1))[0][0], 11);  // 200, 100, 40
}

TEST(Quantise, ErrorCrossesLinesOnlyThroughErry) {
  // One line of the worked example colour, then a line of black.
  const Parameters p;
  ErrorState es;
  StartErrors(es);
  StartErrorLine(es);
  for (uint16_t x = 0; x < 4; ++x) QuantisePixel(p, es, Rgb(200, 100, 30), x);
  ASSERT_NE(es.errx, (Triple16{0, 0, 0}));
  const Triple16 carried = CarriedError(es, 0);
  StartErrorLine(es);
  // Black plus what column 0 carried (-18, -54, 6): only that, no errx.
  QuantisePixel(p, es, Rgb(0, 0, 0), 0);
  ASSERT_EQ(carried, (Triple16{-18, -54, 6}));
  EXPECT_EQ(es.errx, (Triple16{-6, -18, 0}));  // e = (-1, -3, 0)
}

TEST(Quantise, ErrorReachesTheNextLine) {
  // Column 0 of the second line gets erry (-18, -54, 6) from the first:
  // (200, 100, 30) becomes (182, 46, 36), index 1 instead of 11.
  const auto out = Quantise(Parameters{}, Flat(Rgb(200, 100, 30), 1, 2));
  EXPECT_EQ(out[0][0], 11);
  EXPECT_EQ(out[1][0], 1);
}

TEST(Quantise, ExtremeParametersWrapInSixteenBits) {
  Parameters p;
  p.MULT = {32767, -32768, 257};
  p.PROPX = {-1, 32767, -32768};
  p.PROPY = {32767, -32768, -1};
  p.PROPZ = {-32768, -1, 32767};
  p.LOTHRESH = {-32768, 32767, 0};
  p.HITHRESH = {32767, -32768, 0};
  // Red is at or above LOTHRESH always, green only at 32767; blue's
  // thresholds are both 0: here red (1), or red and blue with intensity (13).
  std::vector<std::vector<ColorTriple>> lines(4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x) {
      const uint32_t s = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
      lines[static_cast<std::size_t>(y)].push_back(
          Rgb(static_cast<int>(s >> 8 & 255), static_cast<int>(s >> 16 & 255), static_cast<int>(s >> 24)));
    }
  EXPECT_EQ(Quantise(p, lines), (std::vector<std::vector<int>>{
                                    {13, 1, 1, 13, 1, 1, 13, 13, 1, 13, 1, 1},
                                    {13, 1, 13, 13, 13, 13, 13, 1, 13, 1, 1, 13},
                                    {13, 13, 13, 13, 13, 1, 1, 13, 1, 13, 13, 1},
                                    {13, 13, 1, 13, 1, 1, 1, 13, 13, 1, 13, 13},
                                }));
  // 255 * 200 = 51000 wraps to -14536 before the division: -908, below every
  // threshold, where the unwrapped 3187 would be bright red.
  Parameters m;
  m.MULT = {200, 16, 16};
  ErrorState one;
  StartErrors(one);
  StartErrorLine(one);
  EXPECT_EQ(QuantisePixel(m, one, Rgb(255, 0, 0), 0), 0);
  EXPECT_EQ(one.erry[0][0], 6 * -56);  // e = -908 / 16, truncated
}

TEST(Quantise, DiagonalShareOfMinus32768OverMinusOneWrapsToMinus32768) {
  // errx = PROPX * e = -1 * 32768 wraps to -32768; with PROPZ 1 the product
  // is -32768 and -32768 / -1 wraps back to -32768.
  Parameters p;
  p.PROPX = {-1, 0, 0};
  p.PROPY = {0, 0, 0};
  p.PROPZ = {1, 0, 0};
  ErrorState es;
  StartErrors(es);
  StartErrorLine(es);
  es.errx[0] = -32768;
  QuantisePixel(p, es, Rgb(0, 0, 0), 0);
  // e = (-32768 + 0 - 0) / 16 = -2048, PROPY 0: erry is the diagonal share alone.
  EXPECT_EQ(es.erry[0][0], -32768);
  EXPECT_EQ(es.errx[0], 2048);
}

}  // namespace
