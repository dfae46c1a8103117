// The palette options through whole runs: their mistakes and the palette
// files' faults, the bits per pixel every layout takes for each palette
// size and what its header and table then hold, the raw layout, the
// preview, and the default path left as it was. The rules themselves are
// held to their model in tests/palette_model_test.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::Card;
using fixtures::Get16;
using fixtures::Get32;
using fixtures::MakeBitmap;
using fixtures::Matches;
using fixtures::Quoted;
using fixtures::Result;
using fixtures::RunInProcess;
using fixtures::TempDir;
using fixtures::USAGE;

// A 24-bit picture with every shade: no palette takes it without error.
Bytes Shades(uint16_t w, uint16_t h) {
  fixtures::Picture p{24, w, h};
  p.pixel = [](int x, int y) {
    return static_cast<uint32_t>((x * 37 + y * 11) % 256) << 16 |
           static_cast<uint32_t>((x * 7 + y * 53) % 256) << 8 | static_cast<uint32_t>((x + y) * 29 % 256);
  };
  return MakeBitmap(p);
}

// A hex palette file of n entries, grey levels, the first of them unused
// where asked.
std::string HexEntries(unsigned n, bool firstunused = false) {
  std::string s;
  for (unsigned k = 0; k < n; ++k) {
    char line[16];
    std::snprintf(line, sizeof line, "%02X%02X%02X\n", k % 256, k % 256, k % 256);
    s += firstunused && k == 0 ? "-\n" : line;
  }
  return s;
}

void WriteText(const TempDir& dir, const std::string& name, const std::string& text) {
  dir.Write(name, Bytes(text.begin(), text.end()));
}

TEST(Palettes, OptionValuesTheyDoNotTakeAreMistakes) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(24, 8, 4)));
  WriteText(dir, "grey4.hex", HexEntries(4));
  const std::string methods =
      "--dither takes rgbi, floyd-steinberg, false-floyd-steinberg, jarvis, stucki, burkes, "
      "sierra, sierra2, sierra-lite, atkinson, bayer2, bayer4, bayer8 or none, not ";
  const std::string file = " takes a preset name or a palette file, not ";
  const std::string strength = "--strength takes a number from 0 to 100, not ";
  const std::string bits = "--bits takes 1, 2, 4 or 8, enough for the palette, that the layout "
                           "offers, not ";
  struct Case {
    std::vector<std::string> options;
    std::string line;  // the mistake's line
  };
  const Case cases[] = {
      {{"--palette=missing.gpl"}, "--palette" + file + "missing.gpl"},
      {{"--palette="}, "--palette needs a value"},
      {{"--palette"}, "--palette needs a value"},
      {{"--palette=."}, "--palette" + file + "."},
      {{"--match=missing.gpl"}, "--match" + file + "missing.gpl"},
      {{"--match="}, "--match needs a value"},
      {{"--dither=floyd"}, methods + "floyd"},
      {{"--dither=Bayer8"}, methods + "Bayer8"},
      {{"--dither="}, "--dither needs a value"},
      {{"--space=rgb"}, "--space takes srgb or linear, not rgb"},
      {{"--space=sRGB"}, "--space takes srgb or linear, not sRGB"},
      {{"--strength=101"}, strength + "101"},
      {{"--strength=-1"}, strength + "-1"},
      {{"--strength="}, "--strength needs a value"},
      {{"--strength=0100"}, strength + "0100"},
      {{"--strength=5%"}, strength + "5%"},
      {{"--strength= 5"}, strength + " 5"},
      {{"--bits=3"}, bits + "3"},
      {{"--bits=16"}, bits + "16"},
      {{"--bits=04"}, bits + "04"},
      {{"--bits=4 "}, bits + "4 "},
      {{"--serpentine=1"}, "--serpentine takes no value, not 1"},
      {{"--preview=yes"}, "--preview takes no value, not yes"},
      // Fewer bits than the palette needs, or a count the layout lacks.
      {{"--bits=1"}, bits + "1"},  // the sixteen colours
      {{"--palette=grey16", "--bits=2"}, bits + "2"},
      {{"--palette=grey4.hex", "--bits=1", "--format=png"}, bits + "1"},
      {{"--palette=bw", "--bits=1"}, bits + "1"},  // the 26-byte layout: 4 or 8
      {{"--palette=bw", "--bits=2", "--format=windows"}, bits + "2"},
      {{"--palette=bwr", "--bits=2"}, bits + "2"},
      // Not a batch option.
      {{"--preview", "--out-dir=."}, "--preview cannot be used with --out-dir"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("in.bmp");
    args.push_back("out.bmp");
    std::string what;
    for (const std::string& a : args) what += a + " ";
    SCOPED_TRACE(what);
    const Result r = RunInProcess(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.line + "\nTry 'vandic --help'.\n");
    EXPECT_FALSE(dir.Exists("out.bmp"));
  }
}

