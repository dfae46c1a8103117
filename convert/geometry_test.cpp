// Crop and size settling, the report, and the two steppers.
#include "convert/geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace {

// What settling a request of reqW by reqH and crop against an input of inW
// by inH gives: the warnings, the crop and the output size.
struct Settled {
  // The WARN_ bits as SettleGeometry returned them, ORed together; 0 when no request had to be
  // corrected.
  unsigned warnings;
  Crop crop;
  // These go in as the size requests and come out as the settled size, because SettleGeometry
  // rewrites both in place.
  uint16_t outW, outH;
};
// Passes no maxW, so the cases using this helper run against the default widest output of 1024. It
// reaches only the Size and Fit rules; Fill needs a direct call.
Settled Settle(uint16_t inW, uint16_t inH, const Crop& request, uint16_t reqW, uint16_t reqH,
               bool fit) {
  // The request is copied first because settling edits the crop it is given, and the case tables
  // are const.
  Settled s{0, request, reqW, reqH};
  s.warnings = SettleGeometry(inW, inH, s.crop, s.outW, s.outH, fit ? BoxRule::Fit : BoxRule::Size);
  return s;
}

TEST(SettleGeometry, CorrectsRequestsInOrderWithTheirWarnings) {
  struct Case {
    const char* what;
    uint16_t inW, inH;
    // Initialised in the order left, bottom, right, top, width, height. The last two are 0 in the
    // requests because settling derives them from the edges and overwrites them.
    Crop request;
    uint16_t reqW, reqH;
    Crop want;
    uint16_t outW, outH;
    unsigned warnings;
  };
  const Case cases[] = {
      {"no requests: the whole input, no warning", 100, 50, {}, 640, 480,
       {0, 0, 99, 49, 100, 50}, 640, 480, 0},
      {"a valid crop", 100, 50, {10, 5, 20, 30, 0, 0}, 640, 480,
       {10, 5, 20, 30, 11, 26}, 640, 480, 0},
      {"right equal to left reaches the right edge", 100, 50, {5, 0, 5, 0, 0, 0}, 640, 480,
       {5, 0, 99, 49, 95, 50}, 640, 480, WARN_CROPRIGHT},
      {"negative left", 100, 50, {-3, 0, 0, 0, 0, 0}, 640, 480,
       {0, 0, 99, 49, 100, 50}, 640, 480, WARN_CROPLEFT},
      {"right past the edge", 100, 50, {0, 0, 500, 0, 0, 0}, 640, 480,
       {0, 0, 99, 49, 100, 50}, 640, 480, WARN_CROPRIGHT},
      {"right left of left", 100, 50, {50, 0, 20, 0, 0, 0}, 640, 480,
       {50, 0, 99, 49, 50, 50}, 640, 480, WARN_CROPRIGHT},
      {"bottom and top out of range", 100, 50, {0, 50, 0, -1, 0, 0}, 640, 480,
       {0, 0, 99, 49, 100, 50}, 640, 480, WARN_CROPBOTTOM | WARN_CROPTOP},
      {"top below bottom", 100, 50, {0, 30, 0, 10, 0, 0}, 640, 480,
       {0, 30, 99, 49, 100, 20}, 640, 480, WARN_CROPTOP},
      {"left at the width", 100, 50, {100, 0, 0, 0, 0, 0}, 640, 480,
       {0, 0, 99, 49, 100, 50}, 640, 480, WARN_CROPLEFT},
      {"a one-column input", 1, 1, {}, 640, 480, {0, 0, 0, 0, 1, 1}, 640, 480, 0},
      {"width 1025", 100, 50, {}, 1025, 480, {0, 0, 99, 49, 100, 50}, 1024, 480, WARN_WIDTH},
      {"width -1 counts as too large", 100, 50, {}, 65535, 480,
       {0, 0, 99, 49, 100, 50}, 1024, 480, WARN_WIDTH},
      {"width 1024 is allowed", 100, 50, {}, 1024, 480, {0, 0, 99, 49, 100, 50}, 1024, 480, 0},
      {"size 0 takes the input's size, not the crop's", 100, 50, {10, 5, 20, 30, 0, 0}, 0, 0,
       {10, 5, 20, 30, 11, 26}, 100, 50, 0},
      {"height has no limit", 100, 50, {}, 640, 65535, {0, 0, 99, 49, 100, 50}, 640, 65535, 0},
      // Lines are compared unsigned: a tall input crops like any other.
      {"crop above line 32767", 10, 40000, {0, 30000, 0, -30536, 0, 0}, 0, 0,
       {0, 30000, 9, -30536, 10, 5001}, 10, 40000, 0},
      {"width 0 input", 0, 10, {}, 640, 480, {0, 0, -1, 9, 0, 10}, 640, 480, WARN_CROPLEFT},
      // Inputs wider than the output can be: a width of 0 takes the
      // input's, then becomes 1024.
      {"width 0 of an input wider than 1024", 3000, 10, {}, 0, 0,
       {0, 0, 2999, 9, 3000, 10}, 1024, 10, WARN_WIDTH},
      {"width 0 of an input 1024 wide", 1024, 10, {}, 0, 7, {0, 0, 1023, 9, 1024, 10}, 1024, 7,
       0},
      // Columns are compared unsigned, as lines are.
      {"crop beyond column 32767", 65535, 3, {-25536, 0, 0, 0, 0, 0}, 100, 3,
       {-25536, 0, -2, 2, 25535, 3}, 100, 3, 0},
      {"crop right at the last column", 65535, 3, {1030, 0, -2, 0, 0, 0}, 100, 3,
       {1030, 0, -2, 2, -1031, 3}, 100, 3, 0},
      {"crop right past the last column", 65535, 3, {1030, 0, -1, 0, 0, 0}, 100, 3,
       {1030, 0, -2, 2, -1031, 3}, 100, 3, WARN_CROPRIGHT},
  };
  for (const Case& c : cases) {
    // Puts the row's description into the message of a failed check; without it a failure in the
    // loop would not tell which row it came from.
    SCOPED_TRACE(c.what);
    const Settled s = Settle(c.inW, c.inH, c.request, c.reqW, c.reqH, false);
    EXPECT_EQ(s.warnings, c.warnings);
    EXPECT_EQ(s.crop.cropleft, c.want.cropleft);
    EXPECT_EQ(s.crop.cropbot, c.want.cropbot);
    EXPECT_EQ(s.crop.cropright, c.want.cropright);
    EXPECT_EQ(s.crop.croptop, c.want.croptop);
    // Compared as signed 16-bit values, so a width of 64505 columns (1030 to 65534) is expected as
    // -1031.
    EXPECT_EQ(s.crop.cropwidth, c.want.cropwidth);
    EXPECT_EQ(s.crop.cropheight, c.want.cropheight);
    EXPECT_EQ(s.outW, c.outW);
    EXPECT_EQ(s.outH, c.outH);
  }
}

