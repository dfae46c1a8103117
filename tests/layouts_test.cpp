// The layouts written (--format): the Windows header field by field, the
// PNG's chunks, and in every layout exactly the pixels of the 26-byte file
// of the same run; what a failed run leaves of each. Reading them back in
// other programs: tests/interop/layouts_test.py.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#ifdef VANDIC_HAVE_PNG
#include <spng.h>
#endif

#include "tests/fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::Card;
using fixtures::Crc32;
using fixtures::DEFAULT_PARAMETERS;
using fixtures::Get16;
using fixtures::Get32;
using fixtures::GetBe32;
using fixtures::MakeBitmap;
using fixtures::Matches;
using fixtures::Quoted;
using fixtures::Result;
using fixtures::RunInProcess;
using fixtures::TempDir;

using fixtures::WRITES_PNG;

// The option sets every layout is written under: the default size, an odd
// width (the last nibble and the padding), a crop scaled, --fit, full
// lines, one pixel, and lines of the widest output and of a panel's.
const std::vector<std::vector<std::string>> OPTION_SETS = {
    {},
    {"-w", "9", "-h", "5"},
    {"-l", "3", "-r", "40", "-b", "2", "-t", "20", "-w", "33", "-h", "17"},
    {"--fit", "-w", "100", "-h", "100"},
    {"-w", "1024", "-h", "3"},
    {"-w", "1", "-h", "1"},
    {"--max-width=65535", "-w", "65535", "-h", "2"},
    {"--max-width=1872", "-w", "1872", "-h", "3"},
};

std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// The run of options on in.bmp into name, in the layout format names.
Result Write(const TempDir& dir, const std::vector<std::string>& options, const std::string& format,
             const std::string& name) {
  std::vector<std::string> args = options;
  args.push_back("--format=" + format);
  args.push_back("in.bmp");
  args.push_back(name);
  return RunInProcess(dir, args);
}

// The lines of a 26-byte or 40-byte 4-bit file, bottom line first, as
// stored (the header's offset, width and height).
struct Lines {
  uint32_t width = 0, height = 0;
  size_t linelen = 0;
  Bytes bytes;
};
Lines LinesOf(const Bytes& file) {
  Lines l;
  const uint32_t offset = Get32(file, 10);
  const bool core = Get32(file, 14) == 12;
  l.width = core ? Get16(file, 18) : Get32(file, 18);
  l.height = core ? Get16(file, 20) : Get32(file, 22);
  l.linelen = (size_t{l.width} * 4 + 31) / 32 * 4;
  l.bytes.assign(file.begin() + offset, file.end());
  return l;
}

TEST(Layouts, WindowsHeaderFieldByField) {
  struct Field {
    size_t offset, size;
    const char* name;
    uint32_t value9x5, value640x480;
  };
  const Field fields[] = {
      {0, 2, "file type BM", 0x4D42, 0x4D42},
      {2, 4, "file size: 118 + line length * height", 118 + 8 * 5, 118 + 320 * 480},
      {6, 2, "reserved", 0, 0},
      {8, 2, "reserved", 0, 0},
      {10, 4, "offset of the lines", 118, 118},
      {14, 4, "information header size", 40, 40},
      {18, 4, "width", 9, 640},
      {22, 4, "height (bottom line first)", 5, 480},
      {26, 2, "planes", 1, 1},
      {28, 2, "bit count", 4, 4},
      {30, 4, "compression: none", 0, 0},
      {34, 4, "image size: line length * height", 8 * 5, 320 * 480},
      {38, 4, "horizontal pixels a metre", 2835, 2835},
      {42, 4, "vertical pixels a metre", 2835, 2835},
      {46, 4, "colours used", 16, 16},
      {50, 4, "colours important: all", 0, 0},
  };
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(24, 45, 30)));
  for (const bool small : {true, false}) {
    SCOPED_TRACE(small ? "9 by 5" : "640 by 480");
    const std::vector<std::string> size =
        small ? std::vector<std::string>{"-w", "9", "-h", "5"} : std::vector<std::string>{};
    ASSERT_EQ(Write(dir, size, "windows", "out.bmp").status, 0);
    const Bytes file = dir.Read("out.bmp");
    ASSERT_EQ(file.size(), small ? 118u + 8 * 5 : 118u + 320 * 480);
    for (const Field& f : fields) {
      SCOPED_TRACE(f.name);
      EXPECT_EQ(f.size == 2 ? Get16(file, f.offset) : Get32(file, f.offset),
                small ? f.value9x5 : f.value640x480);
    }
    // The 16 colours, blue, green, red and a 0, in the tool's order.
    const std::vector<fixtures::Bgr> colours = fixtures::OutputColours();
    for (size_t i = 0; i < 16; ++i) {
      SCOPED_TRACE(testing::Message() << "colour " << i);
      EXPECT_EQ(Bytes(file.begin() + 54 + 4 * static_cast<long>(i),
                      file.begin() + 58 + 4 * static_cast<long>(i)),
                (Bytes{colours[i][0], colours[i][1], colours[i][2], 0}));
    }
  }
}

