// The readers' side of a run, in-process: the system's reason for a failed
// open or read on standard error; PNG and JPEG files damaged after the last
// line a crop takes, refused whatever lines are taken, and bytes after
// their end ignored; --max-memory, the one cap on what the decoder and the
// held lines hold; the kinds refused by their first bytes, and a file that
// is no bitmap refused with no report. (Cuts at every length and the
// table of hostile headers: tests/hostile_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/input.h"
#include "tests/fixtures.h"
#include "tests/jpeg_picture.h"
#include "vandic/options.h"

namespace {

using fixtures::Bytes;
using fixtures::DEFAULT_PARAMETERS;
using fixtures::Quoted;
using fixtures::Result;
using fixtures::RunInProcess;
using fixtures::TempDir;

const std::string CANNOT = "cannot read file: in.pic\n";

// --- Reasons ------------------------------------------------------------

TEST(Reasons, AFailedOpenOrReadGivesTheSystemsWordsOnStandardError) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "adir");
  dir.Write("in.bmp", fixtures::MakeBitmap(fixtures::Card(24, 8, 4)));
  dir.Write("short.bmp", {'B', 'M', 1, 2});
  struct Case {
    std::vector<std::string> args;
    std::string out, err;  // after the parameter report
  };
  const Case cases[] = {
      {{"adir"}, "cannot read file: adir\n", "vandic: adir: Is a directory\n"},
      {{"adir", "out.bmp"}, "cannot read file: adir\n", "vandic: adir: Is a directory\n"},
      {{"missing.bmp", "out.bmp"},
       "cannot open file: missing.bmp\n",
       "vandic: missing.bmp: No such file or directory\n"},
      {{"in.bmp/x", "out.bmp"},
       "cannot open file: in.bmp/x\n",
       "vandic: in.bmp/x: Not a directory\n"},
      // The end of a file is no reason.
      {{"short.bmp", "out.bmp"}, "cannot read file: short.bmp\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Result r = RunInProcess(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, DEFAULT_PARAMETERS + c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(dir.Exists("out.bmp"));
}

TEST(Reasons, ABatchGivesTheReasonInParentheses) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "adir");
  std::filesystem::create_directory(dir.path() / "out");
  const Result r = RunInProcess(dir, {"--out-dir=out", "adir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "failed\tadir\tout/adir.bmp\tcannot read file: adir (Is a directory)\n"
            "0 converted, 0 skipped, 1 failed\n");
}

// A stream whose reads fail with EIO once n bytes are read.
std::FILE* FailingAfter(std::size_t n) {
  static std::size_t left;
  left = n;
  cookie_io_functions_t io{};
  io.read = [](void*, char* buf, std::size_t size) -> ssize_t {
    if (left == 0) {
      errno = EIO;
      return -1;
    }
    const std::size_t k = std::min(size, left);
    std::memset(buf, 0, k);
    left -= k;
    return static_cast<ssize_t>(k);
  };
  return fopencookie(nullptr, "rb", io);
}

TEST(Reasons, AShortLineHasTheReasonOfAFailedReadAndNoneAtTheEnd) {
  InputReader in;
  in.fpi.reset(FailingAfter(4));
  char b[8];
  EXPECT_EQ(std::fread(b, sizeof b, 1, in.fpi.get()), 0u);
  const Failure failed = ReadFailure(in, "in.bmp");
  EXPECT_EQ(failed.fault, Fault::CannotRead);
  EXPECT_EQ(failed.error, EIO);
  in.fpi.reset(fmemopen(b, 4, "rb"));
  EXPECT_EQ(std::fread(b, sizeof b, 1, in.fpi.get()), 0u);
  EXPECT_EQ(ReadFailure(in, "in.bmp").error, 0);
}

// --- Damaged PNG and JPEG files -------------------------------------------

