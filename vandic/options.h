// The command line: option words, value conversion, the parameter report and
// the usage text.
#pragma once
#include <cstdint>
#include <cstdio>

#include "bitmap/bitmap.h"
#include "convert/geometry.h"
#include "convert/quantise.h"

// Reads a value as the tool always has: blanks and tabs skipped (nothing
// else), one optional sign, decimal digits up to the first other character,
// accumulated in 32 bits without an overflow check; the low 16 bits are kept
// as a signed value. Text without digits is 0.
int16_t ConvertValue(const char* s);

// Reads the option words that precede the file names into the parameter
// tables, the crop requests and the size requests in BMOUT. On success argi
// is the position of the first argument that is not an option word (argc if
// none is left). False, before anything is reported, for an unknown letter
// or too few arguments left for a letter's values.
bool ParseOptions(int argc, const char* const* argv, Parameters& p, Crop& crop,
                  BitmapHeader& BMOUT, int& argi);

// Prints the thresholds, shares and multiplier of each component, then an
// empty line.
void ReportParameters(std::FILE* out, const Parameters& p);

// Prints the usage text. Ending the run is left to the caller.
void Usage(std::FILE* out);
