// Refusals and limits, in-process: files cut at every length, and a table
// of hostile files, header fields and option values at their limits, odd
// files and devices, each with what the run prints, its status and what it
// leaves behind, a TEST per section. The sanitizer build runs the same cases
// for memory and arithmetic faults; a fuzzer's find becomes a row of the
// table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures.h"
#include "tests/jpeg_picture.h"

namespace {

using fixtures::Bytes;
using fixtures::Card;
using fixtures::DEFAULT_PARAMETERS;
using fixtures::MakeBitmap;
using fixtures::MakeLongBitmap;
using fixtures::Matches;
using fixtures::Picture;
using fixtures::Put16;
using fixtures::Put32;
using fixtures::Quoted;
using fixtures::Result;
using fixtures::RunInProcess;
using fixtures::TempDir;

size_t OutLineLen(size_t w) { return (w * 4 + 31) / 32 * 4; }

// A 9 by 4 picture, whole, then cut at every length: the run says what it
// had read whole when the input ended: nothing past the parameters before
// the header (header bytes), the input header before the lines (which
// start at offset, after any masks and table), and the reports and the
// progress of the lines it converted once the pixels begin, lines(n) of
// them in a file of n bytes. A run that fails leaves no file; one that
// writes its output in place has created it once the table is read, and
// it holds those lines as the complete run writes them. A file cut after
// its last line is read (a run-length file can be) converts whole.
void ExpectEveryCut(const Bytes& whole, size_t header, size_t offset,
                    const std::function<size_t(size_t n)>& lines) {
  const std::vector<std::string> args{"-w", "0", "-h", "0", "in.bmp", "out.bmp"};
  const std::string cannot = "cannot read file: in.bmp\n";
  TempDir dir;
  dir.Write("in.bmp", whole);
  const Result full = RunInProcess(dir, args);
  ASSERT_EQ(full.status, 0) << full.out;
  const Bytes complete = dir.Read("out.bmp");
  ASSERT_EQ(complete.size(), 74 + OutLineLen(9) * 4);
  // The complete run's reports: parameters, input header, then crop and
  // output header, then the progress of lines 0 and 3.
  ASSERT_TRUE(full.out.ends_with("line 0 (0)\rline 3 (3)\r"));
  const size_t crop = full.out.find("crop rectangle:");
  const size_t progress = full.out.find("line 0 (0)\r");
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "cut to " << n << " bytes");
    std::filesystem::remove(dir.path() / "out.bmp");
    dir.Write("in.bmp", Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
    const Result r = RunInProcess(dir, args);
    const size_t read = n < offset ? 0 : lines(n);
    if (read == 4) {
      ASSERT_EQ(r.status, 0);
      ASSERT_EQ(r.out, full.out);
      EXPECT_EQ(dir.Read("out.bmp"), complete);
      continue;
    }
    ASSERT_EQ(r.status, 1);
    const std::string said = n < header   ? DEFAULT_PARAMETERS
                             : n < offset ? full.out.substr(0, crop)
                                          : full.out.substr(0, progress) +
                                                (read > 0 ? "line 0 (0)\r" : "");
    ASSERT_EQ(r.out, said + cannot);
    // Nothing is left, not even a temporary file.
    ASSERT_FALSE(dir.Exists("out.bmp"));
    ASSERT_EQ(fixtures::Temporaries(dir.path()), std::vector<std::string>{});
    // Written in place, the output keeps the lines converted before the
    // input ended (and stays empty where it was never created).
    fixtures::HardLinked(dir, "out.bmp");
    ASSERT_EQ(RunInProcess(dir, args).out, r.out);
    const long kept = n < offset ? 0 : static_cast<long>(74 + OutLineLen(9) * read);
    EXPECT_EQ(dir.Read("out.bmp"), Bytes(complete.begin(), complete.begin() + kept));
    std::filesystem::remove(dir.path() / "out.bmp.link");
  }
}

// The lines a file of stored lines, linelen bytes each from offset, has
// whole when cut to n bytes. A top-down file keeps its bottom line last,
// and that line is read first: cut anywhere, it gives no lines.
std::function<size_t(size_t)> StoredLines(size_t offset, size_t linelen, bool topdown) {
  return [=](size_t n) { return topdown ? 0 : (n - offset) / linelen; };
}

TEST(Hostile, FilesCutAtEveryLength) {
  // Width 9: 4-bit lines of 8 bytes with a half-used byte, 8-bit lines of
  // 12, 24-bit lines of 28, all with padding.
  for (const uint16_t bits : {uint16_t{4}, uint16_t{8}, uint16_t{24}}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    const Bytes whole = MakeBitmap(Card(bits, 9, 4));
    const size_t table = bits == 4 ? 48 : bits == 8 ? 768 : 0;
    const size_t offset = 26 + table;
    const size_t ilinelen = (9 * size_t{bits} + 31) / 32 * 4;
    ASSERT_EQ(whole.size(), offset + 4 * ilinelen);
    ExpectEveryCut(whole, 26, offset, StoredLines(offset, ilinelen, false));
  }
}