// A 32 by 32 grey picture of 1 bit a pixel in one IDAT chunk, as PngSuite's
// basn0g01.png is laid out.
fixtures::PngPicture Grey1() {
  return {
      32, 32, 1,  0,     0, [](uint32_t x, uint32_t y, unsigned) { return (x / 4 + y / 4) % 2; },
      {}, {}, {}, 100000};
}

// Where chunk type starts its length field, the k-th of its kind.
std::size_t ChunkAt(const Bytes& b, const std::string& type, int k = 0) {
  for (std::size_t at = 8; at + 8 <= b.size(); at += 12 + fixtures::GetBe32(b, at))
    if (std::memcmp(&b[at + 4], type.data(), 4) == 0 && k-- == 0) return at;
  ADD_FAILURE() << "no chunk " << type;
  return 0;
}
// The byte of chunk at's CRC flipped.
Bytes BadCrc(Bytes b, std::size_t at) {
  b[at + 8 + fixtures::GetBe32(b, at) + 3] ^= 0x01;
  return b;
}
Bytes Without(Bytes b, std::size_t from, std::size_t n) {
  b.erase(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
  return b;
}
Bytes With(Bytes b, std::size_t at, const Bytes& more) {
  b.insert(b.begin() + static_cast<long>(at), more.begin(), more.end());
  return b;
}
// Byte at of the image data's zlib stream (split over the IDAT chunks)
// xored with bits, its chunk's CRC made again.
Bytes Poked(Bytes b, std::size_t at, uint8_t bits) {
  for (std::size_t c = 8; c + 8 <= b.size(); c += 12 + fixtures::GetBe32(b, c)) {
    const std::size_t len = fixtures::GetBe32(b, c);
    if (std::memcmp(&b[c + 4], "IDAT", 4) != 0) continue;
    if (at >= len) {
      at -= len;
      continue;
    }
    b[c + 8 + at] ^= bits;
    const uint32_t crc = fixtures::Crc32(&b[c + 4], 4 + len);
    for (std::size_t k = 0; k < 4; ++k)
      b[c + 8 + len + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    return b;
  }
  ADD_FAILURE() << "no byte " << at << " in the image data";
  return b;
}
Bytes Chunk(const std::string& type, const Bytes& data) {
  Bytes b;
  fixtures::PushChunk(b, type, data);
  return b;
}

// Three crops: every line, the top lines only (the decoding of the lines
// taken ends early) and the bottom ones.
const std::vector<std::vector<std::string>> CROPS = {
    {"-w", "0", "-h", "0", "in.pic", "out.bmp"},
    {"-b", "28", "-w", "0", "-h", "0", "in.pic", "out.bmp"},
    {"-t", "3", "-w", "0", "-h", "0", "in.pic", "out.bmp"},
};

// file is refused with "cannot read file" after the output's header
// whatever the crop, where whole converts; inspecting it reads no more than
// the header and succeeds.
void ExpectRefused(const Bytes& whole, const Bytes& file) {
  TempDir dir;
  for (const std::vector<std::string>& args : CROPS) {
    SCOPED_TRACE(args[1]);
    dir.Write("in.pic", whole);
    const Result good = RunInProcess(dir, args);
    ASSERT_EQ(good.status, 0) << Quoted(good.out);
    dir.Write("in.pic", file);
    const Result r = RunInProcess(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, good.out.substr(0, good.out.find("line 0 (")) + CANNOT) << Quoted(r.out);
    EXPECT_EQ(r.err, "");
  }
  const Result inspected = RunInProcess(dir, {"in.pic"});
  EXPECT_EQ(inspected.status, 0) << Quoted(inspected.out);
}

// file converts as whole does, byte for byte, whatever the crop.
void ExpectAsWhole(const Bytes& whole, const Bytes& file) {
  TempDir dir;
  for (const std::vector<std::string>& args : CROPS) {
    SCOPED_TRACE(args[1]);
    dir.Write("in.pic", whole);
    const Result good = RunInProcess(dir, args);
    ASSERT_EQ(good.status, 0);
    const Bytes out = dir.Read("out.bmp");
    dir.Write("in.pic", file);
    const Result r = RunInProcess(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, good.out);
    EXPECT_EQ(dir.Read("out.bmp"), out);
  }
}

TEST(Damaged, APngIsReadAndCheckedThroughIend) {
  SKIP_WITHOUT_PNG();
  // As PngSuite's xcsn0g01.png: a bad CRC in its one IDAT chunk, which the
  // last line decoded does not reach.
  const Bytes grey = fixtures::MakePng(Grey1());
  ExpectRefused(grey, BadCrc(grey, ChunkAt(grey, "IDAT")));
  // RGB rows in IDAT chunks of 100 bytes, a text after them.
  fixtures::PngPicture rgb{
      9, 32, 8,
      2, 0,  [](uint32_t x, uint32_t y, unsigned c) {
                             return (x * 29 + y * 71 + c * 13) & 0xFF; }};
  rgb.idatsize = 100;
  const Bytes chunks = fixtures::MakePng(rgb);
  const std::size_t iend = ChunkAt(chunks, "IEND");
  const Bytes texted = With(chunks, iend, Chunk("tEXt", {'k', 0, 'v'}));
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"a bad CRC in the last IDAT chunk", BadCrc(chunks, ChunkAt(chunks, "IDAT", 9))},
      {"a bad CRC in an IDAT chunk below the top lines",
       BadCrc(chunks, ChunkAt(chunks, "IDAT", 5))},
      {"a bad CRC in a text after the image data", BadCrc(texted, ChunkAt(texted, "tEXt"))},
      // Row 20 of 32, which the crop of the top lines does not take.
      {"a filter byte past the last filter below the top lines", Poked(chunks, 7 + 20 * 28, 7)},
      {"the image data cut short",
       Without(chunks, ChunkAt(chunks, "IDAT", 8), iend - ChunkAt(chunks, "IDAT", 8))},
      {"no IEND", Bytes(chunks.begin(), chunks.begin() + static_cast<long>(iend))},
      {"IEND without its CRC", Bytes(chunks.begin(), chunks.end() - 4)},
      // The last byte of the zlib stream, its Adler-32's, in the last IDAT chunk.
      {"the image data's check value wrong", Poked(chunks, 7 + 32 * 28 + 3, 0x55)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(chunks, c.file);
  }
}

TEST(Damaged, BytesAfterIendAreIgnored) {
  SKIP_WITHOUT_PNG();
  const Bytes grey = fixtures::MakePng(Grey1());
  Bytes more = grey;
  more.insert(more.end(), {'n', 'o', 't', ' ', 'a', ' ', 'c', 'h', 'u', 'n', 'k'});
  ExpectAsWhole(grey, more);
  ExpectAsWhole(grey, With(grey, grey.size(), grey));
}

#ifdef VANDIC_HAVE_JPEG
// A baseline JPEG of 64 by 48 (its samples a slow ramp, so that the lines
// taken decode alike), then the same with the symbols of its AC Huffman
// tables in reverse order: every code still decodes, to other run lengths
// and sizes, so the scan's data ends with bytes left over before its end
// marker, which only reading on to that marker finds.
Bytes Photo() {
  return fixtures::MakeJpeg({64, 48, JCS_RGB, false, 90, 0, [](uint32_t x, uint32_t y, unsigned c) {
                               return static_cast<uint8_t>(x * 29 + y * 71 + c * 13);
                             }});
}
Bytes ScrambledAcTables(Bytes b) {
  for (std::size_t at = 2; at + 4 <= b.size() && b[at + 1] != 0xDA;
       at += 2 + (std::size_t{b[at + 2]} << 8 | b[at + 3])) {
    if (b[at + 1] != 0xC4) continue;
    const std::size_t end = at + 2 + (std::size_t{b[at + 2]} << 8 | b[at + 3]);
    for (std::size_t p = at + 4; p < end;) {
      std::size_t n = 0;
      for (std::size_t k = 1; k <= 16; ++k) n += b[p + k];
      if (b[p] >> 4 == 1)
        std::reverse(b.begin() + static_cast<long>(p + 17),
                     b.begin() + static_cast<long>(p + 17 + n));
      p += 17 + n;
    }
  }
  return b;
}
#endif

TEST(Damaged, AJpegIsReadThroughItsEndMarker) {
  SKIP_WITHOUT_JPEG();
#ifdef VANDIC_HAVE_JPEG
  const Bytes photo = Photo();
  ExpectRefused(photo, ScrambledAcTables(photo));
  // Cut halfway, and before its end marker.
  ExpectRefused(photo, Bytes(photo.begin(), photo.begin() + static_cast<long>(photo.size() / 2)));
  ExpectRefused(photo, Bytes(photo.begin(), photo.end() - 2));
  // Bytes after the end marker are never read.
  Bytes more = photo;
  more.insert(more.end(), {0x12, 0x34, 0xFF, 0xD8});
  ExpectAsWhole(photo, more);
  // A progressive file is read whole before its first line.
  const Bytes progressive =
      fixtures::MakeJpeg({64, 48, JCS_RGB, true, 90, 0, [](uint32_t x, uint32_t y, unsigned c) {
                            return static_cast<uint8_t>(x * 29 + y * 71 + c * 13);
                          }});
  ExpectRefused(progressive, Bytes(progressive.begin(), progressive.end() - 2));
#endif
}

// --- --max-memory ---------------------------------------------------------

// --max-width takes what --max-memory takes: 1 to 65535, plain digits.
TEST(MaxWidth, TakesOneTo65535Columns) {
  for (const char* bad : {"--max-width=0", "--max-width=65536", "--max-width=", "--max-width",
                          "--max-width=-1", "--max-width=+5", "--max-width=2k",
                          "--max-width= 5", "--max-width=99999999999999999999"}) {
    SCOPED_TRACE(bad);
    CommandLine cl;
    const char* argv[] = {"vandic", bad, "in.bmp"};
    int argi = 0;
    EXPECT_TRUE(ReadCommandLine(3, argv, cl, argi));
  }
  for (const auto& [word, n] : {std::pair{"--max-width=1", 1}, {"--max-width=65535", 65535},
                                {"--max-width=01872", 1872}}) {
    SCOPED_TRACE(word);
    CommandLine cl;
    const char* argv[] = {"vandic", word, "in.bmp"};
    int argi = 0;
    ASSERT_FALSE(ReadCommandLine(3, argv, cl, argi));
    EXPECT_EQ(cl.settings.maxwidth, n);
  }
  EXPECT_EQ(CommandLine{}.settings.maxwidth, DEFAULTMAXWIDTH);
}

TEST(MaxMemory, TakesOneToWholeMebibytes) {
  for (const char* bad : {"--max-memory=0", "--max-memory=65536", "--max-memory=", "--max-memory",
                          "--max-memory=-1", "--max-memory=+5", "--max-memory=1k",
                          "--max-memory= 5", "--max-memory=99999999999999999999"}) {
    SCOPED_TRACE(bad);
    CommandLine cl;
    const char* argv[] = {"vandic", bad, "in.bmp"};
    int argi = 0;
    EXPECT_TRUE(ReadCommandLine(3, argv, cl, argi));
  }
  for (const auto& [word, mib] : {std::pair{"--max-memory=1", 1},
                                  {"--max-memory=65535", 65535},
                                  {"--max-memory=0600", 600}}) {
    SCOPED_TRACE(word);
    CommandLine cl;
    const char* argv[] = {"vandic", word, "in.bmp"};
    int argi = 0;
    ASSERT_FALSE(ReadCommandLine(3, argv, cl, argi));
    EXPECT_EQ(cl.settings.maxmemory, mib);
  }
  EXPECT_EQ(CommandLine{}.settings.maxmemory, MAXMEMORY);
  // --help names the default.
  const std::string help = fixtures::Printed(Help);
  EXPECT_NE(help.find("(" + std::to_string(MAXMEMORY) + ")\n"), std::string::npos);
}

// A PNG of 1 by 600 grey pixels: held at 1024 columns, its lines take 1.8 MB.
Bytes TallPng() {
  return fixtures::MakePng(
      {1, 600, 8, 0, 0, [](uint32_t, uint32_t y, unsigned) { return y % 256; }});
}

TEST(MaxMemory, TheHeldLinesAndTheDecoderShareTheCap) {
  SKIP_WITHOUT_PNG();
  TempDir dir;
  dir.Write("in.pic", TallPng());
  const std::vector<std::string> held{"-w", "1024", "-h", "600", "in.pic", "out.bmp"};
  std::vector<std::string> capped = held;
  capped.insert(capped.begin(), "--max-memory=1");
  const Result r = RunInProcess(dir, capped);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("   line length  512\n\npicture too large to read: in.pic\n"))
      << Quoted(r.out);
  EXPECT_EQ(r.err, "vandic: in.pic: needs about 2 MiB; --max-memory raises the limit of 1 MiB\n");
  EXPECT_FALSE(dir.Exists("out.bmp"));
  capped[0] = "--max-memory=2";
  const Result two = RunInProcess(dir, capped);
  EXPECT_EQ(two.status, 0) << Quoted(two.out);
  const Bytes out = dir.Read("out.bmp");
  const Result plain = RunInProcess(dir, held);
  EXPECT_EQ(plain.out, two.out);
  EXPECT_EQ(dir.Read("out.bmp"), out);
  // Inspection holds no lines; a batch takes the cap as a single run does.
  EXPECT_EQ(RunInProcess(dir, {"--max-memory=1", "-w", "1024", "-h", "600", "in.pic"}).status, 0);
  std::filesystem::create_directory(dir.path() / "o");
  const Result batch =
      RunInProcess(dir, {"--out-dir=o", "--max-memory=1", "-w", "1024", "-h", "600", "in.pic"});
  EXPECT_EQ(batch.out,
            "failed\tin.pic\to/in.bmp\tpicture too large to read: in.pic\n"
            "0 converted, 0 skipped, 1 failed\n");
}

