// Whole runs in-process: inspection reports, refusals, and the files the
// conversion writes.
#include "vandic/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::Card;
using fixtures::CardIndex;
using fixtures::Contains;
using fixtures::DEFAULT_PARAMETERS;
using fixtures::EndsWith;
using fixtures::MakeBitmap;
using fixtures::Picture;
using fixtures::RunInProcess;
using fixtures::TempDir;

// The pixel lines the conversion must write when output line k takes input
// line bot + k * ch / outH and column j input column left + j * cw / outW.
Bytes ExpectedLines(int left, int bot, int cw, int ch, int outW, int outH) {
  const size_t olinelen = (static_cast<size_t>(outW) * 4 + 31) / 32 * 4;
  Bytes b;
  for (int k = 0; k < outH; ++k) {
    Bytes line(olinelen, 0);
    for (int j = 0; j < outW; ++j) {
      const uint32_t v = CardIndex(left + j * cw / outW, bot + k * ch / outH);
      line[static_cast<size_t>(j / 2)] |= static_cast<uint8_t>(j % 2 ? v : v << 4);
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

Bytes PixelsOf(const Bytes& file) { return Bytes(file.begin() + std::min<long>(74, static_cast<long>(file.size())), file.end()); }

TEST(Inspect, ReportsEverythingAndWritesNothing) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(8, 320, 200)));
  const fixtures::Result r = RunInProcess(dir, {"in.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, DEFAULT_PARAMETERS +
                       "input bitmap structure for in.bmp:\n"
                       "   wType        4D42\n"
                       "   dwSize       64794\n"
                       "   xHotspot     0\n"
                       "   yHotspot     0\n"
                       "   dwBitsOffset 794\n"
                       "   cbFix        12\n"
                       "   bmWidth      320\n"
                       "   bmHeight     200\n"
                       "   bmPlanes     1\n"
                       "   bmBitcount   8\n"
                       "   line length  320\n\n"
                       "crop rectangle: (   0,   0)-( 319, 199)  (X= 320)/(Y= 200) = 1.600000\n"
                       "                                 output: (X= 640)/(Y= 480) = 1.333333\n\n"
                       "output bitmap structure for (null):\n"
                       "   dwSize       153674\n"
                       "   dwBitsOffset 74\n"
                       "   bmWidth      640\n"
                       "   bmHeight     480\n"
                       "   bmPlanes     1\n"
                       "   bmBitcount   4\n"
                       "   line length  320\n\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(Inspect, ReportsFourAndTwentyFourBitInputs) {
  TempDir dir;
  dir.Write("a.bmp", MakeBitmap(Card(4, 9, 5)));
  dir.Write("b.bmp", MakeBitmap(Card(24, 7, 3)));
  const fixtures::Result a = RunInProcess(dir, {"-w", "9", "-h", "0", "a.bmp"});
  EXPECT_EQ(a.status, 0);
  EXPECT_TRUE(Contains(a.out, "   dwBitsOffset 74\n   cbFix        12\n   bmWidth      9\n"
                              "   bmHeight     5\n   bmPlanes     1\n   bmBitcount   4\n"
                              "   line length  8\n\n"));
  EXPECT_TRUE(EndsWith(a.out, "output bitmap structure for (null):\n   dwSize       114\n"
                              "   dwBitsOffset 74\n   bmWidth      9\n   bmHeight     5\n"
                              "   bmPlanes     1\n   bmBitcount   4\n   line length  8\n\n"));
  const fixtures::Result b = RunInProcess(dir, {"b.bmp"});
  EXPECT_EQ(b.status, 0);
  EXPECT_TRUE(Contains(b.out, "   dwBitsOffset 26\n"));
  EXPECT_TRUE(Contains(b.out, "   bmBitcount   24\n   line length  24\n\n"
                              "crop rectangle: (   0,   0)-(   6,   2)  (X=   7)/(Y=   3) = "
                              "2.333333\n"));
}

Bytes Header(uint16_t bitcount, uint16_t w, uint16_t h) {
  Picture p{bitcount, w, h};
  Bytes b = MakeBitmap(p);
  b.resize(26);
  return b;
}

TEST(Inspect, RefusesWhatItCannotConvert) {
  struct Case {
    const char* what;
    Bytes file;         // written as in.bmp when the run is given that name
    const char* name;   // what the run is given
    const char* tail;   // what it prints last
    bool reported;      // whether the input header report came first
  };
  auto cut = [](Bytes b, size_t n) {
    b.resize(n);
    return b;
  };
  Bytes wide8 = MakeBitmap(Card(8, 4, 1));
  wide8[18] = 0x01;  // width 1025, with a whole table but no pixels
  wide8[19] = 0x04;
  const Case cases[] = {
      {"missing input", {}, "nofile.bmp", "cannot open file: nofile.bmp\n", false},
      {"header cut short", cut(MakeBitmap(Card(24, 2, 2)), 25), "in.bmp",
       "cannot read file: in.bmp\n", false},
      {"empty file", {}, "in.bmp", "cannot read file: in.bmp\n", false},
      {"8-bit table cut short", cut(MakeBitmap(Card(8, 2, 2)), 26 + 767), "in.bmp",
       "cannot read file: in.bmp\n", true},
      {"4-bit table cut short", cut(MakeBitmap(Card(4, 2, 2)), 26 + 47), "in.bmp",
       "cannot read file: in.bmp\n", true},
      {"1 bit", Header(1, 8, 8), "in.bmp", "bmBitcount must be 24 or 8 or 4\n", true},
      {"0 bits", Header(0, 8, 8), "in.bmp", "bmBitcount must be 24 or 8 or 4\n", true},
      {"16 bits", Header(16, 8, 8), "in.bmp", "bmBitcount must be 24 or 8 or 4\n", true},
      {"32 bits", Header(32, 8, 8), "in.bmp", "bmBitcount must be 24 or 8 or 4\n", true},
      {"24-bit width 1025", Header(24, 1025, 1), "in.bmp", "bmWidth too large\n", true},
      {"24-bit width 65535", Header(24, 65535, 1), "in.bmp", "bmWidth too large\n", true},
      {"8-bit width 1025 reads its table first", wide8, "in.bmp", "bmWidth too large\n", true},
      {"8-bit width 1025, short table", cut(wide8, 100), "in.bmp",
       "cannot read file: in.bmp\n", true},
      {"height 0", Header(24, 8, 0), "in.bmp", "bmHeight must not be 0\n", true},
      {"a directory", {}, ".", "cannot read file: .\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (std::string(c.name) == "in.bmp") dir.Write("in.bmp", c.file);
    const fixtures::Result r = RunInProcess(dir, {c.name, "out.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(EndsWith(r.out, c.tail)) << r.out;
    EXPECT_EQ(Contains(r.out, "input bitmap structure for "), c.reported);
    EXPECT_TRUE(r.out.starts_with(DEFAULT_PARAMETERS));
    EXPECT_FALSE(Contains(r.out, "crop rectangle"));
    EXPECT_FALSE(dir.Exists("out.bmp"));
  }
}

TEST(Inspect, WarnsAndGoesOnWithCorrectedRequests) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(8, 100, 50)));
  const fixtures::Result r = RunInProcess(
      dir, {"-l", "-3", "-r", "500", "-b", "60", "-t", "20", "-w", "1025", "-h", "-1", "in.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.out, "   line length  100\n\n"
                              "invalid crop left\ninvalid crop right\ninvalid crop bottom\n"
                              "desired width too large\n"
                              "crop rectangle: (   0,   0)-(  99,  20)  (X= 100)/(Y=  21) = "
                              "4.761905\n"
                              "                                 output: (X=1024)/(Y=  -1) = "
                              "0.015625\n\n"
                              "output bitmap structure for (null):\n"
                              "   dwSize       33553994\n"))
      << r.out;
}

// Runs a conversion of in.bmp to out.bmp and checks the whole output file.
void ExpectConversion(const Picture& pic, const std::vector<std::string>& options, int left,
                      int bot, int cw, int ch, int outW, int outH) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(pic));
  std::vector<std::string> args = options;
  args.push_back("in.bmp");
  args.push_back("out.bmp");
  const fixtures::Result r = RunInProcess(dir, args);
  ASSERT_EQ(r.status, 0) << r.out;
  const Bytes out = dir.Read("out.bmp");
  const size_t olinelen = (static_cast<size_t>(outW) * 4 + 31) / 32 * 4;
  ASSERT_EQ(out.size(), 74 + olinelen * static_cast<size_t>(outH));
  const uint32_t dwSize = uint32_t{out[2]} | uint32_t{out[3]} << 8 | uint32_t{out[4]} << 16;
  EXPECT_EQ(dwSize, out.size());
  EXPECT_EQ(out[18] | out[19] << 8, outW);
  EXPECT_EQ(out[20] | out[21] << 8, outH);
  EXPECT_EQ(PixelsOf(out), ExpectedLines(left, bot, cw, ch, outW, outH));
}

