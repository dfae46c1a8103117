// Behind the writer's face: an encoder for each layout written, as a row of
// header fields and functions that bitmap/output.cpp reads and calls.
// Adding a layout is a new file with its row, and its row in ENCODERS there.
#pragma once
#include <cstdint>
#include <cstdio>

#include "bitmap/output.h"

struct Encoder {
  // BMOUT's cbFix and dwBitsOffset in this layout; dwSize counts from the
  // latter. The PNG keeps the 26-byte layout's, which its report leaves out.
  uint32_t cbFix;
  uint32_t dwBitsOffset;
  const char* extension;  // of a batch's outputs
  void (*report)(std::FILE* out, const char* oname, const BitmapHeader& BMOUT, uint16_t olinelen);
  bool (*header)(OutputWriter& w, const BitmapHeader& BMOUT);
  bool (*line)(OutputWriter& w, const uint8_t* line, uint16_t olinelen);
  bool (*finish)(OutputWriter& w);  // before the close
  void (*abandon)(OutputWriter& w);
};

// The 26-byte layout (bitmap/out_core.cpp).
extern const Encoder CORE_ENCODER;
// The 40-byte Windows layout (bitmap/out_windows.cpp).
extern const Encoder WINDOWS_ENCODER;
#ifdef VANDIC_HAVE_PNG
// PNG through libspng (bitmap/out_png.cpp).
extern const Encoder PNG_ENCODER;
#endif

// For the layouts written line by line, bottom line first: each line as it
// comes, nothing left for the close, and a failed run keeps what was written.
inline bool WriteLineAsIs(OutputWriter& w, const uint8_t* line, uint16_t olinelen) {
  return std::fwrite(line, olinelen, 1, w.fpo.get()) == 1;
}
inline bool NothingToFinish(OutputWriter&) { return true; }
inline void KeepWritten(OutputWriter&) {}
