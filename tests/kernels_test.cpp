// Whole runs in every lane kernel against the plain kernel: the files they
// write and everything they print, byte for byte, over random pictures and
// parameters, every way the lanes take their sources, a diagonal share
// that is linear only within a bound, lines made by threads, and short
// reads and failed writes; and which kernel a run takes, what it allows
// beside it, and when a run's lines are made by threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "convert/dither_lanes.h"
#include "convert/pass.h"
#include "tests/fixtures.h"
#include "tests/kernels.h"
#include "tests/new_kinds_pictures.h"
#include "vandic/options.h"

namespace {

using fixtures::Bytes;

class KernelRun : public EachLaneKernel {};
INSTANTIATE_TEST_SUITE_P(EveryKernel, KernelRun, LANE_KERNELS, LaneKernelName);

// What a pass of one output line and column plans for parameters p.
PassPlan LinearPlan(const Parameters& p) {
  const PassPtr pass = NewPass();
  const ColorTable table{};
  const Crop crop{0, 0, 0, 0, 1, 1};
  return StartPass(*pass, {&p, &table, 24, crop, 1, crop, 1});
}

// A picture of bits per pixel whose pixels are hashed from a seed drawn
// from rng, and a colour table of 256 entries drawn from rng after it.
fixtures::Picture RandomPicture(uint16_t bits, uint16_t w, uint16_t h, std::mt19937& rng) {
  const auto byte = [&rng] {
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
  };
  const uint32_t seed = static_cast<uint32_t>(rng());
  fixtures::Picture pic{bits, w, h, [seed, bits](int x, int y) {
                          uint32_t s = seed ^ static_cast<uint32_t>(x * 7919 + y * 104729);
                          s = s * 2654435761u;
                          return (s ^ s >> 13) & (bits == 24 ? 0xFFFFFFu : bits == 8 ? 0xFFu : 0xFu);
                        }};
  for (int i = 0; i < 256; ++i) pic.table.push_back({byte(), byte(), byte()});
  return pic;
}

// A whole run in this process, its pass forced to kernel: what it
// printed, the output file and the lanes' source.
struct FileRun {
  Stop stop = Stop::Usage;
  Fault fault = Fault::None;
  std::string printed;
  Bytes file;
  LaneSource source = LaneSource::Scaled;
  Kernel kernel = Kernel::Best;  // what the pass ran
  uint16_t threads = 0;          // and on how many threads
};

// threads: given, --threads=threads for an output of any size.
FileRun RunWith(const fixtures::TempDir& dir, std::vector<std::string> args, Kernel kernel,
                const std::string& oname = "out.bmp", uint16_t threads = 0) {
  const bool ours = oname.front() != '/';  // a name in dir, not a device
  // Written in place (a file of two links), so that what a failed run
  // wrote stays to be compared.
  if (ours) {
    std::filesystem::remove(dir.path() / oname);
    std::filesystem::remove(dir.path() / (oname + ".link"));
    fixtures::HardLinked(dir, oname);
  }
  args.push_back(oname);
  if (threads != 0) args.insert(args.begin(), "--threads=" + std::to_string(threads));
  FileRun fr;
  const fixtures::Result r = fixtures::RunInProcess(
      dir, args,
      [kernel, threads](RunState& run) {
        run.choice.kernel = kernel;
        run.choice.threadsalways = threads != 0;
      },
      [&fr](const RunState& run) {
        fr.source = PlanOf(*run.pass).source;
        fr.kernel = PlanOf(*run.pass).kernel;
        fr.threads = PlanOf(*run.pass).threads;
      });
  fr.stop = r.stop;
  fr.fault = r.fault;
  fr.printed = r.out;
  if (ours && dir.Exists(oname)) fr.file = dir.Read(oname);
  return fr;
}

// The kernel the palette path runs where k is asked for: k where it has
// palette lanes, the plain kernel elsewhere (NEON's).
Kernel PaletteKernel(Kernel k) { return DitherLaneCount(k) != 0 ? k : Kernel::Plain; }

// Kernel k ends as the plain kernel does: the same outcome, report and
// progress, byte for byte, and the same file. Where lanes is given, the
// lane kernel takes its sources that way; where threads is, it makes the
// lines on that many threads (as RunWith), whatever the output's size.
void KernelMakesThePlainFile(Kernel k, const fixtures::TempDir& dir,
                             const std::vector<std::string>& args,
                             std::optional<LaneSource> lanes = std::nullopt,
                             Fault end = Fault::None, const std::string& oname = "out.bmp",
                             std::optional<Kernel> runs = std::nullopt, uint16_t threads = 0) {
  const FileRun want = RunWith(dir, args, Kernel::Plain, oname);
  ASSERT_EQ(want.kernel, Kernel::Plain);
  ASSERT_EQ(want.threads, 1);
  ASSERT_EQ(want.fault, end);
  ASSERT_EQ(want.stop, end == Fault::None ? Stop::Done : Stop::Failed);
  ASSERT_GE(want.file.size(), 74u);
  const FileRun got = RunWith(dir, args, k, oname, threads);
  if (lanes) {
    EXPECT_EQ(got.source, *lanes);
  }
  if (runs) {
    EXPECT_EQ(got.kernel, *runs);
  }
  if (threads != 0) {
    EXPECT_EQ(got.threads, threads);
  }
  EXPECT_EQ(got.stop, want.stop);
  EXPECT_EQ(got.fault, want.fault);
  EXPECT_EQ(got.printed, want.printed);
  ASSERT_EQ(got.file, want.file);
}

TEST_P(KernelRun, WholeFilesMatchThePlainKernelOnRandomPicturesAndParameters) {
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
    const fixtures::Picture pic = RandomPicture(bits, w, h, rng);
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

// Lines made by threads, each group beside the one before: the one-thread
// file over random pictures, parameters, sizes and thread counts (outputs
// narrower than the columns a group reads ahead, and tall ones of many
// groups, cut short or not), and for each way the lanes take their sources
// and their diagonal share.
TEST_P(KernelRun, LinesMadeByThreadsAreTheOneThreadsFile) {
  std::mt19937 rng(2027);
  const auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const auto value = [&] {
    return pick(0, 3) == 0 ? std::to_string(pick(-32768, 32767)) : std::to_string(pick(-8, 40));
  };
  const uint16_t counts[] = {2, 3, 4, 7, 16};
  for (int round = 0; round < 20; ++round) {
    const uint16_t bits = std::array<uint16_t, 3>{4, 8, 24}[static_cast<std::size_t>(round % 3)];
    const uint16_t w = static_cast<uint16_t>(pick(1, 300)), h = static_cast<uint16_t>(pick(1, 120));
    const uint16_t threads = counts[static_cast<std::size_t>(round) % std::size(counts)];
    const int outW = round % 4 == 0 ? pick(1, 100) : pick(1, 1024);
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << bits << " bits " << w << "x" << h
                                    << ", " << threads << " threads");
    const fixtures::Picture pic = RandomPicture(bits, w, h, rng);
    fixtures::TempDir dir;
    dir.Write("in.bmp", fixtures::MakeBitmap(pic));
    std::vector<std::string> args{"-w", std::to_string(outW), "-h", std::to_string(pick(1, 400)),
                                  "-l", std::to_string(pick(0, w / 4)), "-b",
                                  std::to_string(pick(0, h / 4))};
    for (const char* opt : {"-L", "-H", "-I", "-R", "-G", "-B"}) {
      if (pick(0, 1) == 0) continue;
      args.insert(args.end(), {opt, value(), value(), value()});
    }
    args.emplace_back("in.bmp");
    KernelMakesThePlainFile(GetParam(), dir, args, std::nullopt, Fault::None, "out.bmp",
                            std::nullopt, threads);
  }

  using Source = LaneSource;
  struct Case {
    uint16_t bits, w, h;
    std::vector<std::string> args;
    Source lanes;
  } cases[] = {
      {24, 1024, 300, {"-w", "1024", "-h", "300"}, Source::Raw},
      {24, 1, 5, {"-w", "1", "-h", "99"}, Source::Raw},
      {24, 300, 70, {"-w", "1024", "-h", "257"}, Source::RawMapped},
      {8, 640, 480, {"-w", "640", "-h", "480"}, Source::Indexed},
      {4, 321, 100, {"-w", "500", "-h", "129"}, Source::Indexed},
      {24, 1024, 64, {"-I", "32", "32", "32", "-w", "1024", "-h", "200"}, Source::Scaled},
      {24, 200, 64, {"-R", "7", "9", "-5", "-G", "3", "9", "2", "-B", "-7", "12", "9", "-w", "200",
                     "-h", "150"}, Source::Raw},
      {24, 2000, 40, {"--max-width=2000", "-w", "2000", "-h", "100"}, Source::Raw},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += " " + a;
    SCOPED_TRACE(what);
    fixtures::Picture pic{c.bits, c.w, c.h, [c](int x, int y) {
                            const uint32_t v = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u >> 8;
                            return c.bits == 24 ? v : v & ((1u << c.bits) - 1u);
                          }};
    for (uint32_t i = 0; i < 256; ++i)
      pic.table.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i),
                           static_cast<uint8_t>(i * 11)});
    fixtures::TempDir dir;
    dir.Write("in.bmp", fixtures::MakeBitmap(pic));
    std::vector<std::string> args = c.args;
    args.emplace_back("in.bmp");
    for (const uint16_t threads : std::array<uint16_t, 2>{2, 5})
      KernelMakesThePlainFile(GetParam(), dir, args, c.lanes, Fault::None, "out.bmp", std::nullopt,
                              threads);
  }
}

