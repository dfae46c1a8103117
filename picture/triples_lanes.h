// The lanes that turn red-green-blue triples into blue-green-red ones (a
// held line's consecutive columns, picture/held.h), in a file of their own
// built with the instructions they use: included by that file, which
// includes nothing else of the tool's but picture/simd.h (an inline
// function compiled there could be taken for every processor), and by
// picture/held.cpp, which calls them only where the run's kernel allows.
#pragma once
#include <cstddef>
#include <cstdint>

// The first triples of n at from, their red and blue swapped, into to,
// eight at a time in AVX2 registers; returns how many it made, the rest
// left to the caller. Reads and writes only within the n triples.
std::size_t SwapTriplesAvx2(const uint8_t* from, std::size_t n, uint8_t* to);
