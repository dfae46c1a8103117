// A picture made ready for a panel: photos stood upright as their EXIF
// orientation says and turned by --rotate, area means, --fill and
// --stretch. Each conversion is held to that of a 24-bit copy the test
// prepares by the rule as it states it here, each of the eight orientations
// by its own definition, converted without the option; every kind that
// reads its lines in another way (a PNG's rows as stored, interlaced, grey;
// a JPEG's; bitmaps bottom-up, top-down, indexed, run-length coded, from a
// pipe) is among them. (The same against Pillow: tests/interop/panel_test.py.)
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/as_copy.h"
#include "tests/fixtures.h"
#include "tests/jpeg_picture.h"
#include "tests/pictures.h"

namespace {

using fixtures::Bytes;
using fixtures::TempDir;
using Args = std::vector<std::string>;

// A picture as 0xRRGGBB, rows counted from the top.
struct Grid {
  uint32_t w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t At(uint32_t x, uint32_t y) const { return px[size_t{y} * w + x]; }
};

Grid Make(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& colour) {
  Grid g{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) g.px.push_back(colour(x, y));
  return g;
}

// The 26-byte 24-bit bitmap of g.
Bytes Copy24(const Grid& g) {
  return fixtures::MakeBitmap(fixtures::Picture{
      24, static_cast<uint16_t>(g.w), static_cast<uint16_t>(g.h), [g](int x, int y) {
        return g.At(static_cast<uint32_t>(x), g.h - 1 - static_cast<uint32_t>(y));
      }});
}

// The stored picture s stood upright as EXIF orientation o says, each of
// the eight as EXIF defines it: where the upright picture's pixel (x, y)
// lies in the stored one.
Grid Upright(const Grid& s, unsigned o) {
  const bool swapped = o >= 5 && o <= 8;
  return Make(swapped ? s.h : s.w, swapped ? s.w : s.h, [&](uint32_t x, uint32_t y) {
    switch (o) {
      case 2: return s.At(s.w - 1 - x, y);              // mirrored left to right
      case 3: return s.At(s.w - 1 - x, s.h - 1 - y);    // turned half round
      case 4: return s.At(x, s.h - 1 - y);              // flipped top to bottom
      case 5: return s.At(y, x);                        // transposed
      case 6: return s.At(y, s.h - 1 - x);              // to be turned a quarter clockwise
      case 7: return s.At(s.w - 1 - y, s.h - 1 - x);    // transversed
      case 8: return s.At(s.w - 1 - y, x);              // a quarter anticlockwise
      default: return s.At(x, y);
    }
  });
}
// s turned clockwise by quarter turns.
Grid Clockwise(Grid s, unsigned quarters) {
  for (unsigned k = 0; k < quarters; ++k) s = Upright(s, 6);
  return s;
}

// Varied colours: every column, row and component differ.
uint32_t Colour(uint32_t x, uint32_t y) {
  uint32_t v = x * 0x9E3779B1u ^ y * 0x85EBCA77u;
  v ^= v >> 15;
  return (v * 0x2C1B3C6Du ^ v >> 12) & 0xFFFFFFu;
}
uint8_t Part(uint32_t rgb, unsigned c) { return static_cast<uint8_t>(rgb >> (16 - 8 * c)); }

// A file and the picture it holds, as stored.
struct Stored {
  std::string what;
  Bytes file;
  Grid grid;
};

// PNG files of w by h: 8-bit RGB (taken as the library gives its rows),
// interlaced (in parts, one a pass) and 8-bit grey (sampled), each with
// the chunks given before the image data.
std::vector<Stored> Pngs(uint32_t w, uint32_t h, const std::vector<std::pair<std::string, Bytes>>& before) {
  std::vector<Stored> kinds;
  const Grid rgb = Make(w, h, Colour);
  for (const uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
    fixtures::PngPicture p{w, h, 8, 2, interlace,
                           [rgb](uint32_t x, uint32_t y, unsigned c) { return uint32_t{Part(rgb.At(x, y), c)}; }};
    p.before = before;
    kinds.push_back({interlace ? "PNG, interlaced" : "PNG", fixtures::MakePng(p), rgb});
  }
  fixtures::PngPicture grey{w, h, 8, 0, 0,
                            [rgb](uint32_t x, uint32_t y, unsigned) { return uint32_t{Part(rgb.At(x, y), 1)}; }};
  grey.before = before;
  kinds.push_back({"PNG, grey", fixtures::MakePng(grey),
                   Make(w, h, [&](uint32_t x, uint32_t y) { return Part(rgb.At(x, y), 1) * 0x010101u; })});
  return kinds;
}

#ifdef VANDIC_HAVE_JPEG
Grid Decoded(const Bytes& jpeg) {
  const auto rows = fixtures::DecodeJpeg(jpeg);
  return Make(static_cast<uint32_t>(rows[0].size()), static_cast<uint32_t>(rows.size()),
              [&](uint32_t x, uint32_t y) { return rows[y][x]; });
}
#endif

// JPEG files of w by h, colour (baseline and progressive) and grey, with
// the APP1 segments given.
std::vector<Stored> Jpegs(uint32_t w, uint32_t h, const std::vector<Bytes>& app1) {
  std::vector<Stored> kinds;
#ifdef VANDIC_HAVE_JPEG
  const auto sample = [](uint32_t x, uint32_t y, unsigned c) { return Part(Colour(x / 2, y / 2), c); };
  const struct {
    const char* what;
    J_COLOR_SPACE space;
    bool progressive;
  } forms[] = {{"JPEG", JCS_RGB, false}, {"JPEG, progressive", JCS_RGB, true}, {"JPEG, grey", JCS_GRAYSCALE, false}};
  for (const auto& f : forms) {
    fixtures::JpegPicture p{w, h, f.space, f.progressive, 90, 0, sample};
    p.app1 = app1;
    const Bytes file = fixtures::MakeJpeg(p);
    kinds.push_back({f.what, file, Decoded(file)});
  }
#else
  (void)w, (void)h, (void)app1;
#endif
  return kinds;
}

// Bitmaps of w by h in the layouts whose lines are read in other ways: the
// 26-byte layout at 24, 8 and 4 bits (the table's colours), the 40-byte
// one bottom-up and top-down, 32 bits with bit fields, 1 bit, and run
// lengths.
std::vector<Stored> Bitmaps(uint16_t w, uint16_t h) {
  std::vector<Stored> kinds;
  const Grid rgb = Make(w, h, Colour);
  // Line y from the bottom is row h - 1 - y from the top.
  const auto top = [h](int y) { return static_cast<uint32_t>(h - 1 - y); };
  kinds.push_back({"24 bits", Copy24(rgb), rgb});
  std::vector<fixtures::Bgr> table;
  for (uint32_t i = 0; i < 256; ++i) table.push_back({Part(Colour(i, 7), 2), Part(Colour(i, 7), 1), Part(Colour(i, 7), 0)});
  const auto index = [](uint32_t x, uint32_t y, uint32_t n) { return (x * 7 + y * 3 + x * y) % n; };
  const auto indexed = [&](uint32_t n) {
    return Make(w, h, [&](uint32_t x, uint32_t y) { return fixtures::RgbOf(table[index(x, y, n)]); });
  };
  for (const uint16_t bits : {uint16_t{8}, uint16_t{4}}) {
    const uint32_t n = bits == 8 ? 256 : 16;
    fixtures::Picture p{bits, w, h, [&, n](int x, int y) { return index(static_cast<uint32_t>(x), top(y), n); },
                        std::vector<fixtures::Bgr>(table.begin(), table.begin() + n)};
    kinds.push_back({std::to_string(bits) + " bits", fixtures::MakeBitmap(p), indexed(n)});
  }
  for (const int32_t sign : {1, -1}) {
    fixtures::LongPicture p;
    p.width = w;
    p.height = sign * h;
    p.pixel = [&](int x, int y) { return rgb.At(static_cast<uint32_t>(x), top(y)); };
    kinds.push_back({sign > 0 ? "40-byte, bottom-up" : "40-byte, top-down", fixtures::MakeLongBitmap(p), rgb});
  }
  fixtures::LongPicture fields;
  fields.bitcount = 32;
  fields.compression = 3;
  fields.masks = {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0};
  fields.width = w;
  fields.height = h;
  fields.pixel = [&](int x, int y) { return rgb.At(static_cast<uint32_t>(x), top(y)) << 8; };
  kinds.push_back({"32 bits, bit fields", fixtures::MakeLongBitmap(fields), rgb});
  fixtures::LongPicture one;
  one.bitcount = 1;
  one.width = w;
  one.height = h;
  one.table = {{10, 20, 30}, {200, 190, 180}};
  one.pixel = [&](int x, int y) { return index(static_cast<uint32_t>(x), top(y), 2); };
  kinds.push_back({"1 bit", fixtures::MakeLongBitmap(one),
                   Make(w, h, [&](uint32_t x, uint32_t y) { return index(x, y, 2) ? 0xB4BEC8u : 0x1E140Au; })});
  fixtures::RlePicture rle;
  rle.width = w;
  rle.height = h;
  rle.table = table;
  rle.pixel = [&](int x, int y) { return index(static_cast<uint32_t>(x) / 3, top(y), 256); };
  kinds.push_back({"run lengths", fixtures::MakeRleBitmap(rle).bytes,
                   Make(w, h, [&](uint32_t x, uint32_t y) { return fixtures::RgbOf(table[index(x / 3, y, 256)]); })});
  return kinds;
}

// file under args, and copy under copyargs, write the same output; with
// same, they print the same too, but for the input report.
void ExpectAsCopy(const Bytes& file, const Args& args, const Bytes& copy, const Args& copyargs,
                  bool same = true) {
  TempDir dir;
  dir.Write("in.pic", file);
  dir.Write("copy.bmp", copy);
  Args a = args, b = copyargs;
  a.insert(a.end(), {"in.pic", "out.bmp"});
  b.insert(b.end(), {"copy.bmp", "out.bmp"});
  fixtures::Runs runs;
  ASSERT_NO_FATAL_FAILURE(fixtures::ExpectSameOutput(dir, a, b, &runs));
  if (same) {
    EXPECT_EQ(fixtures::WithoutInputReport(runs.file.out), fixtures::WithoutInputReport(runs.copy.out));
  }
}

// The option sets a turned picture and its copy are converted under: at
// its own size, a crop, scaled, --fit, --fill, area means, and the top
// lines alone (a decoder from the top stops early).
const std::vector<Args> TURNED_SETS = {
    {"-w", "0", "-h", "0"},
    {"-l", "2", "-r", "9", "-b", "1", "-t", "7", "-w", "0", "-h", "0"},
    {"-l", "1", "-b", "2", "-w", "13", "-h", "9"},
    {"--fit", "-w", "8", "-h", "8"},
    {"--fill", "-w", "5", "-h", "7"},
    {"--resample=area", "-w", "5", "-h", "4"},
    {"-b", "8", "-w", "3", "-h", "4"},
};

Args With(Args a, const Args& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

Grid Area(const Grid& g, uint32_t l, uint32_t b, uint32_t cw, uint32_t ch, uint32_t W, uint32_t H,
          const std::function<uint32_t(uint32_t)>& map = [](uint32_t c) { return c; });

TEST(Upright, PngAndJpegStandAsTheirExifSays) {
  for (unsigned o = 1; o <= 8; ++o)
    for (const bool big : {false, true}) {
      const Bytes block = fixtures::ExifOrientationBlock(static_cast<uint16_t>(o), big);
      std::vector<Stored> kinds;
      if (fixtures::READS_PNG) kinds = Pngs(13, 11, {{"eXIf", block}});
      for (Stored& s : Jpegs(13, 11, {fixtures::ExifSegment(block)})) kinds.push_back(s);
      for (const Stored& s : kinds) {
        SCOPED_TRACE(testing::Message() << s.what << ", orientation " << o << (big ? ", MM" : ", II"));
        const Bytes copy = Copy24(Upright(s.grid, o));
        for (const Args& set : TURNED_SETS) ExpectAsCopy(s.file, set, copy, set);
        // Kept as stored.
        ExpectAsCopy(s.file, With({"--no-auto-orient"}, TURNED_SETS[2]), Copy24(s.grid), TURNED_SETS[2]);
        // Turned further, for a panel on its side.
        for (unsigned q = 1; q <= 3; ++q) {
          const Args rotate{"--rotate=" + std::to_string(90 * q)};
          const Bytes turned = Copy24(Clockwise(Upright(s.grid, o), q));
          for (const Args& set : {TURNED_SETS[1], TURNED_SETS[5]})
            ExpectAsCopy(s.file, With(rotate, set), turned, set);
          ExpectAsCopy(s.file, With(With({"--no-auto-orient"}, rotate), TURNED_SETS[2]),
                       Copy24(Clockwise(s.grid, q)), TURNED_SETS[2]);
        }
      }
    }
}

// The input report names the orientation where it is not 1; the crop and
// scale report is the upright picture's.
TEST(Upright, TheReportsShowTheOrientationAndTheUprightSize) {
  SKIP_WITHOUT_PNG();
  TempDir dir;
  for (const unsigned o : {1u, 3u, 6u}) {
    SCOPED_TRACE(o);
    dir.Write("in.png", Pngs(13, 11, {{"eXIf", fixtures::ExifOrientationBlock(static_cast<uint16_t>(o))}})[0].file);
    const fixtures::Result r = fixtures::RunInProcess(dir, {"-w", "0", "-h", "0", "in.png"});
    ASSERT_EQ(r.status, 0);
    const std::string interlace = "   interlace    0\n";
    EXPECT_NE(r.out.find(o == 1 ? interlace + "\n" : interlace + "   orientation  " + std::to_string(o) + "\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(o == 6 ? "(X=  11)/(Y=  13)" : "(X=  13)/(Y=  11)"), std::string::npos) << r.out;
  }
}

// Blocks that say nothing usable leave the picture as stored; of several
// APP1 segments the first that holds EXIF counts, whatever comes before it.
TEST(Upright, OnlyAUsableOrientationTurnsThePicture) {
  const Bytes turned = fixtures::ExifOrientationBlock(6);
  Bytes far = turned;
  fixtures::Put32(far, 4, 0x7FFFFFF0u);
  const struct {
    const char* what;
    Bytes block;
    bool turns;
  } blocks[] = {
      {"no orientation", fixtures::ExifBlock({{0x0100, 4, 1, 10}}), false},
      {"orientation 0", fixtures::ExifBlock({{0x0112, 3, 1, 0}}), false},
      {"orientation 9", fixtures::ExifBlock({{0x0112, 3, 1, 9}}), false},
      {"two values", fixtures::ExifBlock({{0x0112, 3, 2, 6}}), false},
      {"a text", fixtures::ExifBlock({{0x0112, 2, 1, '6'}}), false},
      {"a LONG", fixtures::ExifBlock({{0x0112, 4, 1, 6}}), true},
      {"big-endian, far into the block", fixtures::ExifBlock({{0x0112, 3, 1, 6}}, true, 300), true},
      {"cut short", Bytes(turned.begin(), turned.end() - 20), false},
      {"not TIFF", Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 1, 0}, false},
      {"a directory past the end", far, false},
  };
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.what);
    std::vector<Stored> kinds;
    if (fixtures::READS_PNG) kinds.push_back(Pngs(13, 11, {{"eXIf", b.block}})[0]);
    // JPEG: an XMP packet first, then the EXIF segment, then another that
    // would turn it otherwise.
    const Bytes xmp{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0, 'x'};
    const Bytes other = fixtures::ExifSegment(fixtures::ExifOrientationBlock(b.turns ? 1 : 3));
    const std::vector<Stored> jpegs = Jpegs(13, 11, {xmp, fixtures::ExifSegment(b.block), other});
    if (!jpegs.empty()) kinds.push_back(jpegs[0]);
    for (const Stored& s : kinds) {
      SCOPED_TRACE(s.what);
      ExpectAsCopy(s.file, TURNED_SETS[2], Copy24(b.turns ? Upright(s.grid, 6) : s.grid), TURNED_SETS[2]);
    }
  }
}

TEST(Rotate, EveryBitmapLayoutTurns) {
  for (const Stored& s : Bitmaps(13, 11)) {
    SCOPED_TRACE(s.what);
    for (unsigned q = 1; q <= 3; ++q) {
      SCOPED_TRACE(90 * q);
      const Bytes copy = Copy24(Clockwise(s.grid, q));
      for (const Args& set : TURNED_SETS)
        ExpectAsCopy(s.file, With({"--rotate=" + std::to_string(90 * q)}, set), copy, set);
    }
  }
}

// From a pipe, read forward: bottom-up from the lowest line taken, top-down
// from the top; turned, and averaged.
TEST(Rotate, BitmapsFromAPipeTurnToo) {
  TempDir dir;
  const std::vector<Stored> kinds = Bitmaps(13, 11);
  for (const Stored& s : {kinds[0], kinds[4], kinds[7]}) {
    SCOPED_TRACE(s.what);
    dir.Write("in.bmp", s.file);
    for (unsigned q = 0; q <= 3; ++q) {
      // Turned, or (q = 0) averaged.
      const Grid turned = Clockwise(s.grid, q);
      dir.Write("copy.bmp", Copy24(q == 0 ? Area(s.grid, 1, 2, 12, 9, 5, 4) : turned));
      const std::string opts = q == 0 ? "--resample=area -l 1 -b 2 -w 5 -h 4"
                                      : "--rotate=" + std::to_string(90 * q) + " -l 1 -b 2 -w 13 -h 9";
      const fixtures::Result piped = fixtures::RunBinary(
          dir, {"-c", "cat in.bmp | " + std::string(VANDIC_EXE) + " " + opts + " /dev/stdin pipe.bmp"}, "/bin/sh");
      ASSERT_EQ(piped.status, 0) << piped.out;
      const Args copy = q == 0 ? Args{"-w", "0", "-h", "0"} : Args{"-l", "1", "-b", "2", "-w", "13", "-h", "9"};
      ASSERT_EQ(fixtures::RunInProcess(dir, With(copy, {"copy.bmp", "out.bmp"})).status, 0);
      EXPECT_EQ(dir.Read("pipe.bmp"), dir.Read("out.bmp"));
    }
  }
}

// --- Area means ---------------------------------------------------------

// The rule as the issue states it: output pixel (j, k) is the mean of the
// source pixels of crop columns floor(j * cw / W) up to, not including,
// max(floor((j + 1) * cw / W), floor(j * cw / W) + 1), and of crop lines
// found the same way from the crop's bottom; each component (sum + n / 2)
// / n. The crop is columns l to l + cw - 1 and lines b to b + ch - 1 from
// the bottom of g.
Grid Area(const Grid& g, uint32_t l, uint32_t b, uint32_t cw, uint32_t ch, uint32_t W, uint32_t H,
          const std::function<uint32_t(uint32_t)>& map) {
  const auto start = [](uint64_t i, uint64_t c, uint64_t n) { return i * c / n; };
  const auto end = [&](uint64_t i, uint64_t c, uint64_t n) { return std::max((i + 1) * c / n, start(i, c, n) + 1); };
  return Make(W, H, [&](uint32_t j, uint32_t row) {
    const uint32_t k = H - 1 - row;  // from the bottom
    uint64_t sum[3] = {};
    uint64_t n = 0;
    for (uint64_t y = start(k, ch, H); y < end(k, ch, H); ++y)
      for (uint64_t x = start(j, cw, W); x < end(j, cw, W); ++x, ++n) {
        const uint32_t p = map(g.At(static_cast<uint32_t>(l + x), static_cast<uint32_t>(g.h - 1 - (b + y))));
        for (unsigned c = 0; c < 3; ++c) sum[c] += Part(p, c);
      }
    uint32_t rgb = 0;
    for (unsigned c = 0; c < 3; ++c) rgb = rgb << 8 | static_cast<uint32_t>((sum[c] + n / 2) / n);
    return rgb;
  });
}

struct AreaCase {
  Args crop;  // the crop options
  uint32_t l, b, cw, ch, W, H;
};
const AreaCase AREA_CASES[] = {
    {{}, 0, 0, 23, 17, 5, 4},
    {{}, 0, 0, 23, 17, 7, 17},     // narrower, as tall
    {{}, 0, 0, 23, 17, 9, 40},     // narrower, taller: single lines
    {{}, 0, 0, 23, 17, 50, 3},     // wider, shorter
    {{}, 0, 0, 23, 17, 1, 1},
    {{"-l", "3", "-r", "20", "-b", "2", "-t", "14"}, 3, 2, 18, 13, 4, 6},
    {{"-l", "5", "-b", "9"}, 5, 9, 18, 8, 11, 3},
};

TEST(Area, EachOutputPixelIsTheMeanOfItsSpans) {
  std::vector<Stored> kinds = Bitmaps(23, 17);
  if (fixtures::READS_PNG)
    for (Stored& s : Pngs(23, 17, {})) kinds.push_back(s);
  for (Stored& s : Jpegs(23, 17, {})) kinds.push_back(s);
  for (const Stored& s : kinds) {
    SCOPED_TRACE(s.what);
    for (const AreaCase& c : AREA_CASES) {
      SCOPED_TRACE(testing::Message() << c.W << " by " << c.H << " from " << c.cw << " by " << c.ch);
      const Args size{"-w", std::to_string(c.W), "-h", std::to_string(c.H)};
      ExpectAsCopy(s.file, With(With({"--resample=area"}, c.crop), size),
                   Copy24(Area(s.grid, c.l, c.b, c.cw, c.ch, c.W, c.H)), {"-w", "0", "-h", "0"}, false);
    }
    // Turned, the spans are the upright picture's.
    for (unsigned q = 1; q <= 3; ++q) {
      const Grid turned = Clockwise(s.grid, q);
      ExpectAsCopy(s.file, {"--resample=area", "--rotate=" + std::to_string(90 * q), "-w", "5", "-h", "9"},
                   Copy24(Area(turned, 0, 0, turned.w, turned.h, 5, 9)), {"-w", "0", "-h", "0"}, false);
    }
  }
}

// Where the output is as large as the crop or larger on both sides, every
// span is the pixel the steppers pick: the same bytes as point.
TEST(Area, EnlargingIsPicking) {
  TempDir dir;
  dir.Write("in.bmp", Copy24(Make(23, 17, Colour)));
  for (const Args& size : {Args{"-w", "23", "-h", "17"}, Args{"-w", "50", "-h", "40"},
                           Args{"-l", "4", "-b", "3", "-w", "31", "-h", "19"}}) {
    const fixtures::Result point = fixtures::RunInProcess(dir, With(size, {"in.bmp", "point.bmp"}));
    const fixtures::Result area = fixtures::RunInProcess(dir, With(With({"--resample=area"}, size), {"in.bmp", "area.bmp"}));
    ASSERT_EQ(point.status, 0);
    ASSERT_EQ(area.status, 0);
    EXPECT_EQ(dir.Read("point.bmp"), dir.Read("area.bmp"));
  }
}

// Spans of many lines: the 16-bit sums down the columns are folded into the
// wide ones every 257 lines, and n passes 2^16.
TEST(Area, LongSpansAreSummedWhole) {
  const Grid tall = Make(300, 1000, [](uint32_t x, uint32_t y) { return (x * y) % 3 == 0 ? 0xFFFFFFu : Colour(x, y) | 0xF0F0F0u; });
  const Bytes file = Copy24(tall);
  for (const auto& [W, H] : {std::pair<uint32_t, uint32_t>{1, 1}, {2, 3}, {7, 1}}) {
    SCOPED_TRACE(testing::Message() << W << " by " << H);
    ExpectAsCopy(file, {"--resample=area", "-w", std::to_string(W), "-h", std::to_string(H)},
                 Copy24(Area(tall, 0, 0, 300, 1000, W, H)), {"-w", "0", "-h", "0"}, false);
  }
}

// --- Wide outputs ---------------------------------------------------------

// Outputs wider than 1024 columns (--max-width) from every kind read: the
// lines held for a kind decoded from the top, the lines of a picture
// turned on its side, and area means, each as its 24-bit copy at the same
// width converts.
TEST(Wide, EveryKindTurnedAndAveragedAsItsCopy) {
  std::vector<Stored> kinds = Bitmaps(2100, 5);
  if (fixtures::READS_PNG)
    for (Stored& s : Pngs(2100, 5, {})) kinds.push_back(s);
  for (Stored& s : Jpegs(2100, 5, {})) kinds.push_back(s);
  const Args whole{"--max-width=2100", "-w", "0", "-h", "0"};
  for (const Stored& s : kinds) {
    SCOPED_TRACE(s.what);
    ExpectAsCopy(s.file, whole, Copy24(s.grid), whole, false);
    ExpectAsCopy(s.file, {"--max-width=1872", "--resample=area", "-w", "1872", "-h", "3"},
                 Copy24(Area(s.grid, 0, 0, 2100, 5, 1872, 3)), {"--max-width=1872", "-w", "0", "-h", "0"},
                 false);
  }
  // A picture standing 2100 lines tall, turned: every output column a line.
  for (const Stored& s : Bitmaps(5, 2100)) {
    SCOPED_TRACE(s.what + " turned");
    const Grid turned = Clockwise(s.grid, 1);
    ExpectAsCopy(s.file, With({"--rotate=90"}, whole), Copy24(turned), whole, false);
  }
}

// --- Fill ---------------------------------------------------------------

// --fill writes what the crop it reports, given as a crop, writes: the
// crop cut to the box's shape around its centre by the rule, the odd column
// on the right, the odd line at the top.
TEST(Fill, TheCropIsCutToTheBoxsShapeAroundItsCentre) {
  struct Case {
    Args request;    // crop and box
    int l, b, r, t;  // the crop cut
    uint16_t W, H;
  };
  // Of 23 by 17.
  const Case cases[] = {
      {{"-w", "10", "-h", "10"}, 3, 0, 19, 16, 10, 10},  // 17 columns: 3 dropped on each side
      {{"-w", "4", "-h", "4"}, 3, 0, 19, 16, 4, 4},
      {{"-w", "5", "-h", "7"}, 5, 0, 16, 16, 5, 7},      // 12 columns: the odd 11th dropped on the right
      {{"-w", "20", "-h", "10"}, 0, 3, 22, 13, 20, 10},  // 11 lines: 3 dropped at the bottom, 3 at the top
      {{"-w", "30", "-h", "10"}, 0, 5, 22, 11, 30, 10},  // 7 lines
      {{"-w", "23", "-h", "10"}, 0, 3, 22, 12, 23, 10},  // 10 lines: the odd 7th dropped at the top
      {{"-w", "0", "-h", "34"}, 6, 0, 16, 16, 23, 34},   // 23 by 34: 11 columns
      {{"-l", "2", "-r", "21", "-b", "1", "-t", "12", "-w", "5", "-h", "3"}, 2, 1, 21, 12, 5, 3},  // 5:3 already
      {{"-w", "0", "-h", "0"}, 0, 0, 22, 16, 23, 17},    // the crop's size
  };
  TempDir dir;
  dir.Write("in.bmp", Copy24(Make(23, 17, Colour)));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " by " << c.H);
    const fixtures::Result fill = fixtures::RunInProcess(dir, With(With({"--fill"}, c.request), {"in.bmp", "out.bmp"}));
    const Bytes filled = dir.Read("out.bmp");
    const fixtures::Result crop = fixtures::RunInProcess(
        dir, {"-l", std::to_string(c.l), "-b", std::to_string(c.b), "-r", std::to_string(c.r), "-t",
              std::to_string(c.t), "-w", std::to_string(c.W), "-h", std::to_string(c.H), "in.bmp", "out.bmp"});
    ASSERT_EQ(fill.status, 0) << fill.out;
    ASSERT_EQ(crop.status, 0) << crop.out;
    // The same reports, the crop used among them, and the same file.
    EXPECT_EQ(fill.out, crop.out);
    EXPECT_EQ(filled, dir.Read("out.bmp"));
  }
  // Crops of one column or line, which no crop request gives (a right or
  // top equal to the left or bottom is corrected); a box wider than 1024
  // corrected first.
  const struct {
    Args request;
    std::string report;
  } thin[] = {
      {{"-w", "1", "-h", "1000"}, "desired width too large\n"},
      {{"-w", "1", "-h", "1000"}, "crop rectangle: (  11,   0)-(  11,  16)  (X=   1)/(Y=  17)"},
      {{"-w", "2000", "-h", "1"}, "desired width too large\n"},
      {{"-w", "2000", "-h", "1"}, "crop rectangle: (   0,   8)-(  22,   8)  (X=  23)/(Y=   1)"},
  };
  for (const auto& c : thin) {
    const fixtures::Result fill = fixtures::RunInProcess(dir, With(With({"--fill"}, c.request), {"in.bmp"}));
    ASSERT_EQ(fill.status, 0) << fill.out;
    const bool warned = fill.out.find("desired width too large\n") != std::string::npos;
    if (c.report[0] == 'd') {
      EXPECT_EQ(warned, c.request[1] == "2000") << fill.out;
    } else {
      EXPECT_NE(fill.out.find(c.report), std::string::npos) << fill.out;
    }
  }
}