// The palette path's lines made by threads, each group beside the one
// before as far as its method's shares reach back and ahead: the
// one-thread file for every method that diffuses and the ordered ones,
// over palettes whose match colours are all grey (the nearest by levels)
// and others, both spaces, strengths below 100 and multipliers (the
// working values not the bytes), every input kind, crops and sizes (one
// column, narrower than the columns a group reads ahead, wider than 2000,
// tall ones of many groups), on 2 to 16 threads; and input cut short and
// writes failing midway end as on one thread.
TEST_P(KernelRun, PaletteLinesMadeByThreadsAreTheOneThreadsFile) {
  if (PaletteKernel(GetParam()) == Kernel::Plain) GTEST_SKIP() << "no palette lanes";
  std::mt19937 rng(2031);
  const auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const char* palettes[] = {"grey16", "acep7", "bw", "spectra6", "grey4", "ega", "rgbi", "bwr"};
  const uint16_t counts[] = {2, 3, 4, 7, 16};
  const auto picture = [](uint16_t bits, uint16_t w, uint16_t h, uint32_t seed) {
    fixtures::Picture pic{bits, w, h, [seed, bits](int x, int y) {
                            uint32_t s = seed ^ static_cast<uint32_t>(x * 7919 + y * 104729);
                            s = s * 2654435761u;
                            return (s ^ s >> 13) & (bits == 24 ? 0xFFFFFFu : bits == 8 ? 0xFFu : 0xFu);
                          }};
    for (uint32_t i = 0; i < 256; ++i)
      pic.table.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i),
                           static_cast<uint8_t>(i * 11)});
    return pic;
  };
  int round = 0;
  for (const MethodName& m : METHODNAMES) {
    for (int k = 0; k < 2; ++k, ++round) {
      const uint16_t bits = std::array<uint16_t, 3>{24, 8, 4}[static_cast<std::size_t>(round % 3)];
      const uint16_t w = static_cast<uint16_t>(pick(1, 300)), h = static_cast<uint16_t>(pick(1, 120));
      const uint16_t threads = counts[static_cast<std::size_t>(round) % std::size(counts)];
      const char* palette = palettes[static_cast<std::size_t>(round) % std::size(palettes)];
      SCOPED_TRACE(testing::Message() << m.name << " " << palette << " " << bits << " bits " << w
                                      << "x" << h << ", " << threads << " threads");
      fixtures::TempDir dir;
      dir.Write("in.bmp", fixtures::MakeBitmap(picture(bits, w, h, static_cast<uint32_t>(rng()))));
      // One to one with the input's columns (the lines' bytes held as they
      // are) in every other round.
      std::vector<std::string> args{"-w", k == 0 ? "0" : std::to_string(pick(1, 1024)), "-h",
                                    std::to_string(pick(1, 400)), "--palette=" + std::string(palette),
                                    "--dither=" + std::string(m.name),
                                    round % 4 == 1 ? "--space=linear" : "--space=srgb"};
      if (k == 1) args.insert(args.end(), {"-b", std::to_string(pick(0, h / 4))});
      if (round % 3 == 2) args.emplace_back("--strength=" + std::to_string(pick(0, 99)));
      if (round % 5 == 3) args.insert(args.end(), {"-I", std::to_string(pick(0, 40)), "16", "20"});
      args.emplace_back("in.bmp");
      KernelMakesThePlainFile(GetParam(), dir, args, std::nullopt, Fault::None, "out.bmp",
                              PaletteKernel(GetParam()), threads);
    }
  }

  struct Case {
    uint16_t bits, w, h;
    std::vector<std::string> args;
  } cases[] = {
      {24, 1, 5, {"--dither=jarvis", "-w", "1", "-h", "99"}},
      {24, 3, 40, {"--dither=sierra", "-w", "3", "-h", "300"}},
      {24, 1024, 300, {"-w", "1024", "-h", "300"}},
      {24, 1024, 200, {"--palette=acep7", "--dither=stucki", "-w", "1024", "-h", "200"}},
      {8, 640, 480, {"--palette=spectra6", "--dither=atkinson", "-w", "640", "-h", "480"}},
      {24, 2400, 40, {"--max-width=2400", "--dither=burkes", "-w", "2400", "-h", "100"}},
      {24, 2100, 30, {"--max-width=2100", "--palette=acep7", "--dither=jarvis", "-w", "2100", "-h", "70"}},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += " " + a;
    SCOPED_TRACE(what);
    fixtures::TempDir dir;
    dir.Write("in.bmp", fixtures::MakeBitmap(picture(c.bits, c.w, c.h, 7)));
    std::vector<std::string> args = c.args;
    if (args.front().rfind("--palette", 0) != 0) args.insert(args.begin(), "--palette=grey16");
    args.emplace_back("in.bmp");
    for (const uint16_t threads : std::array<uint16_t, 2>{2, 5})
      KernelMakesThePlainFile(GetParam(), dir, args, std::nullopt, Fault::None, "out.bmp",
                              PaletteKernel(GetParam()), threads);
  }

  // Cut at every length inside the pixel lines, upscaled (several output
  // lines from one input line); and writes that fail 200,000 bytes into
  // the file.
  const Bytes whole = fixtures::MakeBitmap(picture(24, 9, 40, 11));
  fixtures::TempDir dir;
  for (std::size_t cut = 26; cut < whole.size(); cut += 7) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    dir.Write("in.bmp", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    KernelMakesThePlainFile(GetParam(), dir,
                            {"--palette=acep7", "--dither=stucki", "-w", "9", "-h", "75", "in.bmp"},
                            std::nullopt, Fault::CannotRead, "out.bmp", std::nullopt, 3);
  }
  dir.Write("in.bmp", whole);
  const fixtures::FileSizeLimit limit(200000);
  KernelMakesThePlainFile(GetParam(), dir,
                          {"--palette=grey16", "--bits=8", "-w", "1024", "-h", "600", "in.bmp"},
                          std::nullopt, Fault::CannotWrite, "out.bmp", std::nullopt, 4);
}

