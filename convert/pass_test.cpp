// The lanes against the plain kernel, the rules line after line: every
// tabulated or rewritten step over every input it can get, for a spread of
// parameters including the extremes, in every kernel; and the reciprocal
// the lanes may divide by, over every divisor they take it for and every
// 16-bit value. Whole runs in every kernel: tests/kernels_test.cpp.
#include "convert/pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "convert/lanes_neon.h"
#include "convert/lanes_sse2.h"
#include "tests/fixtures.h"
#include "tests/kernels.h"

namespace {

using fixtures::Bytes;

// The lines of these tests: the default widest, 1024 columns, whose blocks
// of columns take every 16-bit value in 64 lines.
constexpr uint16_t kWidth = DEFAULTMAXWIDTH;

// A sink for the pass that keeps every line it is handed, the output line
// it says it is, and the input line it came from.
struct Kept final : LineSink {
  std::vector<Bytes> lines;
  std::vector<uint16_t> orows, irows;
  bool WriteLine(const uint8_t* line, uint16_t orow, uint16_t irow) override {
    lines.emplace_back(line, line + kWidth / 2);
    orows.push_back(orow);
    irows.push_back(irow);
    return true;
  }
};

// Hands the pass n lines from lb, input lines irow to irow + n - 1, and
// takes every line back.
Kept TakeLines(Pass& ps, LineBuffers& lb, std::size_t n, uint16_t irow) {
  Kept k;
  for (std::size_t i = 0; i < n; ++i)
    EXPECT_TRUE(TakeLine(ps, lb, wrapu16(irow + static_cast<uint32_t>(i)), k));
  EXPECT_TRUE(FlushLines(ps, k));
  EXPECT_EQ(k.lines.size(), n);
  return k;
}

// A pass started on job's geometry with the rules' parameters p and no
// colour table.
struct Started {
  PassPtr pass = NewPass();
  Parameters params;
  ColorTable ColorsIn{};
  PassPlan plan;
  Started(const Parameters& p, uint16_t outW, PassChoice choice = {}) : params(p) {
    const Crop crop{0, 0, static_cast<int16_t>(outW - 1), 0, static_cast<int16_t>(outW), 1};
    const PassJob job{&params, &ColorsIn, 24, crop, outW, crop, 1};
    plan = StartPass(*pass, job, choice);
  }
};

// The tests of each lane kernel against the plain one.
class LaneKernel : public EachLaneKernel {};
INSTANTIATE_TEST_SUITE_P(EveryKernel, LaneKernel, LANE_KERNELS, LaneKernelName);

#if VANDIC_LANES
// The build's kernel of eight lanes, whose operations the reciprocal's
// proof runs.
#if VANDIC_SSE2
using Eight = Sse2;
#else
using Eight = Neon;
#endif

// Every divisor the lanes take the reciprocal of gives, for every 16-bit n,
// the quotient truncated toward zero, computed as the lanes compute it
// (ReciprocalShare with PROPZ 1, so that n is errx itself, in the eight
// lanes of SSE2 or NEON): q * d + r = n with |r| < |d| and r of n's sign.
// The sanitizer build, many times slower, tries every 61st divisor and
// those at the ends.
TEST(Reciprocal, EveryDivisorTheLanesTakeGivesTheTruncatedQuotientOfEveryValue) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  constexpr int32_t step = 61;
#else
  constexpr int32_t step = 1;
#endif
#else
  constexpr int32_t step = 1;
#endif
  const int16_t zero3[3] = {0, 0, 0}, one3[3] = {1, 1, 1};
  int admitted = 0;
  for (int32_t d = -32768; d <= 32767; ++d) {
    const bool end = d < -32700 || (d > -70 && d < 70) || d > 32700;
    if (!ReciprocalAdmits(wrap16(d)) || (d % step != 0 && !end)) continue;
    ++admitted;
    const Magic m = MagicOf(wrap16(d));
    LaneJob j{};
    j.lo = j.hi = j.gray = j.propx = j.propy = zero3;
    j.propz = one3;
    j.magic[0] = m.M;
    j.shift = m.s;
    const Consts<Eight> k(j);
    for (int32_t base = -32768; base < 32768; base += 8) {
      const Eight::R n = Eight::Add(Eight::Splat(wrap16(base)), Eight::Iota());
      int16_t q[8];
      Eight::Store(q, ReciprocalShare<Eight>(k, 0, n));
      for (int32_t i = 0; i < 8; ++i) {
        const int32_t v = base + i, r = v - int32_t{q[i]} * d;
        if ((r != 0 && (r < 0) != (v < 0)) || (r < 0 ? -r : r) >= (d < 0 ? -d : d))
          FAIL() << "d " << d << " n " << v << " gives " << q[i];
      }
    }
  }
  // 6, the initial PROPX, is one of them.
  EXPECT_TRUE(ReciprocalAdmits(6));
  EXPECT_EQ(MagicOf(6).M, 10923);
  EXPECT_GT(admitted, 100);
}
#endif