TEST(Palettes, PaletteFilesNotUnderstoodEndTheRunBeforeAnyReport) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(24, 8, 4)));
  WriteText(dir, "bad.hex", "#000000\nwhite\n#FFFFFF\n");
  WriteText(dir, "one.hex", "#000000\n");
  WriteText(dir, "big.hex", HexEntries(257));
  WriteText(dir, "bad.gpl", "GIMP Palette\nName: x\n\n0 0 0 black\n255 255 x\n");
  WriteText(dir, "jasc.pal", "JASC-PAL\r\n0100\r\n3\r\n0 0 0\r\n255 255 255\r\n");
  WriteText(dir, "grey4.hex", HexEntries(4));
  WriteText(dir, "grey3.hex", HexEntries(3));
  WriteText(dir, "onlyone.hex", "-\n-\n#FFFFFF\n-\n");
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  const Case cases[] = {
      {{"--palette=bad.hex"}, "palette file not understood: bad.hex, line 2\n"},
      {{"--palette=bad.gpl"}, "palette file not understood: bad.gpl, line 5\n"},
      {{"--palette=jasc.pal"}, "palette file not understood: jasc.pal, line 3\n"},
      {{"--match=bad.hex"}, "palette file not understood: bad.hex, line 2\n"},
      {{"--palette=one.hex"}, "a palette has 2 to 256 colours: one.hex\n"},
      {{"--palette=big.hex"}, "a palette has 2 to 256 colours: big.hex\n"},
      {{"--palette=onlyone.hex"}, "a palette has 2 to 256 colours: onlyone.hex\n"},
      {{"--palette=bw", "--match=grey4.hex"},
       "the match colours are not one for each palette entry: grey4.hex\n"},
      {{"--match=grey4.hex"},  // the sixteen colours have sixteen entries
       "the match colours are not one for each palette entry: grey4.hex\n"},
      // A match of as many entries converts.
      {{"--palette=grey3.hex", "--match=bwr"}, ""},
      {{"--palette=onlyone.hex"}, "a palette has 2 to 256 colours: onlyone.hex\n"},
      // The palette's fault comes first; the later of two options wins.
      {{"--palette=one.hex", "--match=bad.hex"}, "a palette has 2 to 256 colours: one.hex\n"},
      {{"--palette=bad.hex", "--palette=bw", "--match=one.hex"},
       "a palette has 2 to 256 colours: one.hex\n"},
      // Before --help too, and before a batch reads anything.
      {{"--palette=bad.hex", "--help"}, "palette file not understood: bad.hex, line 2\n"},
      {{"--palette=bad.hex", "--out-dir=."}, "palette file not understood: bad.hex, line 2\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("in.bmp");
    args.push_back("out.bmp");
    std::string what;
    for (const std::string& a : args) what += a + " ";
    SCOPED_TRACE(what);
    const Result r = RunInProcess(dir, args);
    if (c.out.empty()) {  // a good palette and match: converts
      EXPECT_EQ(r.status, 0) << r.out;
      std::filesystem::remove(dir.path() / "out.bmp");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out) << Quoted(r.out);
    EXPECT_FALSE(dir.Exists("out.bmp"));
  }
  // A match that leaves fewer than two entries in use between them.
  WriteText(dir, "p3.hex", "-\n#111111\n#222222\n");
  WriteText(dir, "m3.hex", "#000000\n#FFFFFF\n-\n");
  const Result r = RunInProcess(dir, {"--palette=p3.hex", "--match=m3.hex", "in.bmp", "out.bmp"});
  EXPECT_EQ(r.out, "the match colours are not one for each palette entry: m3.hex\n");
  EXPECT_FALSE(dir.Exists("out.bmp"));
}