// Each way the lanes take their sources, with groups that end short of
// their lanes (heights that are no multiple of 8, 16 or 32), in every
// kernel.
// Every palette path, in every kernel, writes the plain kernel's file:
// each method over several palettes, spaces, strengths, serpentine lines,
// input kinds, crops and sizes.
TEST_P(KernelRun, EveryPalettePathGivesThePlainKernelsFile) {
  std::mt19937 rng(26);
  const auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const char* palettes[] = {"grey16", "acep7", "bw", "spectra6", "ega", "rgbi", "grey4"};
  int round = 0;
  for (const MethodName& m : METHODNAMES) {
    for (int k = 0; k < 3; ++k, ++round) {
      const uint16_t bits = std::array<uint16_t, 3>{4, 8, 24}[static_cast<std::size_t>(round % 3)];
      const uint16_t w = static_cast<uint16_t>(pick(1, k == 0 ? 1024 : 70));
      const uint16_t h = static_cast<uint16_t>(pick(1, 30));
      SCOPED_TRACE(testing::Message() << m.name << " " << bits << " bits " << w << "x" << h);
      const fixtures::Picture pic = RandomPicture(bits, w, h, rng);
      fixtures::TempDir dir;
      dir.Write("in.bmp", fixtures::MakeBitmap(pic));
      std::vector<std::string> args{"-w", std::to_string(pick(1, 300)), "-h",
                                    std::to_string(pick(1, 40)), "-l", std::to_string(pick(0, w)),
                                    "-r", std::to_string(pick(0, w)),
                                    "--palette=" + std::string(palettes[pick(0, 6)]),
                                    "--dither=" + std::string(m.name),
                                    pick(0, 1) ? "--space=linear" : "--space=srgb",
                                    "--strength=" + std::to_string(pick(0, 100))};
      const bool serpentine = pick(0, 1) != 0;
      if (serpentine) args.emplace_back("--serpentine");
      if (pick(0, 1)) args.insert(args.end(), {"-I", std::to_string(pick(0, 40)), "16", "20"});
      args.emplace_back("in.bmp");
      // The lanes run it, but serpentine lines of a method that diffuses.
      const bool diffuses = m.method != Method::None && m.method != Method::Bayer2 &&
                            m.method != Method::Bayer4 && m.method != Method::Bayer8;
      KernelMakesThePlainFile(GetParam(), dir, args, std::nullopt, Fault::None, "out.bmp",
                              serpentine && diffuses ? Kernel::Plain : PaletteKernel(GetParam()));
    }
  }
}