TEST(Convert, TheTypicalRunPicksLinesAndColumnsByTheFloorRule) {
  TempDir dir;
  dir.Write("photo.bmp", MakeBitmap(Card(8, 320, 200)));
  const fixtures::Result r = RunInProcess(dir, {"photo.bmp", "out.bmp"});
  ASSERT_EQ(r.status, 0);
  const Bytes out = dir.Read("out.bmp");
  ASSERT_EQ(out.size(), 153674u);
  const Bytes header{0x42, 0x4D, 0x4A, 0x58, 0x02, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x4A, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
                     0x80, 0x02, 0xE0, 0x01, 0x01, 0x00, 0x04, 0x00};
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 26), header);
  EXPECT_EQ(PixelsOf(out), ExpectedLines(0, 0, 320, 200, 640, 480));
  EXPECT_TRUE(Contains(r.out, "   line length  320\n\nline 0 (0)\rline 10 (4)\rline 20 (8)\r"));
  EXPECT_TRUE(EndsWith(r.out, "line 470 (195)\rline 479 (199)\r"));
}

TEST(Convert, CropsAndScalesEveryBitCount) {
  for (const uint16_t bits : std::array<uint16_t, 3>{4, 8, 24}) {
    SCOPED_TRACE(bits);
    // Same size, no crop: every line read once.
    ExpectConversion(Card(bits, 13, 6), {"-w", "0", "-h", "0"}, 0, 0, 13, 6, 13, 6);
    // Crop and enlarge to an odd width.
    ExpectConversion(Card(bits, 20, 12), {"-l", "3", "-r", "9", "-b", "2", "-t", "6", "-w", "9",
                                          "-h", "11"},
                     3, 2, 7, 5, 9, 11);
    // Crop and shrink.
    ExpectConversion(Card(bits, 33, 17), {"-l", "1", "-b", "4", "-w", "7", "-h", "3"}, 1, 4, 32,
                     13, 7, 3);
    // Full 1024-pixel lines at both ends.
    ExpectConversion(Card(bits, 1024, 2), {"-w", "1024", "-h", "3"}, 0, 0, 1024, 2, 1024, 3);
  }
}

