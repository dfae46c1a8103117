// The file layout: header bytes, line lengths, tables, packing and reports.
#include "bitmap/bitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/quantise.h"
#include "files/output.h"
#include "tests/fixtures.h"

namespace {

using fixtures::Printed;

// The shape of an output of the sixteen colours, width by height.
OutputShape Sixteen(uint16_t width, uint16_t height) {
  return {width, height, COLORSOUTBITS, COLORSOUT, LayoutNamed("core")};
}

TEST(Header, OutputHeaderPacksToTheFileBytes) {
  const BitmapHeader h = OutputHeader(Sixteen(640, 480), 12, 3);
  // The multi-byte values read low byte first: 4A 58 02 00 is 0x0002584A = 153674, 4A is the
  // offset 74, 80 02 is 640 and E0 01 is 480.
  const HeaderBytes want{0x42, 0x4D, 0x4A, 0x58, 0x02, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x4A, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
                         0x80, 0x02, 0xE0, 0x01, 0x01, 0x00, 0x04, 0x00};
  EXPECT_EQ(PackHeader(h), want);
  EXPECT_EQ(h.dwSize, 153674u);
}

TEST(Header, UnpacksEveryFieldAtItsOffsetWithItsSign) {
  // The bytes are picked so that a wrong offset, byte order or sign shows: 01 02 03 84 must read
  // as 0x84030201, and 00 80 in the signed yHotspot as -32768.
  const HeaderBytes b{0x42, 0x4D, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                      0x80, 0x01, 0x02, 0x03, 0x84, 0x0C, 0x00, 0x00, 0x00,
                      0x01, 0x04, 0xFF, 0xFF, 0x02, 0x00, 0x18, 0x00};
  const BitmapHeader h = UnpackHeader(b);
  EXPECT_EQ(h.wType, 0x4D42);
  EXPECT_EQ(h.dwSize, 0xFFFFFFFFu);
  EXPECT_EQ(h.xHotspot, -1);
  EXPECT_EQ(h.yHotspot, -32768);
  EXPECT_EQ(h.dwBitsOffset, 0x84030201u);
  EXPECT_EQ(h.cbFix, 12u);
  EXPECT_EQ(h.bmWidth, 0x0401);
  EXPECT_EQ(h.bmHeight, 0xFFFF);
  EXPECT_EQ(h.bmPlanes, 2);
  EXPECT_EQ(h.bmBitcount, 24);
  // Packing must restore every byte, the negative hotspots and the top bits included.
  EXPECT_EQ(PackHeader(h), b);
}

TEST(LineLength, RoundsToBytesThenToFour) {
  struct Case {
    uint16_t width, bitcount, want;
  };
  // Worked through: 9 px at 4 bpp is 36 bits, 5 bytes, padded to 8. In the last row the bit count
  // passes 65535 and wraps: 2731 * 24 + 7 = 65551 becomes 15, which is 1 byte, padded to 4; 65535
  // * 4 + 7 becomes 3, which is 0 bytes.
  const Case cases[] = {
      {9, 4, 8},      {3, 8, 4},    {1024, 24, 3072}, {640, 4, 320}, {7, 4, 4},
      {8, 4, 4},      {0, 24, 0},   {1, 24, 4},       {1024, 8, 1024},
      {1024, 4, 512},
      // Wider inputs are refused, but their report shows the 16-bit value.
      {2731, 24, 4},  {3000, 24, 808}, {65535, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " px at " << c.bitcount << " bpp");
    EXPECT_EQ(LineLength(c.width, c.bitcount), c.want);
  }
}

TEST(OutputSize, CountsLinePaddingInDwSize) {
  struct Case {
    uint16_t width, height;
    uint32_t size;
  };
  // With 74 bytes before the lines, 7 and 8 px both take 4 bytes a line, and 9 px takes 8. A width
  // of 0 leaves just the 74 bytes. At 65535 px the line is 32768 bytes, where the 16-bit
  // LineLength gives 0, so dwSize must not be computed with that function.
  const Case cases[] = {
      {7, 3, 74 + 4 * 3}, {8, 3, 74 + 4 * 3}, {9, 3, 74 + 8 * 3},
      {1024, 65535, 74u + 512u * 65535u}, {0, 5, 74}, {65535, 3, 74u + 32768u * 3u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const BitmapHeader h = OutputHeader(Sixteen(c.width, c.height), 12, 3);
    EXPECT_EQ(h.dwSize, c.size);
    EXPECT_EQ(h.bmWidth, c.width);
    EXPECT_EQ(h.bmHeight, c.height);
  }
}

TEST(Table, HeaderAndTableAreWrittenInFileOrder) {
  const fixtures::TempDir dir;
  const std::string name = dir / "out.bmp";
  auto w = std::make_unique<OutputWriter>();
  SettleOutput(*w, Sixteen(7, 1));
  // Each of these steps returns something that tests false on success. They are asserted, not
  // expected, because each later step and the read of the finished file depend on the ones before.
  ASSERT_FALSE(CreateOutput(*w, name.c_str()));
  ASSERT_FALSE(WriteOutputHeader(*w));
  ASSERT_FALSE(EndOutput(*w, {}));
  ASSERT_FALSE(CommitOutput(*w));
  const fixtures::Bytes file = dir.Read("out.bmp");
  // No scan line is written, so the file ends with the table: 26 + 3 * 16 = 74 bytes.
  ASSERT_EQ(file.size(), 74u);
  const uint8_t* b = file.data();
  // Entry i takes the three bytes from 26 + 3 * i, in the order blue, green, red; entry 15 ends
  // exactly at byte 74.
  auto entry = [&](int i) { return std::vector<uint8_t>(b + 26 + 3 * i, b + 29 + 3 * i); };
  EXPECT_EQ(entry(0), (std::vector<uint8_t>{0x00, 0x00, 0x00}));
  EXPECT_EQ(entry(1), (std::vector<uint8_t>{0x00, 0x00, 0x80}));  // dark red: blue first
  EXPECT_EQ(entry(4), (std::vector<uint8_t>{0x80, 0x00, 0x00}));  // dark blue
  EXPECT_EQ(entry(8), (std::vector<uint8_t>{0x20, 0x20, 0x20}));  // dark grey
  EXPECT_EQ(entry(11), (std::vector<uint8_t>{0x00, 0xFF, 0xFF}));  // yellow
  EXPECT_EQ(entry(15), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  // The header is made from the settled shape, not from what was written: dwSize counts the one
  // 4-byte line of 7 px though the file holds none. The sum, 78, fits the field's low byte.
  EXPECT_EQ(b[2], 74 + 4);  // dwSize
}

TEST(Pixels, SourcePixelUnpacksEachBitCount) {
  LineBuffers lb;
  ColorTable t{};
  // Blue equals the entry's index and red is the index plus 2, so one component is enough to tell
  // which entry was looked up.
  for (size_t i = 0; i < t.size(); ++i)
    t[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 2)};
  // The same two bytes serve both depths: four columns A, 5, 3, C at 4 bits, and the indexes A5
  // and 3C at 8 bits, where column 1 gives red 0x3C + 2 = 0x3E.
  lb.iline8[0] = 0xA5;
  lb.iline8[1] = 0x3C;
  EXPECT_EQ(SourcePixel(lb, t, 4, 0).blue, 0x0A);  // even column: high nibble
  EXPECT_EQ(SourcePixel(lb, t, 4, 1).blue, 0x05);
  EXPECT_EQ(SourcePixel(lb, t, 4, 3).blue, 0x0C);
  EXPECT_EQ(SourcePixel(lb, t, 8, 1).red, 0x3E);
  // Column 1 of a 24-bit line starts at byte 3, its bytes in the order blue, green, red.
  lb.iline24[3] = 10;
  lb.iline24[4] = 20;
  lb.iline24[5] = 30;
  const ColorTriple p = SourcePixel(lb, t, 24, 1);
  EXPECT_EQ(p.blue, 10);
  EXPECT_EQ(p.green, 20);
  EXPECT_EQ(p.red, 30);
}

TEST(Pixels, StorePixelPacksHighNibbleFirstAndClearsOnEvenColumns) {
  LineBuffers lb;
  // Filled with ones so that leftover bits show: without the clearing on even columns, the last
  // pixel would leave 0x7F in byte 3 instead of 0x70.
  lb.oline.fill(0xFF);
  // Columns must be stored in rising order, because an even column clears the low nibble that the
  // odd column after it fills. Pixels 1 to 7 pack as 12 34 56 70.
  for (uint16_t x = 0; x < 7; ++x) StorePixel(lb, x, static_cast<uint8_t>(x + 1));
  EXPECT_EQ(lb.oline[0], 0x12);
  EXPECT_EQ(lb.oline[2], 0x56);
  EXPECT_EQ(lb.oline[3], 0x70);  // pixel 6 and a zero low nibble
  EXPECT_EQ(lb.oline[4], 0xFF);  // untouched past the last pixel
}

TEST(Reports, InputHeaderShowsSixteenBitFieldsSignedAndWTypeInHex) {
  // Each value lies where signed and unsigned printing differ, or is a plain control: 40000 -
  // 65536 = -25536, 0x80000000 prints as -2147483648 and 4294967295 as -1.
  BitmapHeader h{0x4d42, 0x80000000u, -2, 7, 4294967295u, 12, 40000, 200, 1, 8};
  EXPECT_EQ(Printed([&](std::FILE* out) { ReportInputHeader(out, "in.bmp", h, 4); }),
            "input bitmap structure for in.bmp:\n"
            "   wType        4D42\n"
            "   dwSize       -2147483648\n"
            "   xHotspot     -2\n"
            "   yHotspot     7\n"
            "   dwBitsOffset -1\n"
            "   cbFix        12\n"
            "   bmWidth      -25536\n"
            "   bmHeight     200\n"
            "   bmPlanes     1\n"
            "   bmBitcount   8\n"
            "   line length  4\n\n");
  // A type other than "BM" is reported like any other, in capitals and without leading zeros.
  // Comparing the start of the text is enough, as the fields after dwSize are unchanged.
  h.wType = 0xabc;
  EXPECT_TRUE(Printed([&](std::FILE* out) { ReportInputHeader(out, "x", h, 4); })
                  .starts_with("input bitmap structure for x:\n   wType        ABC\n"
                               "   dwSize       -2147483648\n"));
}

// The widest output's 16-bit fields as every other: its width -1, its line
// of 32768 bytes at 4 bits -32768 and of 65536 bytes at 8 bits 0.
TEST(Reports, TheWidestOutputsFieldsPrintAsSigned16BitValues) {
  for (const uint16_t bits : {uint16_t{4}, uint16_t{8}}) {
    // The colours are left empty and the layout null: the header needs only the width, height and
    // bit count.
    const OutputShape s{65535, 2, bits, {}, nullptr};
    const BitmapHeader h = OutputHeader(s, 12, 3);
    // The 32-bit size stays exact where the 16-bit fields wrap: 74 + 32768 * 2 = 65610 at 4 bits,
    // and 26 + 768 + 65536 * 2 = 131866 at 8 bits.
    EXPECT_EQ(h.dwSize, 26u + 3u * (1u << bits) + PassLineLength(s) * 2u);
    EXPECT_EQ(PassLineLength(s), bits == 4 ? 32768u : 65536u);
    const std::string line = bits == 4 ? "-32768" : "0";
    EXPECT_EQ(Printed([&](std::FILE* out) {
                // The cast drops the high bits before the report sees the length: 65536 arrives as
                // 0, while 32768 arrives whole and turns negative only when printed.
                ReportOutputHeader(out, "o", h, static_cast<uint16_t>(PassLineLength(s)));
              }),
              "output bitmap structure for o:\n"
              "   dwSize       " + std::to_string(h.dwSize) + "\n"
              "   dwBitsOffset " + std::to_string(h.dwBitsOffset) + "\n"
              "   bmWidth      -1\n"
              "   bmHeight     2\n"
              "   bmPlanes     1\n"
              "   bmBitcount   " + std::to_string(bits) + "\n"
              "   line length  " + line + "\n\n");
  }
}

TEST(Reports, OutputHeaderNamesAMissingFileNull) {
  // A height of 40000 is past 32767, so it prints as -25536, yet dwSize counts all the lines: 74 +
  // 512 * 40000 = 20480074.
  const BitmapHeader h = OutputHeader(Sixteen(1024, 40000), 12, 3);
  EXPECT_EQ(Printed([&](std::FILE* out) { ReportOutputHeader(out, nullptr, h, 512); }),
            "output bitmap structure for (null):\n"
            "   dwSize       20480074\n"
            "   dwBitsOffset 74\n"
            "   bmWidth      1024\n"
            "   bmHeight     -25536\n"
            "   bmPlanes     1\n"
            "   bmBitcount   4\n"
            "   line length  512\n\n");
}

}  // namespace
