// The lanes against the plain kernel, the rules line after line: every
// tabulated or rewritten step over every input it can get, for a spread of
// parameters including the extremes, and whole runs, their files and what
// they print, in every kernel.
#include "convert/fastpass.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "vandic/run.h"

// Kernels by name in the tests' output.
void PrintTo(PassKernel k, std::ostream* os);

namespace {

using fixtures::Bytes;

// A writer for the pass that keeps every line it is handed, and the input
// line it came from.
struct Kept {
  std::vector<Bytes> lines;
  std::vector<uint16_t> irows;
  auto Writer() {
    return [this](const uint8_t* line, uint16_t irow) {
      lines.emplace_back(line, line + MAXWIDTH / 2);
      irows.push_back(irow);
      return true;
    };
  }
};

// Hands the pass n lines from lb, input lines irow to irow + n - 1, and
// takes every line back.
Kept TakeLines(FastPass& fp, LineBuffers& lb, std::size_t n, uint16_t irow) {
  Kept k;
  for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(TakeLine(fp, lb, wrapu16(irow + static_cast<uint32_t>(i)), k.Writer()));
  EXPECT_TRUE(FlushLines(fp, k.Writer()));
  EXPECT_EQ(k.lines.size(), n);
  return k;
}

// Shares and multipliers worth trying: the initial ones, small and odd
// ones, and the ends of the 16-bit range.
const int16_t SPREAD[] = {-32768, -32767, -1000, -7, -2, -1, 0, 1, 2, 3, 4, 6, 7, 16, 255, 4097, 32767};

TEST(FastPass, DiagonalShareTableMatchesTheQuantiserForEveryE) {
  // The table covers every e a pixel can have: a 16-bit value over 16.
  EXPECT_EQ(div16(-32768, 16), EMIN);
  EXPECT_EQ(div16(32767, 16), EMIN + static_cast<int>(ECOUNT) - 1);
  auto fp = std::make_unique<FastPass>();
  fp->tabled = true;
  for (const int16_t px : SPREAD)
    for (const int16_t pz : SPREAD) {
      SCOPED_TRACE(testing::Message() << "PROPX " << px << " PROPZ " << pz);
      Parameters p;
      p.PROPX = {px, px, px};
      p.PROPZ = {pz, pz, pz};
      p.PROPY = {0, 0, 0};  // erry then holds the diagonal share alone
      const PassPlan plan = StartFastPass(*fp, p, ColorTable{}, 24, Crop{0, 0, 0, 0, 1, 1}, 1);
      ErrorState es;
      for (std::size_t i = 0; i < ECOUNT; ++i) {
        const int16_t e = wrap16(static_cast<int32_t>(i) + EMIN);
        es.erry[0] = {0, 0, 0};
        // errx as the previous pixel left it; the pixel itself is black.
        es.errx = {mul16(px, e), 0, 0};
        QuantisePixel(p, es, ColorTriple{0, 0, 0}, 0);
        const int16_t d = es.erry[0][0];
        ASSERT_EQ(fp->diag[0][i], d) << "e " << e;
        if (plan.diagonal == LaneDiagonal::Linear &&
            (!plan.bounded || (e >= plan.elo[0] && e <= plan.ehi[0]))) {
          ASSERT_EQ(mul16(fp->job.zeff[0], e), d);
        }
      }
    }
}

TEST(FastPass, InitialParametersBoundTheErrorsWhereTheShareIsLinear) {
  auto fp = std::make_unique<FastPass>();
  const PassPlan plan = StartFastPass(*fp, Parameters{}, ColorTable{}, 24, Crop{0, 0, 0, 0, 1, 1}, 1);
  // 6 * 4 * e wraps for |e| > 1365, so the share is not 4 * e for every e,
  // but no picture gives an e outside [-11, 3].
  EXPECT_EQ(plan.diagonal, LaneDiagonal::Linear);
  EXPECT_TRUE(plan.bounded);
  EXPECT_EQ(plan.elo, (Triple16{-11, -11, -11}));
  EXPECT_EQ(plan.ehi, (Triple16{3, 3, 3}));
  // Doubled multipliers have no such bound (see below); there the quotient
  // by 6 is taken with the reciprocal 10923, where the lanes exist.
  Parameters twice;
  twice.MULT = {32, 32, 32};
  const PassPlan doubled = StartFastPass(*fp, twice, ColorTable{}, 24, Crop{0, 0, 0, 0, 1, 1}, 1);
  EXPECT_FALSE(doubled.bounded);
  EXPECT_EQ(doubled.diagonal, VANDIC_SSE2 ? LaneDiagonal::Reciprocal : LaneDiagonal::Table);
  EXPECT_EQ(fp->job.magic[0], VANDIC_SSE2 ? 10923 : 0);
}

// Lines of black pixels after a line that left erry: the value each pixel
// of the first line classifies is erry + errx, so erry set to every 16-bit
// value in turn drives the whole step (classification, colour, truncating
// division, shares) over every input; each further line takes what the one
// before left. The lanes against the plain kernel, both through the pass,
// made in groups of one to GROUP lines in turn.
struct Kernel {
  PassKernel kernel;
  LaneDiagonal mode;
};

const char* Name(PassKernel k) {
  switch (k) {
    case PassKernel::Plain: return "plain";
    case PassKernel::Sse2: return "sse2";
    case PassKernel::Avx2: return "avx2";
    case PassKernel::Avx512: return "avx512";
  }
  return "?";
}

// The tests of each lane kernel against the plain one, run once per kernel
// and skipped, with the reason, where the build or the processor has no
// such lanes.
class Lanes : public testing::TestWithParam<PassKernel> {
 protected:
  void SetUp() override {
    if (!KernelRuns(GetParam()))
      GTEST_SKIP() << "the " << Name(GetParam())
                   << " lanes do not run here (not built, or not in this processor)";
  }
};

}  // namespace

