// The library's C functions held to the command: the indices of pixels in
// memory are those the command writes for a file of the same pixels, of
// every kind it reads, under every palette and method and the other
// options; its mistakes and failures are the command's messages and
// statuses; a file converted is the command's run; handles on threads of
// their own are independent.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "convert/dither_lanes.h"
#include "convert/pass.h"
#include "lib/handle.h"
#include "tests/fixtures.h"
#include "tests/jpeg_picture.h"
#include "tests/kernels.h"
#include "vandic/options.h"
#include "vandic/vandic.h"

namespace {

using fixtures::Bytes;
using fixtures::RunInProcess;
using fixtures::TempDir;

// A handle, freed at the end of its scope.
struct Handle {
  vandic* v = vandic_new();
  Handle() { EXPECT_NE(v, nullptr); }
  ~Handle() { vandic_free(v); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// A file the command reads, and the pixels it reads from it: rows from the
// top, channels bytes a pixel (red, green, blue and alpha; or grey and
// alpha), alpha yet to be laid over the background.
struct Picture {
  std::string what;
  Bytes file;
  uint32_t width = 0, height = 0;
  int channels = 3;
  std::vector<uint8_t> pixels;
};

// A picture's components at column x of row y from the top: a mix of
// ramps and noise, so that every method has errors to pass on.
uint8_t Component(uint32_t x, uint32_t y, unsigned c) {
  uint32_t h = x * 374761393u + y * 668265263u + c * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  const uint32_t ramp = (c == 0 ? 6 * x : c == 1 ? 5 * y : 3 * (x + y)) & 0xFF;
  return static_cast<uint8_t>((ramp * 3 + (h >> 24)) / 4);
}

constexpr uint32_t W = 45, H = 33;

// The pixels of a picture whose pixel (x, y from the top) is rgb(x, y) as
// 0xRRGGBB, or 0xAARRGGBB with channels 4.
std::vector<uint8_t> Pixels(uint32_t w, uint32_t h, int channels,
                            const std::function<uint32_t(uint32_t, uint32_t)>& rgb) {
  std::vector<uint8_t> p;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = rgb(x, y);
      if (channels <= 2) {
        p.push_back(static_cast<uint8_t>(v));
        if (channels == 2) p.push_back(static_cast<uint8_t>(v >> 24));
        continue;
      }
      for (const unsigned shift : {16u, 8u, 0u}) p.push_back(static_cast<uint8_t>(v >> shift));
      if (channels == 4) p.push_back(static_cast<uint8_t>(v >> 24));
    }
  return p;
}

uint32_t Rgb(uint32_t x, uint32_t y) {
  return uint32_t{Component(x, y, 0)} << 16 | uint32_t{Component(x, y, 1)} << 8 | Component(x, y, 2);
}

// A table of n colours of the same mix, and the index of each pixel.
std::vector<fixtures::Bgr> Table(std::size_t n) {
  std::vector<fixtures::Bgr> t;
  for (uint32_t i = 0; i < n; ++i)
    t.push_back({Component(i, 7, 2), Component(i, 7, 1), Component(i, 7, 0)});
  return t;
}
uint32_t IndexOf(uint32_t x, uint32_t y, uint32_t n) { return (Rgb(x, y) ^ (x * 7 + y)) % n; }
uint32_t TableRgb(const std::vector<fixtures::Bgr>& t, uint32_t i) { return fixtures::RgbOf(t[i]); }

// An n-bit component v as 8 bits, rounded to nearest, as the tool reads bit fields.
uint32_t Scaled(uint32_t v, unsigned n) { return (v * 255 + ((1u << n) - 1) / 2) / ((1u << n) - 1); }

// Every kind the command reads, each of the same size.
std::vector<Picture> Pictures() {
  std::vector<Picture> v;
  // The 26-byte layout at 24, 8 and 4 bits (lines from the bottom).
  for (const uint16_t bits : {uint16_t{24}, uint16_t{8}, uint16_t{4}}) {
    const auto t = Table(bits == 4 ? 16 : 256);
    const uint32_t n = bits == 4 ? 16 : 256;
    const auto rgb = [&](uint32_t x, uint32_t y) {
      return bits == 24 ? Rgb(x, y) : TableRgb(t, IndexOf(x, y, n));
    };
    fixtures::Picture p{bits, W, H};
    p.table = bits == 24 ? std::vector<fixtures::Bgr>{} : t;
    p.pixel = [&](int x, int y) {
      const auto ux = static_cast<uint32_t>(x), top = H - 1 - static_cast<uint32_t>(y);
      return bits == 24 ? Rgb(ux, top) : IndexOf(ux, top, n);
    };
    v.push_back({"26-byte layout, " + std::to_string(bits) + " bits", fixtures::MakeBitmap(p), W, H,
                 3, Pixels(W, H, 3, rgb)});
  }
  // The longer layouts: 1 bit, 24 bits top line first, 16 bits of bit
  // fields, 32 with alpha.
  {
    fixtures::LongPicture p;
    p.bitcount = 1;
    p.width = W;
    p.height = H;
    p.table = {{10, 20, 30}, {200, 210, 220}};
    p.pixel = [](int x, int y) { return IndexOf(uint32_t(x), H - 1 - uint32_t(y), 2); };
    v.push_back({"40-byte layout, 1 bit", fixtures::MakeLongBitmap(p), W, H, 3,
                 Pixels(W, H, 3, [&](uint32_t x, uint32_t y) { return TableRgb(p.table, IndexOf(x, y, 2)); })});
  }
  {
    fixtures::LongPicture p;
    p.width = W;
    p.height = -int32_t{H};
    p.pixel = [](int x, int y) { return Rgb(uint32_t(x), H - 1 - uint32_t(y)); };
    v.push_back({"40-byte layout, 24 bits, top line first", fixtures::MakeLongBitmap(p), W, H, 3,
                 Pixels(W, H, 3, Rgb)});
  }
  {
    fixtures::LongPicture p;
    p.bitcount = 16;
    p.compression = 3;
    p.width = W;
    p.height = H;
    p.masks = {0xF800, 0x07E0, 0x001F, 0};
    const auto word = [](uint32_t x, uint32_t y) {
      return (uint32_t{Component(x, y, 0)} >> 3) << 11 | (uint32_t{Component(x, y, 1)} >> 2) << 5 |
             uint32_t{Component(x, y, 2)} >> 3;
    };
    p.pixel = [&](int x, int y) { return word(uint32_t(x), H - 1 - uint32_t(y)); };
    v.push_back({"40-byte layout, 16 bits, 5-6-5 fields", fixtures::MakeLongBitmap(p), W, H, 3,
                 Pixels(W, H, 3, [&](uint32_t x, uint32_t y) {
                   const uint32_t w = word(x, y);
                   return Scaled(w >> 11, 5) << 16 | Scaled(w >> 5 & 63, 6) << 8 | Scaled(w & 31, 5);
                 })});
  }
  const auto argb = [](uint32_t x, uint32_t y) {
    return uint32_t{static_cast<uint8_t>(Component(x, y, 3) | ((x + y) % 5 == 0 ? 0xFF : 0))} << 24 |
           Rgb(x, y);
  };
  {
    fixtures::LongPicture p;
    p.cbFix = 56;
    p.bitcount = 32;
    p.compression = 3;
    p.width = W;
    p.height = H;
    p.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    p.pixel = [&](int x, int y) { return argb(uint32_t(x), H - 1 - uint32_t(y)); };
    v.push_back({"56-byte layout, 32 bits with alpha", fixtures::MakeLongBitmap(p), W, H, 4,
                 Pixels(W, H, 4, argb)});
  }
  // Run lengths, with pixels no code sets (entry 0).
  {
    fixtures::RlePicture p;
    p.width = W;
    p.height = H;
    p.table = Table(200);
    p.pixel = [](int x, int y) { return IndexOf(uint32_t(x), H - 1 - uint32_t(y), 200) % 7; };
    p.unset = [](int x, int y) { return (x * 3 + y) % 11 == 0; };
    const auto t = p.table;
    v.push_back({"run lengths, 8 bits", fixtures::MakeRleBitmap(p).bytes, W, H, 3,
                 Pixels(W, H, 3, [&](uint32_t x, uint32_t y) {
                   const int bx = int(x), by = int(H - 1 - y);
                   return TableRgb(t, p.unset(bx, by) ? 0 : uint32_t(p.pixel(bx, by)));
                 })});
  }
  if (fixtures::READS_PNG) {
    struct Kind {
      const char* what;
      uint8_t colourtype, depth, interlace;
      int channels;
    };
    for (const Kind& k : {Kind{"PNG, RGB", 2, 8, 0, 3}, Kind{"PNG, RGB, interlaced", 2, 8, 1, 3},
                          Kind{"PNG, RGB, 16 bits", 2, 16, 0, 3}, Kind{"PNG, RGBA", 6, 8, 0, 4},
                          Kind{"PNG, grey", 0, 8, 0, 1}, Kind{"PNG, grey and alpha", 4, 8, 0, 2}}) {
      fixtures::PngPicture p;
      p.width = W;
      p.height = H;
      p.colourtype = k.colourtype;
      p.depth = k.depth;
      p.interlace = k.interlace;
      // 16-bit samples of 257 times an 8-bit value read as that value.
      const uint32_t times = k.depth == 16 ? 257 : 1;
      p.sample = [&](uint32_t x, uint32_t y, unsigned c) {
        if (k.channels <= 2) return times * (c == 0 ? Component(x, y, 1) : uint32_t{argb(x, y) >> 24});
        return times * (c == 3 ? argb(x, y) >> 24 : uint32_t{Component(x, y, c)});
      };
      v.push_back({k.what, fixtures::MakePng(p), W, H, k.channels,
                   Pixels(W, H, k.channels, [&](uint32_t x, uint32_t y) {
                     return k.channels <= 2 ? (argb(x, y) & 0xFF000000u) | Component(x, y, 1)
                                            : argb(x, y) | (k.channels == 3 ? 0xFF000000u : 0);
                   })});
    }
    fixtures::PngPicture p;
    p.width = W;
    p.height = H;
    p.colourtype = 3;
    const auto t = Table(40);
    for (const auto& e : t) p.palette.push_back({e[2], e[1], e[0]});
    p.trns = {0, 100, 255, 7};
    p.sample = [](uint32_t x, uint32_t y, unsigned) { return IndexOf(x, y, 40); };
    v.push_back({"PNG, palette with tRNS", fixtures::MakePng(p), W, H, 4,
                 Pixels(W, H, 4, [&](uint32_t x, uint32_t y) {
                   const uint32_t i = IndexOf(x, y, 40);
                   const uint32_t a = i < p.trns.size() ? p.trns[i] : 255;
                   return a << 24 | TableRgb(t, i);
                 })});
  }
#ifdef VANDIC_HAVE_JPEG
  for (const bool progressive : {false, true}) {
    fixtures::JpegPicture j;
    j.width = W;
    j.height = H;
    j.progressive = progressive;
    j.sample = [](uint32_t x, uint32_t y, unsigned c) { return Component(x, y, c); };
    const Bytes file = fixtures::MakeJpeg(j);
    const auto rows = fixtures::DecodeJpeg(file);
    v.push_back({progressive ? "JPEG, progressive" : "JPEG", file, W, H, 3,
                 Pixels(W, H, 3, [&](uint32_t x, uint32_t y) { return rows[y][x]; })});
  }
#endif
  return v;
}

// The option sets, as the command line's words: every palette and method,
// and the other options that change the pixels.
const std::vector<std::vector<std::string>> OPTION_SETS = {
    {},
    {"-l", "3", "-r", "40", "-b", "2", "-t", "30"},
    {"-w", "37", "-h", "23"},
    {"-w", "90", "-h", "70", "-l", "5", "-b", "9"},
    {"--fit", "-w", "50", "-h", "50"},
    {"-L", "50", "60", "70", "-H", "180", "190", "200", "-I", "20", "16", "12", "-R", "8", "4", "2",
     "-G", "5", "5", "5", "-B", "7", "3", "6"},
    {"--background=10,200,30"},
    {"--palette=grey16"},
    {"--palette=grey4", "--dither=atkinson"},
    {"--palette=bw", "--dither=bayer8"},
    {"--palette=bwr", "--dither=jarvis", "--serpentine"},
    {"--palette=acep7", "--space=linear", "--strength=70"},
    {"--palette=acep7", "--dither=bayer2", "--space=linear", "-w", "60", "-h", "20"},
    {"--palette=acep7", "--dither=none", "--background=0,0,0"},
    {"--palette=spectra6", "--match=spectra6-measured", "--dither=stucki"},
    {"--palette=ega", "--dither=sierra-lite", "-w", "20", "-h", "60"},
    {"--palette=rgbi", "--dither=floyd-steinberg"},
    {"--palette=grey16", "--dither=false-floyd-steinberg", "--serpentine", "-l", "5"},
    {"--palette=acep7", "--dither=sierra", "--fit", "-w", "1000", "-h", "1000"},
    {"--palette=grey16", "--dither=sierra2", "--bits=8", "--format=png"},
    {"--palette=bw", "--dither=bayer4", "--bits=1", "--format=windows"},
    {"--palette=./panel.hex", "--dither=burkes"},
    {"--palette=acep7", "--match=./panel7.gpl", "-I", "24", "16", "16"},
};

// A palette file with an unused entry, and a GIMP one of 7 colours.
void WritePalettes(const TempDir& dir) {
  const std::string hex = "#101010\n-\nF0E0D0\n#FF0000\n00FF00\n#0000FF\n";
  dir.Write("panel.hex", Bytes(hex.begin(), hex.end()));
  const std::string gpl =
      "GIMP Palette\nName: panel\n#\n 20  20  20 black\n230 230 220 white\n 30 120  60 green\n"
      " 40  50 150 blue\n190  40  40 red\n220 200  40 yellow\n210 110  40 orange\n";
  dir.Write("panel7.gpl", Bytes(gpl.begin(), gpl.end()));
}

// Sets the option words on the handle as vandic_option takes them: a long
// option's name and value, a letter and its values.
int SetWords(vandic* v, const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size();) {
    const std::string& w = words[i++];
    int r;
    if (w.starts_with("--")) {
      const std::size_t eq = w.find('=');
      const std::string name = w.substr(2, eq == std::string::npos ? eq : eq - 2);
      const std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
      r = vandic_option(v, name.c_str(), eq == std::string::npos ? nullptr : value.c_str());
    } else {
      const std::size_t count = std::string("LHIRGB").find(w[1]) != std::string::npos ? 3 : 1;
      std::string values;
      for (std::size_t k = 0; k < count && i < words.size(); ++k) values += words[i++] + " ";
      r = vandic_option(v, w.substr(1).c_str(), values.c_str());
    }
    if (r != VANDIC_OK) return r;
  }
  return VANDIC_OK;
}

// What the command writes for the picture's file under options, as
// indices a byte each, top row first, at the picture's own size unless the
// options say otherwise; and the size.
struct Written {
  Bytes indices;
  uint32_t width = 0, height = 0;
};
Written Command(const TempDir& dir, const Picture& p, const std::vector<std::string>& options) {
  dir.Write("in.pic", p.file);
  std::vector<std::string> args{"-w", "0", "-h", "0"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--format=raw", "--bits=8", "in.pic", "out.raw"});
  const fixtures::Result r = RunInProcess(dir, args);
  EXPECT_EQ(r.status, 0) << r.out;
  Written w;
  w.indices = dir.Read("out.raw");
  const std::size_t at = r.out.find("output picture for out.raw:");
  if (at != std::string::npos)
    std::sscanf(r.out.c_str() + at, "output picture for out.raw:\n   format       raw\n"
                "   width        %u\n   height       %u", &w.width, &w.height);
  return w;
}

// The same through the library's functions, from the picture's pixels.
Written Library(vandic* v, const Picture& p, const std::vector<std::string>& options) {
  Written w;
  vandic_clear_options(v);
  EXPECT_EQ(SetWords(v, options), VANDIC_OK) << vandic_message(v);
  const auto stride = static_cast<std::ptrdiff_t>(p.width) * p.channels;
  EXPECT_EQ(vandic_inspect_pixels(v, p.pixels.data(), p.width, p.height, stride, p.channels),
            VANDIC_OK)
      << vandic_message(v);
  EXPECT_EQ(vandic_convert_pixels(v, nullptr, 0), VANDIC_OK) << vandic_message(v);
  w.width = vandic_width(v);
  w.height = vandic_height(v);
  const uint8_t* indices = vandic_indices(v);
  if (indices != nullptr) w.indices.assign(indices, indices + std::size_t{w.width} * w.height);
  return w;
}

std::string Named(const std::vector<std::string>& options) {
  std::string s;
  for (const std::string& o : options) s += o + " ";
  return s;
}

// For every kind read and every option set, the indices of the pixels are
// the command's.
TEST(Library, PixelsGiveTheIndicesTheCommandWritesForEveryKindAndPalette) {
  TempDir dir;
  WritePalettes(dir);
  const std::filesystem::path before = std::filesystem::current_path();
  Handle h;
  for (const Picture& p : Pictures())
    for (const auto& options : OPTION_SETS) {
      SCOPED_TRACE(testing::Message() << p.what << ", options " << Named(options));
      // A build that writes no PNG refuses --format=png, as the command does.
      if (!fixtures::WRITES_PNG && std::find(options.begin(), options.end(), "--format=png") != options.end())
        continue;
      const Written want = Command(dir, p, options);
      std::filesystem::current_path(dir.path());  // the palette files' names
      const Written got = Library(h.v, p, options);
      std::filesystem::current_path(before);
      EXPECT_EQ(got.width, want.width);
      EXPECT_EQ(got.height, want.height);
      EXPECT_EQ(got.indices, want.indices);
    }
}

// The colours are the table the command writes: the palette's entries, in
// the Windows layout's table, an unused entry black.
TEST(Library, TheColoursAreTheTableWritten) {
  TempDir dir;
  WritePalettes(dir);
  const Picture p = Pictures().front();
  dir.Write("in.pic", p.file);
  for (const std::string palette : {"rgbi", "grey16", "grey4", "bw", "bwr", "acep7", "spectra6",
                                    "ega", "spectra6-measured", "./panel.hex"}) {
    SCOPED_TRACE(palette);
    const fixtures::Result r =
        RunInProcess(dir, {"--palette=" + palette, "--bits=8", "--format=windows", "in.pic", "out.bmp"});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes file = dir.Read("out.bmp");
    Handle h;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ASSERT_EQ(vandic_option(h.v, "palette", palette.c_str()), VANDIC_OK);
    std::filesystem::current_path(before);
    EXPECT_EQ(vandic_colours(h.v, nullptr), 0u);  // nothing inspected yet
    ASSERT_EQ(vandic_inspect_pixels(h.v, p.pixels.data(), p.width, p.height, 3 * p.width, 3), VANDIC_OK);
    std::array<uint8_t, 768> rgb{};
    const unsigned n = vandic_colours(h.v, rgb.data());
    ASSERT_GE(n, 2u);
    for (unsigned k = 0; k < 256; ++k) {
      const std::size_t at = 54 + 4 * std::size_t{k};
      if (k < n) {
        EXPECT_EQ((std::array<uint8_t, 3>{file[at + 2], file[at + 1], file[at]}),
                  (std::array<uint8_t, 3>{rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2]}))
            << "entry " << k;
      } else {
        EXPECT_EQ(file[at] | file[at + 1] | file[at + 2], 0) << "entry " << k << " past the palette";
      }
    }
  }
}

// Every kernel the processor runs reads pixels in memory alike, whether the
// output's columns are the input's one after another or mapped.
class LibraryKernels : public testing::TestWithParam<Kernel> {};
TEST_P(LibraryKernels, EveryKernelReadsPixelsAlike) {
  if (!KernelRuns(GetParam())) GTEST_SKIP() << KernelName(GetParam()) << " does not run here";
  TempDir dir;
  for (const Picture& p : Pictures())
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"-l", "1"}, {"-w", "100", "-h", "7"}, {"-w", "30"},
          {"--palette=acep7"}}) {
      SCOPED_TRACE(testing::Message() << p.what << ", options " << Named(options));
      const Written want = Command(dir, p, options);
      Handle h;
      h.v->run->choice.kernel = GetParam();
      EXPECT_EQ(Library(h.v, p, options).indices, want.indices);
    }
}
INSTANTIATE_TEST_SUITE_P(EveryKernel, LibraryKernels,
                         testing::Values(Kernel::Plain, Kernel::Sse2, Kernel::Avx2, Kernel::Avx512, Kernel::Neon),
                         [](const testing::TestParamInfo<Kernel>& k) { return KernelName(k.param); });