// --- Stretch ------------------------------------------------------------

// sRGB to linear light as the palettes' rule has it.
int32_t Linear(uint8_t s) {
  const double u = s / 255.0;
  const double f = u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
  return static_cast<int32_t>(std::floor(4095 * f + 0.5));
}

// The stretch of colours (0xRRGGBB, nullopt for unused) in a space: each
// component into the range from the darkest to the lightest colour by the
// weights, b + floor((c * (w - b) + 127) / 255).
std::function<uint32_t(uint32_t)> Stretch(const std::vector<int64_t>& colours, bool linear) {
  const int64_t wr = linear ? 54 : 299, wg = linear ? 183 : 587, wb = linear ? 19 : 114;
  int64_t least = -1, most = -1;
  uint32_t dark = 0, light = 0;
  for (const int64_t c : colours) {
    if (c < 0) continue;
    const auto rgb = static_cast<uint32_t>(c);
    const auto v = [&](unsigned k) { return linear ? Linear(Part(rgb, k)) : Part(rgb, k); };
    const int64_t y = wr * v(0) + wg * v(1) + wb * v(2);
    if (least < 0 || y < least) least = y, dark = rgb;
    if (most < 0 || y > most) most = y, light = rgb;
  }
  return [dark, light](uint32_t p) {
    uint32_t out = 0;
    for (unsigned k = 0; k < 3; ++k) {
      const int64_t b = Part(dark, k), w = Part(light, k), n = Part(p, k) * (w - b) + 127;
      const int64_t q = n >= 0 ? n / 255 : -((-n + 254) / 255);
      out = out << 8 | static_cast<uint32_t>(b + q);
    }
    return out;
  };
}

