// GIF, WebP and PNM files, each converted and compared byte for byte with
// the conversion of the 26-byte 24-bit bitmap of the pixels they hold: for
// a PNM written here from known samples, those samples scaled to 8 bits
// and laid over the background by the rules as this test states them; for
// a GIF written by giflib, its colour table's entries, the background
// where transparent or outside the image; for a WebP written by libwebp,
// the pixels libwebp's default decoding gives, laid over the background.
// Then each kind's faults and refusals. (Files of other programs:
// tests/interop/.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/as_copy.h"
#include "tests/fixtures.h"
#include "tests/new_kinds_pictures.h"

namespace {

using fixtures::Bytes;
using fixtures::Copy24;
using fixtures::Matches;
using fixtures::Over;
using fixtures::Pack;
using fixtures::Quoted;
using fixtures::Rgb;
using fixtures::TempDir;
using fixtures::WHITE;

constexpr Rgb TEAL{20, 140, 150};

// A sample v of 0 to most as 8 bits, rounded to nearest.
uint8_t Eight(uint32_t v, uint32_t most) {
  return static_cast<uint8_t>((uint64_t{v} * 255 + most / 2) / most);
}
uint32_t PackOver(Rgb c, uint8_t a, Rgb bg) {
  return Pack({Over(c.r, a, bg.r), Over(c.g, a, bg.g), Over(c.b, a, bg.b)});
}


std::vector<std::string> BackgroundOption(Rgb bg) {
  if (bg.r == 255 && bg.g == 255 && bg.b == 255) return {};
  return {"--background=" + std::to_string(bg.r) + "," + std::to_string(bg.g) + "," +
          std::to_string(bg.b)};
}

// Samples that differ in every column, row and channel.
uint32_t Mixed(uint32_t x, uint32_t y, unsigned c) {
  uint32_t v = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ (c + 1) * 0xC2B2AE3Du;
  v ^= v >> 15;
  return v * 0x2C1B3C6Du ^ v >> 12;
}

// What a run prints of a file and its fault: the pattern of fixtures::Matches.
void ExpectRun(const Bytes& file, const std::string& pattern, int status,
               const std::vector<std::string>& args = {"in.pic", "out.bmp"},
               const std::function<void(RunState&)>& setup = {}) {
  TempDir dir;
  dir.Write("in.pic", file);
  const fixtures::Result r = fixtures::RunInProcess(dir, args, setup);
  EXPECT_EQ(r.status, status) << r.out;
  EXPECT_TRUE(Matches(r.out, pattern)) << Quoted(r.out) << "\nnot " << Quoted(pattern);
}

// A string literal whole, its 0 bytes included.
template <std::size_t N>
std::string Raw(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Files shorter than the first bytes read to know a kind are that kind's
// all the same, and cut short before any report.
TEST(Kinds, FilesShorterThanTheFirstBytesRead) {
  const std::string cut = "…\n\ncannot read file: in.pic\n";
  const struct {
    Bytes file;
    std::string pattern;
  } cases[] = {
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0},
       fixtures::READS_PNG ? cut : "…\n\nPNG pictures are not read by this build: in.pic\n"},
      {{0xFF, 0xD8, 0xFF, 0xE0},
       fixtures::READS_JPEG ? cut : "…\n\nJPEG pictures are not read by this build: in.pic\n"},
      {{'G', 'I', 'F', '8', '9', 'a', 1},
       fixtures::READS_GIF ? cut : "…\n\nGIF pictures are not read by this build: in.pic\n"},
      {{'P', '6', '\n'}, cut},
      {{'P', '6', '\n', '1', ' ', '1', ' ', '2', '5', '5'}, cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.size());
    ExpectRun(c.file, c.pattern, 1);
  }
}

// --- PNM -------------------------------------------------------------------

// A PNM of known samples: the magic's form (plain or raw; P4 packed 8
// pixels a byte, a 1 black), depth samples a pixel, each of sample(x, y,
// c) taken to 0 to maxval.
struct Pnm {
  char magic = '6';
  uint32_t width = 13, height = 11, maxval = 255;
  std::string tupletype;  // P7's
  std::function<uint32_t(uint32_t, uint32_t, unsigned)> sample = Mixed;

