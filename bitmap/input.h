// Reading an input bitmap in every layout the tool takes: the 26-byte header
// and its table, and the longer information headers other programs write,
// whose lines (1 to 32 bits, either order) are decoded into the forms the
// pass takes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bitmap/bitmap.h"

// Block reads: each is one fread of one block, so a short block (or a block
// of length 0) counts as a failure.
// The header of either layout is read by ReadInputHeader, below.
// Reads 16 (4 bits) or 256 (8 bits) triples into ColorsIn; false on a short read.
bool ReadColorTable(std::FILE* f, uint16_t bitcount, ColorTable& ColorsIn);
// Reads ilinelen bytes into iline24 (24 bits) or iline8 (4 and 8 bits); false
// on a short read or a line longer than its buffer.
bool ReadInputLine(std::FILE* f, uint16_t bitcount, LineBuffers& lb);

// --- The longer information headers ---------------------------------------
// Recognised by cbFix: 40, 52, 56, 108 and 124, and 64 for OS/2 2.x. Their
// width and height are 32 bits wide; lines may be stored top line first,
// at 1, 4, 8, 16, 24 or 32 bits, with bit-field masks for 16 and 32.
constexpr bool LongHeader(uint32_t cbFix) {
  return cbFix == 40 || cbFix == 52 || cbFix == 56 || cbFix == 64 || cbFix == 108 ||
         cbFix == 124;
}
constexpr std::size_t MAXINFOSIZE = 14 + 124;  // the longest header, file header included

// The input picture as the line reader sees it, in either layout.
struct InputPicture {
  bool longheader = false;
  uint32_t cbFix = 0;
  int32_t width = 0;   // in the 26-byte layout its 16-bit field
  int32_t height = 0;  // negative: lines stored top line first
  uint16_t bitcount = 0;  // bits per pixel in the file
  uint32_t compression = 0;
  uint32_t colorsused = 0;
  std::array<uint32_t, 3> masks{};  // red, green, blue (16 and 32 bits)
  // The bits per pixel of the lines the pass takes: 24 (blue-green-red
  // triples in iline24), 8 (a table index per byte of iline8) or 4 (two per
  // byte). 1-bit lines are widened to 8, 16- and 32-bit ones decoded to 24.
  uint16_t passbits = 0;
  uint32_t consumed = 0;  // bytes the header and table reads took from the file
};

constexpr bool TopDown(const InputPicture& pic) { return pic.longheader && pic.height < 0; }
// Compression 3 and 6: 16- or 32-bit pixels with masks of their own.
constexpr bool BitFields(const InputPicture& pic) {
  return pic.longheader && (pic.compression == 3 || pic.compression == 6);
}

// Reads the header of either layout: the 26 bytes, then, for a longer
// layout, the rest of it (14 + cbFix bytes in all). Fills bmIn as the input
// report shows it and ilinelen as it shows it: in a longer layout bmWidth,
// bmHeight (of the absolute height), bmPlanes and bmBitcount are the low 16
// bits of the wider fields, and the line length is computed in 64 bits and
// shown by its low 16; bytes 0 to 17 are read as in the 26-byte layout.
// False on a short read.
bool ReadInputHeader(std::FILE* f, BitmapHeader& bmIn, InputPicture& pic, uint16_t& ilinelen);
// The same from the bytes of a header in memory (InfoHeaderSize of them).
void UnpackInputHeader(const uint8_t* bytes, BitmapHeader& bmIn, InputPicture& pic,
                       uint16_t& ilinelen);
// How many header bytes a file has, by its cbFix: 14 + cbFix in a longer
// layout, 26 otherwise.
constexpr std::size_t InfoHeaderSize(uint32_t cbFix) {
  return LongHeader(cbFix) ? 14 + std::size_t{cbFix} : HEADERSIZE;
}

// After the checks: the colour table into ColorsIn and, where they follow a
// 40-byte header, the bit-field masks. In the 26-byte layout the 16 or 256
// 3-byte entries right after the header; in a longer one, for 1, 4 and 8
// bits, the 4-byte entries at 14 + cbFix ("colours used" of them, or 2^n
// when that is 0 or above 2^n), every later entry black. False on a short
// read.
bool ReadInputTable(std::FILE* f, InputPicture& pic, ColorTable& ColorsIn);

// One component of a 16- or 32-bit pixel: v = (pixel AND mask) shifted
// right past the mask's trailing zeros, scaled from the mask's span of n
// bits to 8 as v * 255 / (2^n - 1), rounded to nearest; a mask of 0 gives 0.
uint8_t MaskedComponent(uint32_t pixel, uint32_t mask);

// Reading the lines in the pass's order, bottom line first, whatever the
// order in the file, and decoding them into the line buffers.
struct LineReader {
  bool seekable = true;
  uint32_t offset = 0;    // dwBitsOffset
  uint32_t lines = 0;     // the picture's height
  uint32_t next = 0;      // the line (from the bottom) read next
  // 16 and 32 bits: per component, red, green, blue, the mask and its
  // shift, and the 8-bit value of every v when the span is at most 12 bits.
  // Where every mask is one whole byte of the pixel, its 8-bit values are
  // the bytes themselves (Bytes); where every span is at most 12 bits, the
  // tables give them (Tables); otherwise the rule (Rule).
  struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
  };
  std::array<Channel, 3> channels{};
  enum class Decode : uint8_t { Bytes, Tables, Rule };
  Decode decode = Decode::Rule;
  // Left uninitialised, as the two buffers below: StartLines sets, for
  // Tables, the entries each span can index, and only those are read.
  std::array<std::array<uint8_t, 1u << 12>, 3> scale;
  // Top-down files: lines [blockfirst, blockfirst + blocklines) as stored,
  // so line blockfirst comes last. Read backwards a block at a time, one
  // seek each. Left uninitialised: only whole lines read into it are used.
  uint32_t blockfirst = 0, blocklines = 0;
  std::array<uint8_t, 1u << 16> block;
  // A bottom-up line as stored, for the bit counts decoded before the pass
  // takes them (1, 16 and 32; at most 32 bits by 1024 pixels).
  std::array<uint8_t, 4u * MAXWIDTH> raw;
};

// Whether the input's lines from byte first on can be read: always from a
// stream that seeks; from one that does not (a pipe), only bottom-up lines
// that start at or after what the header and table reading took. Notes in
// rd whether f seeks.
bool LinesReachable(std::FILE* f, const InputPicture& pic, uint32_t first, LineReader& rd);
// Positions the input for line firstline (from the bottom) of a picture of
// `lines` lines at dwBitsOffset offset, whose first byte in a bottom-up
// file is first: a seek, or on a pipe reading forward and dropping the bytes
// before it; a top-down file is read from where its lines lie. Sets up the
// decoding. Call after LinesReachable. False on a failed seek or a short
// read.
bool StartLines(std::FILE* f, const InputPicture& pic, uint32_t offset, uint32_t first,
                uint16_t firstline, uint16_t lines, LineReader& rd);
// Reads the next line, ilinelen bytes as stored, into iline24 or iline8 in
// the form passbits says. False on a short read.
bool ReadInputLine(std::FILE* f, const InputPicture& pic, LineReader& rd, LineBuffers& lb);
