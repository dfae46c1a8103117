// Run-length coded bitmap lines (compression 1, 8 bits a pixel, and 2, 4
// bits): the codes read forward from the first byte of the pixel data and
// decoded into one table index a byte, a line at a time from the bottom
// line up, whatever lines a crop skips decoded and dropped.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>

// Where the codes have got to, and a window on the file they come from.
// Pixels no code sets are table entry 0. A line counts as read once its
// last pixel is set, or a code moves past it (end of line, a delta that
// goes up, end of picture).
struct RleLines {
  uint16_t bits = 8;  // 8 or 4
  uint32_t width = 0, height = 0;
  uint32_t y = 0;       // the line the codes are on
  uint32_t x = 0;       // and the column, at most width (past it, pixels are cut)
  bool full = false;    // line y's last pixel is set
  bool end = false;     // the picture has ended: no line above y is set
  bool pad = false;     // the byte that pads an absolute run is still to come
  uint32_t held = 0;    // the line whose pixels the line buffer holds
  bool holding = false;  // whether it holds one
  // The bytes read from the file and not yet decoded, [at, got) of the
  // window. Only what a read puts there is used.
  uint32_t at = 0, got = 0;
  std::array<uint8_t, 1u << 12> window;
};

// Starts decoding a picture of width by height pixels at bits a pixel (8
// or 4), the file positioned at its first code.
void StartRle(RleLines& r, uint16_t bits, uint32_t width, uint32_t height);

// Decodes up to the end of line n (from the bottom), n at least the line
// asked for last, and puts its width pixels, one table index a byte, in
// line. False when the data ends before line n is read.
bool RleLine(RleLines& r, std::FILE* f, uint32_t n, uint8_t* line);