  uint32_t Depth() const {
    if (magic == '3' || magic == '6') return 3;
    if (magic != '7') return 1;
    return tupletype.starts_with("RGB") ? 3u + tupletype.ends_with("_ALPHA")
                                        : 1u + tupletype.ends_with("_ALPHA");
  }
  uint32_t Most() const { return magic == '1' || magic == '4' ? 1 : maxval; }
  uint32_t At(uint32_t x, uint32_t y, unsigned c) const { return sample(x, y, c) % (Most() + 1); }

  Bytes File() const {
    std::string head = std::string("P") + magic + "\n";
    if (magic == '7') {
      head += "WIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
              "\nDEPTH " + std::to_string(Depth()) + "\nMAXVAL " + std::to_string(maxval) +
              "\nTUPLTYPE " + tupletype + "\nENDHDR\n";
    } else {
      head += std::to_string(width) + " " + std::to_string(height) + "\n";
      if (magic != '1' && magic != '4') head += std::to_string(maxval) + "\n";
    }
    Bytes b(head.begin(), head.end());
    for (uint32_t y = 0; y < height; ++y) {
      if (magic == '4') {
        for (uint32_t x = 0; x < width; x += 8) {
          uint32_t byte = 0;
          for (uint32_t k = 0; k < 8; ++k) byte |= (x + k < width ? At(x + k, y, 0) : 0u) << (7 - k);
          b.push_back(static_cast<uint8_t>(byte));
        }
        continue;
      }
      for (uint32_t x = 0; x < width; ++x)
        for (unsigned c = 0; c < Depth(); ++c) {
          const uint32_t v = At(x, y, c);
          if (magic == '1') {
            b.push_back(v ? '1' : '0');  // no blank between bits
          } else if (magic == '2' || magic == '3') {
            const std::string t = std::to_string(v) + (x % 5 == 4 ? "\n" : " ");
            b.insert(b.end(), t.begin(), t.end());
          } else if (maxval > 255) {
            b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
          } else {
            b.push_back(static_cast<uint8_t>(v));
          }
        }
      if (magic == '1' || magic == '2' || magic == '3') b.push_back('\n');
    }
    return b;
  }

  // The pixel's colour laid over bg: PBM's 1 black, P7's BLACKANDWHITE 1
  // white.
  uint32_t Colour(uint32_t x, uint32_t y, Rgb bg) const {
    if (magic == '1' || magic == '4') return At(x, y, 0) ? 0 : 0xFFFFFF;
    const uint32_t d = Depth();
    const bool alpha = d == 2 || d == 4;
    const auto e = [&](unsigned c) { return Eight(At(x, y, c), maxval); };
    const Rgb c = d <= 2 ? Rgb{e(0), e(0), e(0)} : Rgb{e(0), e(1), e(2)};
    return alpha ? PackOver(c, e(d - 1), bg) : Pack(c);
  }

  std::string Report() const {
    const std::string type = !tupletype.empty()            ? tupletype
                             : magic == '1' || magic == '4' ? "BLACKANDWHITE"
                             : Depth() == 3                 ? "RGB"
                                                            : "GRAYSCALE";
    return "input picture for in.pic:\n   format       PNM\n   magic        P" +
           std::string(1, magic) + "\n   width        " + std::to_string(width) +
           "\n   height       " + std::to_string(height) + "\n   depth        " +
           std::to_string(Depth()) + "\n   maxval       " + std::to_string(Most()) +
           "\n   tuple type   " + type + "\n\n";
  }
};

void ExpectPnmAsCopy(const Pnm& p, Rgb bg = WHITE,
                     const std::vector<std::vector<std::string>>& sets = fixtures::TOP_OPTION_SETS) {
  fixtures::ExpectSameAsCopy(
      p.File(), "in.pic",
      Copy24(p.width, p.height, [&](uint32_t x, uint32_t y) { return p.Colour(x, y, bg); }),
      p.Report(), BackgroundOption(bg), sets);
}

