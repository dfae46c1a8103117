// PNG and JPEG files, each converted and compared byte for byte with the
// conversion of the 26-byte 24-bit bitmap of the pixels they hold: for a
// PNG written here from known samples, those samples scaled to 8 bits and
// laid over the background by the rules as this test states them; for a
// JPEG, the pixels the library's default decoding gives. Every colour type,
// bit depth and interlacing, tRNS, the background, crops whose decoding
// stops early, pictures wider than the output, the reports. (Files of other
// programs: tests/interop/; refusals and files cut short:
// tests/hostile_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/as_copy.h"
#include "tests/fixtures.h"
#include "tests/jpeg_picture.h"

namespace {

using fixtures::Bytes;
using fixtures::Copy24;
using fixtures::Over;
using fixtures::Pack;
using fixtures::PngPicture;
using fixtures::Rgb;
using fixtures::TempDir;
using fixtures::WHITE;


// A sample of n bits as 8 bits, rounded to nearest.
uint8_t Eight(uint32_t v, unsigned n) {
  const uint64_t most = (uint64_t{1} << n) - 1;
  return static_cast<uint8_t>((v * uint64_t{255} + most / 2) / most);
}

// The colour of the pixel at column x of row y (from the top) of p, as
// 0xRRGGBB, laid over bg.
uint32_t PngColour(const PngPicture& p, uint32_t x, uint32_t y, Rgb bg) {
  const unsigned d = p.depth;
  const auto s = [&](unsigned c) { return p.sample(x, y, c) & ((1u << d) - 1u); };
  const auto be16 = [&](size_t at) { return uint32_t{p.trns[at]} << 8 | p.trns[at + 1]; };
  switch (p.colourtype) {
    case 0: {
      const uint8_t g = Eight(s(0), d);
      if (p.trns.size() == 2 && s(0) == be16(0)) return Pack(bg);
      return Pack({g, g, g});
    }
    case 2:
      if (p.trns.size() == 6 && s(0) == be16(0) && s(1) == be16(2) && s(2) == be16(4))
        return Pack(bg);
      return Pack({Eight(s(0), d), Eight(s(1), d), Eight(s(2), d)});
    case 3: {
      const uint32_t i = s(0);
      if (i >= p.palette.size()) return 0;  // black past the palette
      const auto& e = p.palette[i];
      const uint8_t a = i < p.trns.size() ? p.trns[i] : 255;
      return Pack({Over(e[0], a, bg.r), Over(e[1], a, bg.g), Over(e[2], a, bg.b)});
    }
    case 4: {
      const uint8_t g = Eight(s(0), d), a = Eight(s(1), d);
      return Pack({Over(g, a, bg.r), Over(g, a, bg.g), Over(g, a, bg.b)});
    }
    default: {
      const uint8_t a = Eight(s(3), d);
      return Pack({Over(Eight(s(0), d), a, bg.r), Over(Eight(s(1), d), a, bg.g),
                   Over(Eight(s(2), d), a, bg.b)});
    }
  }
}


// Converts file (as in.pic) and copy under every option set, with more
// options before them, as fixtures::ExpectSameAsCopy does; report is the
// file's input report.
void ExpectSameAsCopy(const Bytes& file, const Bytes& copy, const std::string& report,
                      const std::vector<std::string>& more = {},
                      const std::vector<std::vector<std::string>>& option_sets = fixtures::TOP_OPTION_SETS) {
  fixtures::ExpectSameAsCopy(file, "in.pic", copy, report, more, option_sets);
}

// Samples that differ in every column, row and channel and use every bit.
uint32_t Mixed(uint32_t x, uint32_t y, unsigned c) {
  uint32_t v = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ (c + 1) * 0xC2B2AE3Du;
  v ^= v >> 15;
  return v * 0x2C1B3C6Du ^ v >> 12;
}

std::string PngReport(const PngPicture& p) {
  return "input picture for in.pic:\n   format       PNG\n   width        " +
         std::to_string(p.width) + "\n   height       " + std::to_string(p.height) +
         "\n   bit depth    " + std::to_string(p.depth) + "\n   colour type  " +
         std::to_string(p.colourtype) + "\n   interlace    " + std::to_string(p.interlace) +
         "\n\n";
}

void ExpectPngAsCopy(const PngPicture& p, Rgb bg = WHITE, const std::vector<std::string>& more = {},
                     const std::vector<std::vector<std::string>>& option_sets = fixtures::TOP_OPTION_SETS) {
  ExpectSameAsCopy(fixtures::MakePng(p),
                   Copy24(p.width, p.height,
                          [&](uint32_t x, uint32_t y) { return PngColour(p, x, y, bg); }),
                   PngReport(p), more, option_sets);
}

// A palette of n varied colours.
std::vector<std::array<uint8_t, 3>> Palette(size_t n) {
  std::vector<std::array<uint8_t, 3>> t;
  for (size_t i = 0; i < n; ++i)
    t.push_back({static_cast<uint8_t>(255 - i * 53), static_cast<uint8_t>(i * 91 + 13),
                 static_cast<uint8_t>(i * 37 + 5)});
  return t;
}

PngPicture Sample(uint8_t colourtype, uint8_t depth, uint8_t interlace) {
  PngPicture p{13, 11, depth, colourtype, interlace, Mixed};
  if (colourtype == 3) p.palette = Palette(size_t{1} << depth);
  return p;
}

// A picture wider than the output: its conversion under the column and
// line options is that of the copy of the columns the stepper takes (from
// left, cropwidth of them, to outW) under the line options, at its own
// width.
struct ColumnsCase {
  std::vector<std::string> columns, lines;
  uint32_t left, cropwidth, outW;
};
void ExpectColumnsTaken(const Bytes& file, uint32_t height,
                        const std::function<uint32_t(uint32_t, uint32_t)>& colour,
                        const std::vector<ColumnsCase>& cases) {
  TempDir dir;
  dir.Write("in.pic", file);
  for (const ColumnsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "from column " << c.left << " to " << c.outW);
    dir.Write("copy.bmp", Copy24(c.outW, height, [&](uint32_t x, uint32_t y) {
                return colour(c.left + x * c.cropwidth / c.outW, y);
              }));
    std::vector<std::string> a = c.columns;
    a.insert(a.end(), c.lines.begin(), c.lines.end());
    a.insert(a.end(), {"in.pic", "out.bmp"});
    std::vector<std::string> b{"-w", "0"};
    b.insert(b.end(), c.lines.begin(), c.lines.end());
    b.insert(b.end(), {"copy.bmp", "out.bmp"});
    ASSERT_NO_FATAL_FAILURE(fixtures::ExpectSameOutput(dir, a, b));
  }
}

