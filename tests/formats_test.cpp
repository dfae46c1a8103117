// The longer layouts other programs write: every header size, bit count,
// storage order, bit-field mask and table length, each converted and
// compared byte for byte with the conversion of the 26-byte 24-bit file of
// the same pixels, which this test builds from the same pixel values.
// (Pipes through the built binary: tests/cli_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace {

using fixtures::Bgr;
using fixtures::Bytes;
using fixtures::LongPicture;
using fixtures::MakeBitmap;
using fixtures::MakeLongBitmap;
using fixtures::Picture;
using fixtures::Result;
using fixtures::RunInProcess;
using fixtures::TempDir;

// Pixel values that differ in every column and line and use every bit of
// the pixel word.
uint32_t Mixed(int x, int y) {
  uint32_t v = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  v ^= v >> 15;
  return v * 0xC2B2AE3Du ^ v >> 13;
}

std::vector<Bgr> Table(size_t n) {
  std::vector<Bgr> t;
  for (size_t i = 0; i < n; ++i)
    t.push_back({static_cast<uint8_t>(i * 37 + 5), static_cast<uint8_t>(i * 91 + 13),
                 static_cast<uint8_t>(255 - i * 53)});
  return t;
}

// One component as an 8-bit value: the masked bits shifted down, scaled
// from their span of n bits to 8 with rounding.
uint8_t Component(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  int low = 0, high = 31;
  while (!(mask >> low & 1u)) ++low;
  while (!(mask >> high & 1u)) --high;
  const uint64_t most = (uint64_t{1} << (high - low + 1)) - 1;
  const uint64_t v = (pixel & mask) >> low;
  return static_cast<uint8_t>((v * 255 + most / 2) / most);
}

// The colour of each pixel of p, as 0xRRGGBB.
uint32_t Colour(const LongPicture& p, int x, int y) {
  const uint32_t v = p.pixel(x, y);
  if (p.bitcount <= 8) {
    const uint32_t most = 1u << p.bitcount;
    const uint32_t entries = p.colorsused == 0 || p.colorsused > most ? most : p.colorsused;
    if (v >= entries || v >= p.table.size()) return 0;
    const Bgr t = p.table[v];
    return uint32_t{t[2]} << 16 | uint32_t{t[1]} << 8 | t[0];
  }
  if (p.bitcount == 24) return v & 0xFFFFFF;
  std::array<uint32_t, 3> masks{p.masks[0], p.masks[1], p.masks[2]};
  if (p.compression == 0)
    masks = p.bitcount == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                             : std::array<uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
  const uint32_t px = p.bitcount == 16 ? v & 0xFFFF : v;
  return uint32_t{Component(px, masks[0])} << 16 | uint32_t{Component(px, masks[1])} << 8 |
         Component(px, masks[2]);
}

// The 26-byte 24-bit file of the same pixels.
Bytes Copy24(const LongPicture& p) {
  return MakeBitmap(Picture{24, static_cast<uint16_t>(p.width),
                            static_cast<uint16_t>(fixtures::AbsHeight(p)),
                            [p](int x, int y) { return Colour(p, x, y); }});
}

// The input report of a longer layout: bytes 0 to 17 as in the 26-byte
// layout, then the low 16 bits of the width, the absolute height and the
// line length, each as a signed 16-bit value.
std::string LongReport(const std::string& name, const Bytes& file, const LongPicture& p) {
  const auto le32 = [&](size_t at) {
    return static_cast<int32_t>(uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 |
                                uint32_t{file[at + 2]} << 16 | uint32_t{file[at + 3]} << 24);
  };
  return "input bitmap structure for " + name + ":\n   wType        4D42\n   dwSize       " +
         std::to_string(le32(2)) + "\n   xHotspot     0\n   yHotspot     0\n   dwBitsOffset " +
         std::to_string(le32(10)) + "\n   cbFix        " + std::to_string(p.cbFix) +
         "\n   bmWidth      " + std::to_string(static_cast<int16_t>(p.width)) +
         "\n   bmHeight     " + std::to_string(static_cast<int16_t>(fixtures::AbsHeight(p))) +
         "\n   bmPlanes     " + std::to_string(static_cast<int16_t>(p.planes)) +
         "\n   bmBitcount   " + std::to_string(static_cast<int16_t>(p.bitcount)) +
         "\n   line length  " + std::to_string(static_cast<int16_t>(fixtures::LongLineLength(p))) + "\n\n";
}

