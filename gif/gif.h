// The GIF kind's row in the table of kinds (files/): its reader
// (gif/gif_input.cpp) through giflib; a build without it keeps a row that
// refuses the kind.
#pragma once
#include "picture/decoder.h"

extern const Decoder GIF_DECODER;