// The library makes a large output's palette lines on the command's
// default threads, from DITHERTHREADSFROM pixels on (the command on one),
// with the command's indices.
TEST(Library, PaletteLinesOfLargeOutputsOnThreads) {
  TempDir dir;
  const bool lanes = DitherLaneCount(KernelFor(Kernel::Best)) != 0;
  for (const uint32_t h : {DITHERTHREADSFROM / 1024, DITHERTHREADSFROM / 1024 - 1}) {
    SCOPED_TRACE(testing::Message() << "1024 x " << h);
    fixtures::Picture pic{24, 1024, static_cast<uint16_t>(h)};
    pic.pixel = [h](int x, int y) { return Rgb(static_cast<uint32_t>(x), h - 1 - static_cast<uint32_t>(y)); };
    const Picture p{"1024 wide", fixtures::MakeBitmap(pic), 1024, h, 3, Pixels(1024, h, 3, Rgb)};
    const std::vector<std::string> options{"--palette=acep7", "--dither=stucki"};
    const Written want = Command(dir, p, options);
    Handle handle;
    EXPECT_EQ(Library(handle.v, p, options).indices, want.indices);
    const uint16_t threads = lanes && h * 1024 >= DITHERTHREADSFROM ? DEFAULTTHREADS : uint16_t{1};
    EXPECT_EQ(PlanOf(*handle.v->run->pass).threads, threads);
  }
}