TEST(Convert, SmallFourBitInputReadsNothingBeyondItsTable) {
  // 16 by 16 at 4 bits is 202 bytes in all: 26 + 48 + 16 lines of 8.
  const Bytes file = MakeBitmap(Card(4, 16, 16));
  ASSERT_EQ(file.size(), 202u);
  ExpectConversion(Card(4, 16, 16), {"-w", "32", "-h", "0"}, 0, 0, 16, 16, 32, 16);
}

TEST(Convert, ReducesColoursWithCarriedError) {
  // Every pixel of the worked example colour: the first byte holds 11 and 1.
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Picture{8, 4, 2, [](int, int) { return 0u; }, {{30, 100, 200}}}));
  const fixtures::Result r = RunInProcess(dir, {"-w", "0", "-h", "0", "in.bmp", "out.bmp"});
  ASSERT_EQ(r.status, 0);
  const Bytes out = dir.Read("out.bmp");
  ASSERT_EQ(out.size(), 74u + 2 * 4);
  EXPECT_EQ(out[74], 0xB1);
  EXPECT_EQ(out[76], 0);  // padding
  EXPECT_EQ(out[78] >> 4, 1);  // line 2, column 0: (182, 46, 36) after erry
}

TEST(Convert, ProgressEveryTenLinesAndTheLast) {
  struct Case {
    int height;
    std::string progress;
  };
  const Case cases[] = {
      {1, "line 0 (0)\r"},
      {3, "line 0 (0)\rline 2 (0)\r"},
      {25, "line 0 (0)\rline 10 (0)\rline 20 (0)\rline 24 (0)\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    TempDir dir;
    dir.Write("in.bmp", MakeBitmap(Card(24, 3, 1)));
    const std::string h = std::to_string(c.height);
    const fixtures::Result r = RunInProcess(dir, {"-h", h, "in.bmp", "out.bmp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(EndsWith(r.out, "   line length  320\n\n" + c.progress)) << r.out;
  }
}

TEST(Convert, CountersPastLine32767PrintNegative) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(24, 1, 1)));
  const fixtures::Result r = RunInProcess(dir, {"-w", "1", "-h", "32780", "in.bmp", "out.bmp"});
  EXPECT_EQ(r.status, 0);
  // 32776 is -32760 as a signed 16-bit value, the first negative multiple of 10.
  EXPECT_TRUE(EndsWith(r.out, "line 32760 (0)\rline -32760 (0)\rline -32757 (0)\r"));
  EXPECT_EQ(dir.Read("out.bmp").size(), 74u + 4u * 32780u);
}

