// The PNG kind's rows in the tables of kinds and layouts (files/): its
// reader (png/png_input.cpp) and its writer (png/png_output.cpp), both
// through libspng; a build without it keeps rows that refuse the kind.
#pragma once
#include "picture/decoder.h"
#include "picture/encoder.h"

extern const Decoder PNG_DECODER;
extern const Encoder PNG_ENCODER;
