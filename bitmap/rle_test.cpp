// Run-length coded lines, code by code: what each code does to the lines,
// and when a line counts as read.
#include "bitmap/rle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Line = std::vector<uint8_t>;

TEST(RunLengths, EveryCodeAsItDecodes) {
  struct Case {
    const char* what;
    uint16_t bits;
    uint32_t width, height;
    std::vector<uint8_t> codes;
    uint32_t first;  // the first line asked for; every line above it follows
    // The lines read, from first up; where fewer than the lines asked for,
    // the next one ends the data.
    std::vector<Line> want;
  };
  const Case cases[] = {
      {"encoded runs, end of line, end of picture", 8, 5, 2,
       {3, 7, 2, 9, 0, 0, 5, 1, 0, 1}, 0, {{7, 7, 7, 9, 9}, {1, 1, 1, 1, 1}}},
      {"an absolute run of 3 bytes, padded to 4", 8, 5, 1,
       {0, 3, 1, 2, 3, 0xEE, 2, 4, 0, 1}, 0, {{1, 2, 3, 4, 4}}},
      {"4 bits: an encoded run takes the two nibbles in turn, the high first", 4, 5, 1,
       {5, 0x12, 0, 1}, 0, {{1, 2, 1, 2, 1}}},
      {"4 bits: 3 pixels in 2 bytes, no padding", 4, 5, 1,
       {0, 3, 0x12, 0x3F, 2, 0x45, 0, 1}, 0, {{1, 2, 3, 4, 5}}},
      {"4 bits: 5 pixels in 3 bytes, padded to 4", 4, 5, 1,
       {0, 5, 0x12, 0x34, 0x5F, 0xEE, 0, 1}, 0, {{1, 2, 3, 4, 5}}},
      {"pixels no code sets are entry 0; end of picture early", 8, 3, 3,
       {1, 5, 0, 1}, 0, {{5, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"a delta moves right, then up", 8, 4, 3,
       {1, 1, 0, 2, 2, 1, 1, 2, 0, 0, 1, 3, 0, 1}, 0,
       {{1, 0, 0, 0}, {0, 0, 0, 2}, {3, 0, 0, 0}}},
      {"a delta over a whole line", 8, 2, 3,
       {1, 1, 0, 2, 0, 2, 1, 7, 0, 1}, 0, {{1, 0}, {0, 0}, {0, 7}}},
      {"runs past the line end are cut", 8, 3, 2,
       {5, 1, 0, 0, 2, 2, 0, 4, 1, 2, 3, 4, 0, 1}, 0, {{1, 1, 1}, {2, 2, 1}}},
      {"what follows a line's last pixel on it is cut", 8, 2, 2,
       {2, 1, 3, 2, 0, 3, 9, 9, 9, 0, 0, 0, 1, 3, 0, 1}, 0, {{1, 1}, {3, 0}}},
      {"a delta past the end of a line cuts the rest of it", 8, 4, 2,
       {1, 1, 0, 2, 9, 0, 2, 5, 0, 0, 1, 6, 0, 1}, 0, {{1, 0, 0, 0}, {6, 0, 0, 0}}},
      {"a delta past the last line ends the picture", 8, 2, 2,
       {1, 1, 0, 2, 0, 5, 1, 9}, 0, {{1, 0}, {0, 0}}},
      {"end of line on the last line: nothing after it is read", 8, 1, 1,
       {1, 4, 0, 0, 5, 5}, 0, {{4}}},
      {"lines below the first asked for are decoded and dropped", 8, 2, 3,
       {2, 1, 0, 0, 2, 2, 0, 0, 1, 3, 0, 1}, 2, {{3, 0}}},
      {"only end-of-line codes: every pixel entry 0", 8, 2, 2, {0, 0, 0, 0}, 0, {{0, 0}, {0, 0}}},
      // A line counts as read once its last pixel is set or a code moves
      // past it: the data may end there, but not before.
      {"the data ending right after the last line's last pixel", 8, 2, 2,
       {2, 1, 0, 0, 2, 2}, 0, {{1, 1}, {2, 2}}},
      {"the data ending right after an absolute run, its padding missing", 8, 3, 1,
       {0, 3, 1, 2, 3}, 0, {{1, 2, 3}}},
      {"the data ending before a line's last pixel", 8, 3, 2,
       {3, 1, 0, 0, 2, 2}, 0, {{1, 1, 1}}},
      {"the data ending after a delta past the end of the line", 8, 3, 1, {1, 1, 0, 2, 7, 0}, 0,
       {}},
      {"the data ending inside a delta", 8, 2, 2, {0, 0, 0, 2, 1}, 0, {{0, 0}}},
      {"the data ending inside an absolute run", 8, 5, 1, {0, 4, 1, 2, 3}, 0, {}},
      {"no data at all", 4, 5, 2, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* f = std::tmpfile();
    std::fwrite(c.codes.data(), 1, c.codes.size(), f);
    std::rewind(f);
    auto r = std::make_unique<RleLines>();
    StartRle(*r, c.bits, c.width, c.height);
    Line line(c.width + 1, 0xAA);  // one more, never written
    for (uint32_t n = c.first; n < c.height; ++n) {
      SCOPED_TRACE(testing::Message() << "line " << n);
      const std::size_t i = n - c.first;
      const bool read = RleLine(*r, f, n, line.data());
      ASSERT_EQ(read, i < c.want.size());
      if (!read) break;
      EXPECT_EQ(Line(line.begin(), line.begin() + c.width), c.want[i]);
      EXPECT_EQ(line[c.width], 0xAA);
    }
    std::fclose(f);
  }
}

}  // namespace
