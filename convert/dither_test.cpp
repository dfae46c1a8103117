// The palette path's rules, one at a time: the linear table, the methods'
// tables, the Bayer offsets, matching, and small lines worked by hand.
#include "convert/dither.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

TEST(Dither, TheLinearTableIsTheCurveRounded) {
  for (int s = 0; s < 256; ++s) {
    const double u = s / 255.0;
    const double f = u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
    EXPECT_EQ(LINEAR[static_cast<std::size_t>(s)], static_cast<int>(std::floor(4095.0 * f + 0.5)))
        << s;
  }
}

}  // namespace

namespace {

// The tables for rules over match, with the initial parameters.
DitherTables Tables(const Palette& match, Method method, Space space = Space::Srgb) {
  DitherTables t{};
  auto ds = std::make_unique<DitherState>();
  DitherRules rules;
  rules.match = &match;
  rules.method = method;
  rules.space = space;
  StartDither(t, *ds, rules, Parameters{}, DEFAULTMAXWIDTH);
  return t;
}

Palette Entries(std::initializer_list<uint32_t> rgb) {
  Palette p;
  for (const uint32_t c : rgb) {
    p.colours[p.count] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8 & 0xFF),
                          static_cast<uint8_t>(c >> 16 & 0xFF)};
    ++p.count;
  }
  return p;
}

TEST(Dither, EveryMethodHasAName) {
  for (const MethodName& n : METHODNAMES) {
    Method m{};
    ASSERT_TRUE(MethodNamed(n.name, m)) << n.name;
    EXPECT_EQ(m, n.method);
  }
  Method m{};
  EXPECT_FALSE(MethodNamed("floyd", m));
  EXPECT_FALSE(MethodNamed("", m));
}

// Each table passes on the whole error but Atkinson's, which passes on 6/8.
TEST(Dither, EachTablesWeightsAddUpToItsDivisor) {
  const Palette bw = *PresetPalette("bw");
  for (const MethodName& n : METHODNAMES) {
    SCOPED_TRACE(n.name);
    const DitherTables t = Tables(bw, n.method);
    int32_t sum = 0;
    for (std::size_t i = 0; i < t.nshares; ++i) {
      sum += t.shares[i].weight[0];
      EXPECT_LE(std::abs(t.shares[i].dx), static_cast<int>(REACH));
      EXPECT_TRUE(t.shares[i].dy > 0 || t.shares[i].dx > 0);  // never back along the line
    }
    const bool diffuses = n.method != Method::None && n.method != Method::Bayer2 &&
                          n.method != Method::Bayer4 && n.method != Method::Bayer8;
    EXPECT_EQ(t.nshares > 0, diffuses);
    if (diffuses) {
      EXPECT_EQ(sum, t.divisor[0] - (n.method == Method::Atkinson ? 2 : 0));
    }
  }
}

// bayer2 over two levels: R = 256, offsets (2M + 1) * 256 / 8 - 128;
// bayer4's matrix from bayer2's; in linear light 16 times as large; a
// component all the colours share has no offsets.
TEST(Dither, BayerOffsetsFollowTheMatrix) {
  const Palette bw = *PresetPalette("bw");
  DitherTables t = Tables(bw, Method::Bayer2);
  EXPECT_EQ(t.n, 2);
  EXPECT_EQ(t.offset[0][0][0], -96);  // M 0
  EXPECT_EQ(t.offset[0][0][1], 32);   // M 2
  EXPECT_EQ(t.offset[0][1][0], 96);   // M 3
  EXPECT_EQ(t.offset[0][1][1], -32);  // M 1
  t = Tables(bw, Method::Bayer2, Space::Linear);
  EXPECT_EQ(t.offset[2][0][0], -1536);
  t = Tables(bw, Method::Bayer4);
  const int M4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(t.offset[1][static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                (2 * M4[i][j] + 1) * 256 / 32 - 128);
  // Black and red: green and blue take one value, so L = 256, R = 1.
  t = Tables(Entries({0x000000, 0xFF0000}), Method::Bayer8);
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 8; ++j) {
      EXPECT_EQ(t.offset[1][i][j], 0);
      EXPECT_EQ(t.offset[2][i][j], 0);
    }
  // grey4 with 85 and 170 unused has two levels, not four.
  Palette grey4 = *PresetPalette("grey4");
  grey4.unused[1] = grey4.unused[2] = true;
  EXPECT_EQ(Tables(grey4, Method::Bayer2).offset[0][0][0], -96);
  // Every rank of bayer8 once: offsets all differ.
  t = Tables(Entries({0x000000, 0x808080, 0xFFFFFF}), Method::Bayer8);  // R = 128
  std::vector<int> seen;
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 8; ++j) seen.push_back(t.offset[0][i][j]);
  std::sort(seen.begin(), seen.end());
  for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(seen[k], static_cast<int>((2 * k + 1) * 128 / 128) - 64);
}

