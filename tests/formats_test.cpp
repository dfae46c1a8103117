// The longer layouts other programs write: every header size, bit count,
// storage order, bit-field mask and table length, each converted and
// compared byte for byte with the conversion of the 26-byte 24-bit file of
// the same pixels, which this test builds from the same pixel values.
// (Pipes through the built binary: tests/cli_test.cpp.)
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/as_copy.h"
#include "tests/fixtures.h"

namespace {

using fixtures::Bgr;
using fixtures::Bytes;
using fixtures::COPY_OPTION_SETS;
using fixtures::LongPicture;
using fixtures::MakeBitmap;
using fixtures::MakeLongBitmap;
using fixtures::Picture;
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

// Whether the file of p holds an alpha mask that is not 0: with bit
// fields, inside the headers from 56 bytes on, and after a 40-byte one
// under compression 6.
bool HasAlpha(const LongPicture& p) {
  const bool fields = p.compression == 3 || p.compression == 6;
  return fields && p.masks[3] != 0 && (p.cbFix >= 56 || (p.cbFix == 40 && p.compression == 6));
}

// The background pixels with alpha are laid over, as 0xRRGGBB: white
// unless the run says otherwise.
uint32_t g_background = 0xFFFFFF;

// The colour of each pixel of p, as 0xRRGGBB; where the file has an alpha
// mask, laid over the background: (a * c + (255 - a) * bg + 127) / 255.
uint32_t Colour(const LongPicture& p, int x, int y) {
  const uint32_t v = p.pixel(x, y);
  if (p.bitcount <= 8) {
    const uint32_t most = 1u << p.bitcount;
    const uint32_t entries = p.colorsused == 0 || p.colorsused > most ? most : p.colorsused;
    if (v >= entries || v >= p.table.size()) return 0;
    return fixtures::RgbOf(p.table[v]);
  }
  if (p.bitcount == 24) return v & 0xFFFFFF;
  std::array<uint32_t, 3> masks{p.masks[0], p.masks[1], p.masks[2]};
  if (p.compression == 0)
    masks = p.bitcount == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                             : std::array<uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
  const uint32_t px = p.bitcount == 16 ? v & 0xFFFF : v;
  uint32_t rgb = 0;
  for (int c = 0; c < 3; ++c) {
    uint32_t k = Component(px, masks[static_cast<size_t>(c)]);
    if (HasAlpha(p)) {
      const uint32_t a = Component(px, p.masks[3]), bg = g_background >> (16 - 8 * c) & 0xFF;
      k = (a * k + (255 - a) * bg + 127) / 255;
    }
    rgb |= k << (16 - 8 * c);
  }
  return rgb;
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
  const auto le32 = [&](size_t at) { return static_cast<int32_t>(fixtures::Get32(file, at)); };
  return "input bitmap structure for " + name + ":\n   wType        4D42\n   dwSize       " +
         std::to_string(le32(2)) + "\n   xHotspot     0\n   yHotspot     0\n   dwBitsOffset " +
         std::to_string(le32(10)) + "\n   cbFix        " + std::to_string(p.cbFix) +
         "\n   bmWidth      " + std::to_string(static_cast<int16_t>(p.width)) +
         "\n   bmHeight     " + std::to_string(static_cast<int16_t>(fixtures::AbsHeight(p))) +
         "\n   bmPlanes     " + std::to_string(static_cast<int16_t>(p.planes)) +
         "\n   bmBitcount   " + std::to_string(static_cast<int16_t>(p.bitcount)) +
         "\n   line length  " + std::to_string(static_cast<int16_t>(fixtures::LongLineLength(p))) + "\n\n";
}

// Converts file and copy, the 26-byte 24-bit file of its pixels, under
// every option set as fixtures::ExpectSameAsCopy does, with the input report
// as the longer layout's rules give it (the report of shape, a picture of
// the same header fields).
void ExpectFileAsCopy(const Bytes& file, const Bytes& copy, const LongPicture& shape,
                      const std::vector<std::vector<std::string>>& option_sets) {
  fixtures::ExpectSameAsCopy(file, "in.bmp", copy, LongReport("in.bmp", file, shape), {},
                             option_sets);
}

void ExpectSameAsCopy(const LongPicture& p,
                      const std::vector<std::vector<std::string>>& option_sets = COPY_OPTION_SETS) {
  ExpectFileAsCopy(MakeLongBitmap(p), Copy24(p), p, option_sets);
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

// Alpha, where the file has an alpha mask, lays each pixel over the
// background, whatever the alpha's span, order and place; elsewhere the
// fourth byte is ignored.
TEST(Formats, AlphaLaysPixelsOverTheBackground) {
  struct Case {
    const char* what;
    uint32_t cbFix, compression;
    uint16_t bits;
    std::array<uint32_t, 4> masks;
  };
  const Case cases[] = {
      {"8 bits at the top, 124 bytes", 124, 3, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {"8 bits at the bottom, 108 bytes", 108, 3, 32, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}},
      {"after a 40-byte header, compression 6", 40, 6, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {"none after a 40-byte header under compression 3", 40, 3, 32,
       {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {"none in a 52-byte header", 52, 6, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {"1 bit of 16, 56 bytes", 56, 3, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}},
      {"4 bits of 16", 124, 6, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}},
      {"2 bits above 10-bit components", 124, 3, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
      {"16 bits, past the tables", 124, 3, 32, {0xFF, 0xFF00, 0xFF0000, 0xFFFF0000}},
      {"the green mask again", 108, 3, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF00}},
      {"above a 16-bit pixel: all transparent", 56, 3, 16, {0xF800, 0x07E0, 0x001F, 0xFF0000}},
      {"of 0: opaque, compression 3", 124, 3, 32, {0xFF0000, 0xFF00, 0xFF, 0}},
      {"of 0: opaque, compression 6", 40, 6, 16, {0x7C00, 0x03E0, 0x001F, 0}},
  };
  for (const Case& c : cases)
    for (const int32_t height : {7, -7}) {
      SCOPED_TRACE(testing::Message() << c.what << ", height " << height);
      LongPicture p = Sample(c.cbFix, c.bits, height);
      p.compression = c.compression;
      p.masks = c.masks;
      ExpectSameAsCopy(p);
    }
  // Another background, as --background gives it.
  LongPicture p = Sample(124, 32, 7);
  p.compression = 3;
  p.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  for (const uint32_t bg : {0x000000u, 0x0AC84Du}) {
    SCOPED_TRACE(testing::Message() << "background " << std::hex << bg);
    g_background = bg;
    TempDir dir;
    dir.Write("in.bmp", MakeLongBitmap(p));
    dir.Write("copy.bmp", Copy24(p));
    const std::string over = "--background=" + std::to_string(bg >> 16) + "," +
                             std::to_string(bg >> 8 & 0xFF) + "," + std::to_string(bg & 0xFF);
    ASSERT_NO_FATAL_FAILURE(fixtures::ExpectSameOutput(
        dir, {over, "-w", "0", "-h", "0", "in.bmp", "out.bmp"},
        {"-w", "0", "-h", "0", "copy.bmp", "out.bmp"}));
  }
  g_background = 0xFFFFFF;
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

namespace {

using fixtures::RlePicture;

// The 26-byte 24-bit file of the pixels a run-length picture means: its
// known pixels, and entry 0 where it leaves them unset.
Bytes Copy24(const RlePicture& p) {
  return MakeBitmap(Picture{24, static_cast<uint16_t>(p.width), static_cast<uint16_t>(p.height),
                            [p](int x, int y) {
                              const uint32_t i = fixtures::RleIndex(p, x, y);
                              if (i >= p.table.size()) return 0u;
                              return fixtures::RgbOf(p.table[i]);
                            }});
}

void ExpectSameAsCopy(const RlePicture& p,
                      const std::vector<std::vector<std::string>>& option_sets = COPY_OPTION_SETS) {
  LongPicture shape{p.cbFix, p.bitcount, p.width, p.height};
  ExpectFileAsCopy(fixtures::MakeRleBitmap(p).bytes, Copy24(p), shape, option_sets);
}

// Runs of one value (and at 4 bits of two in turn) between stretches where
// every pixel differs from the next.
uint32_t Runs(int x, int y) {
  return (x + 2 * y) % 11 < 6 ? static_cast<uint32_t>(x / 5 + y) : Mixed(x, y);
}

RlePicture RleSample(uint32_t cbFix, uint16_t bits, int32_t width, int32_t height) {
  RlePicture p{cbFix, bits, width, height, Table(size_t{1} << bits)};
  const uint32_t most = 1u << bits;
  p.pixel = [most](int x, int y) { return Runs(x, y) % most; };
  return p;
}

TEST(Formats, RunLengthsInEveryHeaderConvertAsTheirCopy) {
  for (const uint32_t cbFix : {40u, 52u, 56u, 64u, 108u, 124u})
    for (const uint16_t bits : {uint16_t{8}, uint16_t{4}}) {
      SCOPED_TRACE(testing::Message() << "cbFix " << cbFix << ", " << bits << " bits");
      ExpectSameAsCopy(RleSample(cbFix, bits, 23, 9));
    }
}

// Every way a writer can leave pixels unset or cut what it wrote: deltas
// inside a line, up to the next line and past the last one, past the end
// of a line, the end of the picture early, runs past the line end; absolute
// runs of odd lengths (and none). The pictures these codes mean are the
// reference; Pillow reads deltas and odd 4-bit absolute runs otherwise.
TEST(Formats, RunLengthsThatLeavePixelsUnsetConvertAsTheirCopy) {
  using Rest = RlePicture::Rest;
  struct Case {
    const char* what;
    std::function<bool(int, int)> unset;
    Rest rest;
    int overrun;
    bool early, absolute;
  };
  const auto none = [](int, int) { return false; };
  const auto holes = [](int x, int y) { return (x + y) % 7 == 3 || (x > 9 && x < 15 && y != 2); };
  const auto rests = [](int x, int y) { return x > 20 - 3 * (y % 5); };
  const auto lines = [](int x, int y) { return y % 3 == 1 || (y % 3 == 2 && x < 4); };
  const auto top = [](int x, int y) { return y > 5 || (y == 5 && x > 8); };
  const Case cases[] = {
      {"runs past the line end", none, Rest::EndOfLine, 7, false, true},
      {"runs of 1 and 2, no absolute runs", none, Rest::EndOfLine, 0, false, false},
      {"deltas inside lines", holes, Rest::EndOfLine, 0, false, true},
      {"the rest of lines unset, by end of line", rests, Rest::EndOfLine, 0, false, true},
      {"the rest of lines unset, by deltas up", rests, Rest::DeltaUp, 0, false, true},
      {"the rest of lines unset, by deltas past the end", rests, Rest::PastTheEnd, 0, false,
       true},
      {"whole lines unset, by deltas up", lines, Rest::DeltaUp, 3, false, true},
      {"whole lines unset, by ends of line", lines, Rest::EndOfLine, 0, false, false},
      {"the end of the picture early", top, Rest::EndOfLine, 0, true, true},
      {"a delta past the last line", top, Rest::DeltaUp, 0, true, true},
      {"the top unset, every line ended", top, Rest::PastTheEnd, 0, false, true},
  };
  for (const Case& c : cases)
    for (const uint16_t bits : {uint16_t{8}, uint16_t{4}}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << bits << " bits");
      RlePicture p = RleSample(40, bits, 23, 9);
      p.unset = c.unset;
      p.rest = c.rest;
      p.overrun = c.overrun;
      p.early = c.early;
      p.absolute = c.absolute;
      ExpectSameAsCopy(p);
    }
}

// Long pictures whose codes cross many blocks of the reader, cropped
// anywhere.
TEST(Formats, LongRunLengthFilesReadEveryLineOnceInOrder) {
  for (const uint16_t bits : {uint16_t{8}, uint16_t{4}}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    RlePicture p = RleSample(124, bits, 700, 300);
    p.unset = [](int x, int y) { return (x / 50 + y / 7) % 9 == 4; };
    p.rest = RlePicture::DeltaUp;
    ExpectSameAsCopy(p, {{"-w", "0", "-h", "0"},
                         {"-b", "17", "-t", "250", "-w", "0", "-h", "0"},
                         {"-b", "290", "-w", "0", "-h", "600"},
                         {"-w", "64", "-h", "3"}});
  }
}

// A picture 3000 pixels wide, in every layout and bit count, converts as
// the copy of the columns the column stepper takes from it, 1024 or fewer,
// one to one: the whole width, crops beyond column 1024 and across it,
// scaled up and down, and a width of 0 (the input's, then 1024).
TEST(Formats, WidePicturesConvertAsTheColumnsTheyTake) {
  constexpr int W = 3000, H = 5;
  struct Take {
    int left, right, outW;             // the crop's columns and the output width
    std::vector<std::string> crop;     // the options that give them, bar the width
    const char* w;                     // the width asked for
    std::vector<std::string> options;  // the rest, the copy's too
  };
  const Take takes[] = {
      {0, W - 1, 1024, {}, "1024", {"-h", "0"}},
      {0, W - 1, 1024, {}, "0", {"-h", "0"}},
      {1500, W - 1, 1024, {"-l", "1500"}, "1024", {"-h", "0"}},
      {2000, 2999, 1000, {"-l", "2000", "-r", "2999"}, "1000", {"-h", "7"}},
      {1100, 1300, 1024, {"-l", "1100", "-r", "1300"}, "1024", {"-b", "1", "-t", "3"}},
      {40, 2900, 333, {"-l", "40", "-r", "2900"}, "333", {"-h", "9"}},
      {1000, 1030, 31, {"-l", "1000", "-r", "1030"}, "31", {"-h", "0"}},
      {7, 2999, 700, {"-l", "7"}, "700", {"-I", "20", "16", "9", "-h", "0"}},
  };
  struct Kind {
    const char* what;
    std::function<Bytes()> file;
    std::function<uint32_t(int x, int y)> colour;  // 0xRRGGBB
  };
  std::vector<Kind> kinds;
  for (const uint16_t bits : {uint16_t{4}, uint16_t{8}, uint16_t{24}}) {
    Picture p{bits, W, H, [bits](int x, int y) { return bits == 24 ? Mixed(x, y) & 0xFFFFFF
                                                                    : Mixed(x, y) % (1u << bits); },
              Table(size_t{1} << (bits == 24 ? 0 : bits))};
    kinds.push_back({bits == 4 ? "26-byte layout, 4 bits" : bits == 8 ? "26-byte layout, 8 bits"
                                                                      : "26-byte layout, 24 bits",
                     [p] { return MakeBitmap(p); },
                     [p](int x, int y) {
                       const uint32_t v = p.pixel(x, y);
                       return p.bitcount == 24 ? v : fixtures::RgbOf(p.table[v]);
                     }});
  }
  for (const uint16_t bits : {uint16_t{1}, uint16_t{16}, uint16_t{32}})
    for (const int32_t height : {H, -H}) {
      LongPicture p = Sample(40, bits, height);
      p.width = W;
      kinds.push_back({bits == 1 ? "1 bit" : bits == 16 ? "16 bits" : "32 bits",
                       [p] { return MakeLongBitmap(p); },
                       [p](int x, int y) { return Colour(p, x, y); }});
    }
  const RlePicture rle = RleSample(40, 8, W, H);
  kinds.push_back({"run lengths, 8 bits", [rle] { return fixtures::MakeRleBitmap(rle).bytes; },
                   [rle](int x, int y) {
                     return fixtures::RgbOf(rle.table[fixtures::RleIndex(rle, x, y)]);
                   }});
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    dir.Write("in.bmp", k.file());
    for (const Take& t : takes) {
      std::vector<std::string> a = t.crop;
      a.insert(a.end(), {"-w", t.w});
      a.insert(a.end(), t.options.begin(), t.options.end());
      std::vector<std::string> b{"-w", std::to_string(t.outW)};
      b.insert(b.end(), t.options.begin(), t.options.end());
      std::string what;
      for (const std::string& o : a) what += o + " ";
      SCOPED_TRACE(what);
      // Output column c takes input column left + floor(c * cropwidth / outW).
      const int cropwidth = t.right - t.left + 1;
      dir.Write("copy.bmp",
                MakeBitmap(Picture{24, static_cast<uint16_t>(t.outW), H, [&](int c, int y) {
                                     return k.colour(t.left + c * cropwidth / t.outW, y);
                                   }}));
      for (const char* s : {"in.bmp", "out.bmp"}) a.push_back(s);
      for (const char* s : {"copy.bmp", "out.bmp"}) b.push_back(s);
      fixtures::Runs runs;
      ASSERT_NO_FATAL_FAILURE(fixtures::ExpectSameOutput(dir, a, b, &runs));
      // The width of 0 warns as a request above 1024 would.
      EXPECT_EQ(runs.file.out.find("desired width too large\n") != std::string::npos,
                std::string(t.w) == "0");
    }
  }
}

}  // namespace