TEST(Convert, FailuresLeaveWhatWasWritten) {
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> args;
    std::string tail;
    long outsize;  // -1: no output file
  };
  const Bytes card = MakeBitmap(Card(8, 8, 10));  // lines of 8 bytes from 794
  Bytes cut = card;
  cut.resize(794 + 5 * 8 + 3);  // ends inside line 5
  Bytes far = card;
  far[10] = 0xF0;  // dwBitsOffset near 2^32
  far[13] = 0xFF;
  Bytes past = card;
  past[11] = 0x10;  // dwBitsOffset 4096 + 26, past the end
  const Bytes zero = MakeBitmap(Picture{24, 0, 3});
  const Case cases[] = {
      {"input ends inside the crop", cut, {"-w", "0", "-h", "0", "in.bmp", "out.bmp"},
       "line 0 (0)\rcannot read file: in.bmp\n", 74 + 5 * 4},
      {"pixel data past the end", past, {"in.bmp", "out.bmp"}, "cannot read file: in.bmp\n", 74},
      {"pixel data near 4 GiB", far, {"in.bmp", "out.bmp"}, "cannot read file: in.bmp\n", 74},
      {"crop bottom past a short file", cut, {"-b", "7", "in.bmp", "out.bmp"},
       "cannot read file: in.bmp\n", 74},
      {"width 0", zero, {"in.bmp", "out.bmp"}, "cannot read file: in.bmp\n", 74},
      {"output in a missing directory", card, {"in.bmp", "no/such/out.bmp"},
       "cannot create file: no/such/out.bmp\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("in.bmp", c.file);
    const fixtures::Result r = RunInProcess(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(EndsWith(r.out, c.tail)) << r.out;
    if (c.outsize < 0)
      EXPECT_FALSE(dir.Exists("out.bmp"));
    else
      EXPECT_EQ(static_cast<long>(dir.Read("out.bmp").size()), c.outsize);
  }
}

TEST(Convert, RefusesToOverwriteItsInput) {
  TempDir dir;
  const Bytes card = MakeBitmap(Card(8, 8, 4));
  dir.Write("in.bmp", card);
  std::filesystem::create_directory(dir.path() / "sub");
  std::filesystem::create_symlink("../in.bmp", dir.path() / "sub" / "link.bmp");
  std::filesystem::create_hard_link(dir.path() / "in.bmp", dir.path() / "hard.bmp");
  for (const char* name : {"in.bmp", "./in.bmp", "sub/../in.bmp", "sub/link.bmp", "hard.bmp"}) {
    SCOPED_TRACE(name);
    const fixtures::Result r = RunInProcess(dir, {"in.bmp", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(EndsWith(r.out, "   line length  320\n\ninput and output are the same file: " +
                                    std::string(name) + "\n"))
        << r.out;
    EXPECT_EQ(dir.Read("in.bmp"), card);
  }
  // The other way round: the input named through the link.
  const fixtures::Result r = RunInProcess(dir, {"sub/link.bmp", "in.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.Read("in.bmp"), card);
}

TEST(Convert, AFullDeviceFailsInALineWriteOrInTheClose) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(8, 8, 4)));
  // Small output: everything fits the stream's buffer, so only the close fails.
  const fixtures::Result small = RunInProcess(dir, {"-w", "8", "-h", "4", "in.bmp", "/dev/full"});
  EXPECT_EQ(small.status, 255);
  EXPECT_TRUE(EndsWith(small.out, "line 3 (3)\r"));
  // 640 by 480 overflows the buffer: a line write fails.
  const fixtures::Result large = RunInProcess(dir, {"in.bmp", "/dev/full"});
  EXPECT_EQ(large.status, 1);
  EXPECT_TRUE(EndsWith(large.out, "\rcannot write file: /dev/full\n"));
}

}  // namespace