// Each layout takes the fewest bits it offers for the palette's entries,
// or what --bits asks; the header, the table and the reports follow.
TEST(Palettes, EachLayoutTakesTheFewestBitsThatHoldThePalette) {
  TempDir dir;
  dir.Write("in.bmp", Shades(13, 5));
  struct Case {
    unsigned entries;
    std::string bits;  // --bits, or empty
    unsigned core, windows, png;  // the bits each layout takes; raw takes png's
  };
  const Case cases[] = {
      {2, "", 4, 1, 1},   {3, "", 4, 4, 2},    {4, "", 4, 4, 2},   {5, "", 4, 4, 4},
      {16, "", 4, 4, 4},  {17, "", 8, 8, 8},   {256, "", 8, 8, 8}, {2, "8", 8, 8, 8},
      {2, "4", 4, 4, 4},  {3, "4", 4, 4, 4},   {16, "8", 8, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries, --bits=" << c.bits);
    WriteText(dir, "p.hex", HexEntries(c.entries));
    for (const std::string layout : {"core", "windows", "png", "raw"}) {
      SCOPED_TRACE(layout);
      if (layout == "png" && !fixtures::WRITES_PNG) continue;
      std::vector<std::string> args = {"--palette=p.hex", "--format=" + layout, "-w", "13",
                                       "-h", "5"};
      if (!c.bits.empty()) args.push_back("--bits=" + c.bits);
      args.push_back("in.bmp");
      args.push_back("out");
      const Result r = RunInProcess(dir, args);
      ASSERT_EQ(r.status, 0) << r.out;
      const unsigned bits = layout == "core" ? c.core : layout == "windows" ? c.windows : c.png;
      const Bytes file = dir.Read("out");
      const size_t linelen = (13 * bits + 31) / 32 * 4;
      const size_t table = size_t{1} << bits;
      if (layout == "core" || layout == "windows") {
        const bool core = layout == "core";
        const size_t offset = core ? 26 + 3 * table : 54 + 4 * table;
        ASSERT_EQ(file.size(), offset + 5 * linelen);
        EXPECT_EQ(Get32(file, 2), file.size());
        EXPECT_EQ(Get32(file, 10), offset);
        EXPECT_EQ(Get16(file, core ? 24 : 28), bits);
        if (!core) {
          EXPECT_EQ(Get32(file, 46), table);  // colours used
        }
        // The palette's entries, then black.
        const size_t entry = core ? 3 : 4, first = core ? 26 : 54;
        for (size_t k = 0; k < table; ++k) {
          const uint8_t v = k < c.entries ? static_cast<uint8_t>(k) : 0;
          EXPECT_EQ(file[first + entry * k], v) << k;
          EXPECT_EQ(file[first + entry * k + 2], v) << k;
        }
        EXPECT_TRUE(Matches(r.out, "…   bmBitcount   " + std::to_string(bits) +
                                       "\n   line length  " + std::to_string(linelen) + "\n\n…"))
            << r.out;
      } else if (layout == "png") {
        EXPECT_EQ(file[24], bits);  // IHDR's bit depth
        const size_t plte = 8 + 25;  // after the signature and IHDR
        EXPECT_EQ(fixtures::GetBe32(file, plte), 3 * c.entries);
        EXPECT_TRUE(Matches(r.out, "…   bit depth    " + std::to_string(bits) + "\n…")) << r.out;
      } else {
        const size_t rawline = (13 * bits + 7) / 8;
        EXPECT_EQ(file.size(), 5 * rawline);
        EXPECT_TRUE(Matches(r.out, "…output picture for out:\n   format       raw\n"
                                   "   width        13\n   height       5\n   bit depth    " +
                                       std::to_string(bits) + "\n   size         " +
                                       std::to_string(5 * rawline) + "\n\n…"))
            << r.out;
      }
    }
  }
}

// The raw file is the 26-byte file's lines, top line first, each cut to a
// whole byte; an output name ending in .raw picks the layout.
TEST(Palettes, RawHoldsTheBitmapsLinesTopFirstAndNothingElse) {
  TempDir dir;
  dir.Write("in.bmp", Shades(11, 6));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--palette=bw"}, {"--palette=grey4", "--dither=atkinson", "--bits=4"},
        {"--palette=acep7", "--bits=8"}, {"--bits=8"}}) {
    std::string what;
    for (const std::string& a : options) what += a + " ";
    SCOPED_TRACE(what);
    std::vector<std::string> args = options;
    for (const std::string a : {"-w", "11", "-h", "6", "in.bmp"}) args.push_back(a);
    std::vector<std::string> core = args, raw = args, named = args;
    core.insert(core.begin(), "--format=windows");
    core.push_back("out.bmp");
    raw.insert(raw.begin(), "--format=raw");
    raw.push_back("out.bin");
    named.push_back("OUT.Raw");
    ASSERT_EQ(RunInProcess(dir, core).status, 0);
    ASSERT_EQ(RunInProcess(dir, raw).status, 0);
    ASSERT_EQ(RunInProcess(dir, named).status, 0);
    const Bytes bmp = dir.Read("out.bmp"), bin = dir.Read("out.bin");
    const unsigned bits = Get16(bmp, 28);
    const size_t linelen = (11 * bits + 31) / 32 * 4, rawline = (11 * bits + 7) / 8;
    Bytes want;
    for (size_t line = 6; line-- > 0;) {
      const auto from = bmp.begin() + static_cast<long>(Get32(bmp, 10) + line * linelen);
      want.insert(want.end(), from, from + static_cast<long>(rawline));
    }
    EXPECT_EQ(bin, want);
    EXPECT_EQ(dir.Read("OUT.Raw"), want);
  }
  // --format wins over the name; a cut input leaves no raw file.
  ASSERT_EQ(RunInProcess(dir, {"--format=core", "in.bmp", "x.raw"}).status, 0);
  EXPECT_EQ(Get16(dir.Read("x.raw"), 0), 0x4D42u);
  Bytes cut = Shades(11, 6);
  cut.resize(cut.size() - 40);
  dir.Write("cut.bmp", cut);
  const Result r = RunInProcess(dir, {"cut.bmp", "cut.raw"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Matches(r.out, "…cannot read file: cut.bmp\n")) << r.out;
  EXPECT_FALSE(dir.Exists("cut.raw"));
}

