// Held lines, for the decoders whose pictures can only be read from the
// top line down: the lines the output takes are decoded once, after the
// output header is written, each sampled to the output width as it is
// decoded, and then given to the pass bottom line first, as the vertical
// stepper reads them. Every line of the crop is read by the pass, but only
// the ones taken cost anything. The pass takes them as a 24-bit picture
// outW wide whose crop is all of it, so its column map is the identity.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture/decoder.h"
#include "picture/picture.h"

// The plan of a decoder whose lines are held (picture/decoder.h): holding
// the lines sel takes of the picture's height lines, whose crop is
// crop: room for them, allocated once ("picture too large to read" where
// they and what the decoder holds would pass the reader's cap, or where the
// system has no room), the form the pass takes them in, and the pass's
// first line, the crop's bottom one.
Failure PlanHeld(InputReader& in, const InputPicture& pic, const Crop& crop,
                 const LineSelection& sel, LineForm& form, const char* iname);

// Where line top of the picture (counted from the top) is held, 3 * outW
// bytes; nullptr when the output does not take it.
uint8_t* HeldLine(HeldLines& h, uint32_t top);
// Whether decoding can stop after line top (counted from the top): every
// line taken lies above it or is it.
inline bool HeldLast(const HeldLines& h, uint32_t top) { return top >= h.last; }
// The input column each output column takes, outW of them.
inline const uint16_t* HeldColumns(const HeldLines& h) { return h.sel->columns.data(); }
inline uint16_t HeldWidth(const HeldLines& h) { return h.sel->outW; }

// The next of a decoder whose lines are held: the pass's next line, the
// held one into iline24 where the output takes it; nothing where it does
// not. Never fails.
bool NextHeld(InputReader& in, const InputPicture& pic, LineBuffers& lb);

// Fills held line to with colour c: the parts of a picture no image covers.
void FillLine(const HeldLines& h, uint8_t* to, ColorTriple c);

// Samples a line in one of the forms the pass takes (bitcount 24, 8 or 4
// in lb, a table index through ColorsIn) into held line to.
void SampleLine(const HeldLines& h, const LineBuffers& lb, const ColorTable& ColorsIn,
                uint16_t bitcount, uint8_t* to);

// Samples held line to from a line of red-green-blue triples, as libspng
// and libjpeg give them: blue, green and red of input column cols[x] for
// every output column x. On a little-endian machine all but the last are
// moved as one 4-byte word, read with the byte after the triple (so line
// must have one more byte readable at its end) and written with a byte the
// next overwrites; its bytes reversed and shifted down are blue, green, red.
inline void SampleRgb(const HeldLines& h, const uint8_t* line, uint8_t* to) {
  const uint16_t* cols = HeldColumns(h);
  const std::size_t w = HeldWidth(h);
  std::size_t x = 0;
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
