// Hostile inputs, end to end in-process: files cut at every length, header
// fields and option values at their limits, odd files and devices. Each
// case checks the message and status the tool gives; the sanitizer build
// runs the same table for memory and arithmetic faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::Card;
using fixtures::Contains;
using fixtures::DEFAULT_PARAMETERS;
using fixtures::MakeBitmap;
using fixtures::Picture;
using fixtures::Result;
using fixtures::RunInProcess;
using fixtures::TempDir;

void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

size_t OutLineLen(size_t w) { return (w * 4 + 31) / 32 * 4; }

TEST(Hostile, FilesCutAtEveryLength) {
  // Width 9: 4-bit lines of 8 bytes with a half-used byte, 8-bit lines of
  // 12, 24-bit lines of 28, all with padding.
  for (const uint16_t bits : {uint16_t{4}, uint16_t{8}, uint16_t{24}}) {
    const Bytes whole = MakeBitmap(Card(bits, 9, 4));
    const size_t table = bits == 4 ? 48 : bits == 8 ? 768 : 0;
    const size_t offset = 26 + table;
    const size_t ilinelen = (9 * size_t{bits} + 31) / 32 * 4;
    ASSERT_EQ(whole.size(), offset + 4 * ilinelen);
    TempDir dir;
    dir.Write("in.bmp", whole);
    ASSERT_EQ(RunInProcess(dir, {"-w", "0", "-h", "0", "in.bmp", "out.bmp"}).status, 0);
    const Bytes complete = dir.Read("out.bmp");
    ASSERT_EQ(complete.size(), 74 + OutLineLen(9) * 4);
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(testing::Message() << bits << " bits cut to " << n << " bytes");
      std::filesystem::remove(dir.path() / "out.bmp");
      dir.Write("in.bmp", Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
      const Result r = RunInProcess(dir, {"-w", "0", "-h", "0", "in.bmp", "out.bmp"});
      ASSERT_EQ(r.status, 1);
      ASSERT_TRUE(r.out.ends_with("cannot read file: in.bmp\n")) << r.out;
      EXPECT_EQ(Contains(r.out, "input bitmap structure for in.bmp:\n"), n >= 26);
      // The output exists once the table is read, and holds, as the
      // complete run writes them, the lines the input had whole.
      ASSERT_EQ(dir.Exists("out.bmp"), n >= offset);
      if (n >= offset) {
        const size_t lines = (n - offset) / ilinelen;
        const long kept = static_cast<long>(74 + OutLineLen(9) * lines);
        EXPECT_EQ(dir.Read("out.bmp"), Bytes(complete.begin(), complete.begin() + kept));
      }
    }
  }
}

struct FileCase {
  const char* what;
  Bytes file;
  std::vector<std::string> args;  // before "in.bmp out.bmp"
  int status;
  std::vector<std::string> says;  // parts of what is printed, in order
  long outsize;                   // -1: no output file
};

void RunFileCases(const std::vector<FileCase>& cases) {
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("in.bmp", c.file);
    std::vector<std::string> args = c.args;
    args.push_back("in.bmp");
    args.push_back("out.bmp");
    const Result r = RunInProcess(dir, args);
    EXPECT_EQ(r.status, c.status) << r.out;
    size_t at = 0;
    for (const std::string& part : c.says) {
      const size_t found = r.out.find(part, at);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n" << r.out;
      if (found != std::string::npos) at = found + part.size();
    }
    if (c.outsize < 0) {
      EXPECT_FALSE(dir.Exists("out.bmp"));
    } else {
      const Bytes out = dir.Read("out.bmp");
      EXPECT_EQ(static_cast<long>(out.size()), c.outsize);
      if (c.status == 0 && out.size() >= 6) {  // dwSize is the true length
        const uint32_t dwSize = uint32_t{out[2]} | uint32_t{out[3]} << 8 |
                                uint32_t{out[4]} << 16 | uint32_t{out[5]} << 24;
        EXPECT_EQ(dwSize, out.size());
      }
    }
  }
}

Bytes WithField16(Bytes b, size_t at, uint32_t v) {
  Put16(b, at, v);
  return b;
}
Bytes WithField32(Bytes b, size_t at, uint32_t v) {
  Put32(b, at, v);
  return b;
}
Bytes HeaderOnly(uint16_t bits, uint16_t w, uint16_t h) {
  Bytes b = MakeBitmap(Picture{bits, w, h});
  b.resize(26);
  return b;
}

