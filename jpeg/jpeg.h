// The JPEG kind's row in the table of kinds (files/): its reader
// (jpeg/jpeg_input.cpp) through libjpeg; a build without it keeps a row
// that refuses the kind.
#pragma once
#include "picture/decoder.h"

extern const Decoder JPEG_DECODER;