TEST(Pnm, EveryMagicAndMaxvalConvertsAsItsCopy) {
  struct Case {
    char magic;
    uint32_t maxval;
    const char* tupletype;
  };
  const Case cases[] = {
      {'1', 1, ""},     {'4', 1, ""},        {'2', 255, ""},     {'2', 1000, ""},
      {'3', 255, ""},   {'3', 65535, ""},    {'5', 255, ""},     {'5', 1, ""},
      {'5', 100, ""},   {'5', 65535, ""},    {'5', 300, ""},     {'6', 255, ""},
      {'6', 15, ""},    {'6', 4095, ""},     {'6', 65535, ""},   {'6', 1000, ""},
      {'7', 1, "BLACKANDWHITE"}, {'7', 255, "GRAYSCALE"}, {'7', 255, "RGB"},
      {'7', 1000, "RGB"}, {'7', 1, "BLACKANDWHITE_ALPHA"}, {'7', 255, "GRAYSCALE_ALPHA"},
      {'7', 65535, "GRAYSCALE_ALPHA"}, {'7', 255, "RGB_ALPHA"}, {'7', 3, "RGB_ALPHA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "P" << c.magic << ", maxval " << c.maxval << " "
                                    << c.tupletype);
    Pnm p{c.magic, 13, 11, c.maxval, c.tupletype};
    ExpectPnmAsCopy(p);
    if (p.Depth() == 2 || p.Depth() == 4) ExpectPnmAsCopy(p, TEAL);
  }
}

// Widths that leave P4's last byte part full, single rows and columns.
TEST(Pnm, SmallAndOddSizes) {
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{1, 1}, {9, 2}, {1, 7}, {17, 3}})
    for (const char magic : {'1', '4', '6'}) {
      SCOPED_TRACE(testing::Message() << "P" << magic << " " << w << " by " << h);
      ExpectPnmAsCopy(Pnm{magic, w, h}, WHITE, {{"-w", "0", "-h", "0"}, {"-w", "7", "-h", "5"}});
    }
}

// The header as netpbm reads it: comments anywhere between the fields (and
// in a plain raster), any blanks, one character after the last field;
// a raster inside the first bytes read; a second picture after the first.
TEST(Pnm, HeadersAsNetpbmWritesAndReadsThem) {
  struct Case {
    std::string file;
    uint32_t width, height;
    std::vector<uint32_t> colours;  // top row first
    std::string report;             // its lines after the format's
  };
  const auto pgm = [](uint32_t w, uint32_t h, uint32_t maxval, const char* type = "GRAYSCALE") {
    return "   magic        P5\n   width        " + std::to_string(w) + "\n   height       " +
           std::to_string(h) + "\n   depth        1\n   maxval       " + std::to_string(maxval) +
           "\n   tuple type   " + type + "\n\n";
  };
  const Case cases[] = {
      {Raw("P5 1 1 255\n\x80"), 1, 1, {0x808080}, pgm(1, 1, 255)},
      {Raw("P5#c\n 2\t# two\n1\r\n# last\n255#after\n\x10\x20"), 2, 1,
       {0x101010, 0x202020}, pgm(2, 1, 255)},
      {Raw("P5 1 2 255\n\x01\x02P5 1 1 255\n\x03"), 1, 2, {0x010101, 0x020202},
       pgm(1, 2, 255)},
      {"P1\n3 2\n1 0\t1\n0#c\n01\n", 3, 2, {0, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0}, ""},
      {"P2 2 1 10 0 10\n", 2, 1, {0, 0xFFFFFF}, ""},
      {"P7\n# a comment\nWIDTH 2\n\nHEIGHT 1\n  DEPTH 1\nMAXVAL 2\nTUPLTYPE GRAYSCALE\nENDHDR\n"
       "\x01\x02", 2, 1, {0x808080, 0xFFFFFF}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Quoted(c.file));
    const Bytes file(c.file.begin(), c.file.end());
    fixtures::ExpectSameAsCopy(file, "in.pic",
                               Copy24(c.width, c.height,
                                      [&](uint32_t x, uint32_t y) {
                                        return c.colours[y * c.width + x];
                                      }),
                               "input picture for in.pic:\n   format       PNM\n" + c.report, {},
                               {{"-w", "0", "-h", "0"}});
  }
}

