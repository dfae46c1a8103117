// The raw layout's row in the table of layouts (files/output.cpp): the
// indices alone, as panel drivers take them (raw/raw_output.cpp).
#pragma once
#include "picture/encoder.h"

extern const Encoder RAW_ENCODER;