// The sixteen colours at 8 bits: the same indices, a byte each.
TEST(Palettes, TheSixteenColoursTakeEightBitsWhereAskedFor) {
  TempDir dir;
  dir.Write("in.bmp", Shades(45, 7));
  for (const std::string layout : {"core", "windows"}) {
    SCOPED_TRACE(layout);
    ASSERT_EQ(RunInProcess(dir, {"--format=" + layout, "-w", "45", "-h", "7", "in.bmp", "four"}).status, 0);
    ASSERT_EQ(RunInProcess(dir, {"--format=" + layout, "--bits=8", "-w", "45", "-h", "7", "in.bmp",
                                 "eight"}).status, 0);
    const Bytes four = dir.Read("four"), eight = dir.Read("eight");
    const size_t at4 = Get32(four, 10), at8 = Get32(eight, 10);
    for (size_t y = 0; y < 7; ++y)
      for (size_t x = 0; x < 45; ++x) {
        const uint8_t pair = four[at4 + y * 24 + x / 2];
        ASSERT_EQ(eight[at8 + y * 48 + x], x % 2 ? pair & 0x0F : pair >> 4) << x << "," << y;
      }
    for (size_t y = 0; y < 7; ++y)  // the padding after the 45 bytes
      for (size_t x = 45; x < 48; ++x) EXPECT_EQ(eight[at8 + y * 48 + x], 0);
  }
}

