// Palettes: the presets, the three kinds of palette file and their faults,
// names against files, and the match colours checked against the palette.
#include "convert/palette.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "convert/quantise.h"

namespace {

// A fresh directory, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    // mkdtemp overwrites the six X's in place with the name it picked, so the template has to be a
    // writable string and not a literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vandic-palette-XXXXXX").string();
    // A constructor cannot return a failure, and no test here can go on without its directory, so
    // the whole test program ends. path_ is set only after success, so the destructor removes just
    // the directory made here.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~Scratch() {
    // With an error code remove_all reports a failed removal instead of throwing; an exception
    // leaving a destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would hold the same path, and the first of the two destroyed would remove the directory
  // under the other.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Writes text as the file name and returns its path.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = (path_ / name).string();
    // Binary mode keeps CR LF and NUL bytes as given. Opening truncates, so a test can reuse one
    // name for case after case, and the temporary stream closes at the end of this statement, so
    // the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A palette as its entries in hex, RRGGBB, an unused entry "-" (checked
// black too, as it is written), space separated.
std::string Entries(const Palette& p) {
  std::string s;
  // Entries from count on are not looked at; a palette with a count of 0 gives an empty string.
  for (std::size_t k = 0; k < p.count; ++k) {
    const ColorTriple& c = p.colours[k];
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", c.red, c.green, c.blue);
    if (!s.empty()) s += ' ';
    // An unused entry that still has a colour prints as text none of the expected strings contain,
    // so the caller's comparison fails and shows which entry it was.
    if (!p.unused[k]) s += hex;
    else s += (c.red | c.green | c.blue) == 0 ? "-" : "-(not black)";
  }
  return s;
}

// n colour lines of the one-colour-a-line kind.
std::string HexLines(unsigned n) {
  std::string s;
  for (unsigned k = 0; k < n; ++k) {
    char line[16];
    // Line k is the grey whose three components are k: 255 gives FFFFFF. The remainder keeps k =
    // 256 at six digits (0x01010100 becomes 010100), so a 257th line is still a well-formed colour
    // and only the count can be at fault.
    std::snprintf(line, sizeof line, "%06X\n", k * 0x010101u % 0x1000000u);
    s += line;
  }
  return s;
}

TEST(Presets, EachHoldsItsColoursInOrder) {
  struct Case {
    const char* name;
    const char* entries;
  };
  const Case cases[] = {
      {"grey16",
       "000000 111111 222222 333333 444444 555555 666666 777777 888888 999999 AAAAAA BBBBBB "
       "CCCCCC DDDDDD EEEEEE FFFFFF"},
      {"grey4", "000000 555555 AAAAAA FFFFFF"},
      {"bw", "000000 FFFFFF"},
      {"bwr", "000000 FFFFFF FF0000"},
      {"acep7", "000000 FFFFFF 00FF00 0000FF FF0000 FFFF00 FF8000"},
      {"spectra6", "000000 FFFFFF FFFF00 FF0000 - 0000FF 00FF00"},
      {"ega",
       "000000 0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 AAAAAA 555555 5555FF 55FF55 55FFFF "
       "FF5555 FF55FF FFFF55 FFFFFF"},
      {"spectra6-measured", "020202 B3B6AB C9B800 750A00 - 002F6B 214528"},
  };
  for (const Case& c : cases) {
    const Palette* p = PresetPalette(c.name);
    // A missing preset stops the test here, as the pointer is dereferenced next.
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(Entries(*p), c.entries) << c.name;
  }
  // The sixteen colours of the 16-colour rule, with its dark grey at 8.
  const Palette* rgbi = PresetPalette("rgbi");
  ASSERT_NE(rgbi, nullptr);
  ASSERT_EQ(rgbi->count, 16);
  for (std::size_t k = 0; k < 16; ++k) {
    EXPECT_FALSE(rgbi->unused[k]) << k;
    // Compared with the quantiser's own table and not with literals, so that a change to only one
    // of the two fails here.
    for (std::size_t clr = 0; clr < 3; ++clr)
      EXPECT_EQ(Component(rgbi->colours[k], clr), Component(COLORSOUT[k], clr)) << k;
  }
  // The std::string makes this a comparison of characters; two const char* would be compared as
  // pointers.
  EXPECT_EQ(PALETTEPRESETS.front().name, std::string("rgbi"));
  // Names match whole and in their exact case: "grey" is only the start of grey16 and grey4, and
  // finds neither.
  EXPECT_EQ(PresetPalette("RGBI"), nullptr);
  EXPECT_EQ(PresetPalette("grey"), nullptr);
  EXPECT_EQ(PresetPalette(""), nullptr);
}

TEST(ReadPaletteFile, ReadsEveryKindAndRefusesWhatIsNotOne) {
  constexpr PaletteFault OK = PaletteFault::None;
  constexpr PaletteFault NOT = PaletteFault::NotUnderstood;
  constexpr PaletteFault COUNT = PaletteFault::BadCount;
  struct Case {
    const char* what;
    // A std::string, since one case holds a NUL that would end a C string early; its length of 15
    // is given for the same reason.
    std::string text;
    PaletteFault fault;
    // 0 unless the fault is NotUnderstood, the one fault that has a line.
    uint32_t line;
    const char* entries;  // when read
  };
  const std::string jasc = "JASC-PAL\r\n0100\r\n";
  // The limits are met exactly: 1018 blanks and 6 digits make 1024 bytes, one blank more makes
  // 1025. Two colours and 4094 blank lines fill the 4096 lines allowed, so the fault is at 4097,
  // the first line beyond them.
  const Case cases[] = {
      // GIMP palettes.
      {"GIMP as written: header lines, comments, aligned columns, names",
       "GIMP Palette\nName: Panel\nColumns: 4\n#\n# a comment\n  0   0   0\tBlack\n"
       "255 255 255\tWhite\n 17  34  51\n",
       OK, 0, "000000 FFFFFF 112233"},
      {"GIMP: CR LF, blank and # lines among colours, an entry named unused",
       "GIMP Palette\r\n\r\n1 2 3 first\r\n# between\r\n\r\n9 9 9 unused\r\n"
       "4 5 6\tunused entry\r\n",
       OK, 0, "010203 - 040506"},
      {"GIMP: a header line after the first colour", "GIMP Palette\n0 0 0\nName: late\n1 1 1\n",
       NOT, 3, nullptr},
      {"GIMP: a component above 255", "GIMP Palette\n0 0 0\n255 256 0\n", NOT, 3, nullptr},
      {"GIMP: two components", "GIMP Palette\n0 0 0\n1 2\n", NOT, 3, nullptr},
      {"GIMP: a sign", "GIMP Palette\n0 0 0\n-1 2 3\n", NOT, 3, nullptr},
      {"GIMP: no colours", "GIMP Palette\nName: empty\n", COUNT, 0, nullptr},
      // JASC palettes.
      {"JASC with CR LF and a blank line at the end",
       jasc + "3\r\n0 0 0\r\n255 0 0\r\n0 0 255\r\n\r\n", OK, 0, "000000 FF0000 0000FF"},
      {"JASC: a count above its lines", jasc + "4\r\n0 0 0\r\n1 1 1\r\n2 2 2\r\n", NOT, 3,
       nullptr},
      {"JASC: a count below its lines", jasc + "2\r\n0 0 0\r\n1 1 1\r\n2 2 2\r\n", NOT, 3,
       nullptr},
      {"JASC: another version", "JASC-PAL\n0200\n2\n0 0 0\n1 1 1\n", NOT, 2, nullptr},
      {"JASC: a blank version line", "JASC-PAL\n\n0100\n2\n0 0 0\n1 1 1\n", NOT, 2, nullptr},
      {"JASC: a count that is no number", "JASC-PAL\n0100\ntwo\n0 0 0\n1 1 1\n", NOT, 3, nullptr},
      {"JASC: a name after a colour", jasc + "2\r\n0 0 0\r\n1 1 1 grey\r\n", NOT, 5, nullptr},
      {"JASC: ends after its version", jasc, NOT, 3, nullptr},
      {"JASC: one colour, counted", jasc + "1\r\n0 0 0\r\n", COUNT, 0, nullptr},
      // One colour a line.
      {"hex: either case, with and without #, blank lines, -",
       "#ff8000\nFF8000\n\n-\n00aAbB\n", OK, 0, "FF8000 FF8000 - 00AABB"},
      {"hex: CR LF and no line end at the end", "000000\r\nFFFFFF", OK, 0, "000000 FFFFFF"},
      {"hex: a digit that is not hex", "000000\n12345G\n", NOT, 2, nullptr},
      {"hex: five digits", "000000\n\n12345\n", NOT, 3, nullptr},
      {"hex: two colours on a line", "000000 FFFFFF\n", NOT, 1, nullptr},
      {"hex: a lone #", "000000\n#\n", NOT, 2, nullptr},
      {"a NUL inside a line", std::string("000000\nFFFF\0FF\n", 15), NOT, 2, nullptr},
      // Files of no kind.
      {"a first line of no kind", "GIMP palette\n0 0 0\n", NOT, 1, nullptr},
      {"an empty file", "", NOT, 1, nullptr},
      {"only blank lines", "\n\r\n  \t\n", NOT, 1, nullptr},
      // Counts.
      {"one entry", "FFFFFF\n", COUNT, 0, nullptr},
      {"two entries, one unused", "-\nFFFFFF\n", COUNT, 0, nullptr},
      {"257 entries", HexLines(257), COUNT, 0, nullptr},
      // Limits on what is read.
      {"a line of 1024 bytes", "000000\n" + std::string(1018, ' ') + "FFFFFF\n", OK, 0,
       "000000 FFFFFF"},
      {"a line of 1025 bytes", "000000\n" + std::string(1019, ' ') + "FFFFFF\n", NOT, 2,
       nullptr},
      {"a line past the 4096th", "000000\nFFFFFF\n" + std::string(5000, '\n'), NOT, 4097,
       nullptr},
      {"8 MB on one line", std::string(8u << 20u, '0'), NOT, 1, nullptr},
  };
  Scratch dir;
  for (const Case& c : cases) {
    // Each case starts from a known palette, so that on a fault the check below can tell that p
    // was left untouched.
    Palette p = *PresetPalette("bw");
    const PaletteResult r = ReadPaletteFile(dir.Write("case", c.text).c_str(), p);
    EXPECT_EQ(r.fault, c.fault) << c.what;
    EXPECT_EQ(r.line, c.line) << c.what;
    EXPECT_EQ(Entries(p), c.entries ? c.entries : "000000 FFFFFF") << c.what;
  }
}

TEST(ReadPaletteFile, TakesAll256) {
  Scratch dir;
  Palette p;
  // The result converts to true on a fault, so false means the palette was read.
  EXPECT_FALSE(ReadPaletteFile(dir.Write("256", HexLines(256)).c_str(), p));
  ASSERT_EQ(p.count, 256);
  EXPECT_EQ(Component(p.colours[255], 0), 255);
  EXPECT_EQ(Component(p.colours[255], 2), 255);
}

TEST(ReadPaletteFile, MissingFileAndDirectoryCannotBeRead) {
  Scratch dir;
  Palette p;
  EXPECT_EQ(ReadPaletteFile((dir.path() / "missing").c_str(), p).fault, PaletteFault::CannotRead);
  EXPECT_EQ(ReadPaletteFile(dir.path().c_str(), p).fault, PaletteFault::CannotRead);
  EXPECT_EQ(p.count, 0);
}

// A name that is a preset is the preset even where a file has that name;
// ./NAME is the file.
TEST(LoadPalette, PresetNamesBeforeFiles) {
  Scratch dir;
  // Colours other than the preset's, so that the entries show which of the two was loaded.
  dir.Write("bw", "112233\n445566\n");
  // The working directory belongs to the whole process. It is put back before the results are
  // checked, and before dir is removed while still the current one.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Palette preset, file, missing;
  const PaletteResult r1 = LoadPalette("bw", preset);
  const PaletteResult r2 = LoadPalette("./bw", file);
  const PaletteResult r3 = LoadPalette("bwx", missing);
  std::filesystem::current_path(before);
  EXPECT_FALSE(r1);
  EXPECT_EQ(Entries(preset), "000000 FFFFFF");
  EXPECT_FALSE(r2);
  EXPECT_EQ(Entries(file), "112233 445566");
  EXPECT_EQ(r3.fault, PaletteFault::CannotRead);
}

TEST(CheckMatch, OneForEachEntryUnusedInEitherIsUnused) {
  struct Case {
    const char* what;
    const char* palette;  // preset names
    const char* match;
    PaletteFault fault;
    const char* entries;  // the match after the check
  };
  // In the third case entry 4 of spectra6 is unused, so the FF0000 that acep7 has there becomes
  // "-" while the entries around it stay. In the last two the counts differ (3 against 2, 4
  // against 16) and the match is expected back unchanged.
  const Case cases[] = {
      {"measured colours for their panel", "spectra6", "spectra6-measured", PaletteFault::None,
       "020202 B3B6AB C9B800 750A00 - 002F6B 214528"},
      {"unused in the match only", "acep7", "spectra6", PaletteFault::None,
       "000000 FFFFFF FFFF00 FF0000 - 0000FF 00FF00"},
      {"unused in the palette only", "spectra6", "acep7", PaletteFault::None,
       "000000 FFFFFF 00FF00 0000FF - FFFF00 FF8000"},
      {"fewer entries", "bwr", "bw", PaletteFault::NotOnePerEntry, "000000 FFFFFF"},
      {"more entries", "grey4", "ega", PaletteFault::NotOnePerEntry,
       "000000 0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 AAAAAA 555555 5555FF 55FF55 55FFFF "
       "FF5555 FF55FF FFFF55 FFFFFF"},
  };
  for (const Case& c : cases) {
    // Copies, since the presets are shared constants and CheckMatch writes to the match.
    const Palette palette = *PresetPalette(c.palette);
    Palette match = *PresetPalette(c.match);
    EXPECT_EQ(CheckMatch(palette, match).fault, c.fault) << c.what;
    EXPECT_EQ(Entries(match), c.entries) << c.what;
    EXPECT_EQ(Entries(palette), Entries(*PresetPalette(c.palette))) << c.what;
  }
}

TEST(CheckMatch, FewerThanTwoLeftInUse) {
  Scratch dir;
  Palette palette, match;
  // Each file is valid alone, with two of three entries in use. Together they leave out entries 0
  // and 1, so only entry 2 remains, one too few.
  ASSERT_FALSE(ReadPaletteFile(dir.Write("p", "-\n000000\nFFFFFF\n").c_str(), palette));
  ASSERT_FALSE(ReadPaletteFile(dir.Write("m", "000000\n-\nFFFFFF\n").c_str(), match));
  EXPECT_EQ(CheckMatch(palette, match).fault, PaletteFault::NotOnePerEntry);
  // Entry 0 still has its colour although the palette leaves it unused: on a fault nothing of the
  // merging shows in the match.
  EXPECT_EQ(Entries(match), "000000 - FFFFFF");
}

}  // namespace
