// Writes the fuzz target's seed corpus: valid 4-, 8- and 24-bit files under
// a few command lines, the same files cut short at each part boundary, and
// headers with odd fields; files in each of the longer layouts, at each
// bit count, both orders, with bit fields, cut short and with odd fields;
// run-length coded files with every kind of code, cut short; a picture
// wider than the output can be; PNG files of every colour type and depth,
// interlaced, with tRNS, and JPEG files (where the build reads them), whole
// and cut short; GIF files (interlaced, transparent, at an offset) and WebP
// files (lossy, lossless, alpha, an animation) where the build reads them,
// and PNM files of every magic, plain and raw, whole and cut short; and a
// few batches.
// The files come from the tests' own picture builders (tests/pictures.h),
// not from the tool's writer.
//
//   make_seeds <directory>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tests/jpeg_picture.h"
#include "tests/new_kinds_pictures.h"
#include "tests/pictures.h"

namespace {

using fixtures::Bgr;
using fixtures::Bytes;
using fixtures::Put16;
using fixtures::Put32;
using fuzzinput::OutputMode;

// A w by h picture at the given bit count: a table of varied colours for
// 4 and 8 bits, and pixels that differ in every column and line.
Bytes Picture(uint16_t bitcount, uint16_t w, uint16_t h) {
  fixtures::Picture p;
  p.bitcount = bitcount;
  p.width = w;
  p.height = h;
  const uint32_t entries = bitcount == 4 ? 16 : bitcount == 8 ? 256 : 0;
  for (uint32_t i = 0; i < entries; ++i)
    p.table.push_back(Bgr{static_cast<uint8_t>(i * 37u), static_cast<uint8_t>(i * 91u + 13u),
                          static_cast<uint8_t>(255u - i * 53u)});
  p.pixel = [bitcount](int x, int y) {
    const uint32_t v = static_cast<uint32_t>(x) * 7u + static_cast<uint32_t>(y) * 13u;
    if (bitcount == 24) return ((255u - v) % 256u) << 16 | (v * 3u % 256u) << 8 | v % 256u;
    return bitcount == 8 ? v % 256u : v % 16u;
  };
  return fixtures::MakeBitmap(p);
}

// A picture in a longer layout (cbFix 40 to 124): a table of 2^n entries
// for 1 to 8 bits, masks after or inside the header for bit fields, lines
// of varied bytes, top line first for a negative height.
Bytes LongPicture(uint32_t cbFix, uint16_t bitcount, int32_t w, int32_t h,
                  uint32_t compression = 0) {
  fixtures::LongPicture p;
  p.cbFix = cbFix;
  p.bitcount = bitcount;
  p.width = w;
  p.height = h;
  p.compression = compression;
  p.masks = {bitcount == 16 ? 0xF800u : 0x3FF00000u, bitcount == 16 ? 0x07E0u : 0x000FFC00u,
             bitcount == 16 ? 0x001Fu : 0x000003FFu, 0};
  const uint32_t entries = bitcount <= 8 ? 1u << bitcount : 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t c = i * 0x00251D37u + 0x0D0000u;
    p.table.push_back(Bgr{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                          static_cast<uint8_t>(c >> 16)});
  }
  // Byte k of the file's line r is r * 13 + k * 7; a pixel is the bits of
  // those bytes it takes, its line counted from the bottom as the builder
  // asks for it.
  const int lines = fixtures::AbsHeight(p);
  p.pixel = [bits = uint32_t{bitcount}, h, lines](int x, int y) {
    const uint32_t r = static_cast<uint32_t>(h < 0 ? lines - 1 - y : y);
    const auto byte = [r](uint32_t k) { return (r * 13u + k * 7u) % 256u; };
    const uint32_t bit = static_cast<uint32_t>(x) * bits;  // where the pixel starts
    if (bits < 8) return (byte(bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    uint32_t v = 0;
    for (uint32_t j = 0; j < bits / 8; ++j) v |= byte(bit / 8 + j) << (8 * j);
    return v;
  };
  return fixtures::MakeLongBitmap(p);
}

Bytes Cut(Bytes b, std::size_t n) {
  if (n < b.size()) b.resize(n);
  return b;
}

int g_count = 0;
std::string g_dir;

void Seed(OutputMode mode, const std::vector<std::string>& tokens, const Bytes& file,
          uint8_t kernel = 0) {
  const Bytes b = fuzzinput::Encode(mode, tokens, file, kernel);
  char name[32];
  std::snprintf(name, sizeof name, "/seed-%03d", g_count++);
  std::FILE* f = std::fopen((g_dir + name).c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(b.data(), b.size(), 1, f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_seeds <directory>\n", stderr);
    return 1;
  }
  g_dir = argv[1];
  const std::vector<std::vector<std::string>> commands = {
      {},
      {"-w", "0", "-h", "0"},
      {"-wh", "9", "11", "-l", "1", "-r", "5", "-b", "1", "-t", "3"},
      {"-L", "96", "96", "96", "-H", "160", "160", "160", "-I", "20", "16", "8"},
      {"-R", "8", "4", "4", "-G", "0", "0", "0", "-B", "-16", "32767", "-32768"},
      {"-", "-w", "1025", "-h", "65535", "-l", "-3", "-t", "70000"},
      // The long options: each layout, the box, the switches that print
      // less or something else.
      {"--format=windows", "-w", "0", "-h", "0"},
      {"--format=png", "-wh", "9", "11", "-l", "1", "-r", "5"},
      {"--fit", "-w", "5", "-h", "0", "--format=png"},
      {"--quiet", "--fit", "-l", "2", "-w", "1025"},
      {"--help", "--version"},
      // Palettes and methods: presets, a palette file of the target's own
      // (its value's ';' are line feeds), measured match colours, the
      // spaces, strengths, serpentine lines, bits, raw and the preview.
      {"--palette=grey16", "-w", "0", "-h", "0"},
      {"--palette=acep7", "--dither=atkinson", "--serpentine", "--format=png"},
      {"--palette=bw", "--dither=bayer8", "--format=windows", "-w", "0", "-h", "0"},
      {"--palette=spectra6", "--match=spectra6-measured", "--space=linear", "--dither=jarvis"},
      {"--palette=#000000;-;#FFFFFF;7f7f7f", "--dither=sierra-lite", "--strength=60", "--format=raw"},
      {"--palette=GIMP Palette;0 0 0;255 255 255 white;;200 0 0 unused", "--dither=stucki"},
      {"--palette=JASC-PAL;0100;2;0 0 0;255 255 255", "--bits=8", "--dither=burkes"},
      {"--space=linear", "-I", "20", "16", "8", "--dither=rgbi", "--bits=8"},
      {"--palette=grey4", "--preview", "-w", "9", "-h", "7", "--dither=bayer2"},
      {"--palette=ega", "--dither=false-floyd-steinberg", "--preview", "--quiet"},
      {"--rotate=90", "--resample=area", "-w", "7", "-h", "5"},
      {"--fill", "--rotate=270", "-l", "2", "-w", "9", "-h", "4", "--stretch", "--palette=bwr"},
      {"--resample=area", "--stretch", "--match=spectra6-measured", "--palette=spectra6", "-h", "3"},
      {"--no-auto-orient", "--rotate=180", "--fit", "-w", "3", "-h", "30"},
      {"--max-width=3000", "-w", "2500", "-h", "20", "--palette=acep7", "--format=raw"},
      {"--max-width=1872", "-w", "0", "-h", "9", "--fill", "--resample=area"},
  };
  const OutputMode modes[] = {fuzzinput::kInspect, fuzzinput::kFile};
  for (const uint16_t bits : {uint16_t{4}, uint16_t{8}, uint16_t{24}}) {
    for (const auto& [w, h] : {std::pair<uint16_t, uint16_t>{1, 1}, {7, 3}, {9, 5}, {33, 17}}) {
      const Bytes pic = Picture(bits, w, h);
      for (const auto& cmd : commands)
        for (const OutputMode m : modes) Seed(m, cmd, pic);
    }
    // The same conversions in the plain, SSE2, AVX2 and AVX-512BW kernels.
    for (uint8_t kernel = 1; kernel < 5; ++kernel)
      for (const auto& cmd : commands) Seed(fuzzinput::kFile, cmd, Picture(bits, 33, 17), kernel);
    // Cut inside the header, at its end, inside the table, inside the first
    // line and inside a later one.
    const Bytes pic = Picture(bits, 9, 6);
    const std::size_t table = bits == 4 ? 48 : bits == 8 ? 768 : 0;
    const std::size_t line = (9 * std::size_t{bits} + 31) / 32 * 4;
    for (const std::size_t n : {std::size_t{0}, std::size_t{10}, std::size_t{25}, std::size_t{26},
                                26 + table / 2, 26 + table, 26 + table + line / 2,
                                26 + table + 3 * line + 1})
      Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(pic, n));
    // Odd headers.
    const std::pair<std::size_t, uint32_t> fields32[] = {
        {10, 0}, {10, 0xFFFFFFF0u}, {10, 100000}, {14, 40}, {2, 0xFFFFFFFFu}};
    for (const auto& [at, v] : fields32) {
      Bytes b = pic;
      Put32(b, at, v);
      Seed(fuzzinput::kFile, {}, b);
    }
    const std::pair<std::size_t, uint16_t> fields16[] = {
        {0, 0x4142}, {18, 0}, {18, 1024}, {18, 1025}, {18, 65535}, {20, 0},
        {20, 65535}, {22, 0}, {24, 0}, {24, 1}, {24, 16}, {24, 32}, {24, 65535}};
    for (const auto& [at, v] : fields16) {
      Bytes b = pic;
      Put16(b, at, v);
      Seed(fuzzinput::kFile, {"-h", "3"}, b);
    }
    Seed(fuzzinput::kFullDevice, {"-w", "8", "-h", "4"}, pic);
    Seed(fuzzinput::kFullDevice, {}, pic);
    Seed(fuzzinput::kFullDevice, {"--format=png"}, pic);
    Seed(fuzzinput::kFile, {"--format=png", "-w", "0", "-h", "0"}, Cut(pic, 26 + table + line + 1));
    Seed(fuzzinput::kSameFile, {}, pic);
    Seed(fuzzinput::kMissingDir, {}, pic);
  }

  // The longer layouts: every header size, bit count and order.
  for (const uint32_t cbFix : {40u, 52u, 56u, 64u, 108u, 124u})
    for (const uint16_t bits : {uint16_t{1}, uint16_t{4}, uint16_t{8}, uint16_t{16},
                                uint16_t{24}, uint16_t{32}})
      for (const int32_t h : {5, -5}) {
        const Bytes pic = LongPicture(cbFix, bits, 9, h);
        Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, pic);
        Seed(fuzzinput::kFile, commands[2], pic);
      }
  // Bit fields, after a 40-byte header and inside the longer ones.
  for (const uint32_t cbFix : {40u, 56u, 124u})
    for (const uint16_t bits : {uint16_t{16}, uint16_t{32}})
      for (const uint32_t compression : {3u, 6u})
        Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, LongPicture(cbFix, bits, 7, -3, compression));
  // Cut inside the header, inside the masks, inside the table and inside a
  // line; odd fields.
  const Bytes fields = LongPicture(40, 16, 9, 6, 3);
  for (const std::size_t n : {std::size_t{30}, std::size_t{53}, std::size_t{60}, std::size_t{66},
                              std::size_t{66 + 20 + 3}})
    Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(fields, n));
  const Bytes table = LongPicture(124, 8, 9, -6);
  for (const std::size_t n : {std::size_t{100}, std::size_t{138 + 500}, std::size_t{138 + 1024 + 30}})
    Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(table, n));
  const std::pair<std::size_t, uint32_t> longfields[] = {
      {18, 0},           {18, 1025},  {18, 0xFFFFFFFFu}, {18, 0x80000000u}, {22, 0},
      {22, 0xFFFF0001u}, {22, 65536}, {22, 0x80000000u}, {28, 2},           {30, 1},
      {30, 4},           {46, 3},     {46, 0xFFFFFFFFu}, {54, 0},           {54, 0xFFFFFFFFu},
      {10, 0},           {10, 20}};
  for (const auto& [at, v] : longfields) {
    Bytes b = at >= 54 ? LongPicture(52, 32, 9, 6, 3) : at == 46 ? table : fields;
    Put32(b, at, v);
    Seed(fuzzinput::kFile, {"-h", "3"}, b);
  }
  // Run lengths, 8 and 4 bits: runs, absolute runs, deltas inside a line,
  // up and past the end, runs past the line end, the picture ended early;
  // cut inside the codes.
  for (const uint16_t bits : {uint16_t{8}, uint16_t{4}}) {
    fixtures::RlePicture p;
    p.bitcount = bits;
    p.width = 13;
    p.height = 7;
    p.table = fixtures::OutputColours();
    p.pixel = [](int x, int y) { return static_cast<uint32_t>((x / 3 + y) * 5 + (x > 8 ? x : 0)) % 16; };
    const Bytes plain = fixtures::MakeRleBitmap(p).bytes;
    p.unset = [](int x, int y) { return (x + y) % 6 == 2 || x > 11 - y || y > 5; };
    p.overrun = 2;
    for (const auto rest : {fixtures::RlePicture::DeltaUp, fixtures::RlePicture::PastTheEnd}) {
      p.rest = rest;
      p.early = rest == fixtures::RlePicture::DeltaUp;
      const Bytes codes = fixtures::MakeRleBitmap(p).bytes;
      Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, codes);
      Seed(fuzzinput::kFile, commands[2], codes);
    }
    Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, plain);
    for (const std::size_t n : {std::size_t{14 + 40 + 30}, plain.size() / 2, plain.size() - 3})
      Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(plain, n));
  }
  // Wider than 1024 pixels, at the input's width (1024, and all of it
  // under --max-width) and cropped beyond column 1024.
  const Bytes wide = Picture(8, 3000, 3);
  Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, wide);
  Seed(fuzzinput::kFile, {"--max-width=3000", "-w", "0", "-h", "0"}, wide);
  Seed(fuzzinput::kFile, {"-l", "1100", "-r", "2900", "-w", "300", "-h", "2"}, wide);

  // PNG: every colour type and depth, plain and interlaced; a palette with
  // tRNS; over another background; cut inside IHDR, before and inside the
  // image data.
  const auto sample = [](uint32_t x, uint32_t y, unsigned c) {
    return x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
  };
  const std::pair<uint8_t, uint8_t> kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16},
                                               {2, 8}, {2, 16}, {3, 1}, {3, 2}, {3, 4},
                                               {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const auto& [colourtype, depth] : kinds)
    for (const uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
      fixtures::PngPicture p;
      p.width = 9;
      p.height = 6;
      p.depth = depth;
      p.colourtype = colourtype;
      p.interlace = interlace;
      p.sample = sample;
      if (colourtype == 3) {
        for (uint32_t i = 0; i < (1u << depth); ++i)
          p.palette.push_back({static_cast<uint8_t>(i * 37u), static_cast<uint8_t>(i * 91u),
                               static_cast<uint8_t>(255u - i * 53u)});
        p.trns = {0, 128, 255};
      }
      Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, fixtures::MakePng(p));
      Seed(fuzzinput::kFile, commands[2], fixtures::MakePng(p));
    }
  fixtures::PngPicture rgba;
  rgba.width = 9;
  rgba.height = 6;
  rgba.colourtype = 6;
  rgba.sample = sample;
  rgba.idatsize = 40;
  const Bytes png = fixtures::MakePng(rgba);
  Seed(fuzzinput::kFile, {"--background=0,128,255", "-w", "0", "-h", "0"}, png);
  for (const std::size_t n : {std::size_t{5}, std::size_t{20}, std::size_t{33},
                              std::size_t{41}, std::size_t{100}, png.size() - 13})
    Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(png, n));
  // Turned by their EXIF orientation, in either byte order, interlaced too;
  // averaged.
  for (const uint16_t o : {uint16_t{5}, uint16_t{6}, uint16_t{3}}) {
    fixtures::PngPicture turned = rgba;
    turned.interlace = o == 5 ? 1 : 0;
    turned.before = {{"eXIf", fixtures::ExifOrientationBlock(o, o == 6)}};
    Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, fixtures::MakePng(turned));
    Seed(fuzzinput::kFile, {"--resample=area", "-w", "4", "-h", "3"}, fixtures::MakePng(turned));
  }