// What a run printed, with its input report cut out.
std::string WithoutInputReport(const std::string& out) {
  const size_t from = out.find("input bitmap structure for ");
  if (from == std::string::npos) return out;
  const size_t to = out.find("\n\n", from);
  return out.substr(0, from) + out.substr(to + 2);
}

const std::vector<std::vector<std::string>> OPTION_SETS = {
    {"-w", "0", "-h", "0"},
    {},  // 640 by 480
    {"-l", "1", "-r", "7", "-b", "2", "-t", "5", "-w", "0", "-h", "0"},
    {"-l", "2", "-b", "1", "-w", "13", "-h", "9"},
    {"-I", "20", "16", "9", "-L", "50", "60", "70", "-w", "5", "-h", "17"},
};

// Converts p and its 26-byte 24-bit copy under every option set: the same
// output file, the same standard output apart from the input report, and
// that report as the longer layout's rules give it.
void ExpectSameAsCopy(const LongPicture& p,
                      const std::vector<std::vector<std::string>>& option_sets = OPTION_SETS) {
  TempDir dir;
  const Bytes file = MakeLongBitmap(p);
  dir.Write("in.bmp", file);
  dir.Write("copy.bmp", Copy24(p));
  for (const auto& options : option_sets) {
    SCOPED_TRACE(testing::Message() << options.size() << " option words");
    std::vector<std::string> a = options, b = options;
    for (const char* s : {"in.bmp", "out.bmp"}) a.push_back(s);
    for (const char* s : {"copy.bmp", "out.bmp"}) b.push_back(s);
    const Result r = RunInProcess(dir, a);
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes out = dir.Read("out.bmp");
    const Result rc = RunInProcess(dir, b);
    ASSERT_EQ(rc.status, 0) << rc.out;
    EXPECT_EQ(out, dir.Read("out.bmp"));
    EXPECT_NE(r.out.find(LongReport("in.bmp", file, p)), std::string::npos) << r.out;
    EXPECT_EQ(WithoutInputReport(r.out), WithoutInputReport(rc.out));
  }
}

constexpr std::array<uint16_t, 6> BITCOUNTS{1, 4, 8, 16, 24, 32};

LongPicture Sample(uint32_t cbFix, uint16_t bits, int32_t height) {
  LongPicture p{cbFix, bits, 11, height};
  p.pixel = Mixed;
  if (bits <= 8) {
    p.table = Table(size_t{1} << bits);
    const uint32_t most = 1u << bits;
    p.pixel = [most](int x, int y) { return Mixed(x, y) % most; };
  }
  return p;
}

TEST(Formats, EveryHeaderSizeBitCountAndOrderConvertsAsItsCopy) {
  for (const uint32_t cbFix : {40u, 52u, 56u, 64u, 108u, 124u})
    for (const uint16_t bits : BITCOUNTS)
      for (const int32_t height : {7, -7}) {
        SCOPED_TRACE(testing::Message() << "cbFix " << cbFix << ", " << bits << " bits, height "
                                        << height);
        ExpectSameAsCopy(Sample(cbFix, bits, height));
      }
}

