// Option words, value conversion and the parameter report.
#include "vandic/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace {

TEST(ConvertValue, SkipsBlanksTakesOneSignAndWrapsToSixteenBits) {
  struct Case {
    const char* text;
    int16_t want;
  };
  // The sign is applied to the 32-bit total before the low 16 bits are kept, so "-65535" becomes
  // 0xFFFF0001 and reads as 1. For "99999999999" the total wraps to 1215752191, which is
  // 0x4876E7FF; its low half 0xE7FF is 59391, or -6145 as a signed value. A newline is not among
  // the skipped blanks, so "\n5" has no leading digits and gives 0.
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

// What one parse leaves behind. The long options' settings are not copied here, so a test of those
// needs another field.
struct Parsed {
  bool ok = false;
  int argi = 0;
  Parameters p;
  Crop crop;
  BitmapHeader out = INITIAL_BMOUT;
};

// The program name goes in first because ParseOptions starts reading at argument 1; each expected
// argi therefore counts it. The CommandLine is new on each call, so no value carries over between
// parses.
Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vandic");
  Parsed r;
  CommandLine cl;
  r.ok = ParseOptions(static_cast<int>(args.size()), args.data(), cl, r.argi);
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
  // Six letters with one value take 12 arguments and six with three take 24, so "in" follows the
  // program name and 36 others.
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
  // Each of -R, -G and -B fills one component across the three tables, so PROPX collects the first
  // value of each: 1, 4, 7. With -L, -H and -I one option fills a whole table.
  EXPECT_EQ(r.p.PROPX, (Triple16{1, 4, 7}));
  EXPECT_EQ(r.p.PROPY, (Triple16{2, 5, 8}));
  EXPECT_EQ(r.p.PROPZ, (Triple16{3, 6, 9}));
  // None of the letters sets this field, so it must keep its default.
  EXPECT_EQ(r.p.GRAYTHRESH, 16);
}

TEST(ParseOptions, LettersOfOneWordTakeTheFollowingArgumentsInTurn) {
  const Parsed r = Parse({"-wh", "320", "200", "in.bmp", "out.bmp"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.out.bmWidth, 320);
  EXPECT_EQ(r.out.bmHeight, 200);
  EXPECT_EQ(r.argi, 4);
  const Parsed m = Parse({"-Lw", "1", "2", "3", "99", "x"});
  EXPECT_EQ(m.p.LOTHRESH, (Triple16{1, 2, 3}));
  EXPECT_EQ(m.out.bmWidth, 99);
}

TEST(ParseOptions, ValuesAreNeverOptionsAndLaterOnesWin) {
  // "-5" and "-1" are consumed by count before their dash is looked at. The lone "-" takes nothing
  // but still moves argi on by one.
  const Parsed r = Parse({"-L", "-5", "0", "0", "-", "-w", "-1", "-w", "7", "in.bmp"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.p.LOTHRESH, (Triple16{-5, 0, 0}));
  EXPECT_EQ(r.out.bmWidth, 7);
  EXPECT_EQ(r.argi, 10);
  const Parsed neg = Parse({"-w", "-1", "in"});
  EXPECT_EQ(neg.out.bmWidth, 65535);  // held as the unsigned pattern
}

TEST(ParseOptions, ParsingEndsAtTheFirstNameOrWithNoArgumentsLeft) {
  const Parsed r = Parse({"in.bmp", "-w", "100"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.argi, 1);
  // The "-w" after the name is never read, so the width is still the initial one.
  EXPECT_EQ(r.out.bmWidth, 640);
  const Parsed none = Parse({"-w", "5"});
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.argi, 3);
}

TEST(ParseOptions, RefusesUnknownLettersAndMissingValues) {
  // A letter is refused when fewer arguments remain than it needs: in "-wh 1" the w uses up the
  // only value and h finds none. Case matters, so "-W" is unknown, and "--w" is looked up whole
  // among the long options.
  const std::vector<std::vector<const char*>> bad = {
      {"-x"}, {"-w"}, {"-L", "1", "2"}, {"-wh", "1"}, {"-W", "1", "in"}, {"-w", "1", "-q", "in"},
      {"--w", "1", "in"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0]);
    EXPECT_FALSE(Parse(args).ok);
  }
}

// --help prints each row's help line after two blanks: it must name its
// option as given ("--name=" for a valued one), start its text in the 31st
// column like the others, and fit in 80.
TEST(LongOptions, EachHelpLineNamesItsOptionAndLinesUpWithTheOthers) {
  ASSERT_FALSE(LongOptions().empty());
  for (const LongOption& o : LongOptions()) {
    SCOPED_TRACE(o.name);
    const std::string help = o.help;
    EXPECT_TRUE(help.starts_with("--" + std::string(o.name) + (o.valued ? "=" : " "))) << help;
    // An ASSERT, since the lines below index up to 28; the two blanks printed in front put index
    // 28 in the 31st column.
    ASSERT_GT(help.size(), 28u);
    EXPECT_EQ(help[27], ' ') << help;
    EXPECT_NE(help[28], ' ') << help;
    EXPECT_LE(2 + help.size(), 80u) << help;
  }
}

std::string Printed(const Parameters& p) {
  return fixtures::Printed([&](std::FILE* out) { ReportParameters(out, p); });
}

TEST(ReportParameters, ShowsEachComponentBlockThenAnEmptyLine) {
  EXPECT_EQ(Printed(Parameters{}), fixtures::DEFAULT_PARAMETERS);
  Parameters p;
  // Only component 1 changes, so the RED and BLU blocks must match the default report byte for
  // byte.
  p.LOTHRESH[1] = -5;
  p.HITHRESH[1] = 1000;
  p.PROPX[1] = 100;
  p.PROPZ[1] = -3;
  p.MULT[1] = -32768;
  const std::string& d = fixtures::DEFAULT_PARAMETERS;
  const size_t grn = d.find("GRN:"), blu = d.find("BLU:");
  // The report's field widths are minimums: -5 is padded to three places, while 1000 and -32768
  // print whole. Y was left alone and shows its default 6.
  EXPECT_EQ(Printed(p), d.substr(0, grn) +
                            "GRN:\n    thresholds = LO: -5 HI:1000\n"
                            "    propogation X:100/16 Y: 6/16 Z:-3/16\n    Mult = -32768/16\n" +
                            d.substr(blu));
}

}  // namespace
