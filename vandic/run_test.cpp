// Whole runs in-process: inspection reports, refusals, and the files the
// conversion writes.
#include "vandic/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::Card;
using fixtures::CardIndex;
using fixtures::DEFAULT_PARAMETERS;
using fixtures::MakeBitmap;
using fixtures::Matches;
using fixtures::Picture;
using fixtures::RunInProcess;
using fixtures::TempDir;

// The pixel lines the conversion must write when output line k takes input
// line bot + k * ch / outH and column j input column left + j * cw / outW.
Bytes ExpectedLines(int left, int bot, int cw, int ch, int outW, int outH) {
  // Four bits a pixel, rounded up to a whole number of 32-bit words, in bytes. For outW 9 that is
  // (36 + 31) / 32 = 2 words, so 8 bytes, of which the pixels fill only the first five.
  const size_t olinelen = (static_cast<size_t>(outW) * 4 + 31) / 32 * 4;
  Bytes b;
  for (int k = 0; k < outH; ++k) {
    Bytes line(olinelen, 0);
    for (int j = 0; j < outW; ++j) {
      const uint32_t v = CardIndex(left + j * cw / outW, bot + k * ch / outH);
      // The even column goes into the high half of the byte and the odd one into the low half. The
      // line starts as zeros, so OR is enough, and with an odd width the last low half stays 0, as
      // do the padding bytes.
      line[static_cast<size_t>(j / 2)] |= static_cast<uint8_t>(j % 2 ? v : v << 4);
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// Pixels start at byte 74: 26 bytes of headers and a table of 16 colours of 3 bytes. The min keeps
// the iterator within a file shorter than that, which then yields no pixels instead of an invalid
// range.
Bytes PixelsOf(const Bytes& file) { return Bytes(file.begin() + std::min<long>(74, static_cast<long>(file.size())), file.end()); }

// Inspections of each bit count: every report, and no file written.
TEST(Inspect, ReportsEverythingAndWritesNothing) {
  // The end of an inspection that takes the default size, 640 by 480.
  const std::string DEFAULT_OUTPUT =
      "                                 output: (X= 640)/(Y= 480) = 1.333333\n\n"
      "output bitmap structure for (null):\n"
      "   dwSize       153674\n"
      "   dwBitsOffset 74\n"
      "   bmWidth      640\n"
      "   bmHeight     480\n"
      "   bmPlanes     1\n"
      "   bmBitcount   4\n"
      "   line length  320\n\n";
  struct Case {
    const char* name;  // the input's
    Picture picture;
    std::vector<std::string> options;
    std::string report;  // everything printed
  };
  // The sizes in the reports follow from the pictures. At 8 bits the table has 256 entries of 3
  // bytes, so pixels start at 26 + 768 = 794 and the file is 794 + 320 * 200 = 64794 bytes. At 24
  // bits there is no table, and 7 pixels take 21 bytes, padded to 24: 26 + 3 * 24 = 98. The 4-bit
  // case also shows that height 0 on the command line takes the crop's height, 5.
  const Case cases[] = {
      {"in.bmp", Card(8, 320, 200), {},
       DEFAULT_PARAMETERS +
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
           + DEFAULT_OUTPUT},
      {"a.bmp", Card(4, 9, 5), {"-w", "9", "-h", "0"},
       DEFAULT_PARAMETERS +
           "input bitmap structure for a.bmp:\n"
           "   wType        4D42\n"
           "   dwSize       114\n"
           "   xHotspot     0\n"
           "   yHotspot     0\n"
           "   dwBitsOffset 74\n"
           "   cbFix        12\n"
           "   bmWidth      9\n"
           "   bmHeight     5\n"
           "   bmPlanes     1\n"
           "   bmBitcount   4\n"
           "   line length  8\n\n"
           "crop rectangle: (   0,   0)-(   8,   4)  (X=   9)/(Y=   5) = 1.800000\n"
           "                                 output: (X=   9)/(Y=   5) = 1.800000\n\n"
           "output bitmap structure for (null):\n"
           "   dwSize       114\n"
           "   dwBitsOffset 74\n"
           "   bmWidth      9\n"
           "   bmHeight     5\n"
           "   bmPlanes     1\n"
           "   bmBitcount   4\n"
           "   line length  8\n\n"},
      {"b.bmp", Card(24, 7, 3), {},
       DEFAULT_PARAMETERS +
           "input bitmap structure for b.bmp:\n"
           "   wType        4D42\n"
           "   dwSize       98\n"
           "   xHotspot     0\n"
           "   yHotspot     0\n"
           "   dwBitsOffset 26\n"
           "   cbFix        12\n"
           "   bmWidth      7\n"
           "   bmHeight     3\n"
           "   bmPlanes     1\n"
           "   bmBitcount   24\n"
           "   line length  24\n\n"
           "crop rectangle: (   0,   0)-(   6,   2)  (X=   7)/(Y=   3) = 2.333333\n"
           + DEFAULT_OUTPUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write(c.name, MakeBitmap(c.picture));
    std::vector<std::string> args = c.options;
    args.push_back(c.name);
    // One name and no output name makes this an inspection, which ends with status 0. The missing
    // name is also why the output report reads "(null)".
    const fixtures::Result r = RunInProcess(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.report);
    // Counts the directory's entries: one means that the input is still there alone and the run
    // created nothing beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// Runs a conversion of in.bmp to out.bmp and checks the whole output file.
void ExpectConversion(const Picture& pic, const std::vector<std::string>& options, int left,
                      int bot, int cw, int ch, int outW, int outH) {
  // A failed ASSERT here leaves this helper but not the test that called it, so the caller's loop
  // goes on to its next case.
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(pic));
  std::vector<std::string> args = options;
  args.push_back("in.bmp");
  args.push_back("out.bmp");
  const fixtures::Result r = RunInProcess(dir, args);
  ASSERT_EQ(r.status, 0) << r.out;
  const Bytes out = dir.Read("out.bmp");
  const size_t olinelen = (static_cast<size_t>(outW) * 4 + 31) / 32 * 4;
  // Must hold before the header bytes are indexed below, since a shorter file would be read past
  // its end.
  ASSERT_EQ(out.size(), 74 + olinelen * static_cast<size_t>(outH));
  // The size is stored low byte first. Each byte is widened to uint32_t before its shift, so that
  // the top one is not shifted into the sign bit of an int.
  const uint32_t dwSize = uint32_t{out[2]} | uint32_t{out[3]} << 8 | uint32_t{out[4]} << 16 |
                         uint32_t{out[5]} << 24;
  EXPECT_EQ(dwSize, out.size());
  EXPECT_EQ(out[18] | out[19] << 8, outW);
  EXPECT_EQ(out[20] | out[21] << 8, outH);
  EXPECT_EQ(PixelsOf(out), ExpectedLines(left, bot, cw, ch, outW, outH));
}

// No size is requested, so the output takes the default 640 by 480. Each input column is then used
// twice, and the input lines two or three times, since 480 / 200 is not whole.
TEST(Convert, TheTypicalRunPicksLinesAndColumnsByTheFloorRule) {
  TempDir dir;
  dir.Write("photo.bmp", MakeBitmap(Card(8, 320, 200)));
  const fixtures::Result r = RunInProcess(dir, {"photo.bmp", "out.bmp"});
  ASSERT_EQ(r.status, 0);
  const Bytes out = dir.Read("out.bmp");
  ASSERT_EQ(out.size(), 153674u);
  // The whole header, low bytes first: 4A 58 02 00 is 0x2584A = 153674, the file size checked
  // above; 4A is the pixel offset 74; 80 02 is 640 and E0 01 is 480; then 1 plane and 4 bits.
  const Bytes header{0x42, 0x4D, 0x4A, 0x58, 0x02, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x4A, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
                     0x80, 0x02, 0xE0, 0x01, 0x01, 0x00, 0x04, 0x00};
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 26), header);
  EXPECT_EQ(PixelsOf(out), ExpectedLines(0, 0, 320, 200, 640, 480));
  EXPECT_TRUE(Matches(r.out, "…   line length  320\n\nline 0 (0)\rline 10 (4)\rline 20 (8)\r…"
                             "\rline 470 (195)\rline 479 (199)\r"))
      << r.out;
}

TEST(Convert, CropsAndScalesEveryBitCount) {
  struct Case {
    const char* what;
    std::vector<uint16_t> bitcounts;
    uint16_t w, h;  // the input card's size
    std::vector<std::string> options;
    int left, bot, cw, ch, outW, outH;  // the crop and output size they settle to
    size_t filesize = 0;  // when given, the input file's whole size
  };
  // Crop edges are inclusive: -l 3 -r 9 gives 7 columns and -b 2 -t 6 gives 5 lines. An edge left
  // out is the picture's own, so -l 1 -b 4 on 33 by 17 leaves 32 by 13. A width or height of 0
  // takes the crop's.
  const Case cases[] = {
      {"same size, no crop: every line read once", {4, 8, 24}, 13, 6, {"-w", "0", "-h", "0"},
       0, 0, 13, 6, 13, 6},
      {"crop and enlarge to an odd width", {4, 8, 24}, 20, 12,
       {"-l", "3", "-r", "9", "-b", "2", "-t", "6", "-w", "9", "-h", "11"}, 3, 2, 7, 5, 9, 11},
      {"crop and shrink", {4, 8, 24}, 33, 17, {"-l", "1", "-b", "4", "-w", "7", "-h", "3"}, 1, 4,
       32, 13, 7, 3},
      {"full 1024-pixel lines at both ends", {4, 8, 24}, 1024, 2, {"-w", "1024", "-h", "3"}, 0,
       0, 1024, 2, 1024, 3},
      // 16 by 16 at 4 bits is 202 bytes in all: 26 + 48 + 16 lines of 8.
      {"a small 4-bit input reads nothing beyond its table", {4}, 16, 16,
       {"-w", "32", "-h", "0"}, 0, 0, 16, 16, 32, 16, 202},
  };
  for (const Case& c : cases)
    for (const uint16_t bits : c.bitcounts) {
      // The checks run inside a shared helper, so the trace is what tells which case and bit count
      // failed. The expected lines do not depend on the bit count: the same card must convert
      // alike from each.
      SCOPED_TRACE(testing::Message() << c.what << ", " << bits << " bits");
      if (c.filesize != 0) {
        ASSERT_EQ(MakeBitmap(Card(bits, c.w, c.h)).size(), c.filesize);
      }
      ExpectConversion(Card(bits, c.w, c.h), c.options, c.left, c.bot, c.cw, c.ch, c.outW,
                       c.outH);
    }
}

TEST(Convert, ReducesColoursWithCarriedError) {
  // Every pixel of the worked example colour: the first byte holds 11 and 1.
  TempDir dir;
  // An 8-bit picture of 4 by 2 whose pixels all have index 0, the one colour given. As the input
  // is flat and its size is kept, differing output pixels can come only from the error carried
  // between them.
  dir.Write("in.bmp", MakeBitmap(Picture{8, 4, 2, [](int, int) { return 0u; }, {{30, 100, 200}}}));
  const fixtures::Result r = RunInProcess(dir, {"-w", "0", "-h", "0", "in.bmp", "out.bmp"});
  ASSERT_EQ(r.status, 0);
  const Bytes out = dir.Read("out.bmp");
  // Four pixels fill 2 bytes, padded to 4, so the second line starts at byte 78.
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
    EXPECT_TRUE(Matches(r.out, "…   line length  320\n\n" + c.progress)) << r.out;
  }
}

}  // namespace
