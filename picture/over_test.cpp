// Pixels laid over the background: the lanes' arithmetic against Composite
// over every alpha, component and background, and OverLine in every lane
// kernel against the plain rule, over every value and over lines of every
// length with opaque and other pixels mixed in any block.
#include "picture/over.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/kernels.h"

namespace {

TEST(Over, TheLanesDivisionAndTermsAreCompositeForEveryAlphaComponentAndBackground) {
  for (uint32_t x = 0; x <= 255 * 255 + 127; ++x) ASSERT_EQ(Div255(x + 1), x / 255) << x;
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c)
      for (uint32_t bg = 0; bg < 256; ++bg) {
        const auto a8 = static_cast<uint8_t>(a), c8 = static_cast<uint8_t>(c),
                   bg8 = static_cast<uint8_t>(bg);
        if (CompositeTerms(c8, a8, bg8) != Composite(c8, a8, bg8))
          FAIL() << "c " << c << ", alpha " << a << ", background " << bg;
      }
}

// The plain rule for n pixels of four bytes in order over bg, as triples.
std::vector<uint8_t> ByTheRule(const uint8_t* px, std::size_t n, Order order, ColorTriple bg) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < n; ++i, px += 4) {
    const ColorTriple c = order == Order::Rgba ? ColorTriple{px[2], px[1], px[0]}
                                               : ColorTriple{px[0], px[1], px[2]};
    const ColorTriple o = Over(c, px[3], bg);
    out.insert(out.end(), {o.blue, o.green, o.red});
  }
  return out;
}

// The first pixel where got and want differ, as a message.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                            const std::vector<uint8_t>& px) {
  for (std::size_t i = 0; i < want.size(); ++i)
    if (got[i] != want[i]) {
      const std::size_t k = i / 3;
      return testing::PrintToString(std::vector<int>{px[4 * k], px[4 * k + 1], px[4 * k + 2], px[4 * k + 3]}) +
             " at pixel " + std::to_string(k) + ", byte " + std::to_string(i % 3) + ": " +
             std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
    }
  return "";
}

class OverLanes : public EachLaneKernel {};
INSTANTIATE_TEST_SUITE_P(EveryKernel, OverLanes, LANE_KERNELS, LaneKernelName);

// Each alpha with each value in each of the three components (a run of 256
// pixels an alpha, so that the lanes' blocks of opaque pixels come too),
// over backgrounds that take every value in each component, in both
// orders of the colour bytes.
TEST_P(OverLanes, EveryAlphaComponentAndBackgroundIsLaidOverAsThePlainRuleHasIt) {
  constexpr std::size_t N = 65536;
  std::vector<uint8_t> px(4 * N), got(3 * N);
  for (std::size_t i = 0; i < N; ++i) {
    const auto c = static_cast<uint8_t>(i);
    px[4 * i] = c;
    px[4 * i + 1] = static_cast<uint8_t>(c ^ 0x5A);
    px[4 * i + 2] = static_cast<uint8_t>(255 - c);
    px[4 * i + 3] = static_cast<uint8_t>(i >> 8);
  }
  for (const Order order : {Order::Bgra, Order::Rgba})
    for (uint32_t v = 0; v < 256; ++v) {
      const ColorTriple bg{static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                           static_cast<uint8_t>(v ^ 0xC3)};
      OverLine(px.data(), N, order, bg, got.data(), GetParam());
      const std::vector<uint8_t> want = ByTheRule(px.data(), N, order, bg);
      ASSERT_EQ(got, want) << (order == Order::Rgba ? "RGBA" : "BGRA") << ", background " << v
                           << ": " << FirstDifference(got, want, px);
    }
}

// Lines of every length up to past the widest block and its tail, the
// pixels mostly opaque with other alphas anywhere among them; nothing
// written past the line's triples, nothing read past its pixels (the
// vectors hold the line exactly, for the sanitizers).
TEST_P(OverLanes, LinesOfEveryLengthAndMixOfAlphasAreLaidOverAsThePlainRuleHasIt) {
  std::mt19937 rng(28);
  const auto byte = [&rng] { return static_cast<uint8_t>(rng()); };
  const uint8_t alphas[] = {255, 255, 255, 255, 255, 255, 0, 1, 127, 128, 254};
  for (std::size_t n = 0; n <= 80; ++n)
    for (int round = 0; round < 24; ++round) {
      std::vector<uint8_t> px(4 * n);
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < 3; ++c) px[4 * i + c] = byte();
        // A few lines of opaque pixels but one, the rest mixed.
        px[4 * i + 3] = round < 4 ? (i == static_cast<std::size_t>(round) * 5 % (n + 1) ? byte() : 255)
                                  : alphas[rng() % std::size(alphas)];
      }
      const Order order = round % 2 ? Order::Rgba : Order::Bgra;
      const ColorTriple bg{byte(), byte(), byte()};
      std::vector<uint8_t> got(3 * n + 64, 0xEE);
      OverLine(px.data(), n, order, bg, got.data(), GetParam());
      const std::vector<uint8_t> want = ByTheRule(px.data(), n, order, bg);
      const std::vector<uint8_t> line(got.begin(), got.begin() + static_cast<long>(3 * n));
      ASSERT_EQ(line, want) << n << " pixels, round " << round << ": " << FirstDifference(line, want, px);
      ASSERT_EQ(std::vector<uint8_t>(got.begin() + static_cast<long>(3 * n), got.end()),
                std::vector<uint8_t>(64, 0xEE))
          << "written past " << n << " pixels";
    }
}

// Gathered a block at a time: lines longer than a block, and the last
// block short, laid over as one line would be.
TEST_P(OverLanes, GatheredBlocksAreLaidOverAsOneLine) {
  for (const std::size_t n : {OVERBLOCK - 1, OVERBLOCK, OVERBLOCK + 1, 3 * OVERBLOCK + 17}) {
    std::vector<uint8_t> px(4 * n);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const ColorTriple bg{200, 100, 30};
    std::vector<uint8_t> got(3 * n);
    GatherOver(
        n, [&px, n](std::size_t i, uint8_t* p) { std::memcpy(p, &px[4 * (n - 1 - i)], 4); }, Order::Bgra,
        bg, GetParam(), got.data());
    std::vector<uint8_t> reversed(4 * n);
    for (std::size_t i = 0; i < n; ++i) std::memcpy(&reversed[4 * i], &px[4 * (n - 1 - i)], 4);
    EXPECT_EQ(got, ByTheRule(reversed.data(), n, Order::Bgra, bg)) << n << " pixels";
  }
}

}  // namespace