TEST(Hostile, HeaderFieldsAtTheirLimits) {
  const std::string cannot = "cannot read file: in.bmp\n";
  const Bytes card8 = MakeBitmap(Card(8, 3, 2));  // lines of 4 bytes from 794
  const std::vector<FileCase> cases = {
      {"width and height 1, 4 bits", MakeBitmap(Card(4, 1, 1)), {"-w", "0", "-h", "0"}, 0,
       {"   bmWidth      1\n   bmHeight     1\n", "line 0 (0)\r"}, 74 + 4},
      {"height 1024", MakeBitmap(Card(24, 1, 1024)), {"-w", "0", "-h", "0"}, 0,
       {"line 1020 (1020)\rline 1023 (1023)\r"}, 74 + 4 * 1024},
      {"height 1025", MakeBitmap(Card(8, 2, 1025)), {"-w", "0", "-h", "0"}, 0,
       {"line 1020 (1020)\rline 1024 (1024)\r"}, 74 + 4 * 1025},
      // 65535 lines print as -1, the last output line (65534) as -2.
      {"height 65535", MakeBitmap(Card(24, 1, 65535)), {"-w", "0", "-h", "0"}, 0,
       {"   bmHeight     -1\n",
        "crop rectangle: (   0,   0)-(   0,  -2)  (X=   1)/(Y=  -1) = -1.000000\n",
        "                                 output: (X=   1)/(Y=  -1) = 0.000015\n\n",
        "line -10 (-10)\rline -2 (-2)\r"},
       74 + 4L * 65535},
      {"height 65535, file ends after 3 lines", WithField16(MakeBitmap(Card(24, 1, 3)), 20, 65535),
       {"-w", "0", "-h", "0"}, 1, {"line 0 (0)\r", cannot}, 74 + 4 * 3},
      // With width 0 the line length is 0: no block can be read.
      {"width 0, 8 bits", MakeBitmap(Picture{8, 0, 2}), {}, 1,
       {"   line length  0\n\ninvalid crop left\n", cannot}, 74},
      {"width 0 kept as the output width", MakeBitmap(Picture{4, 0, 2}), {"-w", "0"}, 1,
       {"output: (X=   0)/(Y= 480) = 0.000000\n", "   bmWidth      0\n", cannot}, 74},
      // The line length is computed in 16 bits and wraps for wide inputs.
      {"width 65535, 4 bits", WithField16(MakeBitmap(Card(4, 2, 1)), 18, 65535), {}, 1,
       {"   bmWidth      -1\n", "   line length  0\n\nbmWidth too large\n"}, -1},
      {"width 65535, 8 bits", WithField16(MakeBitmap(Card(8, 2, 1)), 18, 65535), {}, 1,
       {"   line length  8192\n\nbmWidth too large\n"}, -1},
      {"width 1024, 4 bits", MakeBitmap(Card(4, 1024, 1)),
       {"-w", "0", "-h", "0"}, 0, {"   line length  512\n"}, 74 + 512},
      {"width 1025, 4 bits", WithField16(MakeBitmap(Card(4, 2, 1)), 18, 1025), {}, 1,
       {"   line length  516\n\nbmWidth too large\n"}, -1},
      {"bit count 65535", HeaderOnly(65535, 8, 8), {}, 1,
       {"   bmBitcount   -1\n   line length  8192\n\nbmBitcount must be 24 or 8 or 4\n"}, -1},
      {"bit count 1, width 1025", HeaderOnly(1, 1025, 1), {}, 1,
       {"bmBitcount must be 24 or 8 or 4\n"}, -1},
      // Fields the tool only reports: any value is taken.
      {"odd type, size, hot spot, cbFix and planes",
       [&] {
         Bytes b = card8;
         Put16(b, 0, 0x1234);
         Put32(b, 2, 0xFFFFFFFF);
         Put16(b, 6, 0x8000);
         Put16(b, 8, 0xFFFF);
         Put32(b, 14, 40);
         Put16(b, 22, 0);
         return b;
       }(),
       {"-w", "0", "-h", "0"}, 0,
       {"   wType        1234\n   dwSize       -1\n   xHotspot     -32768\n"
        "   yHotspot     -1\n   dwBitsOffset 794\n   cbFix        40\n   bmWidth      3\n"
        "   bmHeight     2\n   bmPlanes     0\n"},
       74 + 4 * 2},
      // The first line is at dwBitsOffset + cropbot * ilinelen in 32 bits.
      {"pixel data at offset 0: the header is read as pixels", WithField32(card8, 10, 0),
       {"-w", "0", "-h", "0"}, 0, {"   dwBitsOffset 0\n"}, 74 + 4 * 2},
      {"offset 2^31", WithField32(card8, 10, 0x80000000u), {}, 1,
       {"   dwBitsOffset -2147483648\n", cannot}, 74},
      {"offset 2^32 - 1", WithField32(card8, 10, 0xFFFFFFFFu), {}, 1,
       {"   dwBitsOffset -1\n", cannot}, 74},
      {"offset and crop wrap past 2^32 to the start", WithField32(card8, 10, 0xFFFFFFFCu),
       {"-b", "1", "-w", "0", "-h", "0"}, 0, {"line 0 (1)\rline 1 (1)\r"}, 74 + 4 * 2},
      {"offset at the end of the file", WithField32(card8, 10, 794 + 8), {}, 1, {cannot}, 74},
  };
  RunFileCases(cases);
}