TEST(Png, EveryColourTypeDepthAndInterlacingConvertsAsItsCopy) {
  SKIP_WITHOUT_PNG();
  struct Kind {
    uint8_t colourtype, depth;
  };
  const Kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                        {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const Kind& k : kinds)
    for (const uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE(testing::Message() << "colour type " << int{k.colourtype} << ", "
                                      << int{k.depth} << " bits, interlace " << int{interlace});
      ExpectPngAsCopy(Sample(k.colourtype, k.depth, interlace));
    }
}

// Interlaced pictures smaller than the passes' steps leave passes empty;
// single rows and columns, and a palette shorter than the indices reach
// (black past it).
TEST(Png, SmallSizesAndShortPalettes) {
  SKIP_WITHOUT_PNG();
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{1, 1}, {2, 1}, {1, 2}, {3, 9}, {9, 3},
                             {8, 8}, {17, 2}})
    for (const uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE(testing::Message() << w << " by " << h << ", interlace " << int{interlace});
      PngPicture p = Sample(2, 8, interlace);
      p.width = w;
      p.height = h;
      ExpectPngAsCopy(p, WHITE, {}, {{"-w", "0", "-h", "0"}, {"-w", "7", "-h", "5"}});
    }
  PngPicture p = Sample(3, 8, 0);
  p.palette = Palette(100);
  ExpectPngAsCopy(p);
}