// Without the palette options, or with them at what the default path is,
// every byte is as it was; any of --space, --strength, --match and
// --serpentine puts the sixteen colours under the palette rules.
TEST(Palettes, TheSixteenColoursKeepTheirOwnRulesUnlessAskedOtherwise) {
  TempDir dir;
  dir.Write("in.bmp", Shades(40, 30));
  ASSERT_EQ(RunInProcess(dir, {"in.bmp", "default.bmp"}).status, 0);
  const Bytes want = dir.Read("default.bmp");
  for (const std::vector<std::string>& same :
       {std::vector<std::string>{"--palette=rgbi"}, {"--dither=rgbi"}, {"--palette=rgbi", "--dither=rgbi"},
        {"--bits=4"}, {"--format=core"}}) {
    std::vector<std::string> args = same;
    args.push_back("in.bmp");
    args.push_back("out.bmp");
    const Result r = RunInProcess(dir, args);
    EXPECT_EQ(dir.Read("out.bmp"), want) << args[0];
    EXPECT_EQ(r.out, RunInProcess(dir, {"in.bmp", "out.bmp"}).out);
  }
  for (const std::string other : {"--space=srgb", "--strength=100", "--match=rgbi", "--serpentine",
                                  "--dither=floyd-steinberg"}) {
    ASSERT_EQ(RunInProcess(dir, {other, "in.bmp", "out.bmp"}).status, 0);
    EXPECT_NE(dir.Read("out.bmp"), want) << other;
  }
}

// A batch takes the palette once for the whole list, and names raw
// outputs .raw.
TEST(Palettes, ABatchTakesThePaletteOptionsForEveryInput) {
  TempDir dir;
  dir.Write("a.bmp", Shades(20, 10));
  dir.Write("b.bmp", Shades(9, 30));
  std::filesystem::create_directory(dir.path() / "out");
  const std::vector<std::string> options = {"--palette=acep7", "--dither=stucki", "--serpentine",
                                            "--format=raw", "-w", "0", "-h", "0"};
  std::vector<std::string> batch = options;
  for (const std::string a : {"--out-dir=out", "a.bmp", "b.bmp"}) batch.push_back(a);
  const Result r = RunInProcess(dir, batch);
  ASSERT_EQ(r.status, 0) << r.out;
  for (const std::string name : {"a", "b"}) {
    std::vector<std::string> single = options;
    single.push_back(name + ".bmp");
    single.push_back(name + ".bin");
    ASSERT_EQ(RunInProcess(dir, single).status, 0);
    EXPECT_EQ(dir.Read("out/" + name + ".raw"), dir.Read(name + ".bin")) << name;
  }
}