TEST(Hostile, OptionValuesAtTheirLimits) {
  const Bytes card = MakeBitmap(Card(8, 6, 4));
  const std::string p = DEFAULT_PARAMETERS;
  const std::vector<FileCase> cases = {
      {"width 65535 is too large", card, {"-w", "65535", "-h", "1"}, 0,
       {"desired width too large\n", "output: (X=1024)/(Y=   1)"}, 74 + 512},
      {"width -32768 is too large", card, {"-w", "-32768", "-h", "1"}, 0,
       {"desired width too large\n", "output: (X=1024)/(Y=   1)"}, 74 + 512},
      {"width 32768 is too large", card, {"-w", "32768", "-h", "1"}, 0,
       {"desired width too large\n"}, 74 + 512},
      {"width 65536 wraps to 0: the input's", card, {"-w", "65536", "-h", "0"}, 0,
       {"output: (X=   6)/(Y=   4) = 1.500000\n"}, 74 + 4 * 4},
      {"width 2^32 wraps to 0", card, {"-w", "4294967296", "-h", "4294967297"}, 0,
       {"output: (X=   6)/(Y=   1) = 6.000000\n"}, 74 + 4},
      {"height -32768 is 32768 lines", card, {"-w", "1", "-h", "-32768"}, 0,
       {"output: (X=   1)/(Y=-32768) = 0.000031\n", "line 32760 (3)\rline 32767 (3)\r"},
       74 + 4L * 32768},
      {"height 65535", card, {"-w", "1", "-h", "65535"}, 0, {"line -10 (3)\rline -2 (3)\r"},
       74 + 4L * 65535},
      {"crop requests at the limits", card,
       {"-l", "32767", "-r", "-32768", "-b", "65535", "-t", "65536", "-w", "0", "-h", "0"}, 0,
       {"invalid crop left\ninvalid crop right\ninvalid crop bottom\n"
        "crop rectangle: (   0,   0)-(   5,   3)  (X=   6)/(Y=   4) = 1.500000\n"},
       74 + 4 * 4},
      {"crop right and top of 2^32 are 0: the edges", card,
       {"-l", "2", "-r", "4294967296", "-t", "4294967296", "-w", "0", "-h", "0"}, 0,
       {"   line length  8\n\ncrop rectangle: (   2,   0)-(   5,   3)"}, 74 + 4 * 4},
      {"thresholds at the limits", card,
       {"-L", "-32768", "32767", "65535", "-H", "65536", "4294967295", "-32769"}, 0,
       {"RED:\n    thresholds = LO:-32768 HI:  0\n",
        "GRN:\n    thresholds = LO:32767 HI: -1\n", "BLU:\n    thresholds = LO: -1 HI:32767\n"},
       74 + 320 * 480},
      {"multipliers and shares at the limits", card,
       {"-I", "-32768", "32767", "65535", "-R", "32767", "-32768", "65535", "-G", "-1", "-1",
        "-32768", "-B", "0", "32767", "-32768"},
       0,
       {"RED:\n    thresholds = LO: 64 HI:192\n    propogation X:32767/16 Y:-32768/16 Z:-1/16\n"
        "    Mult = -32768/16\n",
        "GRN:\n    thresholds = LO: 64 HI:192\n    propogation X:-1/16 Y:-1/16 Z:-32768/16\n"
        "    Mult = 32767/16\n",
        "BLU:\n    thresholds = LO: 64 HI:192\n    propogation X: 0/16 Y:32767/16 Z:-32768/16\n"
        "    Mult = -1/16\n"},
       74 + 320 * 480},
      {"every option at once in one word", card,
       {"-whlbrtLHIRGB", "65535", "3", "-1", "-1", "65535", "65535", "-32768", "-32768",
        "-32768", "32767", "32767", "32767", "65536", "65536", "65536", "1", "1", "1", "1", "1",
        "1", "1", "1", "1"},
       0,
       {"invalid crop left\ninvalid crop right\ninvalid crop bottom\ninvalid crop top\n"
        "desired width too large\n",
        "output: (X=1024)/(Y=   3)"},
       74 + 512 * 3},
  };
  RunFileCases(cases);
}