void PrintTo(PassKernel k, std::ostream* os) { *os << Name(k); }

namespace {

INSTANTIATE_TEST_SUITE_P(FastPass, Lanes,
                         testing::Values(PassKernel::Sse2, PassKernel::Avx2, PassKernel::Avx512),
                         [](const testing::TestParamInfo<PassKernel>& k) { return Name(k.param); });

void CompareLines(const Parameters& p, const std::vector<Kernel>& kernels, uint32_t seed) {
  std::mt19937 rng(seed);
  const Crop crop{0, 0, 1023, 0, 1024, 1};
  std::vector<std::unique_ptr<FastPass>> fps;
  for (const Kernel& k : kernels) {
    // Every table built; then the share to try.
    fps.push_back(std::make_unique<FastPass>());
    fps.back()->kernel = k.kernel;
    fps.back()->tabled = true;
    StartFastPass(*fps.back(), p, ColorTable{}, 24, crop, MAXWIDTH);
    fps.back()->job.diagonal = k.mode;
  }
  auto plain = std::make_unique<FastPass>();
  plain->kernel = PassKernel::Plain;
  StartFastPass(*plain, p, ColorTable{}, 24, crop, MAXWIDTH);
  LineBuffers black;  // every source is 0, whatever the multipliers
  uint16_t irow = 0;
  for (std::size_t clr = 0; clr < 3; ++clr)
    for (uint32_t block = 0; block < 65536 / MAXWIDTH; ++block) {
      SCOPED_TRACE(testing::Message() << "component " << clr << " block " << block);
      for (std::size_t x = 0; x < MAXWIDTH; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
          plain->es.erry[x][c] = c == clr ? wrap16(static_cast<int32_t>(block * MAXWIDTH + x))
                                          : wrap16(static_cast<int32_t>(rng()));
          for (auto& fp : fps) fp->erry[c][x] = plain->es.erry[x][c];
        }
      const std::size_t n = 1 + block % GROUP;
      const Kept want = TakeLines(*plain, black, n, irow);
      for (std::size_t k = 0; k < kernels.size(); ++k) {
        SCOPED_TRACE(testing::Message() << Name(kernels[k].kernel) << " mode "
                                        << static_cast<int>(kernels[k].mode));
        const Kept got = TakeLines(*fps[k], black, n, irow);
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(got.lines[i], want.lines[i]) << "line " << i;
        EXPECT_EQ(got.irows, want.irows);
        for (std::size_t x = 0; x < MAXWIDTH; ++x)
          ASSERT_EQ((Triple16{fps[k]->erry[0][x], fps[k]->erry[1][x], fps[k]->erry[2][x]}),
                    plain->es.erry[x])
              << x;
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
TEST_P(Lanes, EveryStepMatchesTheQuantiserOverEvery16BitValue) {
  const PassKernel k = GetParam();
  uint32_t seed = 1;
  for (const Parameters& p : ParameterSpread()) {
    SCOPED_TRACE(testing::Message() << "PROPX " << p.PROPX[0] << " " << p.PROPX[1] << " "
                                    << p.PROPX[2]);
    auto fp = std::make_unique<FastPass>();
    fp->tabled = true;
    const PassPlan plan = StartFastPass(*fp, p, ColorTable{}, 24, Crop{0, 0, 0, 0, 1, 1}, 1);
    std::vector<Kernel> kernels{{k, LaneDiagonal::Table}};
    if (plan.reciprocal) kernels.push_back({k, LaneDiagonal::Reciprocal});
    if (plan.diagonal == LaneDiagonal::Linear && !plan.bounded)
      kernels.push_back({k, LaneDiagonal::Linear});
    CompareLines(p, kernels, seed++);
  }
}

// Where PROPZ * e holds only for the errors a picture can give, pictures
// that push the errors hard must keep every e within the bound, and the
// fast lines must match QuantisePixel.
TEST(FastPass, ErrorsStayWithinTheirBoundOnHardPictures) {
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
  auto fp = std::make_unique<FastPass>();
  Parameters twice;
  twice.MULT = {32, 32, 32};
  EXPECT_FALSE(StartFastPass(*fp, twice, ColorTable{}, 24, Crop{0, 0, 0, 0, 1, 1}, 1).bounded);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Pixel pixel : pictures) {
      const PassPlan plan =
          StartFastPass(*fp, c.p, ColorTable{}, 24, Crop{0, 0, 1023, 0, 1024, 1}, MAXWIDTH);
      ASSERT_TRUE(plan.bounded);
      ASSERT_EQ(plan.diagonal, LaneDiagonal::Linear);
      ErrorState es;
      StartErrors(es);
      Kept got;
      std::vector<Bytes> want;
      for (int y = 0; y < 2 * static_cast<int>(GROUP); ++y) {
        {
          LineBuffers src;
          for (int x = 0; x < MAXWIDTH; ++x) {
            const ColorTriple t = pixel(x, y);
            const std::size_t at = 3 * static_cast<std::size_t>(x);
            src.iline24[at] = t.blue;
            src.iline24[at + 1] = t.green;
            src.iline24[at + 2] = t.red;
          }
          ASSERT_TRUE(TakeLine(*fp, src, static_cast<uint16_t>(y), got.Writer()));
          StartErrorLine(es);
          LineBuffers ref;
          for (uint16_t x = 0; x < MAXWIDTH; ++x) {
            StorePixel(ref, x, QuantisePixel(c.p, es, SourcePixel(src, ColorTable{}, 24, x), x));
            for (std::size_t clr = 0; clr < 3; ++clr) {
              const int e = es.errx[clr] / c.p.PROPX[clr];  // errx is PROPX * e
              ASSERT_GE(e, plan.elo[clr]);
              ASSERT_LE(e, plan.ehi[clr]);
            }
          }
          want.emplace_back(ref.oline.begin(), ref.oline.end());
        }
      }
      ASSERT_TRUE(FlushLines(*fp, got.Writer()));
      ASSERT_EQ(got.lines.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got.lines[i], want[i]) << "line " << i;
    }
  }
}

// A whole run in this process, its pass forced to kernel: what it
// printed, the output file and the lanes' source.
struct FileRun {
  Stop stop = Stop::Usage;
  std::string printed;
  Bytes file;
  LaneSource source = LaneSource::Scaled;
};

FileRun RunWith(const fixtures::TempDir& dir, std::vector<std::string> args, PassKernel kernel,
                const std::string& oname = "out.bmp") {
  const bool ours = oname.front() != '/';  // a name in dir, not a device
  if (ours) std::filesystem::remove(dir.path() / oname);
  args.push_back(oname);
  FileRun fr;
  const fixtures::Result r = fixtures::RunInProcess(
      dir, args, [kernel](RunState& run) { run.fast.kernel = kernel; },
      [&fr](const RunState& run) { fr.source = run.fast.job.source; });
  fr.stop = r.stop;
  fr.printed = r.out;
  if (ours && dir.Exists(oname)) fr.file = dir.Read(oname);
  return fr;
}

// Kernel k ends as the plain kernel does: the same outcome, report and
// progress, byte for byte, and the same file. Where lanes is given, the
// lane kernel takes its sources that way.
void KernelMakesThePlainFile(PassKernel k, const fixtures::TempDir& dir,
                             const std::vector<std::string>& args,
                             std::optional<LaneSource> lanes = std::nullopt,
                             Stop end = Stop::Done, const std::string& oname = "out.bmp") {
  const FileRun want = RunWith(dir, args, PassKernel::Plain, oname);
  ASSERT_EQ(want.stop, end);
  if (end == Stop::Done) {
    ASSERT_GE(want.file.size(), 74u);
  }
  const FileRun got = RunWith(dir, args, k, oname);
  if (lanes) {
    EXPECT_EQ(got.source, *lanes);
  }
  EXPECT_EQ(got.stop, want.stop);
  EXPECT_EQ(got.printed, want.printed);
  ASSERT_EQ(got.file, want.file);
}

TEST_P(Lanes, WholeFilesMatchThePlainKernelOnRandomPicturesAndParameters) {
  std::mt19937 rng(2024);
  const auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const auto value = [&] {
    // Mostly sensible values, sometimes anything at all.
    return pick(0, 3) == 0 ? std::to_string(pick(-32768, 32767)) : std::to_string(pick(-8, 40));
  };
  for (int round = 0; round < 48; ++round) {
    const uint16_t bits = std::array<uint16_t, 3>{4, 8, 24}[static_cast<std::size_t>(round % 3)];
    const uint16_t w = static_cast<uint16_t>(pick(1, round < 6 ? 1024 : 90));
    const uint16_t h = static_cast<uint16_t>(pick(1, 40));
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << bits << " bits " << w << "x" << h);
    const uint32_t seed = static_cast<uint32_t>(rng());
    fixtures::Picture pic{bits, w, h, [seed](int x, int y) {
                            uint32_t s = seed ^ static_cast<uint32_t>(x * 7919 + y * 104729);
                            s = s * 2654435761u;
                            return (s ^ s >> 13) & 0xFFFFFFu;
                          }};
    for (int i = 0; i < 256; ++i)
      pic.table.push_back({static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255)),
                           static_cast<uint8_t>(pick(0, 255))});
    if (bits != 24) {
      const uint32_t mask = bits == 4 ? 0xFu : 0xFFu;
      pic.pixel = [f = pic.pixel, mask](int x, int y) { return f(x, y) & mask; };
    }
    fixtures::TempDir dir;
    dir.Write("in.bmp", fixtures::MakeBitmap(pic));
    std::vector<std::string> args{"-w", std::to_string(pick(1, 1024)), "-h",
                                  std::to_string(pick(1, 60)), "-l", std::to_string(pick(0, w)),
                                  "-b", std::to_string(pick(0, h)), "-r",
                                  std::to_string(pick(0, w)), "-t", std::to_string(pick(0, h))};
    for (const char* opt : {"-L", "-H", "-I", "-R", "-G", "-B"}) {
      if (pick(0, 1) == 0) continue;
      args.insert(args.end(), {opt, value(), value(), value()});
    }
    args.emplace_back("in.bmp");
    KernelMakesThePlainFile(GetParam(), dir, args);
  }
}