// Rows laid out otherwise: padded, bottom row first in memory (a negative
// stride), the same row for every row (a stride of 0); indices into rows of
// the caller's, wider than the output.
TEST(Library, RowsAnyStrideApartAndIndicesIntoTheCallersRows) {
  const Picture p = Pictures().front();
  Handle h;
  const std::vector<uint8_t>& packed = p.pixels;
  const std::size_t row = 3 * std::size_t{p.width};
  ASSERT_EQ(vandic_inspect_pixels(h.v, packed.data(), p.width, p.height, static_cast<ptrdiff_t>(row), 3),
            VANDIC_OK);
  ASSERT_EQ(vandic_convert_pixels(h.v, nullptr, 0), VANDIC_OK);
  const Bytes want(vandic_indices(h.v), vandic_indices(h.v) + p.width * p.height);

  std::vector<uint8_t> padded, flipped;
  for (uint32_t y = 0; y < p.height; ++y) {
    padded.insert(padded.end(), packed.begin() + static_cast<long>(y * row),
                  packed.begin() + static_cast<long>((y + 1) * row));
    padded.insert(padded.end(), 7, 0xEE);
    const uint32_t up = p.height - 1 - y;
    flipped.insert(flipped.end(), packed.begin() + static_cast<long>(up * row),
                   packed.begin() + static_cast<long>((up + 1) * row));
  }
  const auto stride = static_cast<ptrdiff_t>(row);
  ASSERT_EQ(vandic_inspect_pixels(h.v, padded.data(), p.width, p.height, stride + 7, 3), VANDIC_OK);
  Bytes wide(std::size_t{p.width + 5} * p.height, 0xAB);
  ASSERT_EQ(vandic_convert_pixels(h.v, wide.data(), p.width + 5), VANDIC_OK);
  EXPECT_EQ(vandic_indices(h.v), nullptr);  // they went to the caller's rows
  for (uint32_t y = 0; y < p.height; ++y) {
    const auto at = wide.begin() + static_cast<long>(y * (p.width + 5));
    EXPECT_EQ(Bytes(at, at + p.width), Bytes(want.begin() + y * p.width, want.begin() + (y + 1) * p.width));
    EXPECT_EQ(Bytes(at + p.width, at + p.width + 5), Bytes(5, 0xAB)) << "row " << y << " beyond the width";
  }
  const uint8_t* top = flipped.data() + (p.height - 1) * row;
  ASSERT_EQ(vandic_inspect_pixels(h.v, top, p.width, p.height, -stride, 3), VANDIC_OK);
  ASSERT_EQ(vandic_convert_pixels(h.v, nullptr, 0), VANDIC_OK);
  EXPECT_EQ(Bytes(vandic_indices(h.v), vandic_indices(h.v) + p.width * p.height), want);

  // One row for all: each output row is that of a picture of that row alone.
  std::vector<uint8_t> same;
  for (uint32_t y = 0; y < p.height; ++y) same.insert(same.end(), packed.begin(), packed.begin() + stride);
  ASSERT_EQ(vandic_inspect_pixels(h.v, same.data(), p.width, p.height, stride, 3), VANDIC_OK);
  ASSERT_EQ(vandic_convert_pixels(h.v, nullptr, 0), VANDIC_OK);
  const Bytes again(vandic_indices(h.v), vandic_indices(h.v) + p.width * p.height);
  ASSERT_EQ(vandic_inspect_pixels(h.v, packed.data(), p.width, p.height, 0, 3), VANDIC_OK);
  ASSERT_EQ(vandic_convert_pixels(h.v, nullptr, 0), VANDIC_OK);
  EXPECT_EQ(Bytes(vandic_indices(h.v), vandic_indices(h.v) + p.width * p.height), again);
}