// Pixel values that follow from the thresholds alone, whatever the error.
TEST(Hostile, ExtremeThresholdsGiveOneIndexEverywhere) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    uint8_t byte;  // every pixel byte, two equal indices
  };
  const Case cases[] = {
      // Everything is at or above -32768: every colour bit and intensity.
      {"lowest thresholds", {"-L", "-32768", "-32768", "-32768", "-H", "-32768", "-32768",
                             "-32768"}, 0xFF},
      // Multipliers of 0 leave every value 0, below 16: black, no error.
      {"multipliers 0", {"-I", "0", "0", "0"}, 0x00},
      // Values of 0 against low thresholds of 0: colour bits but no
      // intensity, grey; with every share 0 the error goes nowhere.
      {"no shares", {"-I", "0", "0", "0", "-L", "0", "0", "0", "-R", "0", "0", "0", "-G", "0",
                     "0", "0", "-B", "0", "0", "0"}, 0x77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("in.bmp", MakeBitmap(Card(24, 8, 3)));
    std::vector<std::string> args = c.args;
    for (const char* a : {"-w", "8", "-h", "5", "in.bmp", "out.bmp"}) args.push_back(a);
    const Result r = RunInProcess(dir, args);
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes out = dir.Read("out.bmp");
    ASSERT_EQ(out.size(), 74u + 4 * 5);
    EXPECT_EQ(Bytes(out.begin() + 74, out.end()), Bytes(4 * 5, c.byte));
  }
}

TEST(Hostile, FilesThatAreNotBitmaps) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string tail;
    int status;
  };
  const Case cases[] = {
      {"empty device as input", {"/dev/null", "out.bmp"}, "cannot read file: /dev/null\n", 1},
      // Zeros: a header with bit count 0, reported before the refusal.
      {"endless zeros as input", {"/dev/zero", "out.bmp"},
       "   wType        0\n   dwSize       0\n   xHotspot     0\n   yHotspot     0\n"
       "   dwBitsOffset 0\n   cbFix        0\n   bmWidth      0\n   bmHeight     0\n"
       "   bmPlanes     0\n   bmBitcount   0\n   line length  0\n\n"
       "bmBitcount must be 24 or 8 or 4\n",
       1},
      {"a directory as output", {"in.bmp", "sub"}, "cannot create file: sub\n", 1},
      {"a directory as input, inspected", {"sub"}, "cannot read file: sub\n", 1},
      {"output into a file's name as a directory", {"in.bmp", "in.bmp/out.bmp"},
       "cannot create file: in.bmp/out.bmp\n", 1},
      {"the input's name with a trailing slash", {"in.bmp/", "out.bmp"},
       "cannot open file: in.bmp/\n", 1},
      {"empty names", {"", ""}, "cannot open file: \n", 1},
      {"the input by its absolute name as output", {"in.bmp", "@abs"},
       "input and output are the same file: @abs\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("in.bmp", MakeBitmap(Card(8, 4, 2)));
    std::filesystem::create_directory(dir.path() / "sub");
    std::vector<std::string> args = c.args;
    std::string tail = c.tail;
    for (std::string* s : {&args.back(), &tail}) {
      const size_t at = s->find("@abs");
      if (at != std::string::npos) s->replace(at, 4, dir / "in.bmp");
    }
    const Result r = RunInProcess(dir, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.ends_with(tail)) << r.out;
    EXPECT_FALSE(dir.Exists("out.bmp"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "sub"));
  }
}

}  // namespace