// Lines of black pixels after a line that left erry: the value each pixel
// of the first line classifies is erry + errx, so erry set to every 16-bit
// value in turn drives the whole step (classification, colour, truncating
// division, shares) over every input; each further line takes what the one
// before left. The lanes against the plain kernel, both through the pass,
// made in groups of one to GROUP lines in turn.
struct KernelMode {
  Kernel kernel;
  LaneDiagonal mode;
};

void CompareLines(const Parameters& p, const std::vector<KernelMode>& kernels, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::unique_ptr<Started>> lanes;
  for (const KernelMode& k : kernels)
    lanes.push_back(std::make_unique<Started>(p, kWidth, PassChoice{k.kernel, k.mode}));
  Started plain(p, kWidth, PassChoice{Kernel::Plain, {}});
  LineBuffers black{};  // every source is 0, whatever the multipliers
  uint16_t irow = 0;
  for (std::size_t clr = 0; clr < 3; ++clr)
    for (uint32_t block = 0; block < 65536 / kWidth; ++block) {
      SCOPED_TRACE(testing::Message() << "component " << clr << " block " << block);
      for (std::size_t x = 0; x < kWidth; ++x) {
        Triple16 e{};
        for (std::size_t c = 0; c < 3; ++c)
          e[c] = c == clr ? wrap16(static_cast<int32_t>(block * kWidth + x))
                          : wrap16(static_cast<int32_t>(rng()));
        SetCarriedError(*plain.pass, x, e);
        for (auto& l : lanes) SetCarriedError(*l->pass, x, e);
      }
      const std::size_t n = 1 + block % GROUP;
      const Kept want = TakeLines(*plain.pass, black, n, irow);
      for (std::size_t k = 0; k < kernels.size(); ++k) {
        SCOPED_TRACE(testing::Message() << KernelName(kernels[k].kernel) << " mode "
                                        << static_cast<int>(kernels[k].mode));
        const Kept got = TakeLines(*lanes[k]->pass, black, n, irow);
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(got.lines[i], want.lines[i]) << "line " << i;
        EXPECT_EQ(got.irows, want.irows);
        EXPECT_EQ(got.orows, want.orows);
        for (std::size_t x = 0; x < kWidth; ++x)
          ASSERT_EQ(CarriedError(*lanes[k]->pass, x), CarriedError(*plain.pass, x)) << x;
      }
      irow = wrapu16(irow + static_cast<uint32_t>(n));
    }
}