// --max-width: the widest output. A width above it, asked for or taken
// from the input (or under a box the crop), becomes it with the warning, in
// the order 1024 has by default: after the crop's corrections, before the
// box is fitted or filled.
TEST(SettleGeometry, AWidthAboveTheWidestIsCorrectedToIt) {
  struct Case {
    const char* what;
    uint16_t inW, inH;
    Crop request;
    uint16_t reqW, reqH;
    BoxRule box;
    uint16_t maxW;
    uint16_t outW, outH;
    // Only the settled crop's sizes are checked here, not its edges. They show the order of steps:
    // under Fill they are the sizes after the cut, under Size and Fit those of the corrected crop.
    int16_t cropwidth, cropheight;
    unsigned warnings;
  };
  constexpr BoxRule SIZE = BoxRule::Size, FIT = BoxRule::Fit, FILL = BoxRule::Fill;
  // In the corrected --fit row, width 0 becomes the crop's 3000, then 2000, and the height is (100
  // * 2000 + 1500) / 3000 = 67. In the first --fill row the box is 1800 by 1000 before the cut, so
  // the height kept is floor(4000 * 1000 / 1800) = 2222; cutting to the requested width of 2000
  // would have given 2000 lines.
  const Case cases[] = {
      {"the widest asked for", 100, 50, {}, 1872, 1404, SIZE, 1872, 1872, 1404, 100, 50, 0},
      {"a column more", 100, 50, {}, 1873, 1404, SIZE, 1872, 1872, 1404, 100, 50, WARN_WIDTH},
      {"the default widest, 1024", 100, 50, {}, 1025, 10, SIZE, DEFAULTMAXWIDTH, 1024, 10, 100,
       50, WARN_WIDTH},
      {"width 0 of a wider input", 3000, 10, {}, 0, 0, SIZE, 2000, 2000, 10, 3000, 10, WARN_WIDTH},
      {"width 0 of a narrower input", 1500, 10, {}, 0, 0, SIZE, 2000, 1500, 10, 1500, 10, 0},
      {"width 0 is the input's, not the crop's", 3000, 10, {0, 0, 99, 0, 0, 0}, 0, 0, SIZE, 2000,
       2000, 10, 100, 10, WARN_WIDTH},
      {"width -1 at the widest there is", 100, 50, {}, 65535, 3, SIZE, 65535, 65535, 3, 100, 50, 0},
      {"a widest of 1", 100, 50, {}, 2, 3, SIZE, 1, 1, 3, 100, 50, WARN_WIDTH},
      {"the crop corrected first", 100, 50, {-1, 0, 0, 0, 0, 0}, 200, 3, SIZE, 150, 150, 3, 100,
       50, WARN_CROPLEFT | WARN_WIDTH},
      {"--fit: width 0 of a wide crop, corrected, then fitted", 3000, 100, {}, 0, 480, FIT, 2000,
       2000, 67, 3000, 100, WARN_WIDTH},
      {"--fit: a panel's box", 4000, 1000, {}, 1872, 1404, FIT, 1872, 1872, 468, 4000, 1000, 0},
      {"--fill: the box corrected, then the crop cut to it", 4000, 3000, {}, 2000, 1000, FILL,
       1800, 1800, 1000, 4000, 2222, WARN_WIDTH},
      {"--fill: width 0, the crop's", 3000, 2000, {}, 0, 1000, FILL, 2500, 2500, 1000, 3000, 1200,
       WARN_WIDTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Crop crop = c.request;
    uint16_t outW = c.reqW, outH = c.reqH;
    // Called directly instead of through Settle, which can choose neither Fill nor a maxW. The
    // crop and both sizes are local copies, since the call changes all three.
    EXPECT_EQ(SettleGeometry(c.inW, c.inH, crop, outW, outH, c.box, c.maxW), c.warnings);
    EXPECT_EQ(outW, c.outW);
    EXPECT_EQ(outH, c.outH);
    EXPECT_EQ(crop.cropwidth, c.cropwidth);
    EXPECT_EQ(crop.cropheight, c.cropheight);
  }
}

// --fit: the requests are a box the crop's shape fills, a request of 0
// standing for the crop's size on that side; the crop is settled first,
// and a box wider than 1024 warns as without --fit.
TEST(SettleGeometry, FitsTheCropsShapeIntoTheBox) {
  struct Case {
    const char* what;
    uint16_t inW, inH;
    Crop request;
    uint16_t boxW, boxH;
    uint16_t outW, outH;
    unsigned warnings;
  };
  // The rounding rows follow FitBox: 3 by 2 in 10 by 10 gives (2 * 10 + 1) / 3 = 7 lines, and in
  // 100 by 1 gives (3 * 1 + 1) / 2 = 2 columns. For 1000 by 1 in 10 by 10 the quotient (10 + 500)
  // / 1000 is 0 and is raised to 1. With an input of width 0 the crop has no columns, so FitBox
  // returns before dividing by cw.
  const Case cases[] = {
      {"wide: the box's width", 200, 100, {}, 640, 480, 640, 320, 0},
      {"tall: the box's height", 100, 200, {}, 640, 480, 240, 480, 0},
      {"square in a wide box", 50, 50, {}, 640, 480, 480, 480, 0},
      {"square in a tall box", 50, 50, {}, 300, 900, 300, 300, 0},
      {"the box's own shape", 320, 240, {}, 640, 480, 640, 480, 0},
      {"one pixel", 1, 1, {}, 640, 480, 480, 480, 0},
      {"one pixel in a one-pixel box", 1, 1, {}, 1, 1, 1, 1, 0},
      {"rounded to the nearest line: 6.67 is 7", 3, 2, {}, 10, 10, 10, 7, 0},
      {"a half rounds up: 1.5 is 2", 3, 2, {}, 100, 1, 2, 1, 0},
      {"never below 1 line", 1000, 1, {}, 10, 10, 10, 1, 0},
      {"never below 1 column", 1, 65535, {}, 1024, 480, 1, 480, 0},
      {"a crop, not the input", 100, 50, {10, 0, 59, 9, 0, 0}, 640, 480, 640, 128, 0},
      {"a crop corrected first", 100, 50, {-5, 0, 0, 0, 0, 0}, 640, 480, 640, 320,
       WARN_CROPLEFT},
      {"0 by 0: the crop's size", 100, 50, {10, 5, 20, 30, 0, 0}, 0, 0, 11, 26, 0},
      {"width 0: the crop's width", 200, 100, {}, 0, 50, 100, 50, 0},
      {"height 0: the crop's height", 200, 100, {}, 150, 0, 150, 75, 0},
      {"width 0 in a box too flat for it", 200, 100, {}, 0, 20, 40, 20, 0},
      {"a box wider than 1024 is 1024 wide", 200, 100, {}, 2000, 480, 960, 480, WARN_WIDTH},
      {"width 0 on a crop wider than 1024: 1024 wide", 3000, 100, {}, 0, 480, 1024, 34,
       WARN_WIDTH},
      {"width -1 counts as too large", 1000, 10, {}, 65535, 480, 1024, 10, WARN_WIDTH},
      {"the tallest box", 200, 100, {}, 640, 65535, 640, 320, 0},
      {"full size both ways", 1024, 65535, {}, 1024, 65535, 1024, 65535, 0},
      {"a tall crop in the tallest box", 1, 65535, {}, 1024, 65535, 1, 65535, 0},
      {"an input of width 0 keeps the box", 0, 10, {}, 0, 480, 0, 480, WARN_CROPLEFT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument selects BoxRule::Fit, so boxW and boxH are limits to fit within and not
    // the output size itself.
    const Settled s = Settle(c.inW, c.inH, c.request, c.boxW, c.boxH, true);
    EXPECT_EQ(s.warnings, c.warnings);
    EXPECT_EQ(s.outW, c.outW);
    EXPECT_EQ(s.outH, c.outH);
  }
}

// Runs both reports into the same stream, warnings first, so that one string comparison covers
// their text and their order. Nothing is settled here: the crop and sizes are printed as given.
std::string Report(unsigned warnings, const Crop& crop, uint16_t outW, uint16_t outH) {
  return fixtures::Printed(
      [&](std::FILE* out) {
        ReportWarnings(out, warnings);
        ReportGeometry(out, crop, outW, outH);
      });
}

TEST(ReportGeometry, PrintsWarningsThenTheTwoLines) {
  // With all five bits set, the expected text fixes the order of the messages as well as their
  // wording.
  EXPECT_EQ(Report(WARN_CROPLEFT | WARN_CROPRIGHT | WARN_CROPBOTTOM | WARN_CROPTOP | WARN_WIDTH,
                   {0, 0, 319, 199, 320, 200}, 640, 480),
            "invalid crop left\ninvalid crop right\ninvalid crop bottom\ninvalid crop top\n"
            "desired width too large\n"
            "crop rectangle: (   0,   0)-( 319, 199)  (X= 320)/(Y= 200) = 1.600000\n"
            "                                 output: (X= 640)/(Y= 480) = 1.333333\n\n");
}

TEST(ReportGeometry, SizesPrintSignedAndTheOutputRatioIsUnsigned) {
  // 40000 lines print as -25536 in both places. The crop ratio uses that signed value, 10 / -25536
  // = -0.000392, while the output ratio uses the unsigned one, 10 / 40000 = 0.000250.
  EXPECT_EQ(Report(0, {0, 0, 9, -25537, 10, -25536}, 10, 40000),
            "crop rectangle: (   0,   0)-(   9,-25537)  (X=  10)/(Y=-25536) = -0.000392\n"
            "                                 output: (X=  10)/(Y=-25536) = 0.000250\n\n");
}

// Input lines that output lines take, and how many lines were read in all.
std::vector<int> Rows(int cropbot, int cropheight, int outH, int* reads = nullptr) {
  // StartRows looks only at the bottom edge and the height, so the other fields stay 0. The casts
  // wrap values above 32767 to negative ones, which asu16 turns back: 40000 is stored as -25536.
  Crop crop{0, static_cast<int16_t>(cropbot), 0, 0, 0, static_cast<int16_t>(cropheight)};
  RowStepper rs;
  std::vector<int> taken;
  int total = 0;
  // AdvanceRow has to run exactly once per output line, since it carries the remainder in hratio
  // from one line to the next; it leaves orow to the caller. outH must not exceed 65535: orow is
  // 16 bits wide and could not reach a larger bound.
  for (StartRows(rs, crop, static_cast<uint16_t>(outH)); rs.orow < outH; ++rs.orow) {
    total += static_cast<int>(
        AdvanceRow(rs, static_cast<uint16_t>(cropheight), static_cast<uint16_t>(outH)));
    // Read after the step, because irow starts one line before cropbot and is an input line of the
    // crop only once AdvanceRow has run.
    taken.push_back(rs.irow);
  }
  if (reads) *reads = total;
  return taken;
}

// The column counterpart of Rows, with the same limit of 65535 on outW. There is no count of
// reads, as AdvanceCol returns the column itself.
std::vector<int> Cols(int cropleft, int cropwidth, int outW) {
  Crop crop{static_cast<int16_t>(cropleft), 0, 0, 0, static_cast<int16_t>(cropwidth), 0};
  ColStepper cs;
  std::vector<int> taken;
  for (StartCols(cs, crop, static_cast<uint16_t>(outW)); cs.ocol < outW; ++cs.ocol)
    taken.push_back(
        AdvanceCol(cs, static_cast<uint16_t>(cropwidth), static_cast<uint16_t>(outW)));
  return taken;
}

TEST(Steppers, EnlargeAndShrinkByPickingLinesAndColumns) {
  EXPECT_EQ(Rows(0, 4, 8), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
  int reads = 0;
  EXPECT_EQ(Rows(0, 8, 4, &reads), (std::vector<int>{0, 2, 4, 6}));
  EXPECT_EQ(reads, 7);  // lines 0 to 6, every one read in order
  EXPECT_EQ(Rows(5, 3, 3, &reads), (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(Cols(0, 3, 5), (std::vector<int>{0, 0, 1, 1, 2}));
  EXPECT_EQ(Cols(10, 3, 5), (std::vector<int>{10, 10, 11, 11, 12}));
  // The start value of 1 - 1024 = -1023 keeps a strong reduction at the first column: adding 1024
  // gives 1, enough for a single step.
  EXPECT_EQ(Cols(0, 1024, 1), (std::vector<int>{0}));
}

TEST(Steppers, FollowTheFloorFormulaForEverySize) {
  // Sizes whose sum passes 65535 included: the accumulators are 32 bits wide.
  const int sizes[] = {1, 2, 3, 7, 200, 480, 1023, 1024, 32767, 32768, 40000, 60000, 65535};
  for (int in : sizes) {
    for (int out : sizes) {
      SCOPED_TRACE(testing::Message() << in << " -> " << out);
      int reads = 0;
      const std::vector<int> rows = Rows(0, in, out, &reads);
      // One flag per pair of sizes gives a single check instead of up to 65535, and the loop below
      // stops at the first line that differs. The product there is taken in 64 bits because 65534
      // * 65535 does not fit in an int.
      bool exact = true;
      for (int k = 0; k < out && exact; ++k)
        exact = rows[static_cast<size_t>(k)] ==
                static_cast<uint16_t>(int64_t{k} * in / out);
      EXPECT_TRUE(exact);
      EXPECT_LE(reads, in);  // never above the crop's top line
      // Within this bound k * in stays in int range: 1023 * 65535 is about 67 million.
      if (out <= 1024) {  // the column stepper over any input width
        const std::vector<int> cols = Cols(0, in, out);
        for (int k = 0; k < out; ++k)
          ASSERT_EQ(cols[static_cast<size_t>(k)], k * in / out) << "column " << k;
      }
    }
  }
}

// The record of what the steppers take: output column k's input column
// cropleft + floor(k * cropwidth / outW), and of the lines, exactly those
// output lines take, cropbot + floor(k * cropheight / outH), whatever the
// record held before.
TEST(SelectLines, RecordsTheColumnsAndOnlyTheLinesTaken) {
  struct Case {
    const char* what;
    // Must be settled already: SelectLines corrects nothing, and the steppers use the left and
    // bottom edges with the width and height, not the right and top edges.
    Crop crop;
    uint16_t outW, outH;
  };
  const Case cases[] = {
      {"shrunk", {10, 100, 12, 229, 3, 130}, 5, 3},
      {"enlarged", {0, 0, 1, 1, 2, 2}, 7, 9},
      {"up to line 65535", {2, -536, 1025, -1, 1024, 536}, 1024, 536},
      {"one line of many", {0, -25536, 0, -25536, 1, 1}, 1, 1},  // line 40000
  };
  // One record serves all the cases, so what an earlier call left behind would show up in a later
  // one.
  LineSelection sel;
  SelectLines({0, 0, 999, 9999, 1000, 10000}, 1000, 10000, sel);  // every line to 9999
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelectLines(c.crop, c.outW, c.outH, sel);
    EXPECT_EQ(sel.outW, c.outW);
    EXPECT_EQ(sel.outH, c.outH);
    const uint32_t left = asu16(c.crop.cropleft), bot = asu16(c.crop.cropbot);
    const uint32_t cw = asu16(c.crop.cropwidth), ch = asu16(c.crop.cropheight);
    // Only the first outW entries are compared. SelectLines does not clear the columns beyond
    // them, so those may still hold values from an earlier call.
    for (uint32_t k = 0; k < c.outW; ++k)
      ASSERT_EQ(sel.columns[k], left + k * cw / c.outW) << "column " << k;
    // Has a flag for each 16-bit line number, so the comparison below finds lines marked by
    // mistake as well as lines missed.
    std::vector<bool> taken(65536, false);
    for (uint32_t k = 0; k < c.outH; ++k) taken[bot + k * ch / c.outH] = true;
    for (uint32_t line = 0; line < 65536; ++line)
      ASSERT_EQ(Taken(sel, line), taken[line]) << "line " << line;
  }
}

}  // namespace