// Outputs wider than 1024 columns (--max-width), up to the widest, in
// every kernel: the plain kernel's file, for the sixteen colours at every
// input bit count and for every palette method. And as the sixteen colours'
// errors never go left, under the initial rules the first 1024 columns of
// every line of a wider output are the 1024-wide output of those columns.
TEST_P(KernelRun, WideOutputsAreThePlainKernelsAndBeginAsTheNarrowOnes) {
  struct Case {
    uint16_t bits, inW, outW, h;
  };
  const Case cases[] = {{24, 1025, 1025, 37}, {8, 1872, 1872, 33}, {4, 2051, 2051, 17},
                        {24, 1300, 4099, 9},  {8, 3000, 2500, 5},  {24, 65535, 65535, 3}};
  fixtures::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.inW << " to " << c.outW);
    fixtures::Picture pic{c.bits, c.inW, c.h, [c](int x, int y) {
                            uint32_t v = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
                            v ^= v >> 13;
                            return c.bits == 24 ? v & 0xFFFFFFu : v & ((1u << c.bits) - 1u);
                          }};
    for (uint32_t i = 0; i < 256; ++i)
      pic.table.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i),
                           static_cast<uint8_t>(i * 11)});
    dir.Write("in.bmp", fixtures::MakeBitmap(pic));
    const std::vector<std::string> wide{"--max-width=" + std::to_string(c.outW), "-w",
                                        std::to_string(c.outW), "-h", "0", "in.bmp"};
    KernelMakesThePlainFile(GetParam(), dir, wide);
    if (c.inW != c.outW) continue;
    const FileRun all = RunWith(dir, wide, GetParam());
    const FileRun narrow = RunWith(dir, {"-r", "1023", "-w", "1024", "-h", "0", "in.bmp"}, GetParam());
    ASSERT_EQ(all.stop, Stop::Done);
    ASSERT_EQ(narrow.stop, Stop::Done);
    const std::size_t len = PaddedLineBytes(c.outW, 4), narrowlen = PaddedLineBytes(1024, 4);
    ASSERT_EQ(all.file.size(), 74 + len * c.h);
    ASSERT_EQ(narrow.file.size(), 74 + narrowlen * c.h);
    for (std::size_t y = 0; y < c.h; ++y)
      ASSERT_TRUE(std::equal(narrow.file.begin() + static_cast<std::ptrdiff_t>(74 + y * narrowlen),
                             narrow.file.begin() + static_cast<std::ptrdiff_t>(74 + (y + 1) * narrowlen),
                             all.file.begin() + static_cast<std::ptrdiff_t>(74 + y * len)))
          << "line " << y;
  }
  // Every method of the palette path, 1500 columns of the widest input,
  // and all of them at 8 bits a pixel, 65536 bytes a line.
  for (const MethodName& m : METHODNAMES) {
    SCOPED_TRACE(m.name);
    const std::string dither = "--dither=" + std::string(m.name);
    KernelMakesThePlainFile(GetParam(), dir,
                            {"--max-width=1500", "-w", "1500", "-h", "7", "--palette=acep7", dither,
                             "in.bmp"},
                            std::nullopt, Fault::None, "out.bmp", PaletteKernel(GetParam()));
  }
  KernelMakesThePlainFile(GetParam(), dir,
                          {"--max-width=65535", "-w", "0", "-h", "0", "--palette=grey16",
                           "--dither=jarvis", "--bits=8", "in.bmp"},
                          std::nullopt, Fault::None, "out.bmp", PaletteKernel(GetParam()));
}