TEST(Pnm, FaultsAndRefusals) {
  struct Case {
    std::string file;
    std::string pattern;
    int status;
  };
  const std::string refused = "…\n\ncannot read file: in.pic\n";
  // Read after the report and the output's header: the rows.
  const std::string unread = "…   tuple type   …line …cannot read file: in.pic\n";
  const Case cases[] = {
      {"P5 2 1 255\n\x01", unread, 1},                      // cut short
      {"P5 2 1 100\n\x01\x65", unread, 1},                  // a sample above maxval
      {"P2 2 1 10 3 11\n", unread, 1},                      // a plain one
      {Raw("P5 1 1 300\n\x01\x2D"), unread, 1}, // 301 of 300
      {"P1 2 1 0 2\n", unread, 1},                          // not a bit
      {"P3 1 1 255 1 2 x\n", unread, 1},
      {"P5 1 1 0\n\x00", refused, 1},      // no maxval 0
      {"P5 1 1 65536\n\x00", refused, 1},  // nor above 16 bits
      {"P5 0 1 255\n", refused, 1},
      {"P5 1 0 255\n", refused, 1},
      {"P5 1 1 99999999999 \n", refused, 1},
      {"P5 1 1 x\n", refused, 1},
      {"P5 1 1", refused, 1},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nabc", refused, 1},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\nabcd", refused, 1},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\na", refused, 1},  // no tuple type
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\na", refused, 1},
      {"P7\nWIDTH 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\na", refused, 1},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nSIZE 4\nENDHDR\na",
       refused, 1},
      {"P7 332\n#XVVERSION:Version 2.28\n", refused, 1},  // xv's thumbnails, not a PAM
      {"P6 65536 1 255\n", "…   width        65536\n…\n\npicture wider than 65535 pixels: in.pic\n",
       1},
      {"P6 1 70000 255\n", "…   height       70000\n…\n\npicture taller than 65535 lines: in.pic\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Quoted(c.file));
    ExpectRun(Bytes(c.file.begin(), c.file.end()), c.pattern, c.status);
  }
  // A file of two bytes is no PNM: it goes the bitmap's way.
  ExpectRun(Bytes{'P', '6'}, "…cannot read file: in.pic\n", 1);
}

// A row longer than the decoder may hold is refused before the output is
// made, in inspection too.
// The run's cap is set in whole MiB, and no PNM row needs one: a cap of
// nothing, as no option can give it, shows the row is counted.
TEST(Pnm, ARowBeyondTheMemoryCapIsRefused) {
  Pnm p{'6', 3000, 2, 255};
  const auto small = [](RunState& r) { r.cl.settings.maxmemory = 0; };
  ExpectRun(p.File(), "…   tuple type   RGB\n\npicture too large to read: in.pic\n", 1,
            {"in.pic", "out.bmp"}, small);
  ExpectRun(p.File(), "…   tuple type   RGB\n\npicture too large to read: in.pic\n", 1,
            {"in.pic"}, small);
}

// --- GIF -------------------------------------------------------------------

#ifdef VANDIC_HAVE_GIF

std::vector<std::array<uint8_t, 3>> Palette(size_t n) {
  std::vector<std::array<uint8_t, 3>> t;
  for (size_t i = 0; i < n; ++i)
    t.push_back({static_cast<uint8_t>(255 - i * 53), static_cast<uint8_t>(i * 91 + 13),
                 static_cast<uint8_t>(i * 37 + 5)});
  return t;
}

fixtures::GifPicture Gif(uint16_t w, uint16_t h) {
  fixtures::GifPicture p;
  p.screenwidth = p.width = w;
  p.screenheight = p.height = h;
  p.global = Palette(256);
  p.index = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(Mixed(x, y, 0) % 256); };
  return p;
}