TEST(MaxMemory, ATextTheLibraryKeepsCountsToo) {
  SKIP_WITHOUT_PNG();
  // A text of 3 MB before the image data.
  fixtures::PngPicture p{4, 4, 8, 0};
  p.before = {{"tEXt", [] {
                 Bytes t{'k', 0};
                 t.resize(3u << 20, 'x');
                 return t;
               }()}};
  TempDir dir;
  dir.Write("in.pic", fixtures::MakePng(p));
  const Result r = RunInProcess(dir, {"--max-memory=2", "in.pic"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("   interlace    0\n\npicture too large to read: in.pic\n"))
      << Quoted(r.out);
  EXPECT_TRUE(r.err.starts_with("vandic: in.pic: needs about ")) << r.err;
  EXPECT_TRUE(r.err.ends_with(" MiB; --max-memory raises the limit of 2 MiB\n")) << r.err;
  EXPECT_EQ(RunInProcess(dir, {"--max-memory=16", "in.pic"}).status, 0);
}

TEST(MaxMemory, AProgressiveJpegKeepsEveryCoefficient) {
  SKIP_WITHOUT_JPEG();
#ifdef VANDIC_HAVE_JPEG
  // 2048 by 2048, 4:2:0: its coefficients take 12 MiB.
  const Bytes photo =
      fixtures::MakeJpeg({2048, 2048, JCS_RGB, true, 50, 0, [](uint32_t x, uint32_t y, unsigned c) {
                            return static_cast<uint8_t>((x + y + c) / 16);
                          }});
  TempDir dir;
  dir.Write("in.pic", photo);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--max-memory=8", "in.pic"},
                                               {"--max-memory=8", "in.pic", "out.bmp"}}) {
    const Result r = RunInProcess(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("   progressive  1\n\npicture too large to read: in.pic\n"))
        << Quoted(r.out);
    EXPECT_EQ(r.err,
              "vandic: in.pic: needs about 13 MiB; --max-memory raises the limit of 8 MiB\n");
  }
  EXPECT_FALSE(dir.Exists("out.bmp"));
  EXPECT_EQ(RunInProcess(dir, {"--max-memory=13", "in.pic"}).status, 0);
  // Converted, the held lines (640 by 480, 0.9 MB) come on top.
  const Result r = RunInProcess(dir, {"--max-memory=13", "in.pic", "out.bmp"});
  EXPECT_EQ(r.err, "vandic: in.pic: needs about 14 MiB; --max-memory raises the limit of 13 MiB\n");
  EXPECT_EQ(RunInProcess(dir, {"--max-memory=14", "in.pic", "out.bmp"}).status, 0);
