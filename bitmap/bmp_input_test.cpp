// Reading an input: the 26-byte layout's table and lines, and the bit-field
// components.
#include "bitmap/bmp_reads.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// A stream holding the given bytes, for the block readers.
std::FILE* StreamOf(const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

TEST(Table, ReadsExactlyTheEntriesOfTheBitCount) {
  std::vector<uint8_t> bytes(3 * 256 + 5);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  for (const uint16_t bitcount : std::array<uint16_t, 2>{4, 8}) {
    SCOPED_TRACE(bitcount);
    const size_t entries = bitcount == 4 ? 16 : 256;
    std::FILE* f = StreamOf(bytes);
    ColorTable t{};
    ASSERT_TRUE(ReadColorTable(f, bitcount, t));
    EXPECT_EQ(std::ftell(f), static_cast<long>(3 * entries));  // nothing beyond the table
    std::fclose(f);
    const ColorTriple last = t[entries - 1];
    EXPECT_EQ(last.blue, bytes[3 * entries - 3]);
    EXPECT_EQ(last.red, bytes[3 * entries - 1]);
    EXPECT_EQ(Component(last, 0), last.red);
    EXPECT_EQ(Component(last, 2), last.blue);

    // One byte short of the table is a failure.
    std::FILE* g = StreamOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() +
                                                 static_cast<long>(3 * entries - 1)));
    EXPECT_FALSE(ReadColorTable(g, bitcount, t));
    std::fclose(g);
  }
}

TEST(Lines, ReadsWholeLinesAndRefusesShortOrEmptyOnes) {
  std::FILE* f = StreamOf({1, 2, 3, 4, 5, 6, 7});
  LineBuffers lb;
  lb.ilinelen = 4;
  ASSERT_TRUE(ReadStoredLine(f, 8, lb));
  EXPECT_EQ(lb.iline8[3], 4);
  EXPECT_FALSE(ReadStoredLine(f, 24, lb));  // 3 bytes left
  lb.ilinelen = 0;                          // width 0: no complete block
  std::rewind(f);
  EXPECT_FALSE(ReadStoredLine(f, 8, lb));
  std::fclose(f);
  // A line longer than its buffer is refused before anything is read into
  // it, however much the file holds.
  std::FILE* g = StreamOf(std::vector<uint8_t>(lb.iline24.size() + 8, 1));
  lb.ilinelen = static_cast<uint32_t>(lb.iline8.size() + 1);
  EXPECT_FALSE(ReadStoredLine(g, 8, lb));
  lb.ilinelen = static_cast<uint32_t>(lb.iline24.size() + 1);
  EXPECT_FALSE(ReadStoredLine(g, 24, lb));
  EXPECT_EQ(std::ftell(g), 0);
  std::fclose(g);
}

// A bit-field component: the masked bits shifted down, scaled from their
// span to 8 bits and rounded to nearest.
TEST(Pixels, MaskedComponentsScaleTheirSpanToEightBits) {
  struct Case {
    uint32_t pixel, mask;
    uint8_t want;
  };
  const Case cases[] = {
      // v of 2^n - 1, times 255: 31 of 31; 16 of 31 is 131.6; 1 of 31 is 8.2.
      {0x7C00, 0x7C00, 255}, {0x4000, 0x7C00, 132}, {0x0400, 0x7C00, 8},
      // 1 of 63 is 4.05; 32 of 63 is 129.5; 15 of 15; 8 of 15 is 136.
      {0x0020, 0x07E0, 4}, {0x0400, 0x07E0, 130}, {0x0F00, 0x0F00, 255}, {0x0800, 0x0F00, 136},
      // 8 bits are as they are; 512 of 1023 is 127.6.
      {0xAB0000, 0xFF0000, 0xAB}, {0x20000000, 0x3FF00000, 128}, {0x00000200, 0x3FF, 128},
      // A mask of 0 gives 0; in a span of 32 bits 2^31 is 127.5 and 65535 is 0.004.
      {0x12345678, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 255}, {0x80000000, 0xFFFFFFFF, 128},
      {0x0000FFFF, 0xFFFFFFFF, 0},
      // The span counts the bits between: 256 of 511 is 127.7.
      {0x00000001, 0x00000001, 255}, {0x00000100, 0x00000101, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pixel << " & " << c.mask);
    EXPECT_EQ(MaskedComponent(c.pixel, c.mask), c.want);
  }
}

}  // namespace
