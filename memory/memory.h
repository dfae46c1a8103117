// Pixels in memory as a kind of input (picture/decoder.h's PixelsInMemory):
// the row the reader's face takes where its input is memory rather than a
// file (files/input.h), for the library's conversions of pixels.
#pragma once
#include "picture/decoder.h"

extern const Decoder MEMORY_DECODER;
