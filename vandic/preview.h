// --preview: the picture made, shown on standard output once the run has
// printed everything else, as 24-bit colour character cells, two pixels a
// cell (the upper half block, U+2580, its foreground the upper pixel and
// its background the lower one), each half cell the rounded mean of the
// pixels it covers in the colours the display shows (the match colours).
// The cells are cols = min(outW, the terminal's width) across; half cell j
// of a line takes the columns floor(j * outW / cols) up to floor((j + 1) *
// outW / cols), and the lines are grouped by the same factor, from the top.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "convert/palette.h"
#include "picture/picture.h"

// What is summed as the lines come, bottom line first: the half cells of
// one group of lines at a time, then their means; allocated once, before
// the pass (the cells, never the pixels).
struct Preview {
  uint16_t width = 0, height = 0;  // the picture's
  uint16_t bits = 4;               // of its indices
  uint16_t cols = 0;               // cells across
  uint32_t halfrows = 0;           // groups of lines, from the top
  const Palette* shown = nullptr;  // the colour of each index
  std::array<uint16_t, MAXWIDTH> cellof;  // the half cell of each column (StartPreview)
  uint32_t group = 0;                       // the group being summed
  std::vector<std::array<uint32_t, 4>> sums;  // its half cells: red, green, blue, pixels
  std::vector<ColorTriple> cells;             // halfrows * cols means, the top group first
};

// The columns of the terminal out writes to: its width, or 80 where it is
// no terminal or does not say.
uint16_t TerminalColumns(std::FILE* out);

// Readies p for a picture of width by height (both at least 1) at bits per
// pixel, shown in shown's colours, cols cells across (at most width).
void StartPreview(Preview& p, uint16_t width, uint16_t height, uint16_t bits, const Palette& shown,
                  uint16_t cols);
// Takes output line orow (from 0, the bottom), as the pass hands it.
void PreviewLine(Preview& p, const uint8_t* line, uint16_t orow);
// Prints the cells, a line of them per two groups, each line ended by
// ESC[0m and a line feed; the lower halves of an odd last group are left
// to the terminal's background (ESC[49m).
void PrintPreview(std::FILE* out, Preview& p);
