// The conversion pass: the pass's face. The run starts it for a settled
// geometry and runs it with a way to read the next input line and a way to
// write an output line; the pass steps over the output lines, reads the
// input lines each needs, makes the output lines and hands them back in
// order. How it makes them is its own affair (convert/pass.cpp). A run
// takes one of two paths: the sixteen colours' rules, line after line (the
// plain kernel, QuantiseLine in convert/quantise.h) or, byte for byte the
// same, up to thirty-two lines at once in the 16-bit lanes of a register
// (convert/lanes.h); or, for a run given a palette's rules, the palette
// path: its plain kernel, DitherLine in convert/dither.h, or, byte for byte
// the same, up to sixteen lines at once in the 32-bit lanes of a register
// (convert/dither_lanes.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "convert/dither.h"
#include "convert/lanes.h"
#include "convert/quantise.h"
#include "picture/kernel.h"
#include "picture/picture.h"

// What the lines are made from, for the whole run. The lines come in the
// form bitcount says (24, 8 or 4 bits, see LineBuffers); columns is the
// crop whose columns each output line takes, rows the one whose lines the
// output lines take, counted from the bottom.
struct PassJob {
  const Parameters* params = nullptr;
  const ColorTable* ColorsIn = nullptr;
  uint16_t bitcount = 24;
  Crop columns;
  uint16_t outW = 0;  // at most MAXWIDTH
  Crop rows;
  uint16_t outH = 0;
  // The bits of each index in the lines handed back: 4 or 8 on the
  // sixteen colours' path, 1, 2, 4 or 8 on the palette path.
  uint16_t bits = 4;
  // The palette path's rules, which must outlive the run; nullptr: the
  // sixteen colours' rules.
  const DitherRules* dither = nullptr;
  // The most threads that make the lines, besides the run's (which then
  // reads and hands the lines over); 1: the run's thread makes them. Only
  // the lanes take more, and only for outputs of THREADSFROM pixels or
  // more; the palette path's lanes (never its serpentine lines) where the
  // choice says so (PassChoice), from DITHERTHREADSFROM pixels on.
  uint16_t threads = 1;
};

// The most threads a pass takes, and the outputs big enough to pay for
// starting them: below this many pixels the run's thread makes the lines.
constexpr uint16_t MAXPASSTHREADS = 64;
constexpr uint32_t THREADSFROM = 1u << 21;
constexpr uint32_t DITHERTHREADSFROM = 1u << 18;

// What the tests may choose: a kernel, and for the lanes a way to take the
// diagonal share that holds for the run's parameters (the table always; the
// reciprocal where the plan says it exists; zeff * e where it holds for
// every e).
struct PassChoice {
  Kernel kernel = Kernel::Best;
  std::optional<LaneDiagonal> diagonal;
  bool threadsalways = false;  // the job's threads whatever the output's size
  // The palette path's lanes on the job's threads too. Their groups'
  // arrays are large (the working values of every line, as read and as
  // the lanes take them), and where their pages are touched afresh, as in
  // a command that runs one picture, that costs more than the threads
  // save (at 1024 x 1024, 2.4 ms alone, 3.7 ms on 4 threads); the library,
  // whose process runs picture after picture in memory the allocator
  // hands back, sets it.
  bool palettethreads = false;
};

// What StartPass chose, and why (for the tests).
struct PassPlan {
  Kernel kernel = Kernel::Plain;  // the kernel run (the palette path's serpentine lines: Plain)
  LaneSource source = LaneSource::Scaled;  // the lanes' (the plain kernel reads the line)
  // The diagonal share is zeff * e for every e (Linear, not bounded), or
  // for every e a picture can give, [elo, ehi] (Linear, bounded); failing
  // that, where the PROPX of every component needs the same shift and the
  // reciprocal exists, the quotient by multiplication with it
  // (Reciprocal); otherwise the table. With the initial parameters e stays
  // within [-11, 3], where the share is 4 * e; beyond 1365 it is not.
  LaneDiagonal diagonal = LaneDiagonal::Table;
  bool bounded = false;
  Triple16 elo{}, ehi{};
  bool reciprocal = false;  // the reciprocal exists (looked for where not Linear)
  uint16_t threads = 1;  // the threads that make the lines (1: the run's alone)
};

struct Pass;  // its tables, buffers and kernel state: convert/pass.cpp
struct PassDeleter {
  void operator()(Pass* p) const;
};
using PassPtr = std::unique_ptr<Pass, PassDeleter>;
// A pass, allocated once for any number of runs (about 35 MB, most of which
// no run touches: a run's pages follow its width, and most of those only
// the lanes touch).
PassPtr NewPass();

// Per-run set-up: the kernel, the tables, the column map, errors cleared.
// job's parameters and table must outlive the run.
PassPlan StartPass(Pass& pass, const PassJob& job, PassChoice choice = {});
// What StartPass chose for the run the pass was last started for.
const PassPlan& PlanOf(const Pass& pass);

// Where the pass's output lines go: line orow of the output (from 0, the
// bottom), made from input line irow, at line: its indices at the job's
// bits, the first in the high bits of the first byte (at 4 bits, two to a
// byte, the first in the high nibble), then zero bits and bytes up to a
// multiple of 4 (at most MAXLINEBYTES in all, PassLineLength in
// picture/encoder.h); false when the write failed.
class LineSink {
 public:
  virtual bool WriteLine(const uint8_t* line, uint16_t orow, uint16_t irow) = 0;

 protected:
  ~LineSink() = default;
};

// And where its input lines come from: the next input line into the line
// buffers the pass was run with; false on a short read.
class LineSource {
 public:
  virtual bool ReadLine() = 0;

 protected:
  ~LineSource() = default;
};

enum class PassEnd : uint8_t { Done, ShortRead, FailedWrite };

// Makes every output line, reading input lines into lb as the vertical
// stepper asks (those between the ones taken are read and dropped, as
// reading is sequential) and handing each output line to sink in order.
// A short read ends the pass once the lines before it are handed over; a
// failed write ends it at once.
PassEnd RunPass(Pass& pass, LineBuffers& lb, LineSource& source, LineSink& sink);

// The same one line at a time, for the tests and the kernel fuzz target:
// takes the input line in lb, input line irow, as the source of the next
// output line, and hands sink the lines that are done (this one at once,
// or a group's when the group is full); FlushLines hands over every line
// still held. False when a write failed.
bool TakeLine(Pass& pass, LineBuffers& lb, uint16_t irow, LineSink& sink);
bool FlushLines(Pass& pass, LineSink& sink);

// The error the next output line receives at column x (below the width), red,
// green, blue; and setting it, for the tests, before a line is taken.
Triple16 CarriedError(const Pass& pass, std::size_t x);
void SetCarriedError(Pass& pass, std::size_t x, const Triple16& e);

// --- The diagonal share by a reciprocal, for its proof in the tests -------
// The magic number M and shift s for a truncating division of every 16-bit
// n by d, |d| >= 2 (the signed division by a constant of Hacker's Delight,
// 10-1, at 16 bits): the high half of n * M, shifted right by s, plus 1
// when negative.
struct Magic {
  int16_t M;
  int s;
};
Magic MagicOf(int16_t d);
// The divisors the lanes take this way: |d| >= 2 and a magic number of
// d's sign, which saves the correction by n. Every one of them gives the
// truncating quotient of every 16-bit n (the tests prove it).
bool ReciprocalAdmits(int16_t d);