#ifdef VANDIC_HAVE_JPEG
  // JPEG: baseline, progressive, grey, with restart markers; cut inside
  // the header and inside the scans.
  const auto jsample = [&](uint32_t x, uint32_t y, unsigned c) {
    return static_cast<uint8_t>(sample(x, y, c) >> 24);
  };
  const fixtures::JpegPicture jpegs[] = {
      {17, 9, JCS_RGB, false, 75, 0, jsample, {}},
      {17, 9, JCS_RGB, true, 75, 0, jsample, {}},
      {17, 9, JCS_GRAYSCALE, false, 75, 0, jsample, {}},
      {17, 9, JCS_RGB, false, 75, 1, jsample, {}},
  };
  for (const fixtures::JpegPicture& j : jpegs) {
    const Bytes jpeg = fixtures::MakeJpeg(j);
    Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, jpeg);
    Seed(fuzzinput::kFile, commands[2], jpeg);
    for (const std::size_t n : {std::size_t{3}, std::size_t{100}, jpeg.size() / 2, jpeg.size() - 2})
      Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(jpeg, n));
  }
  // Turned by an APP1 segment's EXIF, after another APP1 segment.
  fixtures::JpegPicture exif = jpegs[0];
  exif.app1 = {{'h', 't', 't', 'p', 0}, fixtures::ExifSegment(fixtures::ExifOrientationBlock(7, true))};
  const Bytes turned = fixtures::MakeJpeg(exif);
  Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, turned);
  Seed(fuzzinput::kFile, {"--resample=area", "-l", "3", "-w", "5", "-h", "2"}, turned);
  Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(turned, 60));