// A colour of a palette file of one colour a line.
std::string HexLine(int r, int g, int b) {
  char line[9];
  std::snprintf(line, sizeof line, "%02X%02X%02X\n", r & 0xFF, g & 0xFF, b & 0xFF);
  return line;
}

// The palettes and options the lanes take apart: the nearest by grey
// levels (2, 4, 16 and more than 16 of them, some shared by two entries,
// some unused) or by distances (up to 256 entries, duplicates that tie,
// unused ones), the sixteen colours' shares of any size and sign under the
// palette's rule, the strengths, linear light, and groups cut short at
// every height, in every method, each whole file the plain kernel's.
TEST_P(KernelRun, EveryNearestAndShareOfTheLanesGivesThePlainKernelsFile) {
  fixtures::TempDir dir;
  std::string greys, mixed, all, dup;
  for (int k = 0; k < 40; ++k) greys += k % 9 == 4 ? "-\n" : HexLine(k * 6 + 10, k * 6 + 10, k * 6 + 10);
  for (int k = 0; k < 256; ++k) all += HexLine(k * 37 % 256, k * 91 % 256, 255 - k);
  for (int k = 0; k < 20; ++k) mixed += k == 3 ? "-\n" : HexLine(k * 53 % 256, k * 29 % 256, k * 13 % 256);
  dup = HexLine(0, 0, 0) + HexLine(255, 255, 255) + HexLine(0, 0, 0) +
        HexLine(128, 128, 128) + HexLine(255, 255, 255) + HexLine(128, 128, 128);
  dir.Write("greys.hex", fixtures::Bytes(greys.begin(), greys.end()));
  dir.Write("mixed.hex", fixtures::Bytes(mixed.begin(), mixed.end()));
  dir.Write("all.hex", fixtures::Bytes(all.begin(), all.end()));
  dir.Write("dup.hex", fixtures::Bytes(dup.begin(), dup.end()));
  fixtures::Picture pic{24, 97, 70, [](int x, int y) {
                          const uint32_t s = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
                          // Smooth ramps and noise, so that levels tie and errors grow.
                          return (x + y) % 3 == 0 ? (s >> 8) : 0x010101u * static_cast<uint32_t>((x * 3 + y) % 256);
                        }};
  dir.Write("in.bmp", fixtures::MakeBitmap(pic));
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"--palette=bw", "-w", "97", "-h", "70"}},
      {{"--palette=grey4", "--space=linear", "-w", "97", "-h", "33"}},
      {{"--palette=grey16", "--strength=37", "-w", "60", "-h", "65"}},
      {{"--palette=greys.hex", "-w", "97", "-h", "31"}},
      {{"--palette=greys.hex", "--space=linear", "--strength=99", "-w", "2", "-h", "40"}},
      {{"--palette=dup.hex", "-w", "97", "-h", "17"}},
      {{"--palette=dup.hex", "--space=linear", "-w", "1", "-h", "9"}},
      {{"--palette=mixed.hex", "-w", "97", "-h", "64"}},
      {{"--palette=all.hex", "--space=linear", "-w", "90", "-h", "35"}},
      {{"--palette=all.hex", "--strength=1", "-w", "33", "-h", "8"}},
      {{"--palette=acep7", "--match=spectra6-measured", "-w", "97", "-h", "70"}},
      {{"--palette=spectra6", "--match=spectra6-measured", "--space=linear", "-w", "80", "-h", "20"}},
      {{"--palette=ega", "--strength=0", "-w", "97", "-h", "5"}},
      {{"--palette=rgbi", "--space=srgb", "-w", "97", "-h", "70"}},
      {{"--palette=rgbi", "--space=linear", "-R", "32767", "-32768", "-9", "-G", "100", "200", "300",
        "-B", "-16", "16", "-1", "-w", "97", "-h", "40"}},
      {{"--palette=acep7", "-R", "-6", "20", "4", "-B", "8", "0", "-8", "-w", "50", "-h", "50"}},
  };
  for (const Case& c : cases)
    for (const MethodName& m : METHODNAMES) {
      std::vector<std::string> args = c.args;
      args.push_back("--dither=" + std::string(m.name));
      std::string what;
      for (const std::string& a : args) what += " " + a;
      SCOPED_TRACE(what);
      args.emplace_back("in.bmp");
      KernelMakesThePlainFile(GetParam(), dir, args, std::nullopt, Fault::None, "out.bmp",
                              PaletteKernel(GetParam()));
    }
}