// Each way the lanes take their sources, with groups that end short of
// their lanes (heights that are no multiple of 8, 16 or 32), in every
// kernel.
TEST_P(Lanes, EveryKernelAndSourceGivesThePlainKernelsFile) {
  using Source = LaneSource;
  struct Case {
    uint16_t bits, w, h;
    std::vector<std::string> args;
    Source lanes;  // what the lane kernels take
  } cases[] = {
      {24, 40, 37, {"-w", "40", "-h", "37"}, Source::Raw},
      // Columns one to one from column 3 on, and from 1000 to the last.
      {24, 40, 20, {"-l", "3", "-r", "34", "-w", "32", "-h", "33"}, Source::Raw},
      {24, 1024, 3, {"-l", "1000", "-r", "1023", "-w", "24", "-h", "17"}, Source::Raw},
      {24, 1024, 2, {"-w", "1024", "-h", "9"}, Source::Raw},
      {24, 1024, 70, {"-w", "1024", "-h", "70"}, Source::Raw},
      {24, 40, 20, {"-w", "57", "-h", "18"}, Source::RawMapped},
      {24, 40, 20, {"-l", "7", "-r", "29", "-w", "13", "-h", "1"}, Source::RawMapped},
      // The last input column, whose source has no fourth byte to read.
      {24, 1024, 3, {"-l", "1000", "-r", "1023", "-w", "57", "-h", "35"}, Source::RawMapped},
      {24, 40, 20, {"-I", "15", "16", "17", "-w", "40", "-h", "23"}, Source::Scaled},
      {8, 40, 20, {"-w", "40", "-h", "31"}, Source::Indexed},
      {8, 1024, 2, {"-w", "1024", "-h", "3"}, Source::Indexed},
      {8, 40, 20, {"-I", "16", "16", "17", "-w", "61", "-h", "33"}, Source::Scaled},
      {4, 41, 20, {"-w", "77", "-h", "16"}, Source::Indexed},
      {4, 1024, 2, {"-w", "1024", "-h", "40"}, Source::Indexed},
      {4, 41, 20, {"-I", "0", "32", "16", "-w", "41", "-h", "20"}, Source::Scaled},
      {4, 41, 20, {"-w", "1", "-h", "2"}, Source::Indexed},
      {4, 1024, 2, {"-l", "1001", "-r", "1023", "-w", "50", "-h", "17"}, Source::Indexed},
  };
  for (const Case& c : cases) {
    std::string what = std::to_string(c.bits) + " bits:";
    for (const std::string& a : c.args) what += " " + a;
    SCOPED_TRACE(what);
    fixtures::Picture pic{c.bits, c.w, c.h, [bits = c.bits](int x, int y) {
                            const uint32_t s = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
                            return bits == 24 ? s >> 8 : (s >> 24) & (bits == 4 ? 0xFu : 0xFFu);
                          }};
    for (int i = 0; i < 256; ++i)
      pic.table.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 91),
                           static_cast<uint8_t>(255 - i)});
    fixtures::TempDir dir;
    dir.Write("in.bmp", fixtures::MakeBitmap(pic));
    std::vector<std::string> args = c.args;
    args.emplace_back("in.bmp");
    KernelMakesThePlainFile(GetParam(), dir, args, c.lanes);
  }
}