TEST(Png, TransparencyIsLaidOverTheBackground) {
  SKIP_WITHOUT_PNG();
  struct Case {
    const char* what;
    PngPicture p;
    Rgb bg;
  };
  // Samples that take the transparent values often.
  const auto few = [](uint32_t x, uint32_t y, unsigned c) { return (x + 2 * y + c) % 4; };
  const auto cases = [&] {
    std::vector<Case> v;
    for (const uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
      PngPicture grey4 = Sample(0, 4, interlace);
      grey4.sample = few;
      grey4.trns = {0, 2};
      v.push_back({"grey, 4 bits, tRNS 2", grey4, WHITE});
      PngPicture grey16 = Sample(0, 16, interlace);
      grey16.sample = [](uint32_t x, uint32_t y, unsigned) { return (x + y) % 2 ? 0x1234u : 0xFEDCu; };
      grey16.trns = {0x12, 0x34};
      v.push_back({"grey, 16 bits, tRNS 0x1234", grey16, {10, 200, 30}});
      PngPicture rgb8 = Sample(2, 8, interlace);
      rgb8.sample = few;
      rgb8.trns = {0, 1, 0, 2, 0, 3};
      v.push_back({"RGB, 8 bits, tRNS 1 2 3", rgb8, {10, 200, 30}});
      PngPicture rgb16 = Sample(2, 16, interlace);
      rgb16.sample = [](uint32_t x, uint32_t y, unsigned c) {
        return (x + y) % 3 ? 0x0100u * (c + 1) : 0x0101u * (c + 1);
      };
      rgb16.trns = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00};
      v.push_back({"RGB, 16 bits, tRNS compares 16 bits", rgb16, {10, 200, 30}});
      PngPicture plte = Sample(3, 4, interlace);
      plte.trns = {0, 128, 255, 1, 254, 77};  // the later entries opaque
      v.push_back({"palette, tRNS of 6 of 16 entries", plte, {10, 200, 30}});
      v.push_back({"grey and alpha", Sample(4, 8, interlace), {10, 200, 30}});
      v.push_back({"grey and alpha, 16 bits", Sample(4, 16, interlace), {0, 0, 0}});
      v.push_back({"RGBA", Sample(6, 8, interlace), {10, 200, 30}});
      v.push_back({"RGBA, 16 bits", Sample(6, 16, interlace), {255, 0, 1}});
    }
    return v;
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", interlace " << int{c.p.interlace});
    const std::string bg = "--background=" + std::to_string(c.bg.r) + "," +
                           std::to_string(c.bg.g) + "," + std::to_string(c.bg.b);
    ExpectPngAsCopy(c.p, c.bg, {bg}, {{"-w", "0", "-h", "0"}, {"-l", "3", "-w", "20", "-h", "7"}});
  }
  // White unless told otherwise.
  ExpectPngAsCopy(Sample(6, 8, 0), WHITE, {}, {{"-w", "0", "-h", "0"}});
}

// Chunks the decoder passes over (text, gamma, an unknown ancillary one)
// change nothing: no gamma correction.
TEST(Png, AncillaryChunksChangeNothing) {
  SKIP_WITHOUT_PNG();
  PngPicture p = Sample(2, 8, 0);
  p.before = {{"gAMA", {0, 0, 0x27, 0x10}},  // 0.01
              {"tEXt", {'k', 0, 'v'}},
              {"vaNd", {1, 2, 3}}};
  p.idatsize = 7;  // and the image data in many chunks
  ExpectPngAsCopy(p);
}

// The held lines of 1024 columns, 3 KB each, in every way their room is
// laid out around 2 MB pages: within one page, a page and a little, a page
// and a half, two pages and a little. Every byte of them is written and
// read back.
TEST(Png, HeldLinesOfEverySizeAroundTheirPages) {
  SKIP_WITHOUT_PNG();
  for (const uint32_t height : {682u, 683u, 1024u, 1366u}) {
    SCOPED_TRACE(height);
    PngPicture p = Sample(2, 8, 0);
    p.width = 3;
    p.height = height;
    ExpectPngAsCopy(p, WHITE, {}, {{"-w", "1024", "-h", "0"}});
  }
}