TEST_P(KernelRun, EveryKernelAndSourceGivesThePlainKernelsFile) {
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
      // Wider inputs: a slot takes only the span of columns the output
      // takes, or the columns gathered through the map, however far apart.
      {24, 3000, 5, {"-l", "2000", "-r", "2999", "-w", "1000", "-h", "7"}, Source::Raw},
      {24, 3000, 5, {"-l", "1020", "-r", "1030", "-w", "11", "-h", "3"}, Source::Raw},
      {24, 3000, 5, {"-l", "1100", "-r", "1300", "-w", "1024", "-h", "3"}, Source::RawMapped},
      {24, 3000, 5, {"-l", "100", "-r", "1124", "-w", "1000", "-h", "3"}, Source::RawMapped},
      {24, 3000, 5, {"-l", "100", "-r", "1125", "-w", "1000", "-h", "3"}, Source::RawMapped},
      {24, 3000, 5, {"-w", "1024", "-h", "9"}, Source::RawMapped},
      {24, 65535, 2, {"-w", "0", "-h", "3"}, Source::RawMapped},
      {24, 65535, 2, {"-l", "64000", "-w", "1024", "-h", "3"}, Source::RawMapped},
      {4, 65535, 2, {"-w", "0", "-h", "3"}, Source::Indexed},
      {4, 65535, 3, {"-l", "65000", "-w", "333", "-h", "5"}, Source::Indexed},
      {8, 65535, 2, {"-l", "1", "-w", "1024", "-h", "3"}, Source::Indexed},
      {8, 3000, 5, {"-l", "1500", "-w", "700", "-h", "5"}, Source::Indexed},
      {4, 3001, 5, {"-l", "2001", "-w", "1000", "-h", "17"}, Source::Indexed},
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

// An alpha of every kind a line holds: runs of opaque pixels (whole
// blocks of the lanes, and blocks with one pixel that is not), and any
// alpha between them, 0 and 1 and 254 among them.
uint32_t AlphaAt(int x, int y) {
  const uint32_t s = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
  if ((x / 16 + y) % 3 == 0) return (x + y) % 11 == 0 ? s >> 24 : 255;
  return s >> 24;
}

// Every kind with alpha, in every kernel, writes the plain kernel's file:
// bitmaps with an alpha mask (32 bits of a byte each, either order of
// the components, stored either way up, alpha in the low byte, and 16 bits
// of 1 and 4 bits of alpha; lines wider than a block of GatherOver), PNG
// with alpha at 8 and 16 bits and interlaced, a PAM with alpha and a WebP
// with alpha; one to one, over another background with mapped columns, a
// crop, and area means.
TEST_P(KernelRun, EveryPictureWithAlphaGivesThePlainKernelsFile) {
  struct Case {
    const char* what;
    fixtures::Bytes file;
  };
  std::vector<Case> cases;
  const auto colour = [](int x, int y) {
    return static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u >> 8;
  };
  const auto bitmap = [&](const char* what, uint32_t cbFix, uint16_t bits, int w, int h,
                          std::array<uint32_t, 4> masks) {
    fixtures::LongPicture p{cbFix, bits, w, h, 3, masks};
    p.pixel = [=](int x, int y) {
      const uint32_t c = colour(x, y), a = AlphaAt(x, y);
      if (bits == 16)  // the alpha's top bits in its mask, the components' anyhow
        return (c & ~masks[3] & 0xFFFFu) | ((a << 8) & masks[3]) | ((a << 7) & masks[3]);
      const uint32_t shift = static_cast<uint32_t>(std::countr_zero(masks[3]));
      return (c << (shift == 0 ? 8 : 0) & ~masks[3]) | a << shift;
    };
    cases.push_back({what, fixtures::MakeLongBitmap(p)});
  };
  const std::array<uint32_t, 4> bgra{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  bitmap("32 bits, alpha mask", 124, 32, 53, 21, bgra);
  bitmap("32 bits, alpha mask, top-down", 124, 32, 53, -21, bgra);
  bitmap("32 bits, red in the low byte", 108, 32, 37, 12, {0xFF, 0xFF00, 0xFF0000, 0xFF000000});
  bitmap("32 bits, alpha in the low byte", 56, 32, 2100, 5, {0xFF000000, 0xFF0000, 0xFF00, 0xFF});
  bitmap("16 bits, 1 of alpha", 56, 16, 45, 9, {0x7C00, 0x3E0, 0x1F, 0x8000});
  bitmap("16 bits, 4 of alpha", 124, 16, 1030, 4, {0xF00, 0xF0, 0xF, 0xF000});
  // P7 of RGB_ALPHA, and GRAYSCALE_ALPHA of 16 bits.
  for (const bool grey : {false, true}) {
    const int w = 41, h = 13;
    const std::string head = std::string("P7\nWIDTH 41\nHEIGHT 13\nDEPTH ") + (grey ? "2" : "4") +
                             "\nMAXVAL " + (grey ? "65535" : "255") + "\nTUPLTYPE " +
                             (grey ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") + "\nENDHDR\n";
    fixtures::Bytes pam(head.begin(), head.end());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = colour(x, y), a = AlphaAt(x, y);
        if (grey)
          pam.insert(pam.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                 static_cast<uint8_t>(a), static_cast<uint8_t>(a * 7)});
        else
          pam.insert(pam.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                 static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(a)});
      }
    cases.push_back({grey ? "PAM, grey and alpha, 16 bits" : "PAM, RGB and alpha", pam});
  }
  if constexpr (fixtures::READS_PNG) {
    struct Png {
      const char* what;
      uint8_t depth, colourtype, interlace;
    };
    for (const Png& k : {Png{"PNG, RGBA", 8, 6, 0}, Png{"PNG, RGBA, 16 bits", 16, 6, 0},
                         Png{"PNG, grey and alpha", 8, 4, 0}, Png{"PNG, grey and alpha, 16 bits", 16, 4, 0},
                         Png{"PNG, RGBA, interlaced", 8, 6, 1}}) {
      fixtures::PngPicture p{47, 19, k.depth, k.colourtype, k.interlace};
      const unsigned last = k.colourtype == 6 ? 3 : 1;
      p.sample = [=](uint32_t x, uint32_t y, unsigned c) {
        const auto xi = static_cast<int>(x), yi = static_cast<int>(y);
        const uint32_t v = c == last ? AlphaAt(xi, yi) : colour(xi, yi) >> (8 * c) & 0xFF;
        return k.depth == 16 ? v << 8 | (v ^ 0x5A) : v;
      };
      cases.push_back({k.what, fixtures::MakePng(p)});
    }
  }
#ifdef VANDIC_HAVE_WEBP
  cases.push_back({"WebP, lossless, alpha",
                   fixtures::MakeWebp({43, 17, true, true, [&](uint32_t x, uint32_t y) {
                                         const auto xi = static_cast<int>(x), yi = static_cast<int>(y);
                                         return colour(xi, yi) << 8 | AlphaAt(xi, yi);
                                       }})});
#endif
  const std::vector<std::vector<std::string>> options{
      {"-w", "1024", "-h", "9"},
      {"--background=10,200,30", "-w", "90", "-h", "40"},
      {"-l", "3", "-r", "30", "-b", "1", "-t", "8", "-w", "28", "-h", "8"},
      {"--resample=area", "--background=0,0,0", "-w", "20", "-h", "7"},
  };
  fixtures::TempDir dir;
  for (const Case& c : cases) {
    dir.Write("in", c.file);
    for (const std::vector<std::string>& o : options) {
      std::string what = c.what;
      for (const std::string& a : o) what += " " + a;
      SCOPED_TRACE(what);
      std::vector<std::string> args = o;
      args.emplace_back("in");
      KernelMakesThePlainFile(GetParam(), dir, args);
    }
  }
}