// The size is the picture's own, and the command's rules settle it: a
// width above 1024 is 1024, with the command's warning in the report.
TEST(Library, TheSizeIsThePicturesOwnAndTheWarningsAreInTheReport) {
  Handle h;
  std::vector<uint8_t> wide(3 * 2000 * 3, 0x80);
  ASSERT_EQ(vandic_inspect_pixels(h.v, wide.data(), 2000, 3, 3 * 2000, 3), VANDIC_OK);
  EXPECT_EQ(vandic_width(h.v), 1024u);
  EXPECT_EQ(vandic_height(h.v), 3u);
  EXPECT_STREQ(vandic_report(h.v), "desired width too large\n");
  ASSERT_EQ(vandic_option(h.v, "l", "5000"), VANDIC_OK);
  ASSERT_EQ(vandic_option(h.v, "h", "10"), VANDIC_OK);
  ASSERT_EQ(vandic_inspect_pixels(h.v, wide.data(), 2000, 3, 3 * 2000, 3), VANDIC_OK);
  EXPECT_EQ(vandic_height(h.v), 10u);
  EXPECT_STREQ(vandic_report(h.v), "invalid crop left\ndesired width too large\n");
  EXPECT_STREQ(vandic_message(h.v), "");
  EXPECT_EQ(vandic_status(h.v), 0);
}