// Ties go to the lowest index; unused entries are never chosen, even at
// no distance at all.
TEST(Dither, NearestTakesTheFirstOfTheNearestUsableEntries) {
  Palette p = Entries({0x000000, 0xFEFEFE, 0x000000, 0xFFFFFF});
  DitherTables t = Tables(p, Method::None);
  EXPECT_EQ(t.entry[Nearest(t, {127, 127, 127})], 0);
  EXPECT_EQ(t.entry[Nearest(t, {0, 0, 0})], 0);
  EXPECT_EQ(t.entry[Nearest(t, {255, 255, 255})], 3);
  p.unused[0] = true;
  t = Tables(p, Method::None);
  EXPECT_EQ(t.entry[Nearest(t, {0, 0, 0})], 2);
  p.unused[2] = true;
  t = Tables(p, Method::None);
  EXPECT_EQ(t.entry[Nearest(t, {0, 0, 0})], 1);
  // The weights: green counts most, so (0, 255, 0) is nearer white than
  // black in sRGB, and (255, 0, 255) nearer black.
  t = Tables(*PresetPalette("bw"), Method::None);
  EXPECT_EQ(t.entry[Nearest(t, {0, 255, 0})], 1);
  EXPECT_EQ(t.entry[Nearest(t, {255, 0, 255})], 0);
  // The largest sums fit: 256 entries, linear light, the far corner.
  Palette all;
  all.count = 256;
  for (std::size_t k = 0; k < 256; ++k) all.colours[k] = {0, 0, static_cast<uint8_t>(k)};
  t = Tables(all, Method::None, Space::Linear);
  EXPECT_EQ(t.entry[Nearest(t, {4095, 4095, 4095})], 255);
  EXPECT_EQ(t.entry[Nearest(t, {0, 4095, 4095})], 0);
}

}  // namespace

#include "convert/dither_lanes.h"

namespace {

// The lanes take each share trunc(e * weight / divisor) by a multiplier
// and a shift (StartDitherLanes): for every method's weights and every e a
// pixel can have, and for the sixteen colours' shares of any 16-bit
// value, that is the rule's quotient.
TEST(DitherLanes, EverySharesMultiplierGivesTheRulesQuotient) {
  const Palette bw = *PresetPalette("bw");
  for (const MethodName& n : METHODNAMES) {
    SCOPED_TRACE(n.name);
    const DitherTables t = Tables(bw, n.method);
    for (std::size_t i = 0; i < t.nshares; ++i)
      for (int32_t e = -4095; e <= 4095; ++e) {
        const int32_t w = t.shares[i].weight[0], d = t.divisor[0];
        ASSERT_EQ(LaneShare(e, w, d), e * w / d) << "e " << e << " weight " << w;
      }
  }
  for (const int32_t w : {-32768, -32767, -4097, -16, -15, -1, 0, 1, 4, 6, 15, 17, 4095, 32767})
    for (int32_t e = -4095; e <= 4095; ++e) ASSERT_EQ(LaneShare(e, w, 16), e * w / 16) << e << " " << w;
}

// And the error trunc((c - m) * strength / 100) by a multiplier, for every
// strength and every difference of two working values.
TEST(DitherLanes, TheStrengthsMultiplierGivesTheRulesError) {
  for (int32_t s = 0; s <= 100; ++s)
    for (int32_t d = -4095; d <= 4095; ++d) ASSERT_EQ(LaneStrength(d, s), d * s / 100) << d << " " << s;
}

}  // namespace
