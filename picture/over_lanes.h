// The lanes of OverLine (picture/over.h) that live in files of their own,
// built with the instructions they use: included by those files, which
// include nothing else of the tool's but picture/simd.h (an inline
// function compiled there could be taken for every processor), and by
// picture/over.cpp, which calls each only where the run's kernel allows it.
#pragma once
#include <cstddef>
#include <cstdint>

// Lays the first pixels of n (four bytes each, the colour bytes then
// alpha) over the background under, its components in the order of the
// pixel's colour bytes, into blue-green-red triples at out; rgb: the
// colour bytes are red, green, blue. Returns how many it made, the rest
// left to the caller: AVX2, eight at a time.
std::size_t OverAvx2(const uint8_t* px, std::size_t n, const uint8_t* under, bool rgb,
                     uint8_t* out);
// The same for every pixel of n, AVX-512BW, sixteen at a time.
void OverAvx512(const uint8_t* px, std::size_t n, const uint8_t* under, bool rgb, uint8_t* out);