// --max-width: the same pictures at their own widths, up to the widest.
// A handle that made a wider picture first makes the next as a new handle
// does, and the first 1024 columns of a wide picture are those of its
// first 1024 columns alone.
TEST(Library, WidePicturesUpToTheWidest) {
  const auto noise = [](uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint8_t> p(3 * std::size_t{width} * height);
    for (std::size_t i = 0; i < p.size(); ++i)
      p[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 11);
    return p;
  };
  const std::vector<uint8_t> a = noise(3000, 4, 1), b = noise(2500, 6, 2);
  const auto indices = [](vandic* v, const std::vector<uint8_t>& p, uint32_t width,
                          uint32_t height) {
    EXPECT_EQ(vandic_inspect_pixels(v, p.data(), width, height, 3 * std::ptrdiff_t{width}, 3),
              VANDIC_OK);
    EXPECT_EQ(vandic_convert_pixels(v, nullptr, 0), VANDIC_OK);
    const std::size_t n = std::size_t{vandic_width(v)} * vandic_height(v);
    return std::vector<uint8_t>(vandic_indices(v), vandic_indices(v) + n);
  };
  for (const char* palette : {"rgbi", "acep7"}) {
    SCOPED_TRACE(palette);
    Handle used, fresh, narrow;
    for (vandic* v : {used.v, fresh.v, narrow.v}) ASSERT_EQ(vandic_option(v, "palette", palette), VANDIC_OK);
    ASSERT_EQ(vandic_option(used.v, "max-width", "65535"), VANDIC_OK);
    ASSERT_EQ(vandic_option(fresh.v, "--max-width", "2500"), VANDIC_OK);
    indices(used.v, a, 3000, 4);
    EXPECT_EQ(vandic_width(used.v), 3000u);
    const std::vector<uint8_t> again = indices(used.v, b, 2500, 6);
    EXPECT_EQ(again, indices(fresh.v, b, 2500, 6));
    // Wider than the widest: corrected, with the warning.
    ASSERT_EQ(vandic_option(fresh.v, "max-width", "1872"), VANDIC_OK);
    ASSERT_EQ(vandic_inspect_pixels(fresh.v, b.data(), 2500, 6, 3 * 2500, 3), VANDIC_OK);
    EXPECT_EQ(vandic_width(fresh.v), 1872u);
    EXPECT_STREQ(vandic_report(fresh.v), "desired width too large\n");
    if (std::string(palette) != "rgbi") continue;  // a palette's errors go left too
    ASSERT_EQ(vandic_option(narrow.v, "r", "1023"), VANDIC_OK);
    const std::vector<uint8_t> first = indices(narrow.v, b, 2500, 6);
    ASSERT_EQ(first.size(), 1024u * 6u);
    for (std::size_t y = 0; y < 6; ++y)
      EXPECT_TRUE(std::equal(first.begin() + static_cast<std::ptrdiff_t>(1024 * y),
                             first.begin() + static_cast<std::ptrdiff_t>(1024 * (y + 1)),
                             again.begin() + static_cast<std::ptrdiff_t>(2500 * y)))
          << "row " << y;
  }
}

