// The WebP kind's row in the table of kinds (files/): its reader
// (webp/webp_input.cpp) through libwebp; a build without it keeps a row
// that refuses the kind.
#pragma once
#include "picture/decoder.h"

extern const Decoder WEBP_DECODER;
