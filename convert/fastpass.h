// The conversion pass at speed: the same quantiser as QuantisePixel, byte for
// byte, with the per-pixel work that depends only on the run moved into
// per-run tables, the source colours of an output line looked up once per
// input line, and the error chains of up to sixteen output lines run side by
// side, one in each 16-bit lane of a register (convert/lanes.h).
// QuantisePixel stays the plain statement of the rules; the tests compare
// this pass against it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap.h"
#include "convert/geometry.h"
#include "convert/lanes.h"
#include "convert/quantise.h"

// SSE2 16-bit lanes where the target has them (every x86-64), and AVX2 ones
// where the processor also has those; a plain loop over the same tables
// elsewhere, or when VANDIC_NO_SIMD is defined.
#if defined(__SSE2__) && !defined(VANDIC_NO_SIMD)
#define VANDIC_SSE2 1
#else
#define VANDIC_SSE2 0
#endif

// One value per component, red, green, blue, and a fourth that stays 0.
using Lanes16 = std::array<int16_t, 4>;

// The errors e of a pixel lie in [-2048, 2047]: a 16-bit difference divided
// by 16 with truncation. Tables over e are indexed by e + 2048.
constexpr int EMIN = -2048;
constexpr std::size_t ECOUNT = 4096;

// Which loop makes the lines: the plain one, or the lanes of SSE2 (8 lines
// at a time) or AVX2 (16).
enum class PassKernel : uint8_t { Plain, Sse2, Avx2 };
// The fastest this build and processor can run.
PassKernel BestKernel();
// Whether this build and processor can run kernel k.
bool KernelRuns(PassKernel k);

struct FastPass {
  // Per run, from the parameters, the input's colour table and the geometry.
  uint16_t bitcount = 24;
  uint16_t width = 0;                             // outW
  std::array<uint16_t, MAXWIDTH> colmap{};        // input column of every output column
  std::array<std::array<int16_t, 256>, 3> mulv{};  // s * MULT / 16 for every source byte
  std::array<Lanes16, 256> srcv{};                // the same for every colour table entry
  Lanes16 lo{}, hi{}, gray{}, propx{}, propy{};
  // The diagonal share as a function of the previous pixel's e: zeff * e
  // where that equals it for every e, or for every e a picture can give,
  // [elo, ehi] (Linear); otherwise, where the PROPX of every component needs
  // the same shift, the quotient by multiplication with a reciprocal
  // (Reciprocal); otherwise the table. With the initial parameters e stays
  // within [-11, 3], where the share is 4 * e; beyond 1365 it is not.
  using Diagonal = LaneDiagonal;
  Diagonal diagonal = Diagonal::Table;
  Lanes16 zeff{};
  bool bounded = false;     // Linear holds only for the e in [elo, ehi]
  bool reciprocal = false;  // Reciprocal holds for every e
  Lanes16 elo{}, ehi{};
  Lanes16 propz{}, magic{};
  int shift = 0;
  // The share for every e, at e - EMIN; built only where needed: for the
  // plain loop, or where neither shortcut holds.
  std::array<std::array<int16_t, ECOUNT>, 3> diag;

  // Where the lanes take their sources from: the scaled colours in vx; for
  // 24-bit pixels the multipliers leave as they are, the input lines
  // themselves, their columns one to one with the output's (Raw) or by
  // colmap (RawMapped); for 4 and 8 bits, the table index of every output
  // column, and srcv (Indexed).
  using Source = LaneSource;
  Source source = Source::Scaled;
  // RawMapped: the byte offset in raw of the input column of output column
  // x, at SLACK + x (the first column's outside the line).
  std::array<uint32_t, SLACK + MAXWIDTH + SLACK> offset{};

  // Per line, for the last GROUP input lines loaded: the scaled source
  // colour of every output column x (at SLACK + x), or from byte RAWFRONT
  // on the input line as read (24 bits) or the table index of every output
  // column (4 and 8 bits).
  static constexpr std::size_t RAWFRONT = 3 * SLACK;
  // Only the one the run uses is touched (its room on either side set by
  // StartFastPass, the rest by LoadSourceLine), as each page of memory
  // touched costs time.
  std::array<std::array<Lanes16, SLACK + MAXWIDTH + SLACK>, GROUP> vx;
  std::array<std::array<uint8_t, RAWFRONT + 3 * MAXWIDTH + 3 * SLACK + 4>, GROUP> raw;
  // erry[clr][x], cleared once per run, as ErrorState's.
  std::array<std::array<int16_t, MAXWIDTH + 2 * SLACK>, 3> erry{};
  // What the lines of a group made: the index in each lane at every step (a
  // row of 8 or 16 bytes), then the indices of each line (column x at
  // SLACK + x; 0 past the width).
  std::array<uint8_t, (MAXWIDTH + 2 * SLACK) * GROUP> steps{};
  std::array<std::array<uint8_t, SLACK + MAXWIDTH + 2 * SLACK>, GROUP> pal{};
  // The output lines of a group after the first, which goes in oline.
  std::array<std::array<uint8_t, MAXWIDTH / 2>, GROUP - 1> olines{};

  PassKernel kernel = BestKernel();  // the tests choose the others too
};

// The diagonal share of the rules for a previous pixel's error e of
// component clr: errx is then PROPX * e, rescaled by PROPZ / PROPX.
int16_t DiagonalShare(const Parameters& p, std::size_t clr, int16_t e);

// Per-run set-up: tables, column map, erry cleared. Call after the geometry
// is settled; outW at most 1024.
void StartFastPass(FastPass& fp, const Parameters& p, const ColorTable& ColorsIn,
                   uint16_t bitcount, const Crop& crop, uint16_t outW);

// Takes the input line in lb (just read) as the source in slot (below GROUP).
void LoadSourceLine(FastPass& fp, std::size_t slot, const LineBuffers& lb);

// Makes the next n output lines (1 to GROUP) from the sources in slots[0]
// to slots[n - 1], into olines[0] to olines[n - 1] (olinelen bytes each;
// bytes past the last pixel stay as they are, 0): the same result as one
// line after the other.
void QuantiseLines(FastPass& fp, const std::size_t* slots, std::size_t n,
                   uint8_t* const* olines);