// What the command prints, without its last line feed, run in dir.
std::string CommandSays(const TempDir& dir, const std::vector<std::string>& args,
                        int* status = nullptr) {
  const fixtures::Result r = RunInProcess(dir, args);
  if (status != nullptr) *status = r.status;
  std::string out = r.out;
  if (out.ends_with('\n')) out.pop_back();
  return out;
}
std::string CommandSays(const std::vector<std::string>& args, int* status = nullptr) {
  const TempDir dir;
  return CommandSays(dir, args, status);
}

// A mistake in an option is the command's, word for word, and sets
// nothing; the library refuses --out-dir in words of its own.
TEST(Library, MistakesInTheOptionsAreTheCommands) {
  const std::vector<std::vector<std::string>> mistakes = {
      {"--palete=acep7"}, {"--dither=floyd"}, {"--bits=3"}, {"--strength=101"},
      {"--background=white"}, {"--fit=1"}, {"--format"}, {"--format="}, {"--format=PNG"},
      {"--jobs=4"}, {"--palette=no such file"}, {"--max-memory=0"}, {"--"}, {"-x"},
      {"-L", "1", "2"}, {"-w"},
  };
  for (const auto& words : mistakes) {
    SCOPED_TRACE(Named(words));
    int status = 0;
    const std::string want = CommandSays(words, &status);
    ASSERT_EQ(status, 1);
    Handle h;
    ASSERT_EQ(SetWords(h.v, words), VANDIC_MISTAKE);
    EXPECT_EQ(vandic_message(h.v), want);
    EXPECT_EQ(vandic_report(h.v), want + "\n");
    EXPECT_EQ(vandic_status(h.v), 1);
    EXPECT_TRUE(h.v->words.empty());  // nothing set
  }
  Handle h;
  // More values than a letter takes, as no command line can give them.
  EXPECT_EQ(vandic_option(h.v, "w", "320 200"), VANDIC_MISTAKE);
  EXPECT_EQ(vandic_message(h.v), CommandSays({"-x"}));
  EXPECT_EQ(vandic_option(h.v, "out-dir", "out"), VANDIC_MISTAKE);
  EXPECT_STREQ(vandic_message(h.v), "--out-dir is for the command line only");
  // Names as the command line has them, and values split at commas.
  EXPECT_EQ(vandic_option(h.v, "--palette", "grey16"), VANDIC_OK);
  EXPECT_EQ(vandic_option(h.v, "-L", "10,20,30"), VANDIC_OK);
  EXPECT_EQ(vandic_option(h.v, "serpentine", nullptr), VANDIC_OK);
  EXPECT_EQ(std::vector<std::string>(h.v->words.begin(), h.v->words.end()),
            (std::vector<std::string>{"--palette=grey16", "-L", "10", "20", "30", "--serpentine"}));
  EXPECT_STREQ(vandic_message(h.v), "");
}