// Consecutive columns of red-green-blue triples, swapped in the lanes eight
// at a time and the rest one by one: runs of every length about a block's,
// from the first column and from others, to the last.
TEST_P(KernelRun, EveryRunOfConsecutiveColumnsGivesThePlainKernelsFile) {
  struct Case {
    int width;
    std::vector<std::string> args;
  } cases[] = {
      {1, {"-w", "0", "-h", "0"}},   {7, {"-w", "0", "-h", "0"}},
      {10, {"-w", "0", "-h", "0"}},  {11, {"-w", "0", "-h", "0"}},
      {12, {"-w", "0", "-h", "0"}},  {19, {"-w", "0", "-h", "0"}},
      {27, {"-w", "0", "-h", "0"}},  {1024, {"-w", "0", "-h", "0"}},
      {40, {"-l", "3", "-r", "32", "-w", "30", "-h", "0"}},
      {40, {"-l", "21", "-r", "39", "-w", "19", "-h", "0"}},
  };
  fixtures::TempDir dir;
  for (const Case& c : cases) {
    const int h = 5;
    const std::string head = "P6\n" + std::to_string(c.width) + " " + std::to_string(h) + "\n255\n";
    fixtures::Bytes ppm(head.begin(), head.end());
    for (int i = 0; i < 3 * c.width * h; ++i)
      ppm.push_back(static_cast<uint8_t>(static_cast<uint32_t>(i) * 2654435761u >> 24));
    dir.Write("in", ppm);
    std::string what = std::to_string(c.width) + " wide";
    for (const std::string& a : c.args) what += " " + a;
    SCOPED_TRACE(what);
    std::vector<std::string> args = c.args;
    args.emplace_back("in");
    KernelMakesThePlainFile(GetParam(), dir, args);
  }
}

// Where the errors are bounded but the diagonal share wraps inside the
// bound, the lanes must not take it as PROPZ * e. Multipliers of 59/16 and
// shares 10, 0, 5 bound e to [-5, 670], and a white picture drives e up to
// where 10 * e * 5 leaves 16 bits.
TEST_P(KernelRun, TheShareIsTakenAsLinearOnlyWhereItIsLinear) {
  Parameters p;
  p.MULT = {59, 59, 59};
  p.PROPX = {10, 10, 10};
  p.PROPY = {0, 0, 0};
  p.PROPZ = {5, 5, 5};
  EXPECT_NE(LinearPlan(p).diagonal, LaneDiagonal::Linear);
  fixtures::Picture white{24, 64, 40, [](int, int) { return 0xFFFFFFu; }};
  fixtures::TempDir dir;
  dir.Write("in.bmp", fixtures::MakeBitmap(white));
  KernelMakesThePlainFile(GetParam(), dir,
                          {"-I", "59", "59", "59", "-R", "10", "0", "5", "-G", "10", "0", "5",
                           "-B", "10", "0", "5", "-w", "64", "-h", "40", "in.bmp"});
}

