// Behind the reader's face: a decoder for each kind of file, as a row of
// functions that bitmap/input.cpp calls. Adding a kind is a new file with
// its row, and its row in DECODERS there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bitmap/input.h"

struct Decoder {
  // Whether the file's first bytes (n of them, n < 8 only for a shorter
  // file) are this kind's.
  bool (*recognise)(const uint8_t* first, std::size_t n) = nullptr;
  // Reads the header, the first n bytes of which are read already, into
  // pic: false on a short read (its fault is "cannot read file").
  bool (*header)(InputReader& in, InputPicture& pic, const uint8_t* first, std::size_t n) = nullptr;
  void (*report)(std::FILE* out, const char* iname, const InputPicture& pic) = nullptr;
  Failure (*check)(InputReader& in, InputPicture& pic, const char* iname) = nullptr;
  Failure (*plan)(InputReader& in, const InputPicture& pic, const Crop& crop,
                  const LineSelection& sel, LineForm& form, const char* iname) = nullptr;
  Failure (*start)(InputReader& in, const InputPicture& pic, LineBuffers& lb,
                   const char* iname) = nullptr;
  bool (*next)(InputReader& in, const InputPicture& pic, LineBuffers& lb) = nullptr;
  // A kind this build leaves out is known by its first bytes all the same:
  // its row has no functions, only this refusal, given once the kind is known.
  Fault absent = Fault::None;
};

// PNG through libspng (bitmap/png_input.cpp).
extern const Decoder PNG_DECODER;
// JPEG through libjpeg (bitmap/jpeg_input.cpp).
extern const Decoder JPEG_DECODER;
// Bitmaps in every layout (bitmap/bmp_input.cpp); also every file no other
// decoder knows, which its checks then refuse.
extern const Decoder BITMAP_DECODER;
