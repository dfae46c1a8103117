// The conversion pass: the rules of convert/quantise.* line after line (the
// plain kernel), or at speed, byte for byte the same: the per-pixel work that
// depends only on the run moved into per-run tables, the source colours of
// an output line looked up once per input line, and the error chains of up
// to thirty-two output lines run side by side, one in each 16-bit lane of a
// register (convert/lanes.h). The run hands the pass each input line as it
// reads it and gets the output lines back in order, through a writer of its
// own; how many lines the pass holds at once is its own affair.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap.h"
#include "convert/geometry.h"
#include "convert/lanes.h"
#include "convert/quantise.h"

// SSE2 16-bit lanes where the target has them (every x86-64), and AVX2 and
// AVX-512BW ones where the processor also has those; only the plain kernel
// elsewhere, or when VANDIC_NO_SIMD is defined.
#if defined(__SSE2__) && !defined(VANDIC_NO_SIMD)
#define VANDIC_SSE2 1
#else
#define VANDIC_SSE2 0
#endif

// A source colour scaled as the quantiser takes it (ScaleComponent), red,
// green, blue, and a fourth value that stays 0: the 8 bytes a lane loads.
using ScaledColour = std::array<int16_t, 4>;

// The errors e of a pixel lie in [-2048, 2047]: a 16-bit difference divided
// by 16 with truncation. Tables over e are indexed by e + 2048.
constexpr int EMIN = -2048;
constexpr std::size_t ECOUNT = 4096;

// Which loop makes the lines: the plain one (the rules), or the lanes of
// SSE2 (8 lines at a time), AVX2 (16) or AVX-512BW (32).
enum class PassKernel : uint8_t { Plain, Sse2, Avx2, Avx512 };
// The fastest this build and processor can run.
PassKernel BestKernel();
// Whether this build and processor can run kernel k.
bool KernelRuns(PassKernel k);

// What StartFastPass chose for a run, and why (for the tests).
struct PassPlan {
  PassKernel kernel = PassKernel::Plain;
  LaneSource source = LaneSource::Scaled;  // the lanes' (the plain kernel reads the line)
  // The diagonal share is zeff * e for every e (Linear, not bounded), or
  // for every e a picture can give, [elo, ehi] (Linear, bounded); failing
  // that, where the PROPX of every component needs the same shift, the
  // quotient by multiplication with a reciprocal, when that holds for every
  // e (Reciprocal); otherwise the table. With the initial parameters e
  // stays within [-11, 3], where the share is 4 * e; beyond 1365 it is not.
  LaneDiagonal diagonal = LaneDiagonal::Table;
  bool bounded = false;
  Triple16 elo{}, ehi{};
  bool reciprocal = false;  // the reciprocal holds for every e (tried where not Linear)
};

struct FastPass {
  // Chosen before StartFastPass; the tests choose the others too.
  PassKernel kernel = BestKernel();
  bool tabled = false;  // the tests: build the share's table in every case

  // Per run: the rules' inputs (the plain kernel's), and the lanes' tables.
  Parameters params;
  ColorTable ColorsIn{};
  Crop crop;
  uint16_t bitcount = 24;
  uint16_t width = 0;                              // outW
  std::array<uint16_t, MAXWIDTH> colmap{};         // input column of every output column
  std::array<std::array<int16_t, 256>, 3> mulv{};  // ScaleComponent of every source byte
  std::array<ScaledColour, 256> srcv{};            // the same for every colour table entry
  // Indexed: the colour of every table entry as bytes, blue, green, red
  // from the lowest.
  std::array<uint32_t, 256> srcb{};
  // The same as three planes of 256 bytes, blue, green, red, for the
  // AVX-512 loading (vbmi: where the processor has AVX-512VBMI for it).
  std::array<uint8_t, 3 * 256> planes{};
  bool vbmi = false;
  // The share for every e, at e - EMIN, in the table mode only.
  std::array<std::array<int16_t, ECOUNT>, 3> diag;
  // RawMapped: the byte offset in the input line of output column x's
  // source; the columns from offsetfrom on are the last input column, of
  // whose 3 bytes no fourth can be read.
  std::array<uint32_t, MAXWIDTH> offset{};
  std::size_t offsetfrom = 0;
  LaneJob job{};  // its run-long part, set by StartFastPass
  // The lines made at once: the kernel's lanes, and no fewer than 16.
  std::size_t group = GROUP;

