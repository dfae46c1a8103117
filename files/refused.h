// Kinds of file the tool never reads but knows by their first bytes, so
// that each is refused by name (right after the parameter report, before
// any input report) instead of being read as a bitmap: rows of the table of
// kinds (files/input.cpp) with a refusal and no functions.
#pragma once
#include "picture/decoder.h"

extern const Decoder TIFF_REFUSED;  // II*\0 or MM\0*
extern const Decoder HEIF_REFUSED;  // ftypheic, ftypheix, ftypmif1 or ftyphevc at byte 4
extern const Decoder AVIF_REFUSED;  // ftypavif or ftypavis at byte 4
extern const Decoder PDF_REFUSED;   // %PDF-
extern const Decoder SVG_REFUSED;   // <svg or <?xml, after blanks
