// The sixteen-colour quantiser: per-component thresholds, the dark-grey rule
// and error propagation to three neighbours, all in 16-bit arithmetic. Each
// rule is stated once here; the fast pass builds its tables from these
// functions and its lanes mirror them step by step (convert/lanes_kernel.h).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap.h"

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
};

// Carried error. There is one erry row, read and then overwritten column by
// column, and no padding: the diagonal share reaches the next column through
// errx. Nothing goes left or backwards, and nothing is ever clamped.
struct ErrorState {
  Triple16 errx{};                        // cleared at the start of every output line
  std::array<Triple16, MAXWIDTH> erry{};  // cleared once per run
};

inline void StartErrors(ErrorState& es) { es.erry.fill(Triple16{}); }
inline void StartErrorLine(ErrorState& es) { es.errx.fill(0); }

// The source component s of component clr as the quantiser takes it:
// s * MULT / 16.
int16_t ScaleComponent(const Parameters& p, std::size_t clr, uint8_t s);

// The index of COLORSOUT a pixel whose components came to v is given: bit
// clr for each component at or above its LOTHRESH, 8 where one of those is
// also at or above its HITHRESH; dark grey (8 alone) where every component
// is below LOTHRESH and at or above GRAYTHRESH.
uint8_t ColourIndex(const Parameters& p, const Triple16& v);

// The diagonal share component clr of a pixel leaves for the next column of
// the next line, from what it left in errx (PROPX times its e): rescaled by
// PROPZ / PROPX, or times PROPZ when PROPX is 0 (errx is 0 then).
int16_t DiagonalShare(const Parameters& p, std::size_t clr, int16_t errx);

// Reduces the source colour of output column ocol (below 1024) to an index
// of COLORSOUT, updating errx and erry[ocol].
uint8_t QuantisePixel(const Parameters& p, ErrorState& es, const ColorTriple& src,
                      uint16_t ocol);