#endif

#ifdef VANDIC_HAVE_GIF
  // GIF: interlaced or not, a local table, a transparent index, an image
  // at an offset on a larger screen, two images; whole and cut short.
  for (int k = 0; k < 4; ++k) {
    fixtures::GifPicture g;
    g.screenwidth = g.width = 13;
    g.screenheight = g.height = 9;
    g.interlace = k % 2 == 1;
    for (uint32_t i = 0; i < 16; ++i)
      g.global.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 9),
                          static_cast<uint8_t>(i * 77)});
    if (k == 1) g.local = {{1, 2, 3}, {200, 100, 50}, {9, 9, 9}, {255, 255, 255}};
    if (k >= 2) g.transparent = 3;
    if (k == 3) {
      g.screenwidth = 20;
      g.screenheight = 15;
      g.left = 4;
      g.top = 3;
      g.images = 2;
    }
    g.index = [k](uint32_t x, uint32_t y) {
      return static_cast<uint8_t>((x * 3 + y * 5) % (k == 1 ? 4u : 16u));
    };
    const Bytes gif = fixtures::MakeGif(g);
    Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, gif);
    Seed(fuzzinput::kFile, {"--background=0,128,255", "-b", "2", "-w", "5", "-h", "4"}, gif);
    for (const std::size_t n : {std::size_t{8}, std::size_t{20}, gif.size() / 2, gif.size() - 1})
      Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(gif, n));
  }