// Mistakes and failures found when pixels are inspected: the command's for
// the same options and a file of the same pixels, and the memory's own.
TEST(Library, MistakesAndFailuresOfAnInspectionAreTheCommands) {
  TempDir dir;
  const std::string bad = "not a palette\n";
  dir.Write("bad.txt", Bytes(bad.begin(), bad.end()));
  const Picture p = Pictures().front();
  dir.Write("in.bmp", p.file);
  struct Case {
    std::vector<std::string> words;
    int result;
  };
  for (const Case& c : {Case{{"--palette=grey16", "--bits=2"}, VANDIC_MISTAKE},
                        Case{{"--palette=grey16", "--bits=1", "--format=core"}, VANDIC_MISTAKE},
                        Case{{"--palette=./bad.txt"}, VANDIC_FAILURE},
                        Case{{"--palette=bw", "--match=./bad.txt"}, VANDIC_FAILURE},
                        Case{{"--palette=bw", "--match=grey4"}, VANDIC_FAILURE}}) {
    SCOPED_TRACE(Named(c.words));
    std::vector<std::string> args = c.words;
    args.insert(args.end(), {"in.bmp", "out.raw"});
    int status = 0;
    std::string want = CommandSays(dir, args, &status);
    // The command's report before the message is the parameter report, which pixels do not print.
    const std::size_t blank = want.find("\n\n");
    if (blank != std::string::npos) want = want.substr(blank + 2);
    Handle h;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ASSERT_EQ(SetWords(h.v, c.words), VANDIC_OK) << vandic_message(h.v);
    std::filesystem::current_path(before);
    EXPECT_EQ(vandic_inspect_pixels(h.v, p.pixels.data(), p.width, p.height, 3 * p.width, 3), c.result);
    EXPECT_EQ(vandic_message(h.v), want);
    EXPECT_EQ(vandic_status(h.v), status);
    EXPECT_EQ(vandic_width(h.v), 0u);
    EXPECT_EQ(vandic_convert_pixels(h.v, nullptr, 0), VANDIC_FAILURE);
  }
  Handle h;
  const uint8_t one[4] = {1, 2, 3, 4};
  std::vector<uint8_t> row(3 * 65536, 0);
  struct Faulty {
    const void* pixels;
    uint32_t width, height;
    int channels;
    const char* message;
  };
  for (const Faulty& f : {Faulty{nullptr, 1, 1, 3, "pixels not understood: <memory>"},
                          Faulty{one, 1, 1, 5, "pixels not understood: <memory>"},
                          Faulty{one, 1, 1, 0, "pixels not understood: <memory>"},
                          Faulty{one, 0, 1, 3, "picture has no pixels: <memory>"},
                          Faulty{one, 1, 0, 3, "picture has no pixels: <memory>"},
                          Faulty{row.data(), 65536, 1, 3, "picture wider than 65535 pixels: <memory>"},
                          Faulty{row.data(), 1, 65536, 3, "picture taller than 65535 lines: <memory>"}}) {
    SCOPED_TRACE(f.message);
    EXPECT_EQ(vandic_inspect_pixels(h.v, f.pixels, f.width, f.height, 3, f.channels), VANDIC_FAILURE);
    EXPECT_STREQ(vandic_message(h.v), f.message);
    EXPECT_EQ(vandic_status(h.v), 1);
  }
  // A conversion needs an inspection before it, and rows as wide as the output.
  EXPECT_EQ(vandic_convert_pixels(h.v, nullptr, 0), VANDIC_FAILURE);
  EXPECT_STREQ(vandic_message(h.v), "picture has no pixels: <memory>");
  ASSERT_EQ(vandic_inspect_pixels(h.v, one, 1, 1, 3, 3), VANDIC_OK);
  uint8_t index = 0xFF;
  EXPECT_EQ(vandic_convert_pixels(h.v, &index, 0), VANDIC_FAILURE);
  EXPECT_STREQ(vandic_message(h.v), "pixels not understood: <memory>");
}