TEST(Formats, BitFieldsConvertAsTheirCopy) {
  struct Case {
    const char* what;
    uint16_t bits;
    std::array<uint32_t, 4> masks;
  };
  const Case cases[] = {
      {"4 bits each", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}},
      {"5 bits each", 16, {0x7C00, 0x03E0, 0x001F, 0x8000}},
      {"5, 6 and 5 bits", 16, {0xF800, 0x07E0, 0x001F, 0}},
      {"8 bits each", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {"8 bits in another order", 32, {0xFF, 0xFF00, 0xFF000000, 0xFF0000}},
      {"10 bits each", 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
      {"a mask of 0", 32, {0xFF0000, 0, 0xFF, 0}},
      {"every mask 0", 16, {0, 0, 0, 0}},
      {"16, 13 and 3 bits", 32, {0xFFFF0000, 0xFFF8, 0x7, 0}},
      {"all 32 bits", 32, {0xFFFFFFFF, 0xFFFFFFFF, 0, 0}},
      {"spans with holes", 32, {0x80000001, 0x00F00F00, 0x00000110, 0}},
      {"16 bits, masks above bit 15", 16, {0xFF8000, 0x7FE0, 0x1F, 0}},
      {"1 bit each", 16, {0x4, 0x2, 0x1, 0}},
  };
  for (const Case& c : cases)
    for (const uint32_t cbFix : {40u, 52u, 56u, 108u, 124u})
      for (const uint32_t compression : {3u, 6u}) {
        SCOPED_TRACE(testing::Message() << c.what << ", cbFix " << cbFix << ", compression "
                                        << compression);
        LongPicture p = Sample(cbFix, c.bits, cbFix == 56 ? -7 : 7);
        p.compression = compression;
        p.masks = c.masks;
        ExpectSameAsCopy(p);
      }
}

TEST(Formats, ShortAndLongColourTablesConvertAsTheirCopy) {
  struct Case {
    const char* what;
    uint16_t bits;
    uint32_t colorsused;
    size_t entries;  // written
  };
  const Case cases[] = {
      {"1 bit, one colour used", 1, 1, 1},
      {"4 bits, three colours", 4, 3, 3},
      {"8 bits, two colours", 8, 2, 2},
      {"8 bits, seventeen colours", 8, 17, 17},
      {"8 bits, all 256 said", 8, 256, 256},
      {"4 bits, more than 16 said", 4, 300, 16},
      {"8 bits, more than 256 said", 8, 0xFFFFFFFF, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LongPicture p = Sample(40, c.bits, 7);
    p.colorsused = c.colorsused;
    p.table = Table(c.entries);
    ExpectSameAsCopy(p);
  }
}

TEST(Formats, LinesStartAtTheOffsetWhateverLiesBefore) {
  for (const int32_t height : {7, -7}) {
    LongPicture p = Sample(124, 8, height);
    p.gap = 37;  // the lines do not follow the table
    ExpectSameAsCopy(p);
    p = Sample(40, 32, height);
    p.gap = 1;
    ExpectSameAsCopy(p);
  }
}

TEST(Formats, FullWidthAndOddWidthsConvertAsTheirCopy) {
  for (const uint16_t bits : BITCOUNTS)
    for (const int32_t width : {1, 2, 7, 9, 31, 33, 1024}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
      LongPicture p = Sample(40, bits, width == 1024 ? -3 : -9);
      p.width = width;
      ExpectSameAsCopy(p, {{"-w", "0", "-h", "0"}, {"-w", "1024", "-h", "0"}});
    }
}

// A tall top-down file crosses many of the reader's blocks, and a crop
// starts and ends inside them.
TEST(Formats, TallTopDownFilesReadEveryLineOnceInOrder) {
  for (const uint16_t bits : {uint16_t{8}, uint16_t{32}}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    LongPicture p = Sample(108, bits, -300);
    p.width = 700;
    ExpectSameAsCopy(p, {{"-w", "0", "-h", "0"},
                         {"-b", "17", "-t", "250", "-w", "0", "-h", "0"},
                         {"-b", "290", "-w", "0", "-h", "600"},
                         {"-w", "64", "-h", "3"}});
  }
}

}  // namespace