TEST(Png, PicturesWiderThanTheOutputTakeTheColumnsTheStepperTakes) {
  SKIP_WITHOUT_PNG();
  PngPicture p = Sample(2, 8, 0);
  p.width = 3000;
  p.height = 5;
  ExpectColumnsTaken(fixtures::MakePng(p), p.height,
                     [&](uint32_t x, uint32_t y) { return PngColour(p, x, y, WHITE); },
                     {{{"-w", "0"}, {"-h", "0"}, 0, 3000, 1024},
                      {{"-l", "1500", "-w", "700"}, {"-h", "0"}, 1500, 1500, 700},
                      {{"-l", "2000", "-r", "2999", "-w", "0"}, {"-b", "1", "-h", "9"}, 2000, 1000,
                       1024},
                      {{"-l", "1030", "-r", "1040", "-w", "33"}, {"-h", "0"}, 1030, 11, 33}});
}

#ifdef VANDIC_HAVE_JPEG

using fixtures::JpegPicture;

std::string JpegReport(const JpegPicture& p) {
  return "input picture for in.pic:\n   format       JPEG\n   width        " +
         std::to_string(p.width) + "\n   height       " + std::to_string(p.height) +
         "\n   components   " + std::to_string(p.space == JCS_GRAYSCALE ? 1 : 3) +
         "\n   progressive  " + (p.progressive ? "1" : "0") + "\n\n";
}

void ExpectJpegAsCopy(const JpegPicture& p,
                      const std::vector<std::vector<std::string>>& option_sets = fixtures::TOP_OPTION_SETS) {
  const Bytes file = fixtures::MakeJpeg(p);
  const auto rows = fixtures::DecodeJpeg(file);
  ExpectSameAsCopy(file, Copy24(p.width, p.height, [&](uint32_t x, uint32_t y) { return rows[y][x]; }),
                   JpegReport(p), {}, option_sets);
}

// A smooth picture with edges, so that the subsampled colours and the
// upsampling between them matter.
uint8_t Scene(uint32_t x, uint32_t y, unsigned c) {
  const uint32_t v = (x * 7 + y * 3 + c * 60) % 256;
  return static_cast<uint8_t>((x / 5 + y / 3) % 2 ? v : 255 - v);
}

#endif

TEST(Jpeg, BaselineProgressiveAndGreyConvertAsTheLibraryDecodesThem) {
  SKIP_WITHOUT_JPEG();
#ifdef VANDIC_HAVE_JPEG
  struct Case {
    const char* what;
    JpegPicture p;
  };
  const Case cases[] = {
      {"baseline", {13, 11, JCS_RGB, false, 90, 0, Scene}},
      {"progressive", {13, 11, JCS_RGB, true, 90, 0, Scene}},
      {"grey", {13, 11, JCS_GRAYSCALE, false, 90, 0, Scene}},
      {"grey, progressive", {13, 11, JCS_GRAYSCALE, true, 75, 0, Scene}},
      {"restart markers", {40, 37, JCS_RGB, false, 50, 1, Scene}},
      {"one pixel", {1, 1, JCS_RGB, false, 90, 0, Scene}},
      {"one row", {33, 1, JCS_RGB, true, 90, 0, Scene}},
      {"one column", {1, 40, JCS_RGB, false, 90, 0, Scene}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectJpegAsCopy(c.p);
  }
#endif
}

TEST(Jpeg, PicturesWiderThanTheOutput) {
  SKIP_WITHOUT_JPEG();
#ifdef VANDIC_HAVE_JPEG
  const JpegPicture p{2000, 9, JCS_RGB, true, 80, 0, Scene};
  const Bytes file = fixtures::MakeJpeg(p);
  const auto rows = fixtures::DecodeJpeg(file);
  ExpectColumnsTaken(file, p.height, [&](uint32_t x, uint32_t y) { return rows[y][x]; },
                     {{{"-w", "1000"}, {"-h", "0"}, 0, 2000, 1000},
                      {{"-l", "1200", "-r", "1300", "-w", "50"}, {"-b", "4", "-h", "3"}, 1200, 101,
                       50}});
#endif
}

}  // namespace
