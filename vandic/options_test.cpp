// Option words, value conversion and the parameter report.
#include "vandic/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/output.h"
#include "tests/fixtures.h"

namespace {

// The table follows one conversion through its stages. A blank skipped before the sign is fine,
// but one after it ends the number before a digit is read, so " -\t5" is 0, and so does a second
// sign. "\n5" is 0 because a line feed is not among the blanks skipped. Of 32768 the low 16 bits
// read as signed are -32768, and of -65535 they are 1.
TEST(ConvertValue, SkipsBlanksTakesOneSignAndWrapsToSixteenBits) {
  struct Case {
    const char* text;
    int16_t want;
  };
  // 99999999999 tells the 32-bit accumulation by its remainder: less 23 times 4294967296 it leaves
  // 1215752191, which is 0x4876E7FF, and the low half 0xE7FF is 59391 - 65536 = -6145.
  const Case cases[] = {
      {"320", 320},     {"  \t 42", 42},  {"+7", 7},          {"-5", -5},
      {"12abc", 12},    {"abc", 0},       {"", 0},            {"-", 0},
      {"\n5", 0},       {" -\t5", 0},     {"--5", 0},         {"+-5", 0},
      {"32767", 32767}, {"32768", -32768}, {"65535", -1},     {"65536", 0},
      {"65537", 1},     {"-32768", -32768}, {"-65535", 1},    {"4294967296", 0},
      {"4294967297", 1}, {"99999999999", -6145},  // wraps in 32 bits first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(ConvertValue(c.text), c.want);
  }
}

// What one reading leaves behind, copied out of the CommandLine so that a test can look at it
// after that object is gone. The long options' settings are not carried over; a test of those
// would need a field added here.
struct Parsed {
  bool ok = false;
  Mistake mistake;
  int argi = 0;
  Parameters p;
  Crop crop;
  BitmapHeader out = INITIAL_BMOUT;
};

// Puts a program name in front, so every argi a test expects counts from 1 for the first word it
// passes. The vector is taken by value, which lets a caller parse the same list twice. The array
// of pointers ends with the call, but the strings are literals in these tests, so the word and
// value a mistake points at can still be read afterwards.
Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vandic");
  Parsed r;
  CommandLine cl;
  r.mistake = ReadCommandLine(static_cast<int>(args.size()), args.data(), cl, r.argi);
  r.ok = !r.mistake;
  r.p = cl.params;
  r.crop = cl.crop;
  r.out = cl.BMOUT;
  return r;
}

TEST(ParseOptions, EveryLetterSetsItsValues) {
  const Parsed r = Parse({"-h", "200", "-w", "320", "-l", "1", "-b", "2", "-r", "3", "-t", "4",
                          "-L", "10", "20", "30", "-H", "40", "50", "60", "-I", "8", "16", "32",
                          "-R", "1", "2", "3", "-G", "4", "5", "6", "-B", "7", "8", "9", "in"});
  ASSERT_TRUE(r.ok);
  // Six letters with one value each fill positions 1 to 12, and six with three values each fill 13
  // to 36, which puts "in" at 37.
  EXPECT_EQ(r.argi, 37);
  EXPECT_EQ(r.out.bmHeight, 200);
  EXPECT_EQ(r.out.bmWidth, 320);
  EXPECT_EQ(r.crop.cropleft, 1);
  EXPECT_EQ(r.crop.cropbot, 2);
  EXPECT_EQ(r.crop.cropright, 3);
  EXPECT_EQ(r.crop.croptop, 4);
  EXPECT_EQ(r.p.LOTHRESH, (Triple16{10, 20, 30}));
  EXPECT_EQ(r.p.HITHRESH, (Triple16{40, 50, 60}));
  EXPECT_EQ(r.p.MULT, (Triple16{8, 16, 32}));
  // The three share letters each give one component's X, Y and Z, while the fields hold one axis
  // for all three components. The values are therefore transposed: -R 1 2 3, -G 4 5 6 and -B 7 8 9
  // make PROPX 1, 4, 7.
  EXPECT_EQ(r.p.PROPX, (Triple16{1, 4, 7}));
  EXPECT_EQ(r.p.PROPY, (Triple16{2, 5, 8}));
  EXPECT_EQ(r.p.PROPZ, (Triple16{3, 6, 9}));
  EXPECT_EQ(r.p.GRAYTHRESH, 16);
}

