// The fast pass against the plain quantiser: every tabulated or rewritten
// step over every input it can get, for a spread of parameters including
// the extremes, and whole files against a plain reference pass.
#include "convert/fastpass.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "vandic/options.h"
#include "vandic/run.h"

namespace {

// Slots 0 to GROUP - 1 in turn, and GROUP output lines to make into.
constexpr std::array<std::size_t, GROUP> SLOTS = [] {
  std::array<std::size_t, GROUP> s{};
  for (std::size_t i = 0; i < GROUP; ++i) s[i] = i;
  return s;
}();
struct Lines {
  std::array<std::array<uint8_t, MAXWIDTH / 2>, GROUP> bytes{};
  std::array<uint8_t*, GROUP> olines{};
  Lines() {
    for (std::size_t i = 0; i < GROUP; ++i) olines[i] = bytes[i].data();
  }
};

// Shares and multipliers worth trying: the initial ones, small and odd
// ones, and the ends of the 16-bit range.
const int16_t SPREAD[] = {-32768, -32767, -1000, -7, -2, -1, 0, 1, 2, 3, 4, 6, 7, 16, 255, 4097, 32767};

TEST(FastPass, DiagonalShareTableMatchesTheQuantiserForEveryE) {
  // The table covers every e a pixel can have: a 16-bit value over 16.
  EXPECT_EQ(div16(-32768, 16), EMIN);
  EXPECT_EQ(div16(32767, 16), EMIN + static_cast<int>(ECOUNT) - 1);
  for (const int16_t px : SPREAD)
    for (const int16_t pz : SPREAD) {
      SCOPED_TRACE(testing::Message() << "PROPX " << px << " PROPZ " << pz);
      Parameters p;
      p.PROPX = {px, px, px};
      p.PROPZ = {pz, pz, pz};
      p.PROPY = {0, 0, 0};  // erry then holds the diagonal share alone
      FastPass fp;
      fp.kernel = PassKernel::Plain;  // which always builds the table
      StartFastPass(fp, p, ColorTable{}, 24, Crop{0, 0, 0, 0, 1, 1}, 1);
      ErrorState es;
      for (std::size_t i = 0; i < ECOUNT; ++i) {
        const int16_t e = wrap16(static_cast<int32_t>(i) + EMIN);
        es.erry[0] = {0, 0, 0};
        // errx as the previous pixel left it; the pixel itself is black.
        es.errx = {mul16(px, e), 0, 0};
        QuantisePixel(p, es, ColorTriple{0, 0, 0}, 0);
        const int16_t d = es.erry[0][0];
        ASSERT_EQ(fp.diag[0][i], d) << "e " << e;
        ASSERT_EQ(DiagonalShare(p, 0, e), d) << "e " << e;
        if (fp.diagonal == FastPass::Diagonal::Linear &&
            (!fp.bounded || (e >= fp.elo[0] && e <= fp.ehi[0]))) {
          ASSERT_EQ(mul16(fp.zeff[0], e), d);
        }
      }
    }
}

TEST(FastPass, InitialParametersBoundTheErrorsWhereTheShareIsLinear) {
  FastPass fp;
  StartFastPass(fp, Parameters{}, ColorTable{}, 24, Crop{0, 0, 0, 0, 1, 1}, 1);
  // 6 * 4 * e wraps for |e| > 1365, so the share is not 4 * e for every e,
  // but no picture gives an e outside [-11, 3].
  EXPECT_EQ(fp.diagonal, FastPass::Diagonal::Linear);
  EXPECT_TRUE(fp.bounded);
  EXPECT_EQ(fp.elo, (Lanes16{-11, -11, -11, 0}));
  EXPECT_EQ(fp.ehi, (Lanes16{3, 3, 3, 0}));
  // Doubled multipliers have no such bound (see below); there the quotient
  // by 6 is taken with the reciprocal 10923, where the lanes exist.
  Parameters twice;
  twice.MULT = {32, 32, 32};
  StartFastPass(fp, twice, ColorTable{}, 24, Crop{0, 0, 0, 0, 1, 1}, 1);
  EXPECT_FALSE(fp.bounded);
  EXPECT_EQ(fp.diagonal,
            VANDIC_SSE2 ? FastPass::Diagonal::Reciprocal : FastPass::Diagonal::Table);
}

// Lines of black pixels after a line that left erry: the value each pixel
// of the first line classifies is erry + errx, so erry set to every 16-bit
// value in turn drives the whole step (classification, colour, truncating
// division, shares) over every input; each further line takes what the one
// before left. Against QuantisePixel pixel by pixel, made in groups of one
// to GROUP lines in turn.
struct Kernel {
  PassKernel kernel;
  FastPass::Diagonal mode;
};

const char* Name(PassKernel k) {
  return k == PassKernel::Plain ? "plain" : k == PassKernel::Sse2 ? "sse2" : "avx2";
}

// The lane kernels this processor runs.
std::vector<PassKernel> LaneKernels() {
  std::vector<PassKernel> ks;
  for (const PassKernel k : {PassKernel::Sse2, PassKernel::Avx2})
    if (KernelRuns(k)) ks.push_back(k);
  return ks;
}

void CompareLines(const Parameters& p, const std::vector<Kernel>& kernels, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<FastPass> fps(kernels.size());
  const LineBuffers black;  // every vx is 0, whatever the multipliers
  for (std::size_t k = 0; k < kernels.size(); ++k) {
    // Set up for the plain loop, which builds every table and takes the
    // scaled sources, which every kernel reads; then the kernel and the
    // share to try.
    fps[k].kernel = PassKernel::Plain;
    StartFastPass(fps[k], p, ColorTable{}, 24, Crop{0, 0, 1023, 0, 1024, 1}, MAXWIDTH);
    fps[k].kernel = kernels[k].kernel;
    fps[k].diagonal = kernels[k].mode;
    for (std::size_t slot = 0; slot < GROUP; ++slot) LoadSourceLine(fps[k], slot, black);
  }
  ErrorState es;
  for (std::size_t clr = 0; clr < 3; ++clr)
    for (uint32_t block = 0; block < 65536 / MAXWIDTH; ++block) {
      SCOPED_TRACE(testing::Message() << "component " << clr << " block " << block);
      for (std::size_t x = 0; x < MAXWIDTH; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
          es.erry[x][c] = c == clr ? wrap16(static_cast<int32_t>(block * MAXWIDTH + x))
                                   : wrap16(static_cast<int32_t>(rng()));
          for (FastPass& fp : fps) fp.erry[c][x] = es.erry[x][c];
        }
      const std::size_t n = 1 + block % GROUP;
      std::array<LineBuffers, GROUP> ref;
      for (std::size_t i = 0; i < n; ++i) {
        StartErrorLine(es);
        for (uint16_t x = 0; x < MAXWIDTH; ++x)
          StorePixel(ref[i], x, QuantisePixel(p, es, ColorTriple{0, 0, 0}, x));
      }
      for (std::size_t k = 0; k < kernels.size(); ++k) {
        SCOPED_TRACE(testing::Message() << Name(kernels[k].kernel) << " mode "
                                        << static_cast<int>(kernels[k].mode));
        Lines got;
        QuantiseLines(fps[k], SLOTS.data(), n, got.olines.data());
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(got.bytes[i], ref[i].oline) << "line " << i;
        for (std::size_t x = 0; x < MAXWIDTH; ++x)
          ASSERT_EQ((Triple16{fps[k].erry[0][x], fps[k].erry[1][x], fps[k].erry[2][x]}),
                    es.erry[x])
              << x;
      }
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
TEST(FastPass, EveryStepMatchesTheQuantiserOverEvery16BitValue) {
  uint32_t seed = 1;
  for (const Parameters& p : ParameterSpread()) {
    SCOPED_TRACE(testing::Message() << "PROPX " << p.PROPX[0] << " " << p.PROPX[1] << " "
                                    << p.PROPX[2]);
    FastPass fp;
    StartFastPass(fp, p, ColorTable{}, 24, Crop{0, 0, 0, 0, 1, 1}, 1);
    // The plain loop always takes the table.
    std::vector<Kernel> kernels{{PassKernel::Plain, FastPass::Diagonal::Table}};
    for (const PassKernel k : LaneKernels()) {
      kernels.push_back({k, FastPass::Diagonal::Table});
      if (fp.reciprocal) kernels.push_back({k, FastPass::Diagonal::Reciprocal});
      if (fp.diagonal == FastPass::Diagonal::Linear && !fp.bounded)
        kernels.push_back({k, FastPass::Diagonal::Linear});
    }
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
  FastPass unbounded;
  Parameters twice;
  twice.MULT = {32, 32, 32};
  StartFastPass(unbounded, twice, ColorTable{}, 24, Crop{0, 0, 0, 0, 1, 1}, 1);
  EXPECT_FALSE(unbounded.bounded);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FastPass fp;
    StartFastPass(fp, c.p, ColorTable{}, 24, Crop{0, 0, 1023, 0, 1024, 1}, MAXWIDTH);
    ASSERT_TRUE(fp.bounded);
    ASSERT_EQ(fp.diagonal, FastPass::Diagonal::Linear);
    for (const Pixel pixel : pictures) {
      ErrorState es;
      StartErrors(es);
      for (auto& e : fp.erry) e.fill(0);
      for (int y = 0; y < 32; y += static_cast<int>(GROUP)) {
        std::array<LineBuffers, GROUP> ref;
        for (std::size_t i = 0; i < GROUP; ++i) {
          LineBuffers src;
          for (int x = 0; x < MAXWIDTH; ++x) {
            const ColorTriple t = pixel(x, y + static_cast<int>(i));
            const std::size_t at = 3 * static_cast<std::size_t>(x);
            src.iline24[at] = t.blue;
            src.iline24[at + 1] = t.green;
            src.iline24[at + 2] = t.red;
          }
          LoadSourceLine(fp, i, src);
          StartErrorLine(es);
          for (uint16_t x = 0; x < MAXWIDTH; ++x) {
            StorePixel(ref[i], x, QuantisePixel(c.p, es, SourcePixel(src, ColorTable{}, 24, x), x));
            for (std::size_t clr = 0; clr < 3; ++clr) {
              const int e = es.errx[clr] / c.p.PROPX[clr];  // errx is PROPX * e
              ASSERT_GE(e, fp.elo[clr]);
              ASSERT_LE(e, fp.ehi[clr]);
            }
          }
        }
        Lines got;
        QuantiseLines(fp, SLOTS.data(), GROUP, got.olines.data());
        for (std::size_t i = 0; i < GROUP; ++i) ASSERT_EQ(got.bytes[i], ref[i].oline) << "line " << i;
      }
    }
  }
}

// The conversion written by the plain rules: the steppers column by column
// and QuantisePixel, as the pass was first written. Returns the pixel lines.
fixtures::Bytes ReferencePass(const fixtures::TempDir& dir, const std::vector<std::string>& args) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::vector<const char*> argv{"vandic"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  RunState r;
  std::FILE* out = std::fopen("/dev/null", "w");
  int argi = 0;
  fixtures::Bytes lines;
  if (ParseOptions(static_cast<int>(argv.size() - 1), argv.data(), r.params, r.crop, r.BMOUT, argi)) {
    r.iname = argv[static_cast<std::size_t>(argi)];
    if (Inspect(r, out).stop == Stop::Inspected) {
      std::FILE* fpi = r.fpi.get();
      const uint32_t first =
          r.bmIn.dwBitsOffset + uint32_t{asu16(r.crop.cropbot)} * r.lines.ilinelen;
      std::fseek(fpi, static_cast<long>(first), SEEK_SET);
      const uint16_t outW = r.BMOUT.bmWidth, outH = r.BMOUT.bmHeight;
      ErrorState es;
      StartErrors(es);
      RowStepper rows;
      ColStepper cols;
      bool ok = true;
      for (StartRows(rows, r.crop, outH); ok && rows.orow < outH; ++rows.orow) {
        for (uint32_t n = AdvanceRow(rows, asu16(r.crop.cropheight), outH); n > 0; --n)
          ok = ok && ReadInputLine(fpi, r.bmIn.bmBitcount, r.lines);
        if (!ok) break;
        StartErrorLine(es);
        for (StartCols(cols, r.crop, outW); cols.ocol < outW; ++cols.ocol) {
          const uint16_t icol = AdvanceCol(cols, asu16(r.crop.cropwidth), outW);
          const ColorTriple src = SourcePixel(r.lines, r.ColorsIn, r.bmIn.bmBitcount, icol);
          StorePixel(r.lines, cols.ocol, QuantisePixel(r.params, es, src, cols.ocol));
        }
        lines.insert(lines.end(), r.lines.oline.begin(), r.lines.oline.begin() + r.lines.olinelen);
      }
    }
  }
  std::fclose(out);
  std::filesystem::current_path(before);
  return lines;
}

// Runs the tool in-process with the SIMD lanes on or off; returns the file.
fixtures::Bytes FastRun(const fixtures::TempDir& dir, std::vector<std::string> args,
                        PassKernel kernel, FastPass::Source* source) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  args.emplace_back("out.bmp");
  std::vector<const char*> argv{"vandic"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::FILE* out = std::fopen("/dev/null", "w");
  {
    RunState r;
    r.fast.kernel = kernel;
    const Outcome o = Run(r, static_cast<int>(argv.size() - 1), argv.data(), out);
    EXPECT_EQ(o.stop, Stop::Done);
    *source = r.fast.source;
  }
  std::fclose(out);
  std::filesystem::current_path(before);
  return dir.Read("out.bmp");
}

// Every kernel this processor runs writes the pixel lines of the plain
// reference pass; where lanes is given, the lane kernels take their sources
// that way (the plain loop always takes the scaled colours).
void EveryKernelMakesTheReferenceFile(const fixtures::TempDir& dir,
                                      const std::vector<std::string>& args,
                                      std::optional<FastPass::Source> lanes = std::nullopt) {
  const fixtures::Bytes want = ReferencePass(dir, args);
  std::vector<PassKernel> kernels = LaneKernels();
  kernels.push_back(PassKernel::Plain);
  for (const PassKernel k : kernels) {
    SCOPED_TRACE(Name(k));
    FastPass::Source source{};
    const fixtures::Bytes got = FastRun(dir, args, k, &source);
    if (lanes) {
      EXPECT_EQ(source, k == PassKernel::Plain ? FastPass::Source::Scaled : *lanes);
    }
    ASSERT_GE(got.size(), 74u);
    ASSERT_EQ(fixtures::Bytes(got.begin() + 74, got.end()), want);
  }
}

TEST(FastPass, WholeFilesMatchThePlainPassOnRandomPicturesAndParameters) {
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
    EveryKernelMakesTheReferenceFile(dir, args);
  }
}

// Each way the lanes take their sources, with groups that end short of
// their lanes (heights that are no multiple of 8 or 16), in every kernel.
TEST(FastPass, EveryKernelAndSourceGivesThePlainPassFile) {
  using Source = FastPass::Source;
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
      {24, 40, 20, {"-w", "57", "-h", "18"}, Source::RawMapped},
      {24, 40, 20, {"-l", "7", "-r", "29", "-w", "13", "-h", "1"}, Source::RawMapped},
      {24, 40, 20, {"-I", "15", "16", "17", "-w", "40", "-h", "23"}, Source::Scaled},
      {8, 40, 20, {"-w", "40", "-h", "31"}, Source::Indexed},
      {8, 1024, 2, {"-w", "1024", "-h", "3"}, Source::Indexed},
      {4, 41, 20, {"-w", "77", "-h", "16"}, Source::Indexed},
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
    EveryKernelMakesTheReferenceFile(dir, args, c.lanes);
  }
}

}  // namespace