Grid Mapped(const Grid& g, const std::function<uint32_t(uint32_t)>& map) {
  return Make(g.w, g.h, [&](uint32_t x, uint32_t y) { return map(g.At(x, y)); });
}

TEST(Stretch, ComponentsGoIntoThePanelsRangeBeforeAnythingElse) {
  TempDir dir;
  // A palette whose lightest entry has less blue than its darkest: the
  // blue range runs down, and rounds down all the same.
  dir.Write("by.hex", Bytes{'#', '0', '0', '0', '0', 'C', '0', '\n', '-', '\n', '#', 'F', '0', 'E', '0', '1', '0', '\n'});
  dir.Write("measured.hex", Bytes{'1', '0', '1', '2', '1', '4', '\n', '5', '0', '5', '0', '5', '0', '\n',
                                  'A', '0', '9', '0', 'A', '0', '\n', 'E', '8', 'E', '0', 'D', '8', '\n'});
  const std::vector<int64_t> spectra{0x020202, 0xB3B6AB, 0xC9B800, 0x750A00, -1, 0x002F6B, 0x214528};
  const struct {
    Args options;
    std::vector<int64_t> colours;  // the match colours, -1 unused
    bool linear;
  } cases[] = {
      {{"--palette=spectra6", "--match=spectra6-measured"}, spectra, false},
      {{"--palette=spectra6", "--match=spectra6-measured", "--space=linear"}, spectra, true},
      {{"--palette=grey4", "--match=" + (dir.path() / "measured.hex").string()}, {0x101214, 0x505050, 0xA090A0, 0xE8E0D8}, false},
      {{"--palette=" + (dir.path() / "by.hex").string(), "--dither=atkinson"}, {0x0000C0, -1, 0xF0E010}, false},
      {{"--palette=bw", "-I", "20", "14", "16"}, {0x000000, 0xFFFFFF}, false},
  };
  std::vector<Stored> kinds = Bitmaps(23, 17);
  kinds.resize(3);  // 24 bits, and the tables of 8 and 4
  if (fixtures::READS_PNG) kinds.push_back(Pngs(23, 17, {})[0]);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0]);
    const auto map = Stretch(c.colours, c.linear);
    for (const Stored& s : kinds) {
      SCOPED_TRACE(s.what);
      for (const Args& set : {Args{"-w", "0", "-h", "0"}, Args{"-l", "2", "-b", "3", "-w", "31", "-h", "9"},
                              Args{"--rotate=270", "-w", "9", "-h", "30"}})
        ExpectAsCopy(s.file, With(With({"--stretch"}, c.options), set), Copy24(Mapped(s.grid, map)),
                     With(c.options, set));
      // Before the means.
      ExpectAsCopy(s.file, With(With({"--stretch", "--resample=area"}, c.options), {"-w", "6", "-h", "5"}),
                   Copy24(Area(s.grid, 0, 0, 23, 17, 6, 5, map)), With(c.options, {"-w", "0", "-h", "0"}), false);
    }
  }
}

// The sixteen colours run from black to white: --stretch changes nothing.
TEST(Stretch, TheSixteenColoursRangeIsEveryValue) {
  TempDir dir;
  dir.Write("in.bmp", Copy24(Make(23, 17, Colour)));
  for (const Args& extra : {Args{}, Args{"--dither=floyd-steinberg"}}) {
    ASSERT_EQ(fixtures::RunInProcess(dir, With(extra, {"in.bmp", "a.bmp"})).status, 0);
    ASSERT_EQ(fixtures::RunInProcess(dir, With(With({"--stretch"}, extra), {"in.bmp", "b.bmp"})).status, 0);
    EXPECT_EQ(dir.Read("a.bmp"), dir.Read("b.bmp"));
  }
}

}  // namespace