// The colour of screen column x, line y: the image's colour table entry,
// the background where transparent or outside the image.
uint32_t GifColour(const fixtures::GifPicture& p, uint32_t x, uint32_t y, Rgb bg) {
  if (x < p.left || y < p.top || x - p.left >= p.width || y - p.top >= p.height) return Pack(bg);
  const uint8_t i = p.index(x - p.left, y - p.top);
  if (i == p.transparent) return Pack(bg);
  const auto& table = p.local.empty() ? p.global : p.local;
  if (i >= table.size()) return 0;
  return Pack({table[i][0], table[i][1], table[i][2]});
}

std::string GifReport(const fixtures::GifPicture& p) {
  const auto& table = p.local.empty() ? p.global : p.local;
  return "input picture for in.pic:\n   format       GIF\n   width        " +
         std::to_string(p.screenwidth) + "\n   height       " + std::to_string(p.screenheight) +
         "\n   image left   " + std::to_string(p.left) + "\n   image top    " +
         std::to_string(p.top) + "\n   image width  " + std::to_string(p.width) +
         "\n   image height " + std::to_string(p.height) + "\n   interlace    " +
         (p.interlace ? "1" : "0") + "\n   colours      " + std::to_string(table.size()) +
         "\n   transparent  " + (p.transparent < 0 ? "none" : std::to_string(p.transparent)) +
         "\n\n";
}

void ExpectGifAsCopy(const fixtures::GifPicture& p, Rgb bg = WHITE,
                     const std::vector<std::vector<std::string>>& sets = fixtures::TOP_OPTION_SETS) {
  fixtures::ExpectSameAsCopy(fixtures::MakeGif(p), "in.pic",
                             Copy24(p.screenwidth, p.screenheight,
                                    [&](uint32_t x, uint32_t y) { return GifColour(p, x, y, bg); }),
                             GifReport(p), BackgroundOption(bg), sets);
}

TEST(Gif, InterlacedOrNotConvertsAsItsCopy) {
  for (const auto& [w, h] : {std::pair<uint16_t, uint16_t>{13, 23}, {1, 1}, {5, 2}, {3, 9},
                             {40, 17}})
    for (const bool interlace : {false, true}) {
      SCOPED_TRACE(testing::Message() << w << " by " << h << ", interlace " << interlace);
      fixtures::GifPicture p = Gif(w, h);
      p.interlace = interlace;
      ExpectGifAsCopy(p);
    }
}

// A local table over the global one; a table of 4 (the indices past it
// black: the encoder writes 8-bit codes of the test's indices); only the
// first image of several.
TEST(Gif, ColourTablesAndLaterImages) {
  fixtures::GifPicture p = Gif(13, 11);
  p.local = Palette(16);
  std::reverse(p.local.begin(), p.local.end());
  p.index = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(Mixed(x, y, 0) % 16); };
  ExpectGifAsCopy(p);
  p.images = 3;
  ExpectGifAsCopy(p);
}

// The screen around the image, and the transparent index, are the
// background; an image reaching past the screen is cut at its edge.
TEST(Gif, TheImageLiesOnTheScreenOverTheBackground) {
  for (const bool interlace : {false, true})
    for (const Rgb bg : {WHITE, TEAL}) {
      SCOPED_TRACE(testing::Message() << "interlace " << interlace);
      fixtures::GifPicture p = Gif(9, 10);
      p.screenwidth = 17;
      p.screenheight = 21;
      p.left = 3;
      p.top = 5;
      p.interlace = interlace;
      p.transparent = 7;
      p.index = [](uint32_t x, uint32_t y) {
        return static_cast<uint8_t>(Mixed(x, y, 0) % 3 == 0 ? 7 : Mixed(x, y, 1) % 256);
      };
      ExpectGifAsCopy(p, bg);
      fixtures::GifPicture wide = p;
      wide.screenwidth = 7;
      wide.screenheight = 8;
      const fixtures::GifPicture cut = wide;
      fixtures::ExpectSameAsCopy(
          fixtures::MakeGif(wide), "in.pic",
          Copy24(7, 8, [&](uint32_t x, uint32_t y) { return GifColour(cut, x, y, bg); }),
          GifReport(wide), BackgroundOption(bg), fixtures::TOP_OPTION_SETS);
    }
}

