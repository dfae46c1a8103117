// Behind the writer's face: an encoder for each layout written, as a row of
// functions that bitmap/output.cpp calls. Adding a layout is a new file
// with its row, and its row in ENCODERS there.
#pragma once
#include <cstdint>
#include <cstdio>

#include "bitmap/output.h"

struct Encoder {
  void (*settle)(BitmapHeader& BMOUT, uint16_t outW, uint16_t outH, uint16_t& olinelen);
  void (*report)(std::FILE* out, const char* oname, const BitmapHeader& BMOUT, uint16_t olinelen);
  bool (*header)(OutputWriter& w, const BitmapHeader& BMOUT);
  bool (*line)(OutputWriter& w, const uint8_t* line, uint16_t olinelen);
  bool (*finish)(OutputWriter& w);  // before the close
  void (*abandon)(OutputWriter& w);
};

// The 26-byte layout (bitmap/out_core.cpp).
extern const Encoder CORE_ENCODER;