TEST(Layouts, WindowsLinesAreTheCoreFilesLines) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(8, 45, 30)));
  for (const std::vector<std::string>& options : OPTION_SETS) {
    SCOPED_TRACE(Joined(options));
    ASSERT_EQ(Write(dir, options, "core", "core.bmp").status, 0);
    ASSERT_EQ(Write(dir, options, "windows", "windows.bmp").status, 0);
    const Lines core = LinesOf(dir.Read("core.bmp"));
    const Lines windows = LinesOf(dir.Read("windows.bmp"));
    EXPECT_EQ(windows.width, core.width);
    EXPECT_EQ(windows.height, core.height);
    EXPECT_EQ(windows.bytes, core.bytes);
  }
}

// The output reports: the Windows layout's values in the bitmap report, and
// the PNG's own; the progress lines as in the 26-byte layout.
TEST(Layouts, ReportsTheirOwnHeaders) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(24, 45, 30)));
  struct Case {
    std::string format, report;
  };
  const Case cases[] = {
      {"core",
       "output bitmap structure for out:\n   dwSize       114\n   dwBitsOffset 74\n"
       "   bmWidth      9\n   bmHeight     5\n   bmPlanes     1\n   bmBitcount   4\n"
       "   line length  8\n\n"},
      {"windows",
       "output bitmap structure for out:\n   dwSize       158\n   dwBitsOffset 118\n"
       "   bmWidth      9\n   bmHeight     5\n   bmPlanes     1\n   bmBitcount   4\n"
       "   line length  8\n\n"},
      {"png",
       "output picture for out:\n   format       PNG\n   width        9\n   height       5\n"
       "   bit depth    4\n   colour type  3\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    if (c.format == "png" && !WRITES_PNG) continue;
    const Result r = Write(dir, {"-w", "9", "-h", "5"}, c.format, "out");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Matches(r.out, "…(X=   9)/(Y=   5) = 1.800000\n\n" + c.report +
                                   "line 0 (0)\rline 4 (24)\r"))
        << Quoted(r.out);
  }
  SKIP_WITHOUT_PNG() << " (the bitmap layouts' rows ran)";
}

struct Chunk {
  std::string type;
  Bytes data;
};

// The chunks of a PNG file, each checked against the CRC-32 of its type
// and data.
std::vector<Chunk> ChunksOf(const Bytes& file) {
  const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), signature);
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t n = GetBe32(file, at);
    if (at + 12 + n > file.size()) break;
    const auto from = file.begin() + static_cast<long>(at);
    Chunk c{std::string(from + 4, from + 8), Bytes(from + 8, from + 8 + static_cast<long>(n))};
    EXPECT_EQ(GetBe32(file, at + 8 + n), Crc32(&file[at + 4], 4 + n)) << c.type << " at " << at;
    chunks.push_back(c);
    at += 12 + n;
  }
  return chunks;
}

#ifdef VANDIC_HAVE_PNG
// The PNG's pixels as stored: (width + 1) / 2 bytes a line, top line first.
Bytes DecodedIndices(const Bytes& file) {
  spng_ctx* ctx = spng_ctx_new(0);
  size_t size = 0;
  Bytes out;
  if (spng_set_png_buffer(ctx, file.data(), file.size()) == 0 &&
      spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) == 0) {
    out.resize(size);
    if (spng_decode_image(ctx, out.data(), size, SPNG_FMT_PNG, 0) != 0) out.clear();
  }
  spng_ctx_free(ctx);
  return out;
}
#else
Bytes DecodedIndices(const Bytes&) { return {}; }
#endif

