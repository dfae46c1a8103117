// The PNM kind's row in the table of kinds (files/): its reader
// (pnm/pnm_input.cpp), by hand, with no library.
#pragma once
#include "picture/decoder.h"

extern const Decoder PNM_DECODER;