// The longer layouts cut at every length: no report before the whole
// header, then the report, and once the masks and table are whole the
// output and the lines the input had whole.
TEST(Hostile, LongerLayoutsCutAtEveryLength) {
  struct Case {
    const char* what;
    fixtures::LongPicture picture;
    size_t offset;  // where the lines start: the header, masks and table
  };
  const auto pixels = [](int x, int y) {
    return static_cast<uint32_t>(x) * 0x1F3D5B79u ^ static_cast<uint32_t>(y) * 0x2468ACE1u;
  };
  const Case cases[] = {
      {"40 bytes, 8 bits", {40, 8, 9, 4, 0, {}, 16, fixtures::OutputColours(), fixtures::CardIndex},
       14 + 40 + 4 * 16},
      {"40 bytes, 32-bit bit fields", {40, 32, 9, 4, 3, {0xFF0000, 0xFF00, 0xFF, 0}, 0, {}, pixels},
       14 + 40 + 12},
      {"124 bytes, 16-bit bit fields", {124, 16, 9, 4, 3, {0xF800, 0x7E0, 0x1F, 0}, 0, {}, pixels},
       14 + 124},
      {"108 bytes, 1 bit", {108, 1, 9, 4, 0, {}, 0, {{0, 0, 0}, {255, 255, 255}}, pixels},
       14 + 108 + 8},
      {"56 bytes, 24 bits, top-down", {56, 24, 9, -4, 0, {}, 0, {}, pixels}, 14 + 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes whole = MakeLongBitmap(c.picture);
    const size_t linelen = fixtures::LongLineLength(c.picture);
    ASSERT_EQ(whole.size(), c.offset + 4 * linelen);
    ExpectEveryCut(whole, 14 + c.picture.cbFix, c.offset,
                   StoredLines(c.offset, linelen, c.picture.height < 0));
  }
}

// Run-length files cut at every length: a line is whole once the code
// that sets its last pixel, or moves past it, is; a file cut after the
// last line's is converted whole, whatever follows is missing.
TEST(Hostile, RunLengthFilesCutAtEveryLength) {
  using fixtures::RlePicture;
  const auto holes = [](int x, int y) { return (x + 2 * y) % 5 == 1 || (y == 2 && x > 4); };
  struct Case {
    const char* what;
    uint16_t bits;
    std::function<bool(int, int)> unset;
    RlePicture::Rest rest;
    int overrun;
  };
  const Case cases[] = {
      {"8 bits, runs and absolute runs", 8, [](int, int) { return false; }, RlePicture::EndOfLine,
       0},
      {"8 bits, deltas", 8, holes, RlePicture::DeltaUp, 0},
      {"4 bits, runs past the end", 4, [](int, int) { return false; }, RlePicture::EndOfLine, 3},
      {"4 bits, deltas past the end", 4, holes, RlePicture::PastTheEnd, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RlePicture p{40, c.bits, 9, 4, fixtures::OutputColours()};
    p.pixel = [](int x, int y) { return x < 4 ? 7u : fixtures::CardIndex(x, y); };
    p.unset = c.unset;
    p.rest = c.rest;
    p.overrun = c.overrun;
    const fixtures::RleFile f = fixtures::MakeRleBitmap(p);
    const size_t offset = 14 + 40 + 4 * 16;
    ExpectEveryCut(f.bytes, 14 + 40, offset, [&f](size_t n) {
      size_t lines = 0;
      while (lines < f.read.size() && f.read[lines] <= n) ++lines;
      return lines;
    });
  }
}

// Where a PNG's header ends for the reader (after the first IDAT's length
// and type); where a JPEG's header ends (after its first scan's header).
size_t PngHeaderEnd(const Bytes& b) {
  for (size_t at = 8; at + 8 <= b.size(); at += 12 + fixtures::GetBe32(b, at))
    if (std::equal(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 8,
                   "IDAT"))
      return at + 8;
  return b.size();
}
#ifdef VANDIC_HAVE_JPEG
size_t JpegHeaderEnd(const Bytes& b) {
  for (size_t at = 2; at + 4 <= b.size(); at += 2 + (size_t{b[at + 2]} << 8 | b[at + 3]))
    if (b[at + 1] == 0xDA) return at + 2 + (size_t{b[at + 2]} << 8 | b[at + 3]);
  return b.size();
}
#endif

// A PNG or a JPEG, whole, then cut short (at every length, or every step
// bytes, and around the ends below): before its header is whole (header
// bytes) nothing but the parameters is printed; after that the reports and
// the output's header, and no line, as every line taken is decoded before
// the pass makes any; the whole file (through a PNG's IEND, a JPEG's end
// marker) the whole conversion, as the rest of the file is read and
// checked after the last line taken.
void ExpectHeldCuts(const Bytes& whole, size_t header, size_t step = 1) {
  const size_t complete = whole.size();
  const std::vector<std::string> args{"-w", "0", "-h", "0", "in.bmp", "out.bmp"};
  TempDir dir;
  dir.Write("in.bmp", whole);
  const Result full = RunInProcess(dir, args);
  ASSERT_EQ(full.status, 0) << full.out;
  const Bytes out = dir.Read("out.bmp");
  const size_t progress = full.out.find("line 0 (0)\r");
  ASSERT_NE(progress, std::string::npos);
  std::vector<size_t> cuts;
  for (size_t n = 0; n < whole.size(); n += step) cuts.push_back(n);
  for (const size_t n : {header - 1, header, complete - 1, complete})
    if (n < whole.size()) cuts.push_back(n);
  for (const size_t n : cuts) {
    SCOPED_TRACE(testing::Message() << "cut to " << n << " bytes of " << whole.size());
    std::filesystem::remove(dir.path() / "out.bmp");
    dir.Write("in.bmp", Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
    const Result r = RunInProcess(dir, args);
    if (n >= complete) {
      ASSERT_EQ(r.status, 0) << Quoted(r.out);
      ASSERT_EQ(r.out, full.out);
      ASSERT_EQ(dir.Read("out.bmp"), out);
      continue;
    }
    ASSERT_EQ(r.status, 1);
    ASSERT_EQ(r.out, (n < header ? DEFAULT_PARAMETERS : full.out.substr(0, progress)) +
                         "cannot read file: in.bmp\n");
    ASSERT_FALSE(dir.Exists("out.bmp"));
    ASSERT_EQ(fixtures::Temporaries(dir.path()), std::vector<std::string>{});
    // Written in place, the output keeps its header.
    fixtures::HardLinked(dir, "out.bmp");
    ASSERT_EQ(RunInProcess(dir, args).out, r.out);
    EXPECT_EQ(dir.Read("out.bmp"), Bytes(out.begin(), out.begin() + (n >= header ? 74 : 0)));
    std::filesystem::remove(dir.path() / "out.bmp.link");
  }
}

TEST(Hostile, PngCutAtEveryLength) {
  SKIP_WITHOUT_PNG();
  const auto sample = [](uint32_t x, uint32_t y, unsigned c) { return x * 29 + y * 71 + c * 13; };
  struct Case {
    const char* what;
    fixtures::PngPicture p;
  };
  const Case cases[] = {
      {"RGB", {9, 4, 8, 2, 0, sample}},
      {"palette with tRNS, interlaced, data in chunks of 20 bytes",
       {9, 4, 4, 3, 1, sample, fixtures::OutputColours(), {0, 100, 200}, {}, 20}},
      {"grey, 16 bits, a text chunk first", {9, 4, 16, 0, 0, sample, {}, {}, {{"tEXt", {'a', 0}}}}},
      {"RGB, interlaced, turned by its eXIf",
       {9, 4, 8, 2, 1, sample, {}, {}, {{"eXIf", fixtures::ExifOrientationBlock(6)}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes whole = fixtures::MakePng(c.p);
    ExpectHeldCuts(whole, PngHeaderEnd(whole));
  }
}

TEST(Hostile, JpegCutAtEveryLength) {
  SKIP_WITHOUT_JPEG();
#ifdef VANDIC_HAVE_JPEG
  const auto sample = [](uint32_t x, uint32_t y, unsigned c) {
    return static_cast<uint8_t>(x * 29 + y * 71 + c * 13);
  };
  struct Case {
    const char* what;
    fixtures::JpegPicture p;
    size_t step;
  };
  const Case cases[] = {
      {"baseline", {9, 4, JCS_RGB, false, 90, 0, sample}, 1},
      {"progressive", {9, 4, JCS_RGB, true, 90, 0, sample}, 1},
      {"grey, restart markers", {9, 20, JCS_GRAYSCALE, false, 90, 1, sample}, 1},
      {"progressive, 160 by 120, a sample of the cuts", {160, 120, JCS_RGB, true, 90, 0, sample}, 97},
      {"an XMP segment, then EXIF turning it",
       {9, 4, JCS_RGB, false, 90, 0, sample,
        {{'h', 't', 't', 'p', 0}, fixtures::ExifSegment(fixtures::ExifOrientationBlock(8, true))}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes whole = fixtures::MakeJpeg(c.p);
    ExpectHeldCuts(whole, JpegHeaderEnd(whole), c.step);
  }
#endif
}

Bytes WithField16(Bytes b, size_t at, uint32_t v) {
  Put16(b, at, v);
  return b;
}
Bytes WithField32(Bytes b, size_t at, uint32_t v) {
  Put32(b, at, v);
  return b;
}
Bytes HeaderOnly(uint16_t bits, uint16_t w, uint16_t h) {
  Bytes b = MakeBitmap(Picture{bits, w, h});
  b.resize(26);
  return b;
}

// A picture in a longer layout: the output colours as the table and
// pixels 0, 15, 9, 10 on every line for 1 to 8 bits, a pixel word of
// `word` for 16 and 32 bits (with bit fields, every mask all of it), and
// white for 24.
fixtures::LongPicture LongOf(uint32_t cbFix, uint16_t bits, int32_t w, int32_t h,
                             uint32_t compression = 0, uint32_t word = 0) {
  fixtures::LongPicture p{cbFix, bits, w, h, compression};
  if (bits <= 8) p.table = fixtures::OutputColours();
  if (bits < 8) p.table.resize(size_t{1} << bits);
  const uint32_t index[4] = {0, 15, 9, 10};
  p.pixel = [=](int x, int) { return bits <= 8 ? index[x % 4] : bits == 24 ? 0xFFFFFF : word; };
  p.masks = {word, word, word, 0};
  return p;
}
Bytes Long(uint32_t cbFix, uint16_t bits, int32_t w, int32_t h, uint32_t compression = 0,
           uint32_t word = 0) {
  return fixtures::MakeLongBitmap(LongOf(cbFix, bits, w, h, compression, word));
}
// The red, green and blue masks of a 40- or 52-byte header with bit fields.
Bytes WithMasks(Bytes b, uint32_t r, uint32_t g, uint32_t bl) {
  Put32(b, 54, r);
  Put32(b, 58, g);
  Put32(b, 62, bl);
  return b;
}

// One run of the tool in a fresh directory holding in.bmp (the row's file)
// and an empty directory sub.
struct Row {
  const char* what;
  Bytes file;
  std::vector<std::string> args;  // the whole command line after the tool's name
  int status;
  // Everything the run prints, exactly, where "…" stands for any run of
  // characters: a row that begins with "…" checks the end of the text.
  std::string prints;
  // The size of out.bmp, -1 where there is none; for a run that fails,
  // what it wrote of out.bmp when written in place (a run that fails
  // leaves no file where none was).
  long outsize;
  Bytes pixels = {};   // when given, the pixel bytes of out.bmp
  bool piped = false;  // in.bmp is a pipe (a FIFO) the file is written into
};

// Makes name a FIFO and starts writing file into it: the writer waits for
// the run to open it, and stops when the run closes it.
std::thread FeedPipe(const std::string& name, const Bytes& file) {
  if (mkfifo(name.c_str(), 0600) != 0) std::abort();
  return std::thread([name, &file] {
    const int fd = open(name.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (size_t at = 0; at < file.size();) {
      const ssize_t n = write(fd, file.data() + at, file.size() - at);
      if (n <= 0) break;  // the run closed its end
      at += static_cast<size_t>(n);
    }
    close(fd);
  });
}

// What the sections share: the message of an input that ends early, the
// command line that converts at the input's size, and small cards.
const std::string cannot = "cannot read file: in.bmp\n";
const std::vector<std::string> whole{"-w", "0", "-h", "0", "in.bmp", "out.bmp"};
const Bytes card8 = MakeBitmap(Card(8, 3, 2));  // lines of 4 bytes from 794
const Bytes card = MakeBitmap(Card(8, 6, 4));
const Bytes card24 = MakeBitmap(Card(24, 8, 3));

// The output colours as pixels, 4 by 2: the first byte of each line
// holds indices 0 and 15, the second 9 and 10.
const Bytes Long4Pixels{0x0F, 0x9A, 0, 0, 0x0F, 0x9A, 0, 0};

// The options given, then in.bmp out.bmp.
std::vector<std::string> Convert(std::initializer_list<const char*> options) {
  std::vector<std::string> args(options.begin(), options.end());
  args.insert(args.end(), {"in.bmp", "out.bmp"});
  return args;
}
Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

// The one runner of every section's rows: each row's run, what it printed,
// its status, and what it left behind.
void ExpectRows(const std::vector<Row>& rows) {
  // A pipe's writer sees the run close its end; the programs the later
  // tests start get the handler back.
  const auto sigpipe = std::signal(SIGPIPE, SIG_IGN);
  // A failed run that wrote out.bmp is run again with out.bmp written in
  // place, to see what it wrote.
  for (const Row& c : rows)
    for (const bool inplace : {false, true}) {
      if (inplace && (c.status == 0 || c.outsize < 0)) continue;
      SCOPED_TRACE(testing::Message() << c.what << (inplace ? ", written in place" : ""));
      TempDir dir;
      std::thread writer;
      if (c.piped)
        writer = FeedPipe(dir / "in.bmp", c.file);
      else
        dir.Write("in.bmp", c.file);
      std::filesystem::create_directory(dir.path() / "sub");
      if (inplace) fixtures::HardLinked(dir, "out.bmp");
      const Result r = RunInProcess(dir, c.args);
      if (c.piped) {
        // Lets a writer still waiting for a reader go.
        const int fd = open((dir / "in.bmp").c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        writer.join();
      }
      EXPECT_EQ(r.status, c.status);
      EXPECT_TRUE(Matches(r.out, c.prints)) << "printed " << Quoted(r.out);
      EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "sub"));
      EXPECT_EQ(fixtures::Temporaries(dir.path()), std::vector<std::string>{});
      if (c.outsize < 0 || (c.status != 0 && !inplace)) {
        EXPECT_FALSE(dir.Exists("out.bmp"));
        continue;
      }
      const Bytes out = dir.Read("out.bmp");
      EXPECT_EQ(static_cast<long>(out.size()), c.outsize);
      if (c.status == 0 && out.size() >= 6) {  // dwSize is the true length
        EXPECT_EQ(fixtures::Get32(out, 2), out.size());
      }
      if (!c.pixels.empty() && out.size() >= 74) {
        EXPECT_EQ(Bytes(out.begin() + 74, out.end()), c.pixels);
      }
    }
  std::signal(SIGPIPE, sigpipe);
}

// The refusals and limits of the whole tool, a TEST per section: new
// refusals and limits are rows of their section.

// Files the tool cannot open or read as bitmaps.
TEST(Hostile, FilesAndNames) {
  const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0,   0,   13,  'I',
                  'H',  'D', 'R', 0,    0,    0,    3,    0, 0, 0,   2,   8,   6,
                  0,    0,   0, 0x7D, 0xD6, 0xB3, 0x2E};
  const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1,
                   0,    0,    1,    0,    1, 0,  0,   0,   0,   0,   0, 0, 0};
  // 2 by 1 and no colour table, then the image.
  const Bytes gif{'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0, 0, 0,
                  ',', 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';'};
  const std::string png_refused =
      fixtures::READS_PNG ? cannot : "PNG pictures are not read by this build: in.bmp\n";
  const std::string jpeg_refused =
      fixtures::READS_JPEG ? cannot : "JPEG pictures are not read by this build: in.bmp\n";
  const std::vector<Row> rows = {
      {"missing input", {}, {"nofile.bmp", "out.bmp"}, 1,
       DEFAULT_PARAMETERS + "cannot open file: nofile.bmp\n", -1},
      {"empty device as input", {}, {"/dev/null", "out.bmp"}, 1,
       DEFAULT_PARAMETERS + "cannot read file: /dev/null\n", -1},
      // Zeros: a header of type 0, refused with no report.
      {"endless zeros as input", {}, {"/dev/zero", "out.bmp"}, 1,
       DEFAULT_PARAMETERS + "not a bitmap file: /dev/zero\n", -1},
      // Files of other formats given by mistake: refused right after the
      // parameter report, with no report of what their bytes would mean in
      // a bitmap header.
      // A GIF is known by its first bytes, and one of no colour table is
      // refused after its report.
      {"a GIF file", gif, {"in.bmp", "out.bmp"}, 1,
       DEFAULT_PARAMETERS +
           (fixtures::READS_GIF
                ? "input picture for in.bmp:\n   format       GIF\n   width        2\n"
                  "   height       1\n   image left   0\n   image top    0\n"
                  "   image width  2\n   image height 1\n   interlace    0\n"
                  "   colours      0\n   transparent  none\n\ncannot read file: in.bmp\n"
                : "GIF pictures are not read by this build: in.bmp\n"),
       -1},
      // The first bytes decide the kind, whatever the name: a PNG and a
      // JPEG that end after their first chunk or segment, refused before
      // any report.
      {"a PNG file", png, {"in.bmp", "out.bmp"}, 1, DEFAULT_PARAMETERS + png_refused, -1},
      {"a JPEG file", jpeg, {"in.bmp"}, 1, DEFAULT_PARAMETERS + jpeg_refused, -1},
      // Five bytes of the PNG signature are not a PNG: a header cut short.
      {"a PNG signature cut short", Cut(png, 5), {"in.bmp"}, 1, DEFAULT_PARAMETERS + cannot, -1},
      {"type \"MB\"", WithField16(card8, 0, 0x424D), {"in.bmp", "out.bmp"}, 1,
       DEFAULT_PARAMETERS + "not a bitmap file: in.bmp\n", -1},
      {"type \"BM\" wrong in a longer layout", WithField16(Long(40, 8, 3, 2), 0, 0x4D41),
       {"in.bmp", "out.bmp"}, 1, DEFAULT_PARAMETERS + "not a bitmap file: in.bmp\n", -1},
      // The type is checked before the bit count: both are wrong here.
      {"type and bit count wrong", WithField16(HeaderOnly(1, 8, 8), 0, 0), {"in.bmp"}, 1,
       DEFAULT_PARAMETERS + "not a bitmap file: in.bmp\n", -1},
      {"a directory as input", {}, {".", "out.bmp"}, 1,
       DEFAULT_PARAMETERS + "cannot read file: .\n", -1},
      {"a directory as input, inspected", {}, {"sub"}, 1,
       DEFAULT_PARAMETERS + "cannot read file: sub\n", -1},
      {"the input's name with a trailing slash", card, {"in.bmp/", "out.bmp"}, 1,
       DEFAULT_PARAMETERS + "cannot open file: in.bmp/\n", -1},
      {"empty names", card, {"", ""}, 1, DEFAULT_PARAMETERS + "cannot open file: \n", -1},
      {"a directory as output", card, {"in.bmp", "sub"}, 1,
       "…   line length  320\n\ncannot create file: sub\n", -1},
      {"output into a file's name as a directory", card, {"in.bmp", "in.bmp/out.bmp"}, 1,
       "…   line length  320\n\ncannot create file: in.bmp/out.bmp\n", -1},
      {"output in a missing directory", card, {"in.bmp", "no/such/out.bmp"}, 1,
       "…   line length  320\n\ncannot create file: no/such/out.bmp\n", -1},
  };
  ExpectRows(rows);
}

// Bit counts, widths and heights.
TEST(Hostile, BitCountsWidthsAndHeights) {
  Bytes wide8 = MakeBitmap(Card(8, 4, 1));
  Put16(wide8, 18, 1025);  // with a whole table but no pixels
  const std::vector<Row> rows = {
      {"bit count 0", HeaderOnly(0, 8, 8), {"in.bmp", "out.bmp"}, 1,
       "…   bmBitcount   0\n   line length  0\n\nbmBitcount must be 24 or 8 or 4\n", -1},
      {"bit count 1", HeaderOnly(1, 8, 8), {"in.bmp", "out.bmp"}, 1,
       "…   bmBitcount   1\n   line length  4\n\nbmBitcount must be 24 or 8 or 4\n", -1},
      {"bit count 16", HeaderOnly(16, 8, 8), {"in.bmp", "out.bmp"}, 1,
       "…   bmBitcount   16\n   line length  16\n\nbmBitcount must be 24 or 8 or 4\n", -1},
      {"bit count 32", HeaderOnly(32, 8, 8), {"in.bmp", "out.bmp"}, 1,
       "…   bmBitcount   32\n   line length  32\n\nbmBitcount must be 24 or 8 or 4\n", -1},
      {"bit count 65535", HeaderOnly(65535, 8, 8), {"in.bmp", "out.bmp"}, 1,
       "…   bmBitcount   -1\n   line length  8192\n\nbmBitcount must be 24 or 8 or 4\n", -1},
      {"bit count 1, width 1025", HeaderOnly(1, 1025, 1), {"in.bmp", "out.bmp"}, 1,
       "…   bmBitcount   1\n   line length  132\n\nbmBitcount must be 24 or 8 or 4\n", -1},
      {"width and height 1, 4 bits", MakeBitmap(Card(4, 1, 1)), whole, 0,
       "…   bmWidth      1\n   bmHeight     1\n   bmPlanes     1\n   bmBitcount   4\n"
       "   line length  4\n\nline 0 (0)\r",
       74 + 4},
      {"width 1024, 4 bits", MakeBitmap(Card(4, 1024, 1)), whole, 0,
       "…   line length  512\n\nline 0 (0)\r", 74 + 512},
      // Every 16-bit width is read; the output stays at most 1024 wide, so
      // a width of 0 takes the input's and then becomes 1024, with the
      // warning in its place.
      {"width 1025, 4 bits", MakeBitmap(Card(4, 1025, 2)), whole, 0,
       "…   bmWidth      1025\n   bmHeight     2\n   bmPlanes     1\n   bmBitcount   4\n"
       "   line length  516\n\ndesired width too large\n"
       "crop rectangle: (   0,   0)-(1024,   1)  (X=1025)/(Y=   2) = 512.500000\n"
       "                                 output: (X=1024)/(Y=   2) = 512.000000\n\n"
       "output bitmap structure for out.bmp:\n   dwSize       1098\n…line 0 (0)\rline 1 (1)\r",
       74 + 512 * 2},
      {"width 1025, 8 bits, a table but no pixels", wide8, {"in.bmp", "out.bmp"}, 1,
       "…   line length  1028\n\n…   line length  320\n\n" + cannot, 74},
      {"width 1025, 8 bits, short table", Cut(wide8, 100), {"in.bmp", "out.bmp"}, 1,
       "…   line length  1028\n\n" + cannot, -1},
      {"width 1025, 24 bits, no pixels", HeaderOnly(24, 1025, 1), {"in.bmp", "out.bmp"}, 1,
       "…   line length  3076\n\n…   line length  320\n\n" + cannot, 74},
      // The line length shown is the low 16 bits of the true one, signed;
      // the crop report shows columns above 32767 as negative, as every
      // 16-bit value.
      {"width 65535, 4 bits", MakeBitmap(Card(4, 65535, 1)), whole, 0,
       "…   bmWidth      -1\n   bmHeight     1\n   bmPlanes     1\n   bmBitcount   4\n"
       "   line length  -32768\n\ndesired width too large\n"
       "crop rectangle: (   0,   0)-(  -2,   0)  (X=  -1)/(Y=   1) = -1.000000\n"
       "                                 output: (X=1024)/(Y=   1) = 1024.000000\n\n…line 0 (0)\r",
       74 + 512},
      {"width 65535, 8 bits", MakeBitmap(Card(8, 65535, 1)), Convert({"-l", "40000", "-w", "3"}), 0,
       "…   bmWidth      -1\n…   line length  0\n\n"
       "crop rectangle: (-25536,   0)-(  -2,   0)  (X=25535)/(Y=   1) = 25535.000000\n…"
       "line 0 (0)\r…\rline 470 (0)\rline 479 (0)\r",
       74 + 4 * 480},
      {"width 65535, 24 bits", MakeBitmap(Card(24, 65535, 1)), Convert({"-w", "0", "-h", "2"}),
       0, "…   line length  0\n\ndesired width too large\n…line 0 (0)\rline 1 (0)\r",
       74 + 512 * 2},
      {"width 65535, 24 bits, no pixels", HeaderOnly(24, 65535, 1), {"in.bmp", "out.bmp"}, 1,
       "…   line length  0\n\n…   line length  320\n\n" + cannot, 74},
      // With width 0 the line length is 0: no block can be read.
      {"width 0, 8 bits", MakeBitmap(Picture{8, 0, 2}), {"in.bmp", "out.bmp"}, 1,
       "…   line length  0\n\ninvalid crop left\n"
       "crop rectangle: (   0,   0)-(  -1,   1)  (X=   0)/(Y=   2) = 0.000000\n"
       "                                 output: (X= 640)/(Y= 480) = 1.333333\n\n"
       "output bitmap structure for out.bmp:\n   dwSize       153674\n…   line length  320\n\n" +
           cannot,
       74},
      {"width 0 kept as the output width", MakeBitmap(Picture{4, 0, 2}),
       {"-w", "0", "in.bmp", "out.bmp"}, 1,
       "…   line length  0\n\ninvalid crop left\n"
       "crop rectangle: (   0,   0)-(  -1,   1)  (X=   0)/(Y=   2) = 0.000000\n"
       "                                 output: (X=   0)/(Y= 480) = 0.000000\n\n"
       "output bitmap structure for out.bmp:\n   dwSize       74\n   dwBitsOffset 74\n"
       "   bmWidth      0\n   bmHeight     480\n   bmPlanes     1\n   bmBitcount   4\n"
       "   line length  0\n\n" +
           cannot,
       74},
      // Nor under area means: an output of no columns has no spans.
      {"width 0 under area means", MakeBitmap(Picture{4, 0, 17}),
       {"--resample=area", "--fill", "-w", "0", "-h", "9", "in.bmp", "out.bmp"}, 1,
       "…   line length  0\n\ninvalid crop left\n…   bmWidth      0\n   bmHeight     9\n…" +
           cannot,
       74},
      {"height 0", HeaderOnly(24, 8, 0), {"in.bmp", "out.bmp"}, 1,
       "…   line length  24\n\nbmHeight must not be 0\n", -1},
      {"height 1024", MakeBitmap(Card(24, 1, 1024)), whole, 0,
       "…\rline 1020 (1020)\rline 1023 (1023)\r", 74 + 4 * 1024},
      {"height 1025", MakeBitmap(Card(8, 2, 1025)), whole, 0,
       "…\rline 1020 (1020)\rline 1024 (1024)\r", 74 + 4 * 1025},
      // 65535 lines print as -1, the last output line (65534) as -2.
      {"height 65535", MakeBitmap(Card(24, 1, 65535)), whole, 0,
       "…   bmHeight     -1\n…"
       "crop rectangle: (   0,   0)-(   0,  -2)  (X=   1)/(Y=  -1) = -1.000000\n"
       "                                 output: (X=   1)/(Y=  -1) = 0.000015\n\n…"
       "\rline -10 (-10)\rline -2 (-2)\r",
       74 + 4L * 65535},
      {"height 65535, file ends after 3 lines", WithField16(MakeBitmap(Card(24, 1, 3)), 20, 65535),
       whole, 1, "…   line length  4\n\nline 0 (0)\r" + cannot, 74 + 4 * 3},
  };
  ExpectRows(rows);
}

// Fields the tool only reports: any value is taken.
TEST(Hostile, FieldsTheToolOnlyReports) {
  const std::vector<Row> rows = {
      {"odd size, hot spot, cbFix and planes",
       [&] {
         Bytes b = card8;
         Put32(b, 2, 0xFFFFFFFF);
         Put16(b, 6, 0x8000);
         Put16(b, 8, 0xFFFF);
         Put32(b, 14, 41);
         Put16(b, 22, 0);
         return b;
       }(),
       whole, 0,
       "…   wType        4D42\n   dwSize       -1\n   xHotspot     -32768\n"
       "   yHotspot     -1\n   dwBitsOffset 794\n   cbFix        41\n   bmWidth      3\n"
       "   bmHeight     2\n   bmPlanes     0\n   bmBitcount   8\n   line length  4\n\n…"
       "line 0 (0)\rline 1 (1)\r",
       74 + 4 * 2},
      // 26-byte data under cbFix 40 is read as the 40-byte layout: the
      // width takes in the height, the height planes and bit count, the
      // bit count and compression the colour table.
      {"26-byte data under cbFix 40", WithField32(card8, 14, 40), whole, 1,
       "…   dwBitsOffset 794\n   cbFix        40\n   bmWidth      3\n   bmHeight     1\n"
       "   bmPlanes     0\n   bmBitcount   0\n   line length  0\n\n"
       "compressed bitmaps are not read: in.bmp\n",
       -1},
  };
  ExpectRows(rows);
}

// The longer layouts: header, checks in their order, tables, masks.
TEST(Hostile, LongerLayouts) {
  const std::vector<Row> rows = {
      {"40-byte header cut short", Cut(Long(40, 24, 2, 2), 53), {"in.bmp", "out.bmp"}, 1,
       DEFAULT_PARAMETERS + cannot, -1},
      {"124-byte header cut short", Cut(Long(124, 24, 2, 2), 137), {"in.bmp", "out.bmp"}, 1,
       DEFAULT_PARAMETERS + cannot, -1},
      {"the report of a longer layout", Long(124, 32, 3, -2), {"in.bmp"}, 0,
       DEFAULT_PARAMETERS +
           "input bitmap structure for in.bmp:\n   wType        4D42\n   dwSize       162\n"
           "   xHotspot     0\n   yHotspot     0\n   dwBitsOffset 138\n   cbFix        124\n"
           "   bmWidth      3\n   bmHeight     2\n   bmPlanes     1\n   bmBitcount   32\n"
           "   line length  12\n\n"
           "crop rectangle: (   0,   0)-(   2,   1)  (X=   3)/(Y=   2) = 1.500000\n"
           "                                 output: (X= 640)/(Y= 480) = 1.333333\n\n…",
       -1},
      // Run lengths are read at the bit count they are made for, bottom
      // line first (the section below).
      {"compression 1 (run lengths, 8 bits) at 4 bits", Long(40, 4, 4, 2, 1),
       {"in.bmp", "out.bmp"}, 1,
       "…   bmBitcount   4\n   line length  4\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      {"compression 2 (run lengths, 4 bits) at 8 bits", Long(40, 8, 4, 2, 2), {"in.bmp"}, 1,
       "…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      {"compression 1 at 24 bits", Long(124, 24, 4, 2, 1), {"in.bmp"}, 1,
       "…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      {"compression 1, top-down", Long(40, 8, 4, -2, 1), {"in.bmp"}, 1,
       "…   bmHeight     2\n…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      {"compression 2, top-down, in OS/2 2.x", Long(64, 4, 4, -2, 2), {"in.bmp"}, 1,
       "…   cbFix        64\n…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      {"compression 4 (JPEG)", Long(108, 24, 4, 2, 4), {"in.bmp"}, 1,
       "…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      {"compression 5 (PNG)", Long(124, 32, 4, 2, 5), {"in.bmp"}, 1,
       "…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      {"compression 2^32 - 1", Long(52, 16, 4, 2, 0xFFFFFFFF), {"in.bmp"}, 1,
       "…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      {"OS/2 2.x with bit fields", Long(64, 16, 4, 2, 3), {"in.bmp"}, 1,
       "…   cbFix        64\n…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      // Compression is checked before the bit count, the bit count before
      // bit fields at a bit count that has none.
      {"compression 1 at bit count 7", Long(40, 7, 4, 2, 1), {"in.bmp"}, 1,
       "…   bmBitcount   7\n…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      {"compression 2 at bit count 0", Long(40, 0, 4, 2, 2), {"in.bmp"}, 1,
       "…   bmBitcount   0\n…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      {"bit count 7 with bit fields", Long(40, 7, 4, 2, 3), {"in.bmp"}, 1,
       "…   bmBitcount   7\n   line length  4\n\nbmBitcount must be 32, 24, 16, 8, 4 or 1\n", -1},
      {"bit count 0, longer layout", Long(56, 0, 4, 2), {"in.bmp"}, 1,
       "…   bmBitcount   0\n   line length  0\n\nbmBitcount must be 32, 24, 16, 8, 4 or 1\n", -1},
      {"bit count 2", Long(40, 2, 4, 2), {"in.bmp"}, 1,
       "…\n\nbmBitcount must be 32, 24, 16, 8, 4 or 1\n", -1},
      {"bit count 64", Long(40, 64, 4, 2), {"in.bmp"}, 1,
       "…   bmBitcount   64\n   line length  32\n\nbmBitcount must be 32, 24, 16, 8, 4 or 1\n", -1},
      {"bit fields at 8 bits", Long(40, 8, 4, 2, 3), {"in.bmp"}, 1,
       "…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      {"bit fields with alpha at 24 bits", Long(124, 24, 4, 2, 6), {"in.bmp"}, 1,
       "…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      // Widths and heights are 32 bits wide, signed; the report shows the
      // low 16 bits, the line length worked out in 64 bits.
      {"width 0, longer layout", Long(40, 24, 0, 2), {"in.bmp"}, 1,
       "…   bmWidth      0\n   bmHeight     2\n…   line length  0\n\nbmWidth too large\n", -1},
      {"width -1", WithField32(Long(40, 24, 2, 2), 18, 0xFFFFFFFF), {"in.bmp"}, 1,
       "…   bmWidth      -1\n   bmHeight     2\n…   line length  0\n\nbmWidth too large\n", -1},
      {"width -100", WithField32(Long(40, 24, 2, 2), 18, static_cast<uint32_t>(-100)),
       {"in.bmp"}, 1, "…   bmWidth      -100\n…   line length  -296\n\nbmWidth too large\n", -1},
      {"width 1025, longer layout", Long(40, 8, 1025, 1), whole, 0,
       "…   bmWidth      1025\n…   line length  1028\n\ndesired width too large\n…line 0 (0)\r",
       74 + 512},
      {"width 65535, longer layout", Long(40, 32, 65535, 1), Convert({"-w", "7", "-h", "1"}), 0,
       "…   bmWidth      -1\n…   line length  -4\n\n…line 0 (0)\r", 74 + 4},
      {"width 65536", WithField32(Long(40, 32, 1, 1), 18, 65536), {"in.bmp"}, 1,
       "…   bmWidth      0\n…   line length  0\n\nbmWidth too large\n", -1},
      {"width 65537: 1 in the report", WithField32(Long(40, 32, 1, 1), 18, 65537), {"in.bmp"}, 1,
       "…   bmWidth      1\n…   line length  4\n\nbmWidth too large\n", -1},
      {"width 2^31 - 1", WithField32(Long(40, 32, 1, 1), 18, 0x7FFFFFFF), {"in.bmp"}, 1,
       "…   bmWidth      -1\n…   line length  -4\n\nbmWidth too large\n", -1},
      {"width -2^31", WithField32(Long(40, 32, 1, 1), 18, 0x80000000), {"in.bmp"}, 1,
       "…   bmWidth      0\n…   line length  4\n\nbmWidth too large\n", -1},
      {"width 0 before height 0", Long(40, 24, 0, 0), {"in.bmp"}, 1, "…\n\nbmWidth too large\n",
       -1},
      {"height 0, longer layout", Long(40, 24, 2, 0), {"in.bmp"}, 1,
       "…   bmHeight     0\n…\n\nbmHeight must not be 0\n", -1},
      {"height 65535, longer layout", Long(40, 24, 1, 65535), Convert({"-w", "0", "-h", "1"}), 0,
       "…   bmHeight     -1\n…line 0 (0)\r", 74 + 4},
      {"height -65535", Long(40, 24, 1, -65535), Convert({"-w", "0", "-h", "1"}), 0,
       "…   bmHeight     -1\n…line 0 (0)\r", 74 + 4},
      {"height 65536", WithField32(Long(40, 24, 1, 1), 22, 65536), {"in.bmp"}, 1,
       "…   bmHeight     0\n…\n\nbmHeight too large\n", -1},
      {"height -65536", WithField32(Long(40, 24, 1, 1), 22, static_cast<uint32_t>(-65536)),
       {"in.bmp"}, 1, "…   bmHeight     0\n…\n\nbmHeight too large\n", -1},
      {"height 2^31 - 1", WithField32(Long(40, 24, 1, 1), 22, 0x7FFFFFFF), {"in.bmp"}, 1,
       "…   bmHeight     -1\n…\n\nbmHeight too large\n", -1},
      {"height -2^31", WithField32(Long(40, 24, 1, 1), 22, 0x80000000), {"in.bmp"}, 1,
       "…   bmHeight     0\n…\n\nbmHeight too large\n", -1},
      {"height 0 after compression", WithField32(Long(40, 24, 2, 1, 1), 22, 0), {"in.bmp"}, 1,
       "…\n\ncompressed bitmaps are not read: in.bmp\n", -1},
      {"table cut short, longer layout", Cut(Long(40, 8, 2, 2), 54 + 1023), {"in.bmp", "out.bmp"},
       1, "…   line length  4\n\n" + cannot, -1},
      {"masks after a 40-byte header cut short", Cut(Long(40, 16, 2, 2, 3), 65),
       {"in.bmp", "out.bmp"}, 1, "…   line length  4\n\n" + cannot, -1},
      {"the alpha mask after a 40-byte header cut short", Cut(Long(40, 32, 2, 2, 6), 54 + 15),
       {"in.bmp", "out.bmp"}, 1, "…   line length  8\n\n" + cannot, -1},
      // Red pixels of alpha 0: the background (white) where the file has an
      // alpha mask, red where it has none.
      {"alpha 0 laid over the background",
       WithField32(WithMasks(Long(124, 32, 4, 2, 3, 0xFF0000), 0xFF0000, 0xFF00, 0xFF), 66,
                   0xFF000000),
       whole, 0, "…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2, Bytes{0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}},
      {"an alpha mask without bit fields is ignored",
       WithField32(Long(124, 32, 4, 2, 0, 0xFF0000), 66, 0xFF000000), whole, 0,
       "…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2, Bytes{0x99, 0x99, 0, 0, 0x99, 0x99, 0, 0}},
      // "Colours used" says how many entries follow; the file has fewer.
      {"colours used beyond the file's table",
       [&] {
         fixtures::LongPicture p = LongOf(40, 8, 4, 2);
         p.table.resize(16);
         return WithField32(MakeLongBitmap(p), 46, 256);
       }(),
       {"in.bmp", "out.bmp"}, 1, "…   line length  4\n\n" + cannot, -1},
      {"colours used beyond 2^n: 2^n entries", WithField32(Long(40, 4, 4, 2), 46, 0xFFFFFFFF),
       whole, 0, "…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2, Long4Pixels},
      // Masks of 0 give 0; a mask of all 32 bits has a span of 32, so a
      // 16-bit pixel, with no bits above 15, is nearly 0 in it.
      {"masks of 0", WithMasks(Long(52, 32, 4, 2, 3, 0xFFFFFFFF), 0, 0, 0), whole, 0,
       "…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2, Bytes(8, 0x00)},
      {"masks of all 32 bits, 32-bit pixels", WithMasks(Long(40, 32, 4, 2, 3, 0xFFFFFFFF),
                                                          0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
       whole, 0, "…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2, Bytes{0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}},
      {"masks of all 32 bits, 16-bit pixels", WithMasks(Long(40, 16, 4, 2, 3, 0xFFFF),
                                                          0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
       whole, 0, "…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2, Bytes(8, 0x00)},
      // The lines start at dwBitsOffset wherever that is.
      {"longer layout, pixel data at offset 0", WithField32(Long(40, 24, 2, 2), 10, 0), whole, 0,
       "…   dwBitsOffset 0\n…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2},
      {"top-down, pixel data inside the header", WithField32(Long(108, 32, 3, -4), 10, 20),
       whole, 0, "…   dwBitsOffset 20\n…line 0 (0)\rline 3 (3)\r", 74 + 4 * 4},
      {"top-down, offset past the end", WithField32(Long(40, 24, 2, -2), 10, 1000), whole, 1,
       "…   line length  4\n\n" + cannot, 74},
      // A top-down file is read bottom line first, so a file cut short
      // lacks the first lines read; a crop above them reads the rest.
      {"top-down, cut inside the bottom line", Cut(Long(40, 24, 2, -3), 54 + 3 * 8 - 1), whole, 1,
       "…   line length  4\n\n" + cannot, 74},
      {"top-down, cut short, cropped above the cut", Cut(Long(40, 24, 2, -3), 54 + 2 * 8),
       Convert({"-b", "1", "-w", "0", "-h", "0"}), 0, "…\n\nline 0 (1)\rline 2 (2)\r", 74 + 4 * 3},
      {"top-down, 4 bits", Long(40, 4, 4, -2), whole, 0, "…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2,
       Long4Pixels},
  };
  ExpectRows(rows);
}

// Run-length coded files (compression 1 at 8 bits, 2 at 4): the codes
// from the pixel offset on, read forward; pixels no code sets are entry 0
// of the table (here black, index 0, or the output colours' white).
fixtures::RlePicture RleOf(uint16_t bits, int32_t w, int32_t h, bool white = false) {
  fixtures::RlePicture p{40, bits, w, h, fixtures::OutputColours()};
  if (white) std::swap(p.table[0], p.table[15]);
  return p;
}
Bytes Rle(uint16_t bits, int32_t w, int32_t h, const Bytes& codes, bool white = false) {
  return fixtures::RleCodes(RleOf(bits, w, h, white), codes);
}

TEST(Hostile, RunLengths) {
  const size_t codes = 14 + 40 + 4 * 16;  // where they start
  const Bytes rle = fixtures::MakeRleBitmap([] {
    fixtures::RlePicture p = RleOf(8, 4, 2);
    p.pixel = [](int x, int) { return std::array<uint32_t, 4>{0, 15, 9, 10}[static_cast<size_t>(x)]; };
    return p;
  }()).bytes;
  const std::vector<Row> rows = {
      {"8 bits", rle, whole, 0,
       "…   bmWidth      4\n   bmHeight     2\n   bmPlanes     1\n   bmBitcount   8\n"
       "   line length  4\n\n…line 0 (0)\rline 1 (1)\r",
       74 + 4 * 2, Long4Pixels},
      {"4 bits, in OS/2 2.x", [] {
         fixtures::RlePicture p = RleOf(4, 4, 2);
         p.cbFix = 64;
         return fixtures::RleCodes(p, {2, 0x0F, 2, 0x9A, 0, 0, 4, 0x0F, 0, 1});
       }(),
       whole, 0, "…   cbFix        64\n…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2,
       Bytes{0x0F, 0x9A, 0, 0, 0x0F, 0x0F, 0, 0}},
      {"only ends of line: every pixel entry 0", Rle(8, 4, 2, {0, 0, 0, 0}, true), whole, 0,
       "…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}},
      {"the end of the picture at once", Rle(4, 4, 2, {0, 1}, true), whole, 0,
       "…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}},
      {"a delta past the last line at once", Rle(8, 4, 2, {0, 2, 3, 2, 5, 5}, true), whole, 0,
       "…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}},
      {"no codes", Rle(8, 4, 2, {}), whole, 1, "…   line length  4\n\n" + cannot, 74},
      // A line never ended: the codes go on cutting what follows on it.
      {"runs on the first line to the end of the file", Rle(8, 4, 2, Bytes(4000, 1)), whole, 1,
       "…   line length  4\n\nline 0 (0)\r" + cannot, 74 + 4},
      {"an absolute run longer than the file", Rle(8, 4, 2, {0, 200, 1, 2, 3}), whole, 1,
       "…   line length  4\n\n" + cannot, 74},
      {"codes past the end of the file", WithField32(rle, 10, 5000), whole, 1,
       "…   dwBitsOffset 5000\n…   line length  4\n\n" + cannot, 74},
      {"codes at offset 0: the header read as codes", WithField32(rle, 10, 0), whole, 0,
       "…   dwBitsOffset 0\n…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2},
      {"the table read as codes", WithField32(Rle(8, 4, 2, {0, 1}), 10, 14 + 40), whole, 0,
       "…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2},
      // Lines below the crop are decoded and dropped; the file may end after
      // the last line the crop takes.
      {"a crop above an end of picture", Rle(8, 4, 3, {4, 9, 0, 1}, true),
       Convert({"-b", "1", "-w", "0", "-h", "2"}), 0, "…line 0 (1)\rline 1 (2)\r", 74 + 4 * 2,
       {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}},
      {"a file cut after the last line taken", Cut(rle, codes + 6),
       Convert({"-w", "0", "-h", "1"}), 0, "…line 0 (0)\r", 74 + 4, {0x0F, 0x9A, 0, 0}},
      {"a file cut before the crop", Cut(rle, codes + 6),
       Convert({"-b", "1", "-w", "0", "-h", "0"}), 1, "…   line length  4\n\n" + cannot, 74},
      // The widths and heights of the longer layouts.
      {"height 0", Rle(8, 4, 0, {0, 1}), {"in.bmp"}, 1, "…\n\nbmHeight must not be 0\n", -1},
      {"width 0", Rle(4, 0, 2, {0, 1}), {"in.bmp"}, 1, "…\n\nbmWidth too large\n", -1},
      {"width 65535", Rle(8, 65535, 1, {255, 9, 0, 1}), Convert({"-w", "0", "-h", "0"}), 0,
       "…   bmWidth      -1\n…   line length  0\n\ndesired width too large\n…line 0 (0)\r",
       74 + 512},
      {"width 65536", Rle(8, 65536, 1, {0, 1}), {"in.bmp"}, 1, "…\n\nbmWidth too large\n", -1},
      {"height 65536", Rle(8, 1, 65536, {0, 1}), {"in.bmp"}, 1, "…\n\nbmHeight too large\n",
       -1},
      {"colours used beyond the file's table", WithField32(rle, 46, 256), whole, 1,
       "…   line length  4\n\n" + cannot, -1},
  };
  ExpectRows(rows);
}

// Where the pixels start: dwBitsOffset + cropbot * ilinelen, in 32 bits.
TEST(Hostile, WhereThePixelsStart) {
  const std::vector<Row> rows = {
      {"pixel data at offset 0: the header is read as pixels", WithField32(card8, 10, 0), whole,
       0, "…   dwBitsOffset 0\n   cbFix        12\n…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2},
      {"offset 2^31", WithField32(card8, 10, 0x80000000u), {"in.bmp", "out.bmp"}, 1,
       "…   dwBitsOffset -2147483648\n   cbFix        12\n   bmWidth      3\n   bmHeight     2\n"
       "   bmPlanes     1\n   bmBitcount   8\n   line length  4\n\n"
       "crop rectangle: (   0,   0)-(   2,   1)  (X=   3)/(Y=   2) = 1.500000\n…" + cannot, 74},
      {"offset 2^32 - 1", WithField32(card8, 10, 0xFFFFFFFFu), {"in.bmp", "out.bmp"}, 1,
       "…   dwBitsOffset -1\n   cbFix        12\n   bmWidth      3\n   bmHeight     2\n"
       "   bmPlanes     1\n   bmBitcount   8\n   line length  4\n\n"
       "crop rectangle: (   0,   0)-(   2,   1)  (X=   3)/(Y=   2) = 1.500000\n…" + cannot, 74},
      {"offset and crop wrap past 2^32 to the start", WithField32(card8, 10, 0xFFFFFFFCu),
       Convert({"-b", "1", "-w", "0", "-h", "0"}), 0, "…\n\nline 0 (1)\rline 1 (1)\r",
       74 + 4 * 2},
      {"offset at the end of the file", WithField32(card8, 10, 794 + 8), {"in.bmp", "out.bmp"},
       1, "…   line length  320\n\n" + cannot, 74},
      {"crop bottom past the end of the file", Cut(MakeBitmap(Card(8, 8, 10)), 794 + 5 * 8 + 3),
       Convert({"-b", "7"}), 1, "…   line length  320\n\n" + cannot, 74},
  };
  ExpectRows(rows);
}

// PNG and JPEG: faults in the header before any report; the size limits
// and the memory cap after it; faults in the image data after the output's
// header, with no line. A build without a library refuses its kind.
Bytes PngOf(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourtype, const Bytes& image,
            const Bytes& before = {}) {
  Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  fixtures::PushBe32(ihdr, w);
  fixtures::PushBe32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, colourtype, 0, 0, 0});
  fixtures::PushChunk(b, "IHDR", ihdr);
  b.insert(b.end(), before.begin(), before.end());
  fixtures::PushChunk(b, "IDAT", image);
  fixtures::PushChunk(b, "IEND", {});
  return b;
}
// The data of a zTXt chunk whose text is n zero bytes (n - 1 a multiple
// of 258), as one fixed-Huffman deflate block: a literal 0, then copies of
// 258 bytes from 1 back, 13 bits each.
Bytes ZerosText(size_t n) {
  Bytes b{'k', 0, 0, 0x78, 0x01};
  uint32_t acc = 0, bits = 0;
  const auto put = [&](uint32_t v, uint32_t count) {  // count bits of v, lowest first
    acc |= v << bits;
    for (bits += count; bits >= 8; bits -= 8, acc >>= 8) b.push_back(static_cast<uint8_t>(acc));
  };
  // A Huffman code goes in from its highest bit.
  const auto code = [&](uint32_t v, uint32_t count) {
    for (uint32_t k = count; k-- > 0;) put(v >> k & 1u, 1);
  };
  put(1, 1);  // the last block
  put(1, 2);  // fixed codes
  code(0x30, 8);  // literal 0
  for (size_t left = n - 1; left > 0; left -= 258) {
    code(0xC5, 8);  // length 258 (code 285)
    code(0, 5);     // distance 1
  }
  code(0, 7);  // end of block
  if (bits > 0) b.push_back(static_cast<uint8_t>(acc));
  // Adler-32 of zeros: a stays 1, b gains 1 a byte.
  fixtures::PushBe32(b, static_cast<uint32_t>(n % 65521) << 16 | 1u);
  return b;
}
Bytes Flipped(Bytes b, size_t at) {
  b[at] ^= 0x01;
  return b;
}
// A picture of a kind (PNG, JPEG) a build without its library leaves out:
// refused before any report, converted or inspected.
void ExpectNotReadByThisBuild(const std::string& kind, const Bytes& file) {
  const std::string what = "a " + kind + ", not read by this build";
  const std::string inspected = what + ", inspected";
  const std::string refused =
      DEFAULT_PARAMETERS + kind + " pictures are not read by this build: in.bmp\n";
  ExpectRows({{what.c_str(), file, whole, 1, refused, -1},
              {inspected.c_str(), file, {"in.bmp"}, 1, refused, -1}});
}

std::string PngReport(uint32_t w, uint32_t h, unsigned depth, unsigned colourtype) {
  return "input picture for in.bmp:\n   format       PNG\n   width        " + std::to_string(w) +
         "\n   height       " + std::to_string(h) + "\n   bit depth    " + std::to_string(depth) +
         "\n   colour type  " + std::to_string(colourtype) + "\n   interlace    0\n\n";
}

TEST(Hostile, Png) {
  const auto sample = [](uint32_t x, uint32_t y, unsigned c) { return x * 29 + y * 71 + c * 13; };
  const fixtures::PngPicture picture{9, 4, 8, 2, 0, sample, {}, {}, {}, 28};
  const Bytes png = fixtures::MakePng(picture);
  if (!fixtures::READS_PNG) {
    ExpectNotReadByThisBuild("PNG", png);
    return;
  }
  // A row of 9 RGB pixels is 28 bytes with its filter byte; the image data
  // is in chunks of 28 bytes, the first at 33: the top two rows end in the
  // third.
  const Bytes zeros = fixtures::StoredZlib(Bytes(10, 0));
  // A compressed text of 300 MB, more than the library may keep.
  Bytes overcap;
  fixtures::PushChunk(overcap, "zTXt", ZerosText(1 + 258 * 1162791));
  const std::string huge = PngReport(65535, 65535, 8, 2);
  ExpectRows({
      {"PNG cut inside IHDR", Cut(png, 20), whole, 1, DEFAULT_PARAMETERS + cannot, -1},
      {"PNG with a bad CRC in IHDR", Flipped(png, 29), whole, 1, DEFAULT_PARAMETERS + cannot, -1},
      {"PNG of bit depth 3", PngOf(9, 4, 3, 0, zeros), whole, 1, DEFAULT_PARAMETERS + cannot, -1},
      {"PNG without image data", Cut(png, 33), {"in.bmp"}, 1, DEFAULT_PARAMETERS + cannot, -1},
      {"PNG 65536 wide", PngOf(65536, 1, 8, 2, zeros), whole, 1,
       "…" + PngReport(65536, 1, 8, 2) + "picture wider than 65535 pixels: in.bmp\n", -1},
      {"PNG 65536 high", PngOf(1, 65536, 8, 2, zeros), whole, 1,
       "…" + PngReport(1, 65536, 8, 2) + "picture taller than 65535 lines: in.bmp\n", -1},
      {"PNG 2^31 - 1 wide", PngOf(0x7FFFFFFF, 1, 8, 0, zeros), {"in.bmp"}, 1,
       "…" + PngReport(0x7FFFFFFF, 1, 8, 0) + "picture wider than 65535 pixels: in.bmp\n", -1},
      {"PNG 65536 by 65536", PngOf(65536, 65536, 1, 0, zeros), {"in.bmp"}, 1,
       "…" + PngReport(65536, 65536, 1, 0) + "picture wider than 65535 pixels: in.bmp\n", -1},
      // Its rows would overflow the library's sizes: a fault of its header.
      {"PNG 2^31 - 1 by 2^31 - 1, 64 bits a pixel", PngOf(0x7FFFFFFF, 0x7FFFFFFF, 16, 6, zeros),
       {"in.bmp"}, 1, DEFAULT_PARAMETERS + cannot, -1},
      // 65535 pixels and lines are read: 65535 shows as -1, the crop's
      // right and top, 65534, as -2.
      {"PNG 65535 by 65535, inspected", PngOf(65535, 65535, 8, 2, zeros), {"in.bmp"}, 0,
       DEFAULT_PARAMETERS + huge +
           "crop rectangle: (   0,   0)-(  -2,  -2)  (X=  -1)/(Y=  -1) = 1.000000\n…",
       -1},
      {"PNG 65535 by 65535, its image data cut short", PngOf(65535, 65535, 8, 2, zeros),
       Convert({}), 1, "…" + huge + "…   line length  320\n\n" + cannot, 74},
      {"a chunk before the image data beyond the memory cap", PngOf(9, 4, 8, 2, zeros, overcap),
       whole, 1, "…" + PngReport(9, 4, 8, 2) + "picture too large to read: in.bmp\n", -1},
      {"a chunk beyond the memory cap, inspected", PngOf(9, 4, 8, 2, zeros, overcap), {"in.bmp"},
       1, "…" + PngReport(9, 4, 8, 2) + "picture too large to read: in.bmp\n", -1},
      {"a bad CRC in the image data", Flipped(png, 33 + 8 + 28), whole, 1,
       "…   line length  8\n\n" + cannot, 74},
      {"bad compressed data", Flipped(png, 33 + 8), whole, 1, "…   line length  8\n\n" + cannot,
       74},
      // The rest of the file is read after the lowest line taken.
      {"the image data cut short, cropped above the cut", Cut(png, 33 + 3 * 40),
       Convert({"-b", "2", "-w", "0", "-h", "0"}), 1, "…   line length  8\n\n" + cannot, 74},
  });
}

TEST(Hostile, Jpeg) {
  if (!fixtures::READS_JPEG) {
    ExpectNotReadByThisBuild("JPEG", {0xFF, 0xD8, 0xFF, 0xDB});  // known by its first bytes alone
    return;
  }
#ifdef VANDIC_HAVE_JPEG
  const auto jsample = [](uint32_t x, uint32_t y, unsigned c) {
    return static_cast<uint8_t>(x * 29 + y * 71 + c * 13);
  };
  // The frame's height and width set, in its SOF segment.
  const auto sized = [](Bytes b, uint16_t w, uint16_t h) {
    for (size_t at = 2; at + 9 <= b.size(); at += 2 + (size_t{b[at + 2]} << 8 | b[at + 3]))
      if (b[at + 1] == 0xC0 || b[at + 1] == 0xC2) {
        b[at + 5] = static_cast<uint8_t>(h >> 8);
        b[at + 6] = static_cast<uint8_t>(h);
        b[at + 7] = static_cast<uint8_t>(w >> 8);
        b[at + 8] = static_cast<uint8_t>(w);
        break;
      }
    return b;
  };
  const Bytes jpeg = fixtures::MakeJpeg({9, 4, JCS_RGB, false, 90, 0, jsample});
  const Bytes progressive = fixtures::MakeJpeg({9, 4, JCS_RGB, true, 90, 0, jsample});
  const Bytes cmyk = fixtures::MakeJpeg({9, 4, JCS_CMYK, false, 90, 0, jsample});
  const size_t scan = JpegHeaderEnd(jpeg);
  Bytes junk = jpeg;  // two bytes where the marker after the first segment should be
  junk.insert(junk.begin() + 4 + (long{jpeg[4]} << 8 | jpeg[5]), {0x12, 0x34});
  Bytes corrupt = jpeg;  // a restart marker inside the scan, where none belongs
  corrupt[scan + 2] = 0xFF;
  corrupt[scan + 3] = 0xD3;
  const std::string cmyk_refused = "   components   4\n   progressive  0\n\n"
                                   "CMYK pictures are not read: in.bmp\n";
  const std::string large = "   width        65500\n   height       65500\n   components   3\n";
  ExpectRows({
      {"JPEG cut inside its header", Cut(jpeg, scan - 1), whole, 1, DEFAULT_PARAMETERS + cannot,
       -1},
      // The library reads no JPEG larger than 65500 by 65500: refused after
      // the report, width first.
      {"JPEG 65535 by 65535", sized(jpeg, 65535, 65535), whole, 1,
       "…   width        65535\n   height       65535\n   components   3\n   progressive  0\n\n"
       "picture wider than 65500 pixels: in.bmp\n",
       -1},
      {"JPEG 65501 by 4, inspected", sized(progressive, 65501, 4), {"in.bmp"}, 1,
       "…   width        65501\n   height       4\n   components   3\n   progressive  1\n\n"
       "picture wider than 65500 pixels: in.bmp\n",
       -1},
      {"JPEG 9 by 65501", sized(jpeg, 9, 65501), whole, 1,
       "…   width        9\n   height       65501\n   components   3\n   progressive  0\n\n"
       "picture taller than 65500 lines: in.bmp\n",
       -1},
      {"JPEG 65500 by 65500, progressive", sized(progressive, 65500, 65500), whole, 1,
       "…" + large + "   progressive  1\n\npicture too large to read: in.bmp\n", -1},
      {"JPEG 65500 by 65500, progressive, inspected", sized(progressive, 65500, 65500),
       {"in.bmp"}, 1, "…" + large + "   progressive  1\n\npicture too large to read: in.bmp\n",
       -1},
      {"JPEG 65500 by 65500, baseline, inspected", sized(jpeg, 65500, 65500), {"in.bmp"}, 0,
       "…" + large + "   progressive  0\n\ncrop rectangle: (   0,   0)-( -37, -37)  (X= -36)/(Y= -36)…", -1},
      {"JPEG 65500 by 65500, baseline, its scan too short", sized(jpeg, 65500, 65500),
       Convert({"-w", "9", "-h", "4"}), 1, "…   line length  8\n\n" + cannot, 74},
      {"CMYK JPEG", cmyk, whole, 1, "…" + cmyk_refused, -1},
      {"CMYK JPEG, inspected", cmyk, {"in.bmp"}, 1, "…" + cmyk_refused, -1},
      {"JPEG with bytes before a marker", junk, whole, 1, DEFAULT_PARAMETERS + cannot, -1},
      {"JPEG with corrupt scan data", corrupt, whole, 1, "…   line length  8\n\n" + cannot, 74},
  });
#endif
}

// Pipes: the one seek becomes reading forward, which cannot go back to
// lines behind what the header and table took (refused after the same-file
// check, before the output is created); a top-down file is read forward
// from its top line into the held lines, down to the lowest line taken.
TEST(Hostile, Pipes) {
  const std::vector<Row> rows = {
      {"through a pipe", card, Convert({"-w", "6", "-h", "4"}), 0, "…line 0 (0)\rline 3 (3)\r",
       74 + 4 * 4, {}, true},
      {"run lengths through a pipe, cropped", fixtures::MakeRleBitmap([] {
         fixtures::RlePicture p = RleOf(4, 4, 3);
         p.pixel = [](int x, int) { return std::array<uint32_t, 4>{0, 15, 9, 10}[static_cast<size_t>(x)]; };
         p.unset = [](int, int y) { return y == 0; };
         return p;
       }()).bytes,
       Convert({"-b", "1", "-w", "0", "-h", "2"}), 0, "…line 0 (1)\rline 1 (2)\r", 74 + 4 * 2,
       Long4Pixels, true},
      {"run lengths through a pipe, the codes inside the table",
       WithField32(Rle(8, 4, 2, {0, 1}), 10, 14 + 40), whole, 1,
       "…\n\ncannot read this bitmap from a pipe: in.bmp\n", -1, {}, true},
      {"through a pipe, longer layout with a gap before the lines",
       [&] {
         fixtures::LongPicture p = LongOf(124, 4, 4, 2);
         p.gap = 5000;  // more than a read of the bytes to drop takes
         return MakeLongBitmap(p);
       }(),
       whole, 0, "…line 0 (0)\rline 1 (1)\r", 74 + 4 * 2, Long4Pixels, true},
      {"through a pipe, a crop above the offset inside the header",
       WithField32(card24, 10, 0), Convert({"-b", "2", "-w", "0", "-h", "0"}), 0,
       "…   dwBitsOffset 0\n…line 0 (2)\rline 2 (2)\r", 74 + 4 * 3, {}, true},
      {"through a pipe, ending inside the crop", Cut(MakeBitmap(Card(8, 8, 10)), 794 + 5 * 8 + 3),
       whole, 1, "…line 0 (0)\r" + cannot, 74 + 5 * 4, {}, true},
      {"through a pipe, offset past the end", WithField32(card8, 10, 5000), whole, 1,
       "…   line length  4\n\n" + cannot, 74, {}, true},
      {"top-down through a pipe", Long(40, 4, 4, -2), whole, 0, "…line 0 (0)\rline 1 (1)\r",
       74 + 4 * 2, Long4Pixels, true},
      {"top-down through a pipe, cut short", Cut(Long(40, 24, 2, -3), 54 + 2 * 8), whole, 1,
       "…   line length  4\n\n" + cannot, 74, {}, true},
      {"top-down through a pipe, cut short, cropped above the cut",
       Cut(Long(40, 24, 2, -3), 54 + 2 * 8), Convert({"-b", "1", "-w", "0", "-h", "0"}), 0,
       "…\n\nline 0 (1)\rline 2 (2)\r", 74 + 4 * 3, {}, true},
      {"top-down through a pipe, lines inside the header",
       WithField32(Long(108, 32, 3, -4), 10, 20), whole, 1,
       "…   line length  4\n\ncannot read this bitmap from a pipe: in.bmp\n", -1, {}, true},
      {"top-down through a pipe, inspected", Long(40, 24, 2, -2), {"in.bmp"}, 0,
       "…output bitmap structure for (null):\n…", -1, {}, true},
      {"through a pipe, offset 0", WithField32(card8, 10, 0), whole, 1,
       "…   line length  4\n\ncannot read this bitmap from a pipe: in.bmp\n", -1, {}, true},
      {"through a pipe, offset inside the table", WithField32(card8, 10, 26 + 100), whole, 1,
       "…   line length  4\n\ncannot read this bitmap from a pipe: in.bmp\n", -1, {}, true},
      {"through a pipe, longer layout, offset inside the header",
       WithField32(Long(40, 32, 2, 2), 10, 20), whole, 1,
       "…   line length  4\n\ncannot read this bitmap from a pipe: in.bmp\n", -1, {}, true},
      {"through a pipe, lines inside the masks", WithField32(Long(40, 16, 2, 2, 3), 10, 60),
       whole, 1, "…\n\ncannot read this bitmap from a pipe: in.bmp\n", -1, {}, true},
      {"a pipe refusal comes before the output is created",
       WithField32(Long(40, 24, 2, -2), 10, 20), {"in.bmp", "no/such/out.bmp"}, 1,
       "…   line length  320\n\ncannot read this bitmap from a pipe: in.bmp\n", -1, {}, true},
  };
  ExpectRows(rows);
}

// Option values at their limits: each wraps to 16 bits.
TEST(Hostile, OptionValuesAtTheirLimits) {
  const std::string too_large =
      "…   line length  8\n\ndesired width too large\n"
      "crop rectangle: (   0,   0)-(   5,   3)  (X=   6)/(Y=   4) = 1.500000\n"
      "                                 output: (X=1024)/(Y=   1) = 1024.000000\n\n"
      "output bitmap structure for out.bmp:\n   dwSize       586\n…line 0 (0)\r";
  const std::vector<Row> rows = {
      {"width 65535 is too large", card, Convert({"-w", "65535", "-h", "1"}), 0,
       too_large,
       74 + 512},
      {"width -32768 is too large", card, Convert({"-w", "-32768", "-h", "1"}), 0,
       too_large,
       74 + 512},
      {"width 32768 is too large", card, Convert({"-w", "32768", "-h", "1"}), 0,
       too_large,
       74 + 512},
      {"width 65536 wraps to 0: the input's", card, Convert({"-w", "65536", "-h", "0"}), 0,
       "…   line length  8\n\n"
       "crop rectangle: (   0,   0)-(   5,   3)  (X=   6)/(Y=   4) = 1.500000\n"
       "                                 output: (X=   6)/(Y=   4) = 1.500000\n\n"
       "output bitmap structure for out.bmp:\n   dwSize       90\n…line 0 (0)\rline 3 (3)\r",
       74 + 4 * 4},
      {"width 2^32 wraps to 0", card, Convert({"-w", "4294967296", "-h", "4294967297"}), 0,
       "…   line length  8\n\n"
       "crop rectangle: (   0,   0)-(   5,   3)  (X=   6)/(Y=   4) = 1.500000\n"
       "                                 output: (X=   6)/(Y=   1) = 6.000000\n\n"
       "output bitmap structure for out.bmp:\n   dwSize       78\n…line 0 (0)\r",
       74 + 4},
      {"height -32768 is 32768 lines", card, Convert({"-w", "1", "-h", "-32768"}), 0,
       "…output: (X=   1)/(Y=-32768) = 0.000031\n…\rline 32760 (3)\rline 32767 (3)\r",
       74 + 4L * 32768},
      // The progress counters are signed 16-bit: past line 32767 they print
      // negative, 32776 as -32760, the first negative multiple of 10.
      {"height 65535", card, Convert({"-w", "1", "-h", "65535"}), 0,
       "…\rline 32760 (1)\rline -32760 (2)\r…\rline -10 (3)\rline -2 (3)\r", 74 + 4L * 65535},
      {"crop requests at the limits", card,
       Convert({"-l", "32767", "-r", "-32768", "-b", "65535", "-t", "65536", "-w", "0", "-h",
                "0"}),
       0,
       "…   line length  8\n\ninvalid crop left\ninvalid crop right\ninvalid crop bottom\n"
       "crop rectangle: (   0,   0)-(   5,   3)  (X=   6)/(Y=   4) = 1.500000\n…"
       "line 0 (0)\rline 3 (3)\r",
       74 + 4 * 4},
      {"crop right and top of 2^32 are 0: the edges", card,
       Convert({"-l", "2", "-r", "4294967296", "-t", "4294967296", "-w", "0", "-h", "0"}), 0,
       "…   line length  8\n\ncrop rectangle: (   2,   0)-(   5,   3)  (X=   4)/(Y=   4) = "
       "1.000000\n…line 0 (0)\rline 3 (3)\r",
       74 + 4 * 4},
      {"corrected requests, inspected", MakeBitmap(Card(8, 100, 50)),
       {"-l", "-3", "-r", "500", "-b", "60", "-t", "20", "-w", "1025", "-h", "-1", "in.bmp"}, 0,
       "…   line length  100\n\n"
       "invalid crop left\ninvalid crop right\ninvalid crop bottom\n"
       "desired width too large\n"
       "crop rectangle: (   0,   0)-(  99,  20)  (X= 100)/(Y=  21) = 4.761905\n"
       "                                 output: (X=1024)/(Y=  -1) = 0.015625\n\n"
       "output bitmap structure for (null):\n"
       "   dwSize       33553994\n…",
       -1},
      {"thresholds at the limits", card,
       Convert({"-L", "-32768", "32767", "65535", "-H", "65536", "4294967295", "-32769"}), 0,
       "RED:\n    thresholds = LO:-32768 HI:  0\n    propogation X: 6/16 Y: 6/16 Z: 4/16\n"
       "    Mult = 16/16\n"
       "GRN:\n    thresholds = LO:32767 HI: -1\n    propogation X: 6/16 Y: 6/16 Z: 4/16\n"
       "    Mult = 16/16\n"
       "BLU:\n    thresholds = LO: -1 HI:32767\n    propogation X: 6/16 Y: 6/16 Z: 4/16\n"
       "    Mult = 16/16\n\n…",
       74 + 320 * 480},
      {"multipliers and shares at the limits", card,
       Convert({"-I", "-32768", "32767", "65535", "-R", "32767", "-32768", "65535", "-G", "-1",
                "-1", "-32768", "-B", "0", "32767", "-32768"}),
       0,
       "RED:\n    thresholds = LO: 64 HI:192\n    propogation X:32767/16 Y:-32768/16 Z:-1/16\n"
       "    Mult = -32768/16\n"
       "GRN:\n    thresholds = LO: 64 HI:192\n    propogation X:-1/16 Y:-1/16 Z:-32768/16\n"
       "    Mult = 32767/16\n"
       "BLU:\n    thresholds = LO: 64 HI:192\n    propogation X: 0/16 Y:32767/16 Z:-32768/16\n"
       "    Mult = -1/16\n\n…",
       74 + 320 * 480},
      {"every option at once in one word", card,
       Convert({"-whlbrtLHIRGB", "65535", "3", "-1", "-1", "65535", "65535", "-32768", "-32768",
                "-32768", "32767", "32767", "32767", "65536", "65536", "65536", "1", "1", "1",
                "1", "1", "1", "1", "1", "1"}),
       0,
       "…invalid crop left\ninvalid crop right\ninvalid crop bottom\ninvalid crop top\n"
       "desired width too large\n"
       "crop rectangle: (   0,   0)-(   5,   3)  (X=   6)/(Y=   4) = 1.500000\n"
       "                                 output: (X=1024)/(Y=   3) = 341.333333\n\n"
       "output bitmap structure for out.bmp:\n   dwSize       1610\n…line 0 (0)\rline 2 (2)\r",
       74 + 512 * 3},
  };
  ExpectRows(rows);
}

// Pixel values that follow from the thresholds alone, whatever the error.
TEST(Hostile, PixelsFromTheThresholdsAlone) {
  const std::vector<Row> rows = {
      // Everything is at or above -32768: every colour bit and intensity.
      {"lowest thresholds", card24,
       Convert({"-L", "-32768", "-32768", "-32768", "-H", "-32768", "-32768", "-32768", "-w",
                "8", "-h", "5"}),
       0, "…   line length  4\n\nline 0 (0)\rline 4 (2)\r", 74 + 4 * 5, Bytes(4 * 5, 0xFF)},
      // Multipliers of 0 leave every value 0, below 16: black, no error.
      {"multipliers 0", card24, Convert({"-I", "0", "0", "0", "-w", "8", "-h", "5"}), 0,
       "…   line length  4\n\nline 0 (0)\rline 4 (2)\r", 74 + 4 * 5, Bytes(4 * 5, 0x00)},
      // Values of 0 against low thresholds of 0: colour bits but no
      // intensity, grey; with every share 0 the error goes nowhere.
      {"no shares", card24,
       Convert({"-I", "0", "0", "0", "-L", "0", "0", "0", "-R", "0", "0", "0", "-G", "0", "0",
                "0", "-B", "0", "0", "0", "-w", "8", "-h", "5"}),
       0, "…   line length  4\n\nline 0 (0)\rline 4 (2)\r", 74 + 4 * 5, Bytes(4 * 5, 0x77)},
  };
  ExpectRows(rows);
}


}  // namespace