TEST(Gif, FaultsAndRefusals) {
  const Bytes whole = fixtures::MakeGif(Gif(40, 30));
  // Cut in the image data: after the report and the output's header.
  ExpectRun(Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)),
            "…   transparent  none\n\n…line …cannot read file: in.pic\n", 1);
  // Cut in the screen's colour table, and a file of no image: before any
  // report.
  ExpectRun(Bytes(whole.begin(), whole.begin() + 100), "…\n\ncannot read file: in.pic\n", 1);
  ExpectRun(Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, ';'},
            "…\n\ncannot read file: in.pic\n", 1);
  // No colour table at all (which giflib's encoder never writes): after
  // the report. One pixel, index 0 in 3-bit codes: clear, 0, end.
  ExpectRun(Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1,
                  0, 0, 2, 2, 0x44, 0x01, 0, ';'},
            "…   colours      0\n   transparent  none\n\ncannot read file: in.pic\n", 1);
  // A screen of no size.
  fixtures::GifPicture empty = Gif(4, 4);
  empty.screenwidth = 0;
  ExpectRun(fixtures::MakeGif(empty), "…\n\ncannot read file: in.pic\n", 1);
}

#else

TEST(Gif, RefusedByThisBuild) {
  ExpectRun(Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, ';'},
            "…\n\nGIF pictures are not read by this build: in.pic\n", 1);
}

#endif

// --- WebP ------------------------------------------------------------------

#ifdef VANDIC_HAVE_WEBP

fixtures::WebpPicture Webp(uint32_t w, uint32_t h, bool lossless, bool alpha) {
  return {w, h, lossless, alpha, [](uint32_t x, uint32_t y) {
            // Smooth enough for the lossy coder to keep much of it, varied in
            // alpha.
            return (x * 17 + y * 3) % 256 << 24 | (y * 11) % 256 << 16 | (x * y) % 256 << 8 |
                   (x * 40 + y * 7) % 256;
          }};
}

// The colour of canvas column x, line y: the decoded frame's pixel over bg,
// and bg outside the frame.
uint32_t WebpColour(const std::vector<uint8_t>& px, uint32_t fw, uint32_t fh, uint32_t left,
                    uint32_t top, uint32_t x, uint32_t y, Rgb bg) {
  if (x < left || y < top || x - left >= fw || y - top >= fh) return Pack(bg);
  const uint8_t* p = &px[4 * ((y - top) * std::size_t{fw} + (x - left))];
  return PackOver({p[0], p[1], p[2]}, p[3], bg);
}

std::string WebpReport(uint32_t w, uint32_t h, bool lossless, bool alpha, bool animated) {
  return "input picture for in.pic:\n   format       WebP\n   width        " + std::to_string(w) +
         "\n   height       " + std::to_string(h) + "\n   compression  " +
         (lossless ? "lossless" : "lossy") + "\n   alpha        " + (alpha ? "1" : "0") +
         "\n   animated     " + (animated ? "1" : "0") + "\n\n";
}

TEST(Webp, LossyAndLosslessWithAndWithoutAlphaConvertAsTheLibraryDecodesThem) {
  for (const bool lossless : {false, true})
    for (const bool alpha : {false, true})
      for (const auto& size : {std::pair<uint32_t, uint32_t>{13, 23}, {1, 1}, {40, 17}})
        for (const Rgb bg : {WHITE, TEAL}) {
          const uint32_t w = size.first, h = size.second;
          if (!alpha && bg.r != 255) continue;
          SCOPED_TRACE(testing::Message() << w << " by " << h << ", lossless " << lossless
                                          << ", alpha " << alpha);
          const Bytes file = fixtures::MakeWebp(Webp(w, h, lossless, alpha));
          const std::vector<uint8_t> px = fixtures::DecodeWebp(file);
          fixtures::ExpectSameAsCopy(file, "in.pic",
                                     Copy24(w, h,
                                            [&](uint32_t x, uint32_t y) {
                                              return WebpColour(px, w, h, 0, 0, x, y, bg);
                                            }),
                                     WebpReport(w, h, lossless, alpha, false),
                                     BackgroundOption(bg), fixtures::TOP_OPTION_SETS);
        }
}

