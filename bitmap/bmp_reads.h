// The bitmap decoder's block reads and its bit-field rule, stated apart
// from bitmap/bmp_input.cpp so that its tests can reach them.
#pragma once
#include <cstdint>
#include <cstdio>

#include "picture/picture.h"

// Each is one fread of one block, so a short block (or a block of length 0)
// counts as a failure.
// Reads 16 (4 bits) or 256 (8 bits) triples into ColorsIn; false on a short read.
bool ReadColorTable(std::FILE* f, uint16_t bitcount, ColorTable& ColorsIn);
// Reads ilinelen bytes as stored into iline24 (24 bits) or iline8 (4 and 8
// bits); false on a short read or a line longer than its buffer.
bool ReadStoredLine(std::FILE* f, uint16_t bitcount, LineBuffers& lb);
// One component of a 16- or 32-bit pixel: v = (pixel AND mask) shifted
// right past the mask's trailing zeros, scaled from the mask's span of n
// bits (lowest to highest set bit) to 8 bits as (v * 255 + (2^n - 1) / 2)
// / (2^n - 1), in 64 bits; 0 for a mask of 0.
uint8_t MaskedComponent(uint32_t pixel, uint32_t mask);