// A group's lines are read, reported and written as one line at a time
// would be: an input cut at every length inside its pixel lines ends the
// run (short read) with the same lines written and the same progress
// printed in every kernel, groups cut short included; and a full device
// fails the same write.
TEST_P(Lanes, ShortReadsAndFailedWritesEndAlikeInEveryKernel) {
  fixtures::Picture pic{24, 9, 40, [](int x, int y) {
                          return static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u >> 8;
                        }};
  const Bytes whole = fixtures::MakeBitmap(pic);
  const std::size_t first = 26;  // the pixel lines, 28 bytes each, start here
  fixtures::TempDir dir;
  for (std::size_t cut = first; cut < whole.size(); cut += 5) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    dir.Write("in.bmp", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    // Upscaled: several output lines from one input line.
    KernelMakesThePlainFile(GetParam(), dir, {"-w", "9", "-h", "75", "in.bmp"}, std::nullopt,
                            Stop::CannotRead);
  }
  // 1024 x 600: 300 KB, more than the output's buffer, so writes fail
  // midway through a run.
  dir.Write("in.bmp", whole);
  KernelMakesThePlainFile(GetParam(), dir, {"-w", "1024", "-h", "600", "in.bmp"}, std::nullopt,
                          Stop::CannotWrite, "/dev/full");
}

}  // namespace