TEST(ParseOptions, LettersOfOneWordTakeTheFollowingArgumentsInTurn) {
  const Parsed r = Parse({"-wh", "320", "200", "in.bmp", "out.bmp"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.out.bmWidth, 320);
  EXPECT_EQ(r.out.bmHeight, 200);
  EXPECT_EQ(r.argi, 4);
  // A letter of three values in front of a letter of one: L takes 1, 2 and 3 before w gets its
  // turn, so 99 is the width.
  const Parsed m = Parse({"-Lw", "1", "2", "3", "99", "x"});
  EXPECT_EQ(m.p.LOTHRESH, (Triple16{1, 2, 3}));
  EXPECT_EQ(m.out.bmWidth, 99);
}

TEST(ParseOptions, ValuesAreNeverOptionsAndLaterOnesWin) {
  // The -5 and the -1 stand where values are due and are taken as such. The lone "-" stands where
  // an option word is due: it has no letters, so it takes no values and reading goes on to the
  // next word. The second -w overwrites the first.
  const Parsed r = Parse({"-L", "-5", "0", "0", "-", "-w", "-1", "-w", "7", "in.bmp"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.p.LOTHRESH, (Triple16{-5, 0, 0}));
  EXPECT_EQ(r.out.bmWidth, 7);
  EXPECT_EQ(r.argi, 10);
  const Parsed neg = Parse({"-w", "-1", "in"});
  EXPECT_EQ(neg.out.bmWidth, 65535);  // held as the unsigned pattern
}

TEST(ParseOptions, ParsingEndsAtTheFirstNameOrWithNoArgumentsLeft) {
  // -x is no option letter: a word the run ignores.
  const Parsed r = Parse({"in.bmp", "-x", "100"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.argi, 1);
  // The width BMOUT starts with, which shows that the 100 after -x was not taken as a value.
  EXPECT_EQ(r.out.bmWidth, 640);
  const Parsed none = Parse({"-w", "5"});
  ASSERT_TRUE(none.ok);
  // With no name left argi equals argc: the program name, -w and 5 make 3.
  EXPECT_EQ(none.argi, 3);
}

// The cases cover a letter that is unknown, one in the wrong case, and values that run out at
// once, part way through a triple or at the second letter of a word. The last has a good option
// first, so a valid start does not hide a later fault.
TEST(ParseOptions, RefusesUnknownLettersAndMissingValues) {
  const std::vector<std::vector<const char*>> bad = {
      {"-x"}, {"-w"}, {"-L", "1", "2"}, {"-wh", "1"}, {"-W", "1", "in"}, {"-w", "1", "-q", "in"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0]);
    EXPECT_FALSE(Parse(args).ok);
    EXPECT_EQ(Parse(args).mistake.kind, Mistake::Kind::Letters);
  }
  // Two dashes make it a long option whatever follows, so the letter w is not considered and the
  // mistake is of another kind.
  EXPECT_EQ(Parse({"--w", "1", "in"}).mistake.kind, Mistake::Kind::Unknown);
}

// The mistakes of the long options and of the words after the names: the
// first one, whose word, row and value the message names.
TEST(ReadCommandLine, NamesTheFirstMistake) {
  using K = Mistake::Kind;
  struct Case {
    std::vector<const char*> args;
    K kind;
    const char* word;    // as given, for a long option or a word after the names
    const char* option;  // the row's name (for Unknown, the nearest), if any
    const char* value;
  };
  // The value starts after the first "=", so "--format=png=1" has the value "png=1". An empty
  // value is still a value: a switch refuses it as BadValue, a valued option that needs one as
  // NoValue, and both report "" and not nullptr. The checks run in stages, which is why --jobs=2
  // without --out-dir is reported ahead of the -w after the name. --help does not excuse a later
  // mistake.
  const Case cases[] = {
      {{"--formats=png", "in"}, K::Unknown, "--formats=png", "format", nullptr},
      {{"--", "in"}, K::Unknown, "--", nullptr, nullptr},
      {{"---", "in"}, K::Unknown, "---", nullptr, nullptr},
      {{"--=png", "in"}, K::Unknown, "--=png", nullptr, nullptr},
      {{"--colour=1,2,3", "in"}, K::Unknown, "--colour=1,2,3", nullptr, nullptr},
      {{"--format=PNG", "in"}, K::BadValue, "--format=PNG", "format", "PNG"},
      {{"--format=png=1", "in"}, K::BadValue, "--format=png=1", "format", "png=1"},
      {{"--fit=1", "in"}, K::BadValue, "--fit=1", "fit", "1"},
      {{"--fit=", "in"}, K::BadValue, "--fit=", "fit", ""},
      {{"--format", "in"}, K::NoValue, "--format", "format", nullptr},
      {{"--format=", "in"}, K::NoValue, "--format=", "format", ""},
      {{"--background=", "in"}, K::NoValue, "--background=", "background", ""},
      {{"--out-dir"}, K::NoValue, "--out-dir", "out-dir", nullptr},
      // The first faulty word wins, letters and long options alike.
      {{"--bogus", "-x", "in"}, K::Unknown, "--bogus", nullptr, nullptr},
      {{"-x", "--bogus", "in"}, K::Letters, nullptr, nullptr, nullptr},
      {{"--fit=1", "--bogus", "in"}, K::BadValue, "--fit=1", "fit", "1"},
      // A batch option without --out-dir: the first given, once every
      // option word is read without fault.
      {{"--null", "--jobs=2", "in"}, K::NeedsOutDir, nullptr, "null", nullptr},
      {{"--jobs=2", "--bogus", "in"}, K::Unknown, "--bogus", nullptr, nullptr},
      {{"--jobs=0", "in"}, K::BadValue, "--jobs=0", "jobs", "0"},
      {{"--jobs=2", "in", "-w"}, K::NeedsOutDir, nullptr, "jobs", nullptr},
      // Then the words after the first name.
      {{"in", "out", "-w", "320"}, K::AfterNames, "-w", nullptr, nullptr},
      {{"in", "-lrbt"}, K::AfterNames, "-lrbt", nullptr, nullptr},
      {{"in", "out", "extra", "--fit"}, K::AfterNames, "--fit", nullptr, nullptr},
      {{"--out-dir=.", "a", "b", "-wh", "--fit"}, K::AfterNames, "-wh", nullptr, nullptr},
      {{"--help", "in", "--"}, K::AfterNames, "--", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const char* a : c.args) what += std::string(" ") + a;
    SCOPED_TRACE(what);
    const Mistake m = Parse(c.args).mistake;
    EXPECT_EQ(m.kind, c.kind);
    // EXPECT_STREQ takes two null pointers as equal and a null and an empty string as different,
    // so these checks also prove that a field stays unset where the table says nullptr.
    EXPECT_STREQ(m.word, c.word);
    EXPECT_STREQ(m.option != nullptr ? m.option->name : nullptr, c.option);
    EXPECT_STREQ(m.value, c.value);
  }
}

// The jobs option is accepted on either side of --out-dir, since the need for a directory is
// judged once all option words are read. In the fourth case "--fit" is used up as the width of -w
// and so never reaches the long options.
TEST(ReadCommandLine, TakesWhatIsNoMistake) {
  const std::vector<std::vector<const char*>> good = {
      {"in", "out", "-", "-w5", "-x", "extra.bmp", "./-w"},  // ignored, as ever
      {"--out-dir=.", "--jobs=2", "a", "-", "./-h"},
      {"--jobs=2", "--out-dir=.", "a"},
      {"-w", "--fit", "in"},  // a letter's value
      {"--out-dir=", "--files-from=", "in"},  // empty values they take
  };
  for (const auto& args : good) {
    SCOPED_TRACE(args[0]);
    EXPECT_TRUE(Parse(args).ok);
  }
}

// A single character that is no value-taking letter clears the whole word: "-wx" and "-w5" are
// names although they begin with a good letter. Case counts, so "-W" is a name too.
TEST(OptionAfterNames, IsADashAndLettersThatTakeValuesOrTwoDashes) {
  struct Case {
    const char* word;
    bool option;
  };
  const Case cases[] = {
      {"-w", true},     {"-h", true},      {"-wh", true},   {"-lrbt", true},  {"-LHIRGB", true},
      {"--", true},     {"--fit", true},   {"---", true},   {"--x=1", true},  {"-", false},
      {"-w5", false},   {"-x", false},     {"-W", false},   {"-wx", false},   {"extra.bmp", false},
      {"./-w", false},  {"w", false},      {"", false},     {"- w", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(OptionAfterNames(c.word), c.option);
  }
}

TEST(NearestOption, IsTheFirstAtTheFewestEditsUpToTwo) {
  struct Case {
    const char* name;
    const char* nearest;
  };
  // Letter case counts as a change, so "Fit" is one edit from "fit". "he" reaches "help" with two
  // insertions, but "qu" would need three for "quiet" and gets no suggestion. "het" is two edits
  // from both "fit" and "help", and the earlier row wins.
  const Case cases[] = {
      {"formats", "format"}, {"form", "format"},      {"Fit", "fit"},
      {"fi", "fit"},         {"backgorund", "background"},  // a swap is one edit
      {"jbos", "jobs"},      {"verison", "version"},  {"skip-exsiting", "skip-existing"},
      {"outdir", "out-dir"}, {"hul", "null"},         // null and help at two: the first
      {"het", "fit"},        {"he", "help"},          {"quiet", "quiet"},
      {"qu", nullptr},       {"h", nullptr},          {"", nullptr},
      {"colour", nullptr},   {"output", nullptr},        {"formatting", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LongOption* o = NearestOption(c.name);
    EXPECT_STREQ(o != nullptr ? o->name : nullptr, c.nearest);
  }
}

// What each row takes, in words; --format's from the table of layouts.
TEST(LongOptions, SayWhatTheyTake) {
  for (const LongOption& o : LongOptions()) {
    SCOPED_TRACE(o.name);
    EXPECT_EQ(Valued(o), o.value != nullptr || o.names != nullptr);
    // A row gives its words, or its table's names give them.
    if (Valued(o)) {
      EXPECT_TRUE(o.takes != nullptr || o.names != nullptr);
    } else {
      EXPECT_EQ(Takes(o), "no value");
    }
  }
  // Builds the expected words from the table itself: the names are joined by commas, then the last
  // comma gives way to "or". This needs at least two layouts, since with one there is no separator
  // to find.
  std::string layouts;
  for (const Encoder* e : Layouts()) layouts += std::string(layouts.empty() ? "" : ", ") + e->name;
  const auto at = layouts.rfind(", ");
  layouts.replace(at, 2, " or ");
  const auto format = std::find_if(LongOptions().begin(), LongOptions().end(), [](const auto& o) {
    return o.name == std::string("format");
  });
  ASSERT_NE(format, LongOptions().end());
  EXPECT_EQ(Takes(*format), layouts);
  // Pins the names and their order as well, so a layout added to the table, or moved in it, has to
  // be entered here too.
  EXPECT_EQ(layouts, "core, windows, png or raw");
}

// --help: every line fits in 80 columns; each option letter's text starts
// at the 21st column, each long option's at the 31st, after "--name" or
// "--name=VALUE" (--format's values the names of the table of layouts).
TEST(Help, EachLineFitsAndTheOptionsLineUp) {
  const std::string help = fixtures::Printed([](std::FILE* out) { Help(out); });
  std::vector<std::string> lines;
  // Only text ended by a line feed becomes a line. A last line without one would be dropped here
  // unseen, which is why the end of the text is checked separately.
  for (std::size_t at = 0, nl; (nl = help.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(help.substr(at, nl - at));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(help.ends_with("\n"));
  EXPECT_TRUE(lines[0].starts_with("usage: vandic [options] <inputfile>"));
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  std::string letters;
  for (const std::string& line : lines) {
    // Four blanks and a dash mark a letter's line; the long options are indented by two and are
    // passed over. The letter itself is then at index 5.
    if (!line.starts_with("    -")) continue;
    letters += line[5];
    ASSERT_GT(line.size(), 20u) << line;
    EXPECT_EQ(line[19], ' ') << line;
    EXPECT_NE(line[20], ' ') << line;
  }
  // The letters in the order the help shows them, each once, so one that is missing, repeated or
  // moved fails here.
  EXPECT_EQ(letters, "hwlbrtLHIRGB");
  // The layouts --format takes, from the table of layouts.
  std::string layouts = "layouts:";
  for (const Encoder* e : Layouts()) layouts += std::string(" ") + e->name;
  EXPECT_NE(std::find(lines.begin(), lines.end(), layouts), lines.end()) << layouts;
  for (const LongOption& o : LongOptions()) {
    SCOPED_TRACE(o.name);
    std::string shown = std::string("  --") + o.name;
    if (Valued(o)) shown += std::string("=") + o.value;
    // The blank after the option is part of the search, so an option is not mistaken for a longer
    // one that begins the same way.
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with(shown + " ");
    });
    ASSERT_NE(line, lines.end()) << shown;
    ASSERT_GT(line->size(), 30u) << *line;
    EXPECT_EQ((*line)[29], ' ') << *line;
    EXPECT_NE((*line)[30], ' ') << *line;
    // Compares everything to the end of the line, so a row's help has to fit on the option's own
    // line; a text carried over to a second line would fail.
    EXPECT_EQ(line->substr(30), o.help);
  }
}

TEST(LayoutOfName, IsTheLayoutWhoseExtensionEndsTheName) {
  struct Case {
    const char* name;
    const char* layout;
  };
  // Only the end of the name counts: "out.png.bmp" is decided by ".bmp", and a directory called
  // "dir.png" plays no part. The dot belongs to the extension, so "png" alone matches nothing
  // while ".png" does.
  const Case cases[] = {
      {"out.png", "png"},  {"OUT.PNG", "png"},  {"a.Png", "png"},      {".png", "png"},
      {"dir.png/x.png", "png"}, {"out.bmp", "core"}, {"out.BMP", "core"},
      {"out.png.bmp", "core"},  {"out", nullptr},    {"png", nullptr},  {"out.pngx", nullptr},
      {"out.jpg", nullptr},  {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoder* e = LayoutOfName(c.name);
    EXPECT_STREQ(e != nullptr ? e->name : nullptr, c.layout);
  }
  // A single run without an output name passes nullptr here, so this has to return nullptr and
  // leave the layout to the default.
  EXPECT_EQ(LayoutOfName(nullptr), nullptr);
}

// Captures the text that ReportParameters writes to a stream, so that it can be compared as one
// string.
std::string Printed(const Parameters& p) {
  return fixtures::Printed([&](std::FILE* out) { ReportParameters(out, p); });
}

TEST(ReportParameters, ShowsEachComponentBlockThenAnEmptyLine) {
  EXPECT_EQ(Printed(Parameters{}), fixtures::DEFAULT_PARAMETERS);
  Parameters p;
  p.LOTHRESH[1] = -5;
  p.HITHRESH[1] = 1000;
  p.PROPX[1] = 100;
  p.PROPZ[1] = -3;
  p.MULT[1] = -32768;
  // The default report serves as the frame: all before "GRN:" and all from "BLU:" on must stay as
  // it was, which shows that a change at index 1 touches the green block alone. PROPY keeps its
  // default 6, padded to the width of -3, while 100 and 1000 are printed in full and not cut to a
  // column.
  const std::string& d = fixtures::DEFAULT_PARAMETERS;
  const size_t grn = d.find("GRN:"), blu = d.find("BLU:");
  EXPECT_EQ(Printed(p), d.substr(0, grn) +
                            "GRN:\n    thresholds = LO: -5 HI:1000\n"
                            "    propogation X:100/16 Y: 6/16 Z:-3/16\n    Mult = -32768/16\n" +
                            d.substr(blu));
}

}  // namespace