// The preview of a picture of 4 by 3 pixels, cells of one pixel across: the
// top two lines in the first line of cells, the bottom one alone over the
// terminal's background; the colours are the match colours.
TEST(Palettes, ThePreviewShowsTheMatchColoursTwoLinesACell) {
  TempDir dir;
  // Black and white columns, one line of each grey, bottom line first.
  fixtures::Picture p{24, 4, 3};
  p.pixel = [](int x, int) { return x % 2 ? 0xFFFFFFu : 0u; };
  dir.Write("in.bmp", MakeBitmap(p));
  WriteText(dir, "m.hex", "#102030\n#E0D0C0\n");
  const std::string cell = "\x1b[38;2;16;32;48m\x1b[48;2;16;32;48m\xE2\x96\x80";
  const std::string white = "\x1b[38;2;224;208;192m\x1b[48;2;224;208;192m\xE2\x96\x80";
  const std::string lone = "\x1b[38;2;16;32;48m\x1b[49m\xE2\x96\x80";
  const std::string lonewhite = "\x1b[38;2;224;208;192m\x1b[49m\xE2\x96\x80";
  const std::string picture = cell + white + cell + white + "\x1b[0m\n" + lone + lonewhite + lone +
                              lonewhite + "\x1b[0m\n";
  const std::vector<std::string> options = {"--palette=bw", "--match=m.hex", "--dither=none",
                                            "--preview", "-w", "0", "-h", "0", "in.bmp"};
  // No output name: the conversion is made and shown, nothing written.
  Result r = RunInProcess(dir, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.stop, Stop::Inspected);
  EXPECT_TRUE(Matches(r.out, "RED:\n…output bitmap structure for (null):\n…line 0 (0)\rline 2 (2)\r\n" +
                                 picture))
      << Quoted(r.out);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator{}),
            2);
  // With one, the same after the progress; --quiet keeps the picture alone.
  std::vector<std::string> named = options;
  named.push_back("out.bmp");
  r = RunInProcess(dir, named);
  EXPECT_TRUE(Matches(r.out, "RED:\n…line 2 (2)\r\n" + picture)) << Quoted(r.out);
  EXPECT_TRUE(dir.Exists("out.bmp"));
  named.insert(named.begin(), "--quiet");
  EXPECT_EQ(RunInProcess(dir, named).out, picture);
  // Half cells are the rounded means of what they cover: 80 columns of a
  // 160-wide picture take two columns and two lines each, two black and
  // two white pixels: (2 * 16 + 2 * 224 + 2) / 4 = 120, and so for green
  // and blue; 4 lines are one line of cells. Of a picture 64000 wide
  // (--max-width), 800 columns each, half of them black, and its 4 lines
  // one upper half over the terminal's background.
  for (const uint16_t width : {uint16_t{160}, uint16_t{64000}}) {
    SCOPED_TRACE(width);
    p.width = width;
    p.height = 4;
    dir.Write("wide.bmp", MakeBitmap(p));
    r = RunInProcess(dir, {"--quiet", "--max-width=64000", "--palette=bw", "--match=m.hex",
                           "--dither=none", "--preview", "-w", "0", "-h", "0", "wide.bmp"});
    const std::string below = width == 160 ? "\x1b[48;2;120;120;120m" : "\x1b[49m";
    std::string grey;
    for (int j = 0; j < 80; ++j) grey += "\x1b[38;2;120;120;120m" + below + "\xE2\x96\x80";
    EXPECT_EQ(r.out, grey + "\x1b[0m\n");
  }
  // A cut input fails as a conversion does, and shows nothing.
  Bytes cut = MakeBitmap(p);
  cut.resize(cut.size() - 10);
  dir.Write("cut.bmp", cut);
  r = RunInProcess(dir, {"--quiet", "--preview", "cut.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "cannot read file: cut.bmp\n");
  // A picture no pixel wide, taken at its width, converts as it does
  // without the preview, which has no cell to show (and divided by the
  // width).
  p.width = 0;
  dir.Write("empty.bmp", MakeBitmap(p));
  const Result plain = RunInProcess(dir, {"--quiet", "-w", "0", "empty.bmp", "empty-out.bmp"});
  r = RunInProcess(dir, {"--quiet", "--preview", "-w", "0", "empty.bmp", "empty-out.bmp"});
  EXPECT_EQ(r.status, plain.status);
  EXPECT_EQ(r.out, plain.out);
}

}  // namespace

namespace {

// Lines of every bit count through the writer's thread: the file of a run
// that writes in its own thread, at 1024 columns and at the widest.
TEST(Palettes, TheWritersThreadTakesLinesOfEveryBitCount) {
  TempDir dir;
  dir.Write("in.bmp", Shades(300, 40));
  for (const std::string bits : {"1", "2", "4", "8"}) {
    for (const std::string width : {"1024", "65535"}) {
      SCOPED_TRACE(bits + " bits, " + width + " wide");
      const std::vector<std::string> args = {"--palette=bw", "--format=png", "--bits=" + bits,
                                             "--max-width=65535", "-w", width, "-h", "70",
                                             "in.bmp", "out"};
      for (const std::string layout : {"--format=raw", "--format=windows"}) {
        if (layout == "--format=windows" && (bits == "2")) continue;
        std::vector<std::string> a = args;
        a[1] = layout;
        const Result direct = RunInProcess(dir, a, [](RunState& r) { r.writer = RunState::Writer::Direct; });
        const Bytes want = dir.Read("out");
        const Result thread = RunInProcess(dir, a, [](RunState& r) { r.writer = RunState::Writer::Thread; });
        EXPECT_EQ(thread.out, direct.out);
        EXPECT_EQ(dir.Read("out"), want) << layout;
      }
    }
  }
}

}  // namespace