#endif
#ifdef VANDIC_HAVE_WEBP
  // WebP: lossy and lossless, with and without alpha, and an animation
  // whose first frame lies at an offset; whole and cut short.
  const auto wsample = [&](uint32_t x, uint32_t y) { return sample(x, y, 0) ^ sample(x, y, 3); };
  std::vector<Bytes> webps;
  for (const bool lossless : {false, true})
    for (const bool alpha : {false, true})
      webps.push_back(fixtures::MakeWebp({11, 7, lossless, alpha, wsample}));
  webps.push_back(fixtures::MakeAnimation(16, 12, {{webps[0], 2, 4}, {webps[3], 0, 0}}));
  for (const Bytes& webp : webps) {
    Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, webp);
    Seed(fuzzinput::kFile, {"--background=0,128,255", "-b", "2", "-w", "5", "-h", "4"}, webp);
    for (const std::size_t n : {std::size_t{12}, std::size_t{30}, webp.size() / 2, webp.size() - 1})
      Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(webp, n));
  }
#endif
  // PNM: every magic, plain and raw, maxvals of 1 and 2 bytes, the PAM
  // tuple types with alpha, comments; whole and cut short.
  const auto raw = [](const auto& text) { return Bytes(text, text + sizeof text - 1); };
  for (const Bytes& b : {
           raw("P1\n# c\n5 2\n10101\n0 1 0 1 0\n"),
           raw("P2 3 2 1000\n0 500 1000\n1 2 999\n"),
           raw("P3 2 2 255\n255 0 0 0 255 0\n0 0 255 9 9 9\n"),
           raw("P4\n9 2\n\xA5\x80\x5A\x00"),
           raw("P5 3 2 100\n\x00\x32\x64\x01\x02\x03"),
           raw("P5 2 1 65535\n\xFF\xFF\x80\x00"),
           raw("P6 2 1 255\n\x10\x20\x30\x40\x50\x60P6 1 1 255\n\x01\x02\x03"),
           raw("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                       "\x10\x20\x30\x80\x40\x50\x60\x00"),
           raw("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\n"
                       "ENDHDR\n\x01\x01\x00\x01"),
       }) {
    Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, b);
    Seed(fuzzinput::kFile, {"--background=0,128,255", "-w", "3", "-h", "5"}, b);
    Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(b, b.size() - 1));
  }

  // Batches: the target gives them a directory, a list and inputs of its
  // own.
  const Bytes card = Picture(8, 9, 5);
  Seed(fuzzinput::kFile, {"--out-dir=out", "-w", "0"}, card);
  Seed(fuzzinput::kFile, {"--out-dir=out", "--files-from=list", "--jobs=2", "--skip-existing"}, card);
  Seed(fuzzinput::kFile, {"-l", "3", "--out-dir=out", "--shard=1/2", "--files-from=-", "--null"}, card);
  return 0;
}
