// The sixteen-colour quantiser: per-component thresholds, the dark-grey rule
// and error propagation to three neighbours, all in 16-bit arithmetic. Each
// rule is stated once here, and QuantiseLine, the plain kernel, applies them
// line after line; the pass builds its tables from these functions and its
// lanes mirror them step by step (convert/lanes_kernel.h).
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "picture/picture.h"

// The sixteen colours an index stands for, the table written with them.
// Bit 0 stands for red, bit 1 green, bit 2 blue, bit 3 intensity; index 8
// is the separate dark grey (0x20, not 0x80).
constexpr std::array<ColorTriple, 16> COLORSOUT{{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x80}, {0x00, 0x80, 0x00}, {0x00, 0x80, 0x80},
    {0x80, 0x00, 0x00}, {0x80, 0x00, 0x80}, {0x80, 0x80, 0x00}, {0x80, 0x80, 0x80},
    {0x20, 0x20, 0x20}, {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF},
}};
// The bits of each index: the pass makes lines of 4-bit indices.
constexpr uint16_t COLORSOUTBITS = 4;

using Triple16 = std::array<int16_t, 3>;  // indexed red 0, green 1, blue 2

// The parameter tables, set from the command line and read-only afterwards.
// Shares and multipliers are in sixteenths.
struct Parameters {
  Triple16 LOTHRESH{64, 64, 64};     // at or above: the component's colour bit
  Triple16 HITHRESH{192, 192, 192};  // at or above (and above LO): intensity
  Triple16 MULT{16, 16, 16};         // applied to the source component
  Triple16 PROPX{6, 6, 6};           // to the next pixel of the line
  Triple16 PROPY{6, 6, 6};           // to the same column of the next line
  Triple16 PROPZ{4, 4, 4};           // to the next column of the next line
  int16_t GRAYTHRESH = 16;           // dark grey: every component in [16, LO)
  bool operator==(const Parameters&) const = default;
};

// Carried error. There is one erry row per component, read and then
// overwritten column by column, and no padding: the diagonal share reaches
// the next column through errx. Nothing goes left or backwards, and nothing
// is ever clamped.
struct ErrorState {
  Triple16 errx{};  // cleared at the start of every output line
  // erry[clr][x]: what the next line receives at column x; cleared once per
  // run (StartErrors), as far as the run's width.
  std::array<std::array<int16_t, MAXWIDTH>, 3> erry;
};

// What the next line receives at column x, red, green, blue.
inline Triple16 CarriedError(const ErrorState& es, std::size_t x) {
  return {es.erry[0][x], es.erry[1][x], es.erry[2][x]};
}

// Clears what a run of width columns reads (the pages past it are left as
// they are).
inline void StartErrors(ErrorState& es, std::size_t width = MAXWIDTH) {
  for (auto& row : es.erry) std::fill_n(row.begin(), width, int16_t{0});
}
inline void StartErrorLine(ErrorState& es) { es.errx.fill(0); }

// The source component s of component clr as the quantiser takes it:
// s * MULT / 16.
constexpr int16_t ScaleComponent(const Parameters& p, std::size_t clr, uint8_t s) {
  return div16(mul16(s, p.MULT[clr]), 16);
}

// The index of COLORSOUT a pixel whose components came to v is given: bit
// clr for each component at or above its LOTHRESH, 8 where one of those is
// also at or above its HITHRESH; dark grey (8 alone) where every component
// is below LOTHRESH and at or above GRAYTHRESH.
constexpr uint8_t ColourIndex(const Parameters& p, const Triple16& v) {
  unsigned palinx = 0;
  unsigned intens = 0;
  unsigned lointens = 0;
  for (std::size_t clr = 0; clr < 3; ++clr) {
    // The component done last lands in bit 2, so red ends in bit 0.
    palinx >>= 1u;
    if (v[clr] >= p.LOTHRESH[clr]) {
      palinx |= 4u;
      if (v[clr] >= p.HITHRESH[clr]) intens = 8;
    } else if (v[clr] >= p.GRAYTHRESH) {
      ++lointens;
    }
  }
  palinx |= intens;
  // Intensity needs a colour bit, so 8 comes only from here.
  if (palinx == 0 && lointens == 3) palinx = 8;
  return static_cast<uint8_t>(palinx);
}

// The diagonal share component clr of a pixel leaves for the next column of
// the next line, from what it left in errx (PROPX times its e): rescaled by
// PROPZ / PROPX, or times PROPZ when PROPX is 0 (errx is 0 then).
constexpr int16_t DiagonalShare(const Parameters& p, std::size_t clr, int16_t errx) {
  return p.PROPX[clr] != 0 ? div16(mul16(errx, p.PROPZ[clr]), p.PROPX[clr])
                           : mul16(errx, p.PROPZ[clr]);
}

// Reduces the source colour of output column ocol (below MAXWIDTH) to an index
// of COLORSOUT, updating errx and erry[ocol].
uint8_t QuantisePixel(const Parameters& p, ErrorState& es, const ColorTriple& src,
                      uint16_t ocol);

// The plain kernel: the next output line from the input line in lb (bitcount
// 24, 8 or 4 bits, see LineBuffers) by the rules, into lb.oline: the column
// stepper over the crop's columns, SourcePixel, QuantisePixel, StorePixel.
void QuantiseLine(const Parameters& p, ErrorState& es, const ColorTable& ColorsIn,
                  uint16_t bitcount, const Crop& crop, uint16_t outW, LineBuffers& lb);