TEST(Layouts, PngHoldsItsFourChunksAndTheCoreFilesPixels) {
  SKIP_WITHOUT_PNG();
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(24, 45, 30)));
  for (const std::vector<std::string>& options : OPTION_SETS) {
    SCOPED_TRACE(Joined(options));
    ASSERT_EQ(Write(dir, options, "core", "core.bmp").status, 0);
    ASSERT_EQ(Write(dir, options, "png", "out.png").status, 0);
    const Lines core = LinesOf(dir.Read("core.bmp"));
    const Bytes file = dir.Read("out.png");
    const std::vector<Chunk> chunks = ChunksOf(file);
    std::string types;
    for (const Chunk& c : chunks) types += c.type + " ";
    EXPECT_TRUE(Matches(types, "IHDR PLTE IDAT …IEND ")) << types;
    ASSERT_GE(chunks.size(), 4u);
    const Bytes& ihdr = chunks[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(GetBe32(ihdr, 0), core.width);
    EXPECT_EQ(GetBe32(ihdr, 4), core.height);
    // Bit depth 4, colour type 3 (palette), deflate, filter method 0, no
    // interlacing.
    EXPECT_EQ(Bytes(ihdr.begin() + 8, ihdr.end()), (Bytes{4, 3, 0, 0, 0}));
    Bytes plte;
    for (const fixtures::Bgr& c : fixtures::OutputColours())
      plte.insert(plte.end(), {c[2], c[1], c[0]});  // red, green, blue
    EXPECT_EQ(chunks[1].data, plte);
    EXPECT_TRUE(chunks.back().data.empty());
    // The core file's lines, top line first, without their padding.
    Bytes want;
    const size_t packed = (core.width + 1) / 2;
    for (size_t y = core.height; y-- > 0;)
      want.insert(want.end(), core.bytes.begin() + static_cast<long>(y * core.linelen),
                  core.bytes.begin() + static_cast<long>(y * core.linelen + packed));
    EXPECT_EQ(DecodedIndices(file), want);
  }
}

