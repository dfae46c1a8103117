// The built binary, end to end: what it prints, its exit status and the
// bytes of the file it writes, in a fresh directory per test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::DEFAULT_PARAMETERS;
using fixtures::MakeBitmap;
using fixtures::Picture;
using fixtures::RunBinary;
using fixtures::TempDir;
using fixtures::USAGE;

TEST(Cli, CommandLinesThatEndInTheUsageText) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{}, DEFAULT_PARAMETERS + USAGE},            // no input name: report first
      {{"-w", "5"}, DEFAULT_PARAMETERS + USAGE},
      {{"-"}, DEFAULT_PARAMETERS + USAGE},
      {{"-x"}, USAGE},                              // unknown letter: no report
      {{"-w"}, USAGE},                              // value missing: no report
      {{"-L", "1", "2"}, USAGE},
      {{"-wx", "5", "in.bmp"}, USAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " arguments");
    TempDir dir;
    const fixtures::Result r = RunBinary(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(Cli, ConvertsAndPrintsEveryByteAsItShould) {
  TempDir dir;
  const uint32_t colours[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF},   // bottom line
                                  {0xFFFFFF, 0x000000, 0xFFFF00}};
  dir.Write("in.bmp", MakeBitmap(Picture{24, 3, 2, [&](int x, int y) {
                                           return colours[y][x];
                                         }}));
  const fixtures::Result r = RunBinary(dir, {"-w", "0", "-h", "0", "in.bmp", "out.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, DEFAULT_PARAMETERS +
                       "input bitmap structure for in.bmp:\n"
                       "   wType        4D42\n"
                       "   dwSize       50\n"
                       "   xHotspot     0\n"
                       "   yHotspot     0\n"
                       "   dwBitsOffset 26\n"
                       "   cbFix        12\n"
                       "   bmWidth      3\n"
                       "   bmHeight     2\n"
                       "   bmPlanes     1\n"
                       "   bmBitcount   24\n"
                       "   line length  12\n\n"
                       "crop rectangle: (   0,   0)-(   2,   1)  (X=   3)/(Y=   2) = 1.500000\n"
                       "                                 output: (X=   3)/(Y=   2) = 1.500000\n\n"
                       "output bitmap structure for out.bmp:\n"
                       "   dwSize       82\n"
                       "   dwBitsOffset 74\n"
                       "   bmWidth      3\n"
                       "   bmHeight     2\n"
                       "   bmPlanes     1\n"
                       "   bmBitcount   4\n"
                       "   line length  4\n\n"
                       "line 0 (0)\rline 1 (1)\r");  // no newline after the last
  const Bytes want{
      0x42, 0x4D, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4A, 0x00, 0x00,
      0x00, 0x0C, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x01, 0x00, 0x04, 0x00,
      // the 16 colours, blue green red
      0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00, 0x80, 0x80,
      0x80, 0x00, 0x00, 0x80, 0x00, 0x80, 0x80, 0x80, 0x00, 0x80, 0x80, 0x80,
      0x20, 0x20, 0x20, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
      0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF,
      // bottom line red, green, blue; top line white, black, yellow
      0x9A, 0xC0, 0x00, 0x00, 0xF0, 0xB0, 0x00, 0x00};
  EXPECT_EQ(dir.Read("out.bmp"), want);
}

TEST(Cli, InspectionWritesNothingAndSucceeds) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Picture{8, 4, 4}));
  const fixtures::Result r = RunBinary(dir, {"in.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("output bitmap structure for (null):\n   dwSize       153674\n"
                              "   dwBitsOffset 74\n   bmWidth      640\n   bmHeight     480\n"
                              "   bmPlanes     1\n   bmBitcount   4\n   line length  320\n\n"));
  EXPECT_FALSE(dir.Exists("out.bmp"));
}

TEST(Cli, OptionsAfterTheInputNameAreFileNames) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Picture{8, 4, 4}));
  const fixtures::Result r = RunBinary(dir, {"in.bmp", "-w", "100"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.find("output bitmap structure for -w:\n") != std::string::npos);
  EXPECT_EQ(dir.Read("-w").size(), 74u + 320u * 480u);
}

TEST(Cli, ExitStatusesOfAFullDeviceAndAMissingFile) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Picture{8, 4, 4}));
  EXPECT_EQ(RunBinary(dir, {"-w", "4", "-h", "4", "in.bmp", "/dev/full"}).status, 255);
  const fixtures::Result big = RunBinary(dir, {"in.bmp", "/dev/full"});
  EXPECT_EQ(big.status, 1);
  EXPECT_TRUE(big.out.ends_with("cannot write file: /dev/full\n"));
  const fixtures::Result missing = RunBinary(dir, {"missing.bmp"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, DEFAULT_PARAMETERS + "cannot open file: missing.bmp\n");
}

TEST(Cli, SymbolicLinkToTheInputIsRefusedAndTheInputKept) {
  TempDir dir;
  const Bytes card = MakeBitmap(Picture{8, 4, 4});
  dir.Write("in.bmp", card);
  std::filesystem::create_symlink("in.bmp", dir.path() / "link.bmp");
  const fixtures::Result r = RunBinary(dir, {"in.bmp", "link.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("input and output are the same file: link.bmp\n"));
  EXPECT_EQ(dir.Read("in.bmp"), card);
}

TEST(Cli, TheShippedSampleIsWhatTheGeneratorWrites) {
  TempDir dir;
  const fixtures::Result r = RunBinary(dir, {"testcard.bmp"}, MKSAMPLE_EXE);
  ASSERT_EQ(r.status, 0) << r.out;
  TempDir src;
  std::ifstream f(std::string(VANDIC_SOURCE_DIR) + "/samples/testcard.bmp", std::ios::binary);
  const Bytes shipped((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(dir.Read("testcard.bmp"), shipped);
}

}  // namespace