// A file converted is the command's run: the same file, the same report,
// messages and statuses; the report's text to a writer as it is printed.
TEST(Library, AFileConvertedIsTheCommandsRun) {
  TempDir dir;
  const Picture p = Pictures().front();
  dir.Write("in.bmp", p.file);
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> names;
  };
  for (const Case& c : {Case{{}, {"in.bmp", "out.bmp"}}, Case{{"-w", "20", "-h", "10"}, {"in.bmp"}},
                        Case{{"--palette=acep7", "--quiet", "-l", "999"}, {"in.bmp", "out.png"}},
                        Case{{"--palette=grey4", "--format=raw"}, {"in.bmp", "out.bmp"}},
                        Case{{}, {"missing.bmp", "out.bmp"}}, Case{{}, {"in.bmp", "in.bmp"}},
                        Case{{}, {"in.bmp", "no/such/dir/out.bmp"}}, Case{{"--help"}, {"in.bmp"}},
                        Case{{"--version"}, {}}, Case{{"-w", "10"}, {}}}) {
    SCOPED_TRACE(testing::Message() << Named(c.options) << "on " << Named(c.names));
    if (!fixtures::WRITES_PNG && c.names.size() > 1 && c.names[1] == "out.png") continue;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), c.names.begin(), c.names.end());
    std::filesystem::remove(dir / "out.bmp");
    const fixtures::Result want = RunInProcess(dir, args);
    const Bytes written = dir.Exists("out.bmp") ? dir.Read("out.bmp") : Bytes{};
    std::filesystem::remove(dir / "out.bmp");
    Handle h;
    ASSERT_EQ(SetWords(h.v, c.options), VANDIC_OK);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const int result = vandic_convert_file(h.v, c.names.empty() ? nullptr : c.names[0].c_str(),
                                           c.names.size() > 1 ? c.names[1].c_str() : nullptr);
    std::filesystem::current_path(before);
    EXPECT_EQ(result, want.stop == Stop::Failed    ? VANDIC_FAILURE
                      : want.stop == Stop::Usage ? VANDIC_MISTAKE
                                                 : VANDIC_OK);
    EXPECT_EQ(vandic_report(h.v), want.out);
    EXPECT_EQ(vandic_status(h.v), want.status);
    EXPECT_EQ(std::string(vandic_reason(h.v)) + (want.err.empty() ? "" : "\n"), want.err);
    EXPECT_EQ(dir.Exists("out.bmp") ? dir.Read("out.bmp") : Bytes{}, written);
    if (result == VANDIC_FAILURE) {
      const std::string message = vandic_message(h.v);
      EXPECT_FALSE(message.empty());
      EXPECT_TRUE(want.out.ends_with(message + "\n")) << message;
    }
    // And to a writer, piece by piece.
    std::string pieces;
    vandic_set_writer(h.v, [](void* user, const char* text, size_t n) {
      static_cast<std::string*>(user)->append(text, n);
    }, &pieces);
    std::filesystem::current_path(dir.path());
    vandic_convert_file(h.v, c.names.empty() ? nullptr : c.names[0].c_str(),
                        c.names.size() > 1 ? c.names[1].c_str() : nullptr);
    std::filesystem::current_path(before);
    EXPECT_EQ(pieces, want.out);
    EXPECT_STREQ(vandic_report(h.v), "");
  }
}

// Handles converting at once, each on a thread of its own, give what each
// gives alone.
TEST(Library, HandlesOnThreadsOfTheirOwnAreIndependent) {
  TempDir dir;
  const std::vector<Picture> pictures = Pictures();
  const std::vector<std::vector<std::string>> sets = {
      {}, {"--palette=acep7", "--dither=atkinson"}, {"--palette=grey16", "-w", "80", "-h", "50"},
      {"--palette=bw", "--serpentine", "--space=linear"}, {"-l", "4", "-I", "20", "20", "20"}};
  struct Job {
    const Picture* p;
    const std::vector<std::string>* options;
    Written want;
  };
  std::vector<Job> jobs;
  for (std::size_t k = 0; k < 16; ++k) {
    const Picture& p = pictures[k % pictures.size()];
    const auto& options = sets[k % sets.size()];
    jobs.push_back({&p, &options, Command(dir, p, options)});
  }
  std::vector<std::string> faults(jobs.size());
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < jobs.size(); ++k)
    threads.emplace_back([&, k] {
      vandic* v = vandic_new();
      for (int round = 0; round < 5; ++round)
        for (std::size_t j = k; j < k + 3; ++j) {
          const Job& job = jobs[j % jobs.size()];
          vandic_clear_options(v);
          SetWords(v, *job.options);
          const Picture& p = *job.p;
          vandic_inspect_pixels(v, p.pixels.data(), p.width, p.height,
                                static_cast<ptrdiff_t>(p.width) * p.channels, p.channels);
          vandic_convert_pixels(v, nullptr, 0);
          const uint8_t* got = vandic_indices(v);
          if (got == nullptr || Bytes(got, got + job.want.indices.size()) != job.want.indices)
            faults[k] += p.what + " under " + Named(*job.options) + "differs; ";
        }
      vandic_free(v);
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < faults.size(); ++k) EXPECT_EQ(faults[k], "") << "thread " << k;
}

}  // namespace