// Parameter sets for the exhaustive runs: each diagonal mode, and the
// extremes of every table.
std::vector<Parameters> ParameterSpread() {
  std::vector<Parameters> ps(1);  // the initial values
  Parameters twice;                // unbounded errors: the reciprocal
  twice.MULT = {32, 32, 32};
  ps.push_back(twice);
  Parameters lin;
  lin.PROPX = {8, 1, -1};
  lin.PROPY = {4, 7, -3};
  lin.PROPZ = {4, 9, 2};
  ps.push_back(lin);
  Parameters zero;
  zero.PROPX = {0, 6, 6};
  zero.PROPZ = {8, 4, 4};
  ps.push_back(zero);
  Parameters exact;  // (errx * PROPZ) / PROPX is PROPZ * e for every e: Linear
  exact.PROPX = {1, 2, -1};
  exact.PROPY = {6, -5, 9};
  exact.PROPZ = {4, 3, 7};
  ps.push_back(exact);
  Parameters wild;
  wild.LOTHRESH = {-32768, 32767, 0};
  wild.HITHRESH = {32767, -32768, -1};
  wild.PROPX = {-32768, 32767, -1};
  wild.PROPY = {32767, -32768, -1};
  wild.PROPZ = {-1, -32768, 32767};
  ps.push_back(wild);
  Parameters odd;
  odd.LOTHRESH = {-5, 100, 300};
  odd.HITHRESH = {-4, 90, 301};
  odd.PROPX = {7, -7, 1000};
  odd.PROPY = {9, 0, -5};
  odd.PROPZ = {-3, 11, 3};
  ps.push_back(odd);
  return ps;
}

// Every way of taking the diagonal share that holds for any erry: the
// table always, the reciprocal and PROPZ * e where they hold for every e.
// (Where PROPZ * e holds only within the errors' bound, arbitrary erry
// leaves the bound; whole pictures check that case below.)
TEST_P(LaneKernel, EveryStepMatchesTheQuantiserOverEvery16BitValue) {
  const Kernel k = GetParam();
  uint32_t seed = 1;
  for (const Parameters& p : ParameterSpread()) {
    SCOPED_TRACE(testing::Message() << "PROPX " << p.PROPX[0] << " " << p.PROPX[1] << " "
                                    << p.PROPX[2]);
    const PassPlan plan = Started(p, 1).plan;
    std::vector<KernelMode> kernels{{k, LaneDiagonal::Table}};
    if (plan.reciprocal) kernels.push_back({k, LaneDiagonal::Reciprocal});
    if (plan.diagonal == LaneDiagonal::Linear && !plan.bounded)
      kernels.push_back({k, LaneDiagonal::Linear});
    CompareLines(p, kernels, seed++);
  }
}

// Where PROPZ * e holds only for the errors a picture can give, pictures
// that push the errors hard must keep every e within the bound, and the
// lines of the fastest kernel must match QuantisePixel's.
// A source whose every line is the one already in the line buffers.
struct SameLine final : LineSource {
  bool ReadLine() override { return true; }
};

// The pass hands over each line with zero bytes after its pixels, up to a
// multiple of 4, which the writers take as they come. Every kernel, on
// line buffers a wider run of white lines has filled before: a batch's
// runs share them.
TEST(Pass, LinesAreHandedOverWithZeroPaddingWhateverAnEarlierRunLeft) {
  auto lb = std::make_unique<LineBuffers>();
  std::fill(lb->iline24.begin(), lb->iline24.end(), uint8_t{0xFF});
  for (const Kernel k : {Kernel::Plain, Kernel::Best}) {
    SCOPED_TRACE(KernelName(KernelFor(k)));
    const PassPtr pass = NewPass();
    const Parameters p;
    const ColorTable table{};
    for (const uint16_t outW : {uint16_t{1024}, uint16_t{9}}) {
      const Crop crop{0, 0, static_cast<int16_t>(outW - 1), 0, static_cast<int16_t>(outW), 1};
      StartPass(*pass, {&p, &table, 24, crop, outW, crop, 3}, {k, {}});
      SameLine source;
      Kept got;
      ASSERT_EQ(RunPass(*pass, *lb, source, got), PassEnd::Done);
      ASSERT_EQ(got.lines.size(), 3u);
      const std::size_t pixels = (outW + 1u) / 2u, padded = (pixels + 3u) / 4u * 4u;
      for (const Bytes& line : got.lines) {
        EXPECT_EQ(line[pixels - 1], outW % 2 ? 0xF0 : 0xFF);  // white, index 15
        for (std::size_t i = pixels; i < padded; ++i) EXPECT_EQ(line[i], 0) << "byte " << i;
      }
    }
  }
}

