// The EXIF orientation read from TIFF structures of every shape, well made
// or not.
#include "picture/exif.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/pictures.h"

namespace {

using fixtures::Bytes;
using fixtures::ExifBlock;

unsigned Of(const Bytes& b) { return ExifOrientation(b.data(), b.size()); }

TEST(Exif, TheOrientationOfTheFirstDirectory) {
  for (const bool big : {false, true})
    for (uint16_t v = 1; v <= 8; ++v) {
      SCOPED_TRACE(testing::Message() << v << (big ? " MM" : " II"));
      const Bytes block = fixtures::ExifOrientationBlock(v, big);
      EXPECT_EQ(Of(block), v);
      EXPECT_EQ(Of(fixtures::ExifSegment(block)), v);  // as a JPEG's APP1 holds it
      EXPECT_EQ(Of(ExifBlock({{0x0112, 4, 1, v}}, big)), v);  // a LONG
      EXPECT_EQ(Of(ExifBlock({{0x0112, 1, 1, v}}, big)), v);  // a BYTE
      EXPECT_EQ(Of(ExifBlock({{0x0112, 3, 1, v}}, big, 1000)), v);  // far into the block
    }
}

TEST(Exif, AnythingElseIsOne) {
  const Bytes good = fixtures::ExifOrientationBlock(6);
  Bytes far = good;
  fixtures::Put32(far, 4, 0xFFFFFFFFu);
  Bytes edge = good;  // the directory's count the block's last two bytes
  fixtures::Put32(edge, 4, static_cast<uint32_t>(edge.size() - 2));
  const struct {
    const char* what;
    Bytes block;
  } cases[] = {
      {"nothing", {}},
      {"no TIFF header", {'E', 'x', 'i', 'f', 0, 0}},
      {"a mark of mixed orders", {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}},
      {"not 42", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}},
      {"no orientation", ExifBlock({{0x0100, 4, 1, 6}, {0x0101, 3, 1, 6}})},
      {"0", ExifBlock({{0x0112, 3, 1, 0}})},
      {"9", ExifBlock({{0x0112, 3, 1, 9}})},
      {"65535", ExifBlock({{0x0112, 3, 1, 0xFFFF}})},
      {"two values", ExifBlock({{0x0112, 3, 2, 6}})},
      {"a text", ExifBlock({{0x0112, 2, 1, '6'}})},
      {"a fraction", ExifBlock({{0x0112, 5, 1, 6}})},
      {"a directory past the end", far},
      {"a directory at the very end", edge},
      {"an empty directory", ExifBlock({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Of(c.block), 1u);
  }
  // A count of entries far past the block: those it holds are read, as
  // Pillow reads them.
  Bytes many = good;
  fixtures::Put16(many, 8, 0xFFFF);
  EXPECT_EQ(Of(many), 6u);
  // Every block cut short is read within its bytes (the sanitizers watch):
  // the orientation where its entry is whole, 1 before.
  const size_t whole = 8 + 2 + 3 * 12;  // the orientation's entry ends here
  for (size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_EQ(ExifOrientation(cut.data(), cut.size()), n >= whole ? 6u : 1u) << n;
  }
}

}  // namespace