// An animation's first frame, on the whole canvas or at an offset on it,
// the canvas around it the background.
TEST(Webp, AnAnimationsFirstFrameLiesOnTheCanvas) {
  const Bytes first = fixtures::MakeWebp(Webp(9, 10, false, false));
  const std::vector<uint8_t> px = fixtures::DecodeWebp(first);
  for (const auto& at : {std::array<uint32_t, 4>{0, 0, 9, 10}, {4, 6, 20, 22}})
    for (const Rgb bg : {WHITE, TEAL}) {
      const uint32_t left = at[0], top = at[1], w = at[2], h = at[3];
      SCOPED_TRACE(testing::Message() << "at " << left << ", " << top);
      const Bytes second = fixtures::MakeWebp(Webp(w, h, true, true));
      const Bytes file =
          fixtures::MakeAnimation(w, h, {{first, static_cast<int>(left), static_cast<int>(top)},
                                         {second, 0, 0}});
      fixtures::ExpectSameAsCopy(file, "in.pic",
                                 Copy24(w, h,
                                        [&](uint32_t x, uint32_t y) {
                                          return WebpColour(px, 9, 10, left, top, x, y, bg);
                                        }),
                                 WebpReport(w, h, false, false, true), BackgroundOption(bg),
                                 fixtures::TOP_OPTION_SETS);
    }
}

TEST(Webp, FaultsAndRefusals) {
  const Bytes whole = fixtures::MakeWebp(Webp(40, 30, false, false));
  // Cut short: the library's demuxer refuses it before any report.
  ExpectRun(Bytes(whole.begin(), whole.end() - 10), "…\n\ncannot read file: in.pic\n", 1);
  Bytes bad = whole;
  for (size_t i = 40; i < bad.size(); ++i) bad[i] = static_cast<uint8_t>(bad[i] ^ 0x5A);
  ExpectRun(bad, "…cannot read file: in.pic\n", 1);
  ExpectRun(Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'},
            "…\n\ncannot read file: in.pic\n", 1);
  // A canvas wider or taller than 16 bits hold.
  ExpectRun(fixtures::MakeAnimation(70000, 30, {{whole, 0, 0}}),
            "…   width        70000\n…\n\npicture wider than 65535 pixels: in.pic\n", 1);
  ExpectRun(fixtures::MakeAnimation(40, 70000, {{whole, 0, 0}}),
            "…   height       70000\n…\n\npicture taller than 65535 lines: in.pic\n", 1);
}

// Beyond the memory cap: the file itself, or its decoded frame.
// The file and the frame decoded count: a file bigger than a cap of
// nothing (as no option can give it), and a frame of 1.2 MB under
// --max-memory=1 from a file far smaller.
TEST(Webp, BeyondTheMemoryCapIsRefused) {
  const Bytes small = fixtures::MakeWebp(Webp(200, 100, false, false));
  const Bytes large = fixtures::MakeWebp(Webp(640, 640, false, false));
  ASSERT_LT(large.size(), std::size_t{1} << 20);
  for (const bool inspect : {false, true}) {
    SCOPED_TRACE(inspect ? "inspected" : "converted");
    std::vector<std::string> args{"in.pic"};
    if (!inspect) args.emplace_back("out.bmp");
    ExpectRun(small, "…   animated     0\n\npicture too large to read: in.pic\n", 1, args,
              [](RunState& r) { r.cl.settings.maxmemory = 0; });
    args.insert(args.begin(), "--max-memory=1");
    ExpectRun(large, "…   animated     0\n\npicture too large to read: in.pic\n", 1, args);
  }
}

#else

TEST(Webp, RefusedByThisBuild) {
  ExpectRun(Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'},
            "…\n\nWebP pictures are not read by this build: in.pic\n", 1);
}

#endif

}  // namespace