  // The plain kernel's carried error.
  ErrorState es;

  // The lanes' sources, for the last group input lines taken (slots): the
  // scaled source colour of every output column x (at SLACK + x), or from
  // byte RAWFRONT on the input line as read (Raw) or the blue, green and red
  // bytes of every output column (RawMapped, Indexed). Only the one the run
  // uses is touched (its room on either side set by StartFastPass), and
  // only the group's slots, as each page of memory touched costs time.
  static constexpr std::size_t RAWFRONT = 3 * SLACK;
  std::array<std::array<ScaledColour, SLACK + MAXWIDTH + SLACK>, GROUP> vx;
  std::array<std::array<uint8_t, RAWFRONT + 3 * (MAXWIDTH + SLACK + BLOCK) + 4>, GROUP> raw;
  // erry[clr][x], cleared once per run, as ErrorState's.
  std::array<std::array<int16_t, MAXWIDTH + 2 * SLACK>, 3> erry{};
  // What the lines of a group made: the index in each lane at every step (a
  // row of 8, 16 or 32 bytes), then the indices of each line (column x at
  // SLACK + x; 0 past the width), then the lines as written.
  std::array<uint8_t, (MAXWIDTH + 2 * SLACK) * GROUP> steps{};
  std::array<std::array<uint8_t, SLACK + MAXWIDTH + 2 * SLACK>, GROUP> pal{};
  std::array<std::array<uint8_t, MAXWIDTH / 2>, GROUP> olines{};

  // The lines taken and not yet made: n of them, line i from the source in
  // slots[i], made for input line irows[i].
  std::size_t n = 0;
  std::array<std::size_t, GROUP> slots{};
  std::array<uint16_t, GROUP> irows{};
  std::size_t slot = GROUP - 1;  // where the input line loaded last went
  uint16_t irow = 0;             // which input line that was
  bool loaded = false;           // whether any was
};

// Per-run set-up: the kernel, tables, column map, errors cleared. Call after
// the geometry is settled; outW at most 1024.
PassPlan StartFastPass(FastPass& fp, const Parameters& p, const ColorTable& ColorsIn,
                       uint16_t bitcount, const Crop& crop, uint16_t outW);

// The plain kernel: the next output line from the input line in lb by the
// rules (the column stepper, SourcePixel, QuantisePixel, StorePixel), into
// lb.oline.
void PlainLine(FastPass& fp, LineBuffers& lb);
// The lanes: keeps the input line in lb, input line irow, as the source of
// the next output line (loaded unless it is the line taken last, the same
// irow). Returns the number of lines now held.
std::size_t HoldLine(FastPass& fp, const LineBuffers& lb, uint16_t irow);
// Makes the lines held into olines and lets go of them; returns how many.
std::size_t MakeLines(FastPass& fp);

// Hands every line made to write(line, irow), in order, irow the input line
// it was made from; write returns false when it failed, which ends the
// handing, and the call returns false.
template <class Write>
bool FlushLines(FastPass& fp, Write&& write) {
  const std::size_t n = MakeLines(fp);
  for (std::size_t i = 0; i < n; ++i)
    if (!write(static_cast<const uint8_t*>(fp.olines[i].data()), fp.irows[i])) return false;
  return true;
}

// Takes input line irow, just read into lb, as the source of the next
// output line, and hands write the lines that are done: this one at once
// (plain kernel), or a group's lines when the group is full. Call
// FlushLines once no more lines come (at the end or on a short read).
template <class Write>
bool TakeLine(FastPass& fp, LineBuffers& lb, uint16_t irow, Write&& write) {
  if (fp.kernel == PassKernel::Plain) {
    PlainLine(fp, lb);
    return write(static_cast<const uint8_t*>(lb.oline.data()), irow);
  }
  return HoldLine(fp, lb, irow) < fp.group || FlushLines(fp, write);
}
