// Held lines, for the decoders whose pictures can only be read from the
// top line down, and for every picture whose pixels are made (Making in
// picture/decoder.h: turned upright, area means, stretched): the lines the
// output takes are decoded once, after the output header is written, each
// sampled as it is decoded, and then given to the pass bottom line first,
// as the vertical stepper reads them. Every line of the crop is read by the
// pass, but only the ones taken cost anything. The pass takes them as a
// 24-bit picture outW wide whose crop is all of it, so its column map is
// the identity.
//
// A decoder sees only the stored picture: it asks where each stored line
// goes (HeldLine, nullptr where none is taken) and samples it there at the
// stored columns HeldColumns lists, and then says it is sampled
// (HeldDone); or, where it holds a whole stored line of triples, gives it
// as it is (HeldTriples, which says whether it took it). What is made of
// them is held.cpp's affair:
// - picked pixels of a picture upright as stored (or mirrored, or flipped):
//   each stored line taken is sampled at the output's columns, and is the
//   output line of its upright line;
// - picked pixels of a picture turned on its side (transposed): the stored
//   lines taken are those of the output's columns, each sampled at the
//   stored columns of the upright lines taken, and each output line is
//   gathered across them (at most the output's size, 3 bytes a pixel);
// - area means: every stored line of the crop is summed as it comes (16-bit
//   sums down the columns, folded into 64-bit sums of the output pixels'
//   spans at the end of each span, or every 257 lines), and the means are
//   the output lines, held at 3 bytes a pixel; a decoder whose lines come in
//   parts (partial) has them all held first, and summed at the end.
// Stretched components are mapped as each pixel is taken: when an output
// line is given to the pass, or as a source pixel is summed.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture/decoder.h"
#include "picture/picture.h"

// The plan of a decoder whose lines are held (picture/decoder.h): holding
// the lines sel takes of the picture's upright crop, made as in.making
// says: room for them, allocated once ("picture too large to read" where
// they and what the decoder holds would pass the reader's cap, or where the
// system has no room), the form the pass takes them in, and the pass's
// first line, the crop's bottom one.
Failure PlanHeld(InputReader& in, const InputPicture& pic, const Crop& crop,
                 const LineSelection& sel, LineForm& form, const char* iname);

// The form the pass takes held lines in, and pixels sampled as they are:
// a 24-bit picture outW wide whose crop (of the crop given) is all of it.
LineForm HeldForm(const Crop& crop, uint16_t outW);

// Where stored line top of the picture (counted from the top) is sampled,
// 3 * HeldWidth bytes; nullptr when the output does not take it.
uint8_t* HeldLine(HeldLines& h, uint32_t top);
// Says that stored line top is sampled where HeldLine said.
void HeldDone(HeldLines& h, uint32_t top);
// Gives stored line top as a whole line of triples from its column 0 (red,
// green, blue where rgb, else blue, green, red); false where it is to be
// sampled instead (HeldLine), which only area means without parts take.
bool HeldTriples(HeldLines& h, uint32_t top, const uint8_t* line, bool rgb);
// Whether decoding can stop after line top (counted from the top): every
// line taken lies above it or is it.
inline bool HeldLast(const HeldLines& h, uint32_t top) { return top >= h.last; }
// The stored columns each stored line is sampled at, HeldWidth of them.
inline const uint16_t* HeldColumns(const HeldLines& h) { return h.columns.data(); }
inline uint32_t HeldWidth(const HeldLines& h) { return h.ncolumns; }
// The lowest and highest stored lines taken, counted from the bottom: a
// reader that reads from the bottom up reads these and those between.
void HeldSpan(const HeldLines& h, uint32_t& lowest, uint32_t& highest);
// Once the decoder has read every line taken: where they came in parts,
// the means made of them.
void FinishHeld(HeldLines& h);

// The next of a decoder whose lines are held: the pass's next line, the
// output line made of it into iline24 where the output takes it; nothing
// where it does not. Never fails.
bool NextHeld(InputReader& in, const InputPicture& pic, LineBuffers& lb);

// Fills held line to with colour c: the parts of a picture no image covers.
void FillLine(const HeldLines& h, uint8_t* to, ColorTriple c);

// Samples a line in one of the forms the pass takes (bitcount 24, 8 or 4
// in lb, a table index through ColorsIn) into held line to.
void SampleLine(const HeldLines& h, const LineBuffers& lb, const ColorTable& ColorsIn,
                uint16_t bitcount, uint8_t* to);

// The first triples of n at from, their red and blue swapped, into to, in
// the AVX2 lanes: how many, 0 where the build has none. Only where the
// run's kernel allows AVX2 (the held lines' and the pixels in memory's).
std::size_t SwapTriples(const uint8_t* from, std::size_t n, uint8_t* to);

// Samples held line to from a line of red-green-blue triples, as libspng
// and libjpeg give them: blue, green and red of input column cols[x] for
// every column x sampled. Consecutive columns go in the lanes where the
// kernel allows (h.lanes), as far as they take them; on a little-endian
// machine all but the last of the rest are moved as one 4-byte word, read
// with the byte after the triple (so line must have one more byte readable
// at its end) and written with a byte the next overwrites; its bytes
// reversed and shifted down are blue, green, red.
inline void SampleRgb(const HeldLines& h, const uint8_t* line, uint8_t* to) {
  const uint16_t* cols = HeldColumns(h);
  const std::size_t w = HeldWidth(h);
  std::size_t x = h.lanes ? SwapTriples(line + 3 * std::size_t{cols[0]}, w, to) : 0;
  to += 3 * x;
  if constexpr (std::endian::native == std::endian::little)
    for (; x + 1 < w; ++x, to += 3) {
      uint32_t rgbx;
      std::memcpy(&rgbx, line + 3 * std::size_t{cols[x]}, 4);
      const uint32_t bgr = __builtin_bswap32(rgbx) >> 8;
      std::memcpy(to, &bgr, 4);
    }
  for (; x < w; ++x, to += 3) {
    const uint8_t* p = line + 3 * std::size_t{cols[x]};
    to[0] = p[2];
    to[1] = p[1];
    to[2] = p[0];
  }
}
