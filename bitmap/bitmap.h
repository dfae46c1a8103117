// The bitmap file layout reading and writing share: the 26-byte header
// record, colour tables, bottom-up scan lines padded to 4 bytes, the pixel
// packings for 4, 8 and 24 bits, the fixed output header and colour table,
// and the two header reports. Every field is packed byte by byte,
// little-endian. Reading an input in every layout is in bitmap/input.h.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "bitmap/int16.h"

constexpr std::size_t HEADERSIZE = 26;
constexpr uint32_t OUTBITSOFFSET = 74;  // header and the 16-entry table
constexpr uint16_t MAXWIDTH = 1024;     // output width limit
constexpr uint32_t MAXINWIDTH = 65535;  // input width limit: a 16-bit width
constexpr uint16_t TYPEBM = 0x4D42;     // the bytes "BM"

// Closes a stream left open when a run ends early. A run that completes
// closes its streams itself, so that a failed close is seen.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct BitmapHeader {
  uint16_t wType;
  uint32_t dwSize;
  int16_t xHotspot;
  int16_t yHotspot;
  uint32_t dwBitsOffset;
  uint32_t cbFix;
  uint16_t bmWidth;
  uint16_t bmHeight;
  uint16_t bmPlanes;
  uint16_t bmBitcount;
};

using HeaderBytes = std::array<uint8_t, HEADERSIZE>;

// Field by field at the offsets of the file layout.
HeaderBytes PackHeader(const BitmapHeader& h);
BitmapHeader UnpackHeader(const HeaderBytes& b);

// One colour table entry or 24-bit pixel, in file order blue, green, red.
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

// The fixed output table. Bit 0 stands for red, bit 1 green, bit 2 blue,
// bit 3 intensity; index 8 is the separate dark grey (0x20, not 0x80).
constexpr std::array<ColorTriple, 16> COLORSOUT{{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x80}, {0x00, 0x80, 0x00}, {0x00, 0x80, 0x80},
    {0x80, 0x00, 0x00}, {0x80, 0x00, 0x80}, {0x80, 0x80, 0x00}, {0x80, 0x80, 0x80},
    {0x20, 0x20, 0x20}, {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF},
}};

// The output header before the size is settled: the size fields hold the
// default request of 640 by 480, and dwSize is filled in by SetOutputSize.
constexpr BitmapHeader INITIAL_BMOUT{TYPEBM, 0, 0, 0, OUTBITSOFFSET, 12, 640, 480, 1, 4};

// Bytes per scan line: w * b bits rounded up to a byte, then to 4 bytes.
// Computed in 16 bits on purpose, as the reports show it.
constexpr uint16_t LineLength(uint16_t width, uint16_t bitcount) {
  const uint16_t bits = wrapu16(uint32_t{width} * bitcount + 7u);
  const unsigned bytes = bits >> 3u;
  return static_cast<uint16_t>((bytes + 3u) & ~3u);
}

// Stores the settled output size in BMOUT and sets dwSize to the length of
// the file that will be written (dwBitsOffset + olinelen * height, padding
// included).
void SetOutputSize(BitmapHeader& BMOUT, uint16_t width, uint16_t height);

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
  // Set by SelectLines before anything reads them.
  std::array<uint16_t, MAXWIDTH> columns;
  std::array<uint64_t, 65536 / 64> rows;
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

// A component v of n bits (1 to 32) as 8 bits, rounded to nearest, as the
// bit-field masks and the PNG samples are: (v * 255 + (2^n - 1) / 2) /
// (2^n - 1), in 64 bits.
constexpr uint8_t EightBits(uint32_t v, unsigned n) {
  const uint64_t most = (uint64_t{1} << n) - 1;
  return static_cast<uint8_t>((uint64_t{v} * 255 + most / 2) / most);
}
static_assert(EightBits(65535, 16) == 255 && EightBits(32767, 16) == 127 &&
              EightBits(32768, 16) == 128 && EightBits(128, 16) == 0 && EightBits(129, 16) == 1);
static_assert(EightBits(1, 1) == 255 && EightBits(1, 2) == 85 && EightBits(7, 4) == 119);

// The line buffers: the input line as the pass takes it, room for the
// widest input (65535 pixels of 24 bits in iline24, of 8 in iline8, padded
// to 4 bytes), and the output line, at most 1024 pixels. Only what a read
// puts into the input lines is used, so they are left uninitialised: a page
// of them costs nothing until a read touches it. Bytes of oline past the
// last pixel are never written and stay zero.
struct LineBuffers {
  std::array<uint8_t, 3 * (MAXINWIDTH + 1)> iline24;
  std::array<uint8_t, MAXINWIDTH + 1> iline8;
  std::array<uint8_t, MAXWIDTH / 2> oline{};
  uint32_t ilinelen = 0;  // the input line's length as stored
  uint16_t olinelen = 0;
};

// Writes the 26 header bytes, then the 48 bytes of COLORSOUT; false on failure.
bool WriteHeaderAndTable(std::FILE* f, const BitmapHeader& BMOUT);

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

// The header reports. 16-bit fields print as signed decimals, 32-bit ones as
// signed 32-bit decimals; a missing output name prints as "(null)".
void ReportInputHeader(std::FILE* out, const char* iname, const BitmapHeader& bmIn,
                       uint16_t ilinelen);
void ReportOutputHeader(std::FILE* out, const char* oname, const BitmapHeader& BMOUT,
                        uint16_t olinelen);