// A failed run once the output exists leaves the output's name as it was,
// in every layout: no file where there was none, an older file untouched.
// Written in place (a file of two links here), the bitmap layouts keep
// the lines written so far and a PNG, written at the close, nothing; a
// device is left alone.
TEST(Layouts, AFailedRunLeavesNoFile) {
  TempDir dir;
  Bytes cut = MakeBitmap(Card(24, 45, 30));
  cut.resize(26 + 136 * 12 + 50);  // 12 lines and part of the 13th
  dir.Write("in.bmp", cut);
  const Bytes older{1, 2, 3};
  dir.Write("card.bmp", MakeBitmap(Card(24, 45, 30)));
  // Dithered noise: its PNG is too large for the stream's buffer.
  const auto noise = [](int x, int y) {
    uint32_t v = static_cast<uint32_t>(x * 7919 + y * 104729);
    v ^= v >> 13;
    return v * 0x9E3779B1u >> 8;
  };
  dir.Write("noise.bmp", MakeBitmap(fixtures::Picture{24, 1024, 300, noise}));
  enum class Before : uint8_t { Nothing, Older, Linked };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string ends;
    Before before;  // what has the output's name before the run
    long size;      // the size of what has it after; -1: nothing
  };
  const Case cases[] = {
      {"the input ends early: 26-byte layout", {"-h", "30", "in.bmp", "out.bmp"}, 1,
       "line 10 (10)\rcannot read file: in.bmp\n", Before::Nothing, -1},
      {"the input ends early: Windows", {"--format=windows", "-h", "30", "in.bmp", "out.bmp"}, 1,
       "line 10 (10)\rcannot read file: in.bmp\n", Before::Nothing, -1},
      {"the input ends early: PNG", {"--format=png", "-h", "30", "in.bmp", "out.png"}, 1,
       "line 10 (10)\rcannot read file: in.bmp\n", Before::Nothing, -1},
      {"a bitmap over an existing file", {"in.bmp", "old.bmp"}, 1, "\rcannot read file: in.bmp\n",
       Before::Older, 3},
      {"a PNG over an existing file", {"--format=png", "in.bmp", "old.png"}, 1,
       "\rcannot read file: in.bmp\n", Before::Older, 3},
      {"in place: 26-byte layout", {"-h", "30", "in.bmp", "out.bmp"}, 1,
       "line 10 (10)\rcannot read file: in.bmp\n", Before::Linked, 74 + 320 * 12},
      {"in place: Windows", {"--format=windows", "-h", "30", "in.bmp", "out.bmp"}, 1,
       "line 10 (10)\rcannot read file: in.bmp\n", Before::Linked, 118 + 320 * 12},
      {"in place: PNG", {"--format=png", "-h", "30", "in.bmp", "out.png"}, 1,
       "line 10 (10)\rcannot read file: in.bmp\n", Before::Linked, 0},
      // Small enough for the stream's buffer: only the close fails.
      {"a PNG on a full device, noticed at the close",
       {"--format=png", "-w", "9", "-h", "5", "card.bmp", "/dev/full"}, 255, "line 4 (24)\r",
       Before::Nothing, -1},
      {"a PNG on a full device, noticed in a write",
       {"--format=png", "-w", "1024", "-h", "300", "noise.bmp", "/dev/full"}, 1,
       "line 299 (299)\rcannot write file: /dev/full\n", Before::Nothing, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.args[0] == "--format=png" && !WRITES_PNG) continue;
    const std::string& oname = c.args.back();
    if (c.before == Before::Older) dir.Write(oname, older);
    if (c.before == Before::Linked) fixtures::HardLinked(dir, oname);
    const Result r = RunInProcess(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(Matches(r.out, "…" + c.ends)) << Quoted(r.out.substr(r.out.size() - 80));
    if (oname == "/dev/full") {
      EXPECT_TRUE(std::filesystem::is_character_file(oname));
      continue;
    }
    EXPECT_EQ(dir.Exists(oname), c.size >= 0);
    if (c.size >= 0) {
      EXPECT_EQ(std::filesystem::file_size(dir.path() / oname), static_cast<uintmax_t>(c.size));
    }
    if (c.before == Before::Older) {
      EXPECT_EQ(dir.Read(oname), older);
    }
    EXPECT_EQ(fixtures::Temporaries(dir.path()), std::vector<std::string>{});
    std::filesystem::remove(dir.path() / oname);
    std::filesystem::remove(dir.path() / (oname + ".link"));
  }
  EXPECT_EQ(dir.Read("in.bmp"), cut);
  SKIP_WITHOUT_PNG() << " (the bitmap layouts' rows ran)";
  // A pipe is left as it is, with what was written to it (nothing).
  const Result r = fixtures::RunBinary(
      dir, {"-c", "mkfifo fifo && { cat fifo > got & " + std::string(VANDIC_EXE) +
                      " --format=png in.bmp fifo; s=$?; wait; test -p fifo && echo \"pipe $s\"; }"},
      "/bin/bash");
  EXPECT_TRUE(r.out.ends_with("cannot read file: in.bmp\npipe 1\n")) << Quoted(r.out);
  EXPECT_TRUE(dir.Read("got").empty());
}

// Without libspng, --format=png ends right after the parameter report,
// whether or not an output is named.
TEST(Layouts, PngRefusedByABuildWithoutLibspng) {
  if (WRITES_PNG) GTEST_SKIP() << "this build writes PNG";
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(24, 9, 2)));
  const std::string refused = "PNG pictures are not written by this build\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--format=png", "in.bmp", "out.png"}, DEFAULT_PARAMETERS + refused},
      {{"--format=png", "in.bmp"}, DEFAULT_PARAMETERS + refused},
      {{"--format=png", "missing.bmp"}, DEFAULT_PARAMETERS + refused},
      {{"--format=png"}, DEFAULT_PARAMETERS + refused},
      {{"--quiet", "--format=png", "in.bmp", "out.png"}, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const Result r = RunInProcess(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(dir.Exists("out.png"));
  }
}

}  // namespace