TEST(Pass, ErrorsStayWithinTheirBoundOnHardPictures) {
  struct Case {
    const char* what;
    Parameters p;
  };
  std::vector<Case> cases{{"initial", Parameters{}}};
  const auto with = [&cases](const char* what, auto change) {
    Parameters p;
    change(p);
    cases.push_back({what, p});
  };
  with("shares 8 4 4", [](Parameters& p) { p.PROPX = {8, 8, 8}; p.PROPY = p.PROPZ = {4, 4, 4}; });
  with("shares 7 5 3", [](Parameters& p) { p.PROPX = {7, 7, 7}; p.PROPY = {5, 5, 5}; p.PROPZ = {3, 3, 3}; });
  with("thresholds 0 and 255", [](Parameters& p) { p.LOTHRESH = {0, 0, 0}; p.HITHRESH = {255, 255, 255}; });
  with("high below low", [](Parameters& p) { p.LOTHRESH = {200, 150, 100}; p.HITHRESH = {20, 30, 40}; });
  with("halved", [](Parameters& p) { p.MULT = {8, 8, 8}; });
  with("dark", [](Parameters& p) { p.MULT = {0, 4, 8}; });
  using Pixel = ColorTriple (*)(int x, int y);
  const Pixel pictures[] = {
      [](int x, int y) {  // noise
        const uint32_t s = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
        return ColorTriple{static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s >> 16),
                           static_cast<uint8_t>(s >> 24)};
      },
      [](int x, int y) {  // checkerboard of black and white
        const uint8_t v = (x + y) % 2 ? 255 : 0;
        return ColorTriple{v, v, v};
      },
      [](int, int) { return ColorTriple{255, 255, 255}; },
      [](int, int) { return ColorTriple{63, 191, 16}; },  // just under, over and at thresholds
      [](int x, int) {  // ramps
        return ColorTriple{static_cast<uint8_t>(x), static_cast<uint8_t>(255 - x / 4),
                           static_cast<uint8_t>(x * 3)};
      },
  };
  // Doubled multipliers have no bound: a bright picture's errors only grow.
  Parameters twice;
  twice.MULT = {32, 32, 32};
  EXPECT_FALSE(Started(twice, 1).plan.bounded);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Pixel pixel : pictures) {
      Started best(c.p, kWidth);
      const PassPlan& plan = best.plan;
      ASSERT_TRUE(plan.bounded);
      ASSERT_EQ(plan.diagonal, LaneDiagonal::Linear);
      ErrorState es;
      StartErrors(es);
      Kept got;
      std::vector<Bytes> want;
      for (int y = 0; y < 2 * static_cast<int>(GROUP); ++y) {
        {
          LineBuffers src;
          for (int x = 0; x < kWidth; ++x) {
            const ColorTriple t = pixel(x, y);
            const std::size_t at = 3 * static_cast<std::size_t>(x);
            src.iline24[at] = t.blue;
            src.iline24[at + 1] = t.green;
            src.iline24[at + 2] = t.red;
          }
          ASSERT_TRUE(TakeLine(*best.pass, src, static_cast<uint16_t>(y), got));
          StartErrorLine(es);
          LineBuffers ref;
          for (uint16_t x = 0; x < kWidth; ++x) {
            StorePixel(ref, x, QuantisePixel(c.p, es, SourcePixel(src, ColorTable{}, 24, x), x));
            for (std::size_t clr = 0; clr < 3; ++clr) {
              const int e = es.errx[clr] / c.p.PROPX[clr];  // errx is PROPX * e
              ASSERT_GE(e, plan.elo[clr]);
              ASSERT_LE(e, plan.ehi[clr]);
            }
          }
          want.emplace_back(ref.oline.begin(), ref.oline.begin() + kWidth / 2);
        }
      }
      ASSERT_TRUE(FlushLines(*best.pass, got));
      ASSERT_EQ(got.lines.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got.lines[i], want[i]) << "line " << i;
    }
  }
}

}  // namespace