#endif
}

// --- Kinds refused by their first bytes -----------------------------------

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Refused, KindsNeverReadAreNamedRightAfterTheParameterReport) {
  struct Case {
    std::string bytes, refused;
  };
  const std::string pad(40, '\0');
  const Case cases[] = {
      {std::string("II*\0", 4) + pad, "TIFF pictures are not read"},
      {std::string("MM\0*", 4) + pad, "TIFF pictures are not read"},
      {std::string("\0\0\0\x18"
                   "ftypheic",
                   12) +
           pad,
       "HEIF pictures are not read"},
      {std::string("\0\0\0\x18"
                   "ftypheix",
                   12) +
           pad,
       "HEIF pictures are not read"},
      {std::string("\0\0\0\x1C"
                   "ftypmif1",
                   12) +
           pad,
       "HEIF pictures are not read"},
      {std::string("\0\0\0\x18"
                   "ftyphevc",
                   12) +
           pad,
       "HEIF pictures are not read"},
      {std::string("\0\0\0\x1C"
                   "ftypavif",
                   12) +
           pad,
       "AVIF pictures are not read"},
      {std::string("\0\0\0\x1C"
                   "ftypavis",
                   12),
       "AVIF pictures are not read"},
      {"%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "PDF files are not read"},
      {"%PDF-", "PDF files are not read"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "SVG pictures are not read"},
      {"<?xml version=\"1.0\"?>\n<svg/>", "SVG pictures are not read"},
      {" \t\r\n\n   <svg/>", "SVG pictures are not read"},
      {"<svg", "SVG pictures are not read"},
      // No kind: refused as no bitmap, with no report, once it is as long
      // as a bitmap header; shorter, cut short as a bitmap is.
      {std::string(23, ' ') + "<svg>", "not a bitmap file"},
      {std::string("\0\0\0\x18"
                   "ftypmsf1",
                   12) +
           pad,
       "not a bitmap file"},
      {"# vandic\n\nReduces pictures to 16 colours.\n", "not a bitmap file"},
      // A GIF cut short, or one this build does not read.
      {"GIF89a is not a bitmap",
       fixtures::READS_GIF ? "cannot read file" : "GIF pictures are not read by this build"},
      {"II*", "cannot read file"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(Quoted(c.bytes));
    dir.Write("in.bmp", Text(c.bytes));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"in.bmp"}, {"in.bmp", "out.bmp"}}) {
      const Result r = RunInProcess(dir, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, DEFAULT_PARAMETERS + c.refused + ": in.bmp\n");
      EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(dir.Exists("out.bmp"));
  }
}

TEST(Refused, ThroughAPipeAsByName) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "in.bmp").c_str(), 0600), 0);
  std::thread writer([&] {
    std::FILE* f = std::fopen((dir / "in.bmp").c_str(), "wb");
    std::fputs("\n\n<svg width=\"1\"/>", f);
    std::fclose(f);
  });
  const Result r = RunInProcess(dir, {"in.bmp", "out.bmp"});
  writer.join();
  EXPECT_EQ(r.out, DEFAULT_PARAMETERS + "SVG pictures are not read: in.bmp\n");
}

}  // namespace
