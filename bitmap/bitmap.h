// The bitmap file layout: the 26-byte header record, colour tables,
// bottom-up scan lines padded to 4 bytes, the header written for an
// output's shape, and the two header reports. Every field is packed byte by
// byte, little-endian. The reader of every bitmap layout is
// bitmap/bmp_input.cpp; the two layouts written are bitmap/core_output.cpp
// and bitmap/windows_output.cpp.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "picture/decoder.h"
#include "picture/encoder.h"
#include "picture/int16.h"
#include "picture/picture.h"

// The bitmap kind's rows in the tables of kinds and layouts (files/): the
// reader of every layout, and the two layouts written.
extern const Decoder BITMAP_DECODER;
extern const Encoder CORE_ENCODER;
extern const Encoder WINDOWS_ENCODER;

constexpr std::size_t HEADERSIZE = 26;
constexpr uint16_t TYPEBM = 0x4D42;  // the bytes "BM"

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

// The output header before the size is settled: the size fields hold the
// default request of 640 by 480, which is all a run reads of it; the
// written header is made from the settled shape (OutputHeader).
constexpr BitmapHeader INITIAL_BMOUT{TYPEBM, 0, 0, 0, 74, 12, 640, 480, 1, 4};

// Bytes per scan line: w * b bits rounded up to a byte, then to 4 bytes.
// Computed in 16 bits on purpose, as the reports show it.
constexpr uint16_t LineLength(uint16_t width, uint16_t bitcount) {
  const uint16_t bits = wrapu16(uint32_t{width} * bitcount + 7u);
  const unsigned bytes = bits >> 3u;
  return static_cast<uint16_t>((bytes + 3u) & ~3u);
}

// The colour table entries written for a shape: 2^bits of them, the
// shape's colours and black past them.
constexpr uint32_t TableEntries(const OutputShape& s) { return uint32_t{1} << s.bits; }

// The header of an output of the given shape in a layout whose information
// part is cbFix bytes and whose table entries are entrysize bytes (3 in
// the 26-byte layout, 4 in the longer ones): dwBitsOffset after the file
// header, the information part and the table, and dwSize the length of the
// file written (real readers compare it with the file, so line padding is
// counted).
BitmapHeader OutputHeader(const OutputShape& s, uint32_t cbFix, uint32_t entrysize);

// The header reports. 16-bit fields print as signed decimals, 32-bit ones as
// signed 32-bit decimals; a missing output name prints as "(null)".
void ReportInputHeader(std::FILE* out, const char* iname, const BitmapHeader& bmIn,
                       uint16_t ilinelen);
void ReportOutputHeader(std::FILE* out, const char* oname, const BitmapHeader& BMOUT,
                        uint16_t olinelen);