// A group's lines are read, reported and written as one line at a time
// would be: an input cut at every length inside its pixel lines ends the
// run (short read) with the same lines written and the same progress
// printed in every kernel, groups cut short included; and an output that
// can grow no further fails the same write, with the same bytes written
// up to it.
TEST_P(KernelRun, ShortReadsAndFailedWritesEndAlikeInEveryKernel) {
  fixtures::Picture pic{24, 9, 40, [](int x, int y) {
                          return static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u >> 8;
                        }};
  const Bytes whole = fixtures::MakeBitmap(pic);
  const std::size_t first = 26;  // the pixel lines, 28 bytes each, start here
  fixtures::TempDir dir;
  for (std::size_t cut = first; cut < whole.size(); cut += 5) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    dir.Write("in.bmp", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    // Upscaled: several output lines from one input line; on one thread
    // and on three.
    for (const uint16_t threads : std::array<uint16_t, 2>{0, 3})
      KernelMakesThePlainFile(GetParam(), dir, {"-w", "9", "-h", "75", "in.bmp"}, std::nullopt,
                              Fault::CannotRead, "out.bmp", std::nullopt, threads);
  }
  // 1024 x 600: 300 KB, more than the output's buffer, so writes fail
  // midway through a run, 200,000 bytes into the file.
  dir.Write("in.bmp", whole);
  const fixtures::FileSizeLimit limit(200000);
  for (const uint16_t threads : std::array<uint16_t, 2>{0, 4})
    KernelMakesThePlainFile(GetParam(), dir, {"-w", "1024", "-h", "600", "in.bmp"}, std::nullopt,
                            Fault::CannotWrite, "out.bmp", std::nullopt, threads);
}

// Which runs make their lines on threads: outputs of THREADSFROM pixels or
// more in the sixteen colours' lanes, on 4 unless --threads says otherwise
// (1: one thread); smaller ones, palettes and the plain kernel on one.
TEST(KernelChoice, ThreadsMakeTheLinesOfLargeOutputsInTheLanesAlone) {
  fixtures::TempDir dir;
  dir.Write("in.bmp", fixtures::MakeBitmap(fixtures::Picture{24, 64, 64, [](int x, int y) {
                                             return static_cast<uint32_t>(x * 5 + y * 3);
                                           }}));
  static_assert(THREADSFROM == 1024 * 2048);
  const Kernel lanes = KernelFor(Kernel::Best) == Kernel::Plain ? Kernel::Plain : Kernel::Best;
  const bool alone = lanes == Kernel::Plain;  // no lanes here
  const uint16_t many = alone ? uint16_t{1} : DEFAULTTHREADS, three = alone ? uint16_t{1} : uint16_t{3};
  struct Case {
    std::vector<std::string> args;
    Kernel kernel;
    uint16_t threads;
  } cases[] = {
      {{"-w", "1024", "-h", "2048"}, lanes, many},
      {{"-w", "1024", "-h", "2047"}, lanes, 1},
      {{"--threads=3", "-w", "1024", "-h", "2048"}, lanes, three},
      {{"--threads=1", "-w", "1024", "-h", "2048"}, lanes, 1},
      {{"-w", "1024", "-h", "2048"}, Kernel::Plain, 1},
      {{"--palette=grey16", "-w", "1024", "-h", "2048"}, lanes, 1},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += " " + a;
    SCOPED_TRACE(what);
    std::vector<std::string> args = c.args;
    args.emplace_back("in.bmp");
    const FileRun run = RunWith(dir, args, c.kernel);
    ASSERT_EQ(run.stop, Stop::Done);
    EXPECT_EQ(run.threads, c.threads);
  }
}

// The kernel a run takes by default is one that runs here, NEON's wherever
// it is built (every AArch64 processor has it); a part beside the kernel a
// run takes may use the instructions of a lane kernel only if that kernel
// runs here too, and always those of the kernel itself; beside the plain
// kernel, none.
TEST(KernelChoice, TheDefaultRunsHereAndAllowsNothingItDoesNotHave) {
  const Kernel best = BestKernel();
  EXPECT_NE(best, Kernel::Best);
  EXPECT_TRUE(KernelRuns(best));
  EXPECT_EQ(KernelFor(Kernel::Best), best);
  EXPECT_EQ(KernelRuns(Kernel::Neon), VANDIC_NEON != 0);
  if (VANDIC_NEON) {
    EXPECT_EQ(best, Kernel::Neon);
  }
  const Kernel lanes[] = {Kernel::Sse2, Kernel::Avx2, Kernel::Avx512, Kernel::Neon};
  for (const Kernel asked : {Kernel::Best, Kernel::Plain, Kernel::Sse2, Kernel::Avx2,
                             Kernel::Avx512, Kernel::Neon}) {
    const Kernel k = KernelFor(asked);
    SCOPED_TRACE(testing::Message() << KernelName(asked) << " asked, " << KernelName(k) << " run");
    EXPECT_TRUE(KernelRuns(k));
    if (KernelRuns(asked) && asked != Kernel::Best) {
      EXPECT_EQ(k, asked);
    }
    for (const Kernel at : lanes) {
      SCOPED_TRACE(KernelName(at));
      EXPECT_TRUE(!Allows(k, at) || KernelRuns(at));
      EXPECT_TRUE(k != Kernel::Plain || !Allows(k, at));
      EXPECT_TRUE(k != at || Allows(k, at));
    }
  }
}

}  // namespace
