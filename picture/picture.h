// What every kind of file read or written shares: colours, the crop and
// the lines the output takes of it, the line buffers the pass reads its
// input from and makes its output lines in, and the rules for alpha and for
// scaling a component of any depth to 8 bits. Nothing here belongs to one
// kind of file.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "picture/int16.h"

// The widest output: every buffer and error array a run's output columns
// use is sized by it, and a run touches only the part its width takes.
constexpr uint16_t MAXWIDTH = 65535;
// The width above which a request is corrected (--max-width, by default).
constexpr uint16_t DEFAULTMAXWIDTH = 1024;
// The bytes of a line of width indices of bits each, padded to a multiple
// of 4 bytes, as the bitmap layouts store a line and the pass hands it.
constexpr std::size_t PaddedLineBytes(std::size_t width, unsigned bits) {
  return (width * bits + 31u) / 32u * 4u;
}
// The most bytes of an output line: MAXWIDTH indices of 8 bits, 65536
// bytes (PassLineLength in picture/encoder.h), and of a 4-bit one, as the
// sixteen colours' kernels make it. Every buffer of whole output lines is
// sized by them, and so by MAXWIDTH alone.
constexpr std::size_t MAXLINEBYTES = PaddedLineBytes(MAXWIDTH, 8);
constexpr std::size_t MAXLINEBYTES4 = PaddedLineBytes(MAXWIDTH, 4);
static_assert(MAXLINEBYTES == 65536 && MAXLINEBYTES4 == 32768);
constexpr uint32_t MAXINWIDTH = 65535;  // input width limit: a 16-bit width

// Closes a stream left open when a run ends early. A run that completes
// closes its streams itself, so that a failed close is seen.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// One colour table entry or 24-bit pixel, in the order blue, green, red (a
// bitmap's order, which the pass takes from every kind).
struct ColorTriple {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
};

// Component clr (0 red, 1 green, 2 blue) is byte 2 - clr of the triple.
constexpr uint8_t Component(const ColorTriple& t, std::size_t clr) {
  return clr == 0 ? t.red : clr == 1 ? t.green : t.blue;
}

using ColorTable = std::array<ColorTriple, 256>;

// Each component (red 0, green 1, blue 2) of a source pixel mapped to
// another value (--stretch's range).
using ComponentMap = std::array<std::array<uint8_t, 256>, 3>;

// The crop rectangle in input pixels, inclusive on both ends, lines counted
// from the bottom line 0. Requests start at 0; a right or top of 0 stands for
// the picture's edge.
struct Crop {
  int16_t cropleft = 0;
  int16_t cropbot = 0;
  int16_t cropright = 0;
  int16_t croptop = 0;
  int16_t cropwidth = 0;   // cropright - cropleft + 1, used as unsigned
  int16_t cropheight = 0;  // croptop - cropbot + 1, used as unsigned
};

// The input lines and columns the steppers take for an output of outW by
// outH from a crop (SelectLines in convert/geometry.h fills it): the input
// column of every output column, and for every input line, counted from
// the bottom, whether some output line takes it. A reader that must decode
// from the top keeps only these.
struct LineSelection {
  uint16_t outW = 0;
  uint16_t outH = 0;
  // Set by SelectLines before anything reads them (the columns as far as
  // the output's width).
  std::array<uint64_t, 65536 / 64> rows;
  std::array<uint16_t, MAXWIDTH> columns;
};
inline bool Taken(const LineSelection& sel, uint32_t line) {
  return (sel.rows[line / 64u] >> (line % 64u) & 1u) != 0;
}

// A pixel c of alpha a (0 transparent, 255 opaque) laid over the background
// colour bg, each component in 8 bits: (a * c + (255 - a) * bg + 127) / 255.
constexpr uint8_t Composite(uint8_t c, uint8_t a, uint8_t bg) {
  return static_cast<uint8_t>((unsigned{a} * c + (255u - a) * bg + 127u) / 255u);
}
static_assert(Composite(10, 255, 200) == 10 && Composite(10, 0, 200) == 200);
static_assert(Composite(0, 128, 255) == 127);

// A colour c of alpha a laid over bg, each component by Composite.
constexpr ColorTriple Over(ColorTriple c, uint8_t a, ColorTriple bg) {
  return {Composite(c.blue, a, bg.blue), Composite(c.green, a, bg.green),
          Composite(c.red, a, bg.red)};
}

// A component v of 0 to most (most at least 1) as 8 bits, rounded to
// nearest: (v * 255 + most / 2) / most, in 64 bits. The rule of every
// component that is not 8 bits: the bit-field masks, the PNG samples, a
// PNM maxval.
constexpr uint8_t ScaledTo8(uint32_t v, uint64_t most) {
  return static_cast<uint8_t>((uint64_t{v} * 255 + most / 2) / most);
}
// A component v of n bits (1 to 32), by that rule with most 2^n - 1.
constexpr uint8_t EightBits(uint32_t v, unsigned n) {
  return ScaledTo8(v, (uint64_t{1} << n) - 1);
}
static_assert(ScaledTo8(1, 2) == 128 && ScaledTo8(50, 100) == 128 && ScaledTo8(999, 1000) == 255);
static_assert(EightBits(65535, 16) == 255 && EightBits(32767, 16) == 127 &&
              EightBits(32768, 16) == 128 && EightBits(128, 16) == 0 && EightBits(129, 16) == 1);
static_assert(EightBits(1, 1) == 255 && EightBits(1, 2) == 85 && EightBits(7, 4) == 119);

// The line buffers: the input line as the pass takes it, room for the
// widest input (65535 pixels of 24 bits in iline24, of 8 in iline8, padded
// to 4 bytes), and the output line of the sixteen colours' plain kernel,
// at 4 bits. Only what a read puts into the input lines is used, and the
// pass clears what a run's output line takes, so they are left
// uninitialised: a page of them costs nothing until a run touches it.
struct LineBuffers {
  std::array<uint8_t, 3 * (MAXINWIDTH + 1)> iline24;
  std::array<uint8_t, MAXINWIDTH + 1> iline8;
  std::array<uint8_t, MAXLINEBYTES4> oline;
  uint32_t ilinelen = 0;  // the input line's length as stored
};

// The colour table index of input column icol of the current 8- or 4-bit
// line: the byte, or the nibble (the high one for an even column).
inline uint8_t TableIndex(const LineBuffers& lb, uint16_t bitcount, uint16_t icol) {
  if (bitcount == 8) return lb.iline8[icol];
  const uint8_t pair = lb.iline8[icol / 2u];
  return static_cast<uint8_t>((icol & 1u) ? (pair & 0x0Fu) : (pair >> 4u));
}

// The colour of input column icol of the current line: the 24-bit triple,
// or the table entry of its index.
inline ColorTriple SourcePixel(const LineBuffers& lb, const ColorTable& ColorsIn,
                               uint16_t bitcount, uint16_t icol) {
  if (bitcount == 24) {
    const std::size_t at = 3u * std::size_t{icol};
    return {lb.iline24[at], lb.iline24[at + 1], lb.iline24[at + 2]};
  }
  return ColorsIn[TableIndex(lb, bitcount, icol)];
}

// Puts index p (0 to 15) at output column x: an even column takes the high
// nibble and clears the low one, an odd column ors into the low nibble.
inline void StorePixel(LineBuffers& lb, uint16_t x, uint8_t p) {
  uint8_t& byte = lb.oline[x / 2u];
  byte = (x & 1u) ? static_cast<uint8_t>(byte | p) : static_cast<uint8_t>(p << 4u);
}
