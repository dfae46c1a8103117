// Laying pixels with alpha over the background a line at a time: the plain
// rule (Over, picture/picture.h) pixel by pixel, or the same in the SIMD
// lanes the run's kernel allows (SSE2, AVX2 and AVX-512BW on x86-64, NEON
// on AArch64), where a block of opaque pixels is only moved. Every decoder
// of a kind with alpha lays its pixels over through here.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "picture/kernel.h"
#include "picture/picture.h"

// The bytes of a pixel of four: blue, green, red and alpha (a bitmap's
// usual order), or red, green, blue and alpha (PNG's, WebP's, a PAM's).
enum class Order : uint8_t { Bgra, Rgba };

// n pixels of four bytes at px, each laid over bg by its alpha (Over), as
// n blue-green-red triples at out, which must not overlap px.
void OverLine(const uint8_t* px, std::size_t n, Order order, ColorTriple bg, uint8_t* out,
              Kernel kernel);

// floor(x / 255) as the lanes divide, from y = x + 1: (y + (y >> 8)) >> 8,
// for every x of 0 to 255 * 255 + 127 (every numerator of Composite),
// with each sum below 2^16 so that 16-bit lanes hold it. Proven over that
// whole range by a test.
constexpr uint32_t Div255(uint32_t y) { return (y + (y >> 8)) >> 8; }

// The lanes' form of Composite: the same value, in 16-bit steps that wrap.
// Its numerator plus one, y = a * c + (255 - a) * bg + 128, is at most
// 255 * 255 + 128 and so fits 16 bits; it is taken as a * (c - bg) +
// (255 * bg + 128), whose terms wrap but whose sum does not (one multiply
// instead of two), and divided by Div255. Proven equal to Composite over
// every a, c and bg by a test; the lanes restate it.
constexpr uint8_t CompositeTerms(uint8_t c, uint8_t a, uint8_t bg) {
  const uint32_t d = static_cast<uint16_t>(c - bg);  // c - bg, wrapped
  const uint32_t y = static_cast<uint16_t>(uint32_t{a} * d + (255u * bg + 128u));
  return static_cast<uint8_t>(Div255(y));
}
static_assert(CompositeTerms(10, 255, 200) == 10 && CompositeTerms(10, 0, 200) == 200);
static_assert(CompositeTerms(0, 128, 255) == 127 && CompositeTerms(255, 1, 0) == 1);

// How many pixels GatherOver gathers before laying them over: 4 KB of
// them on the stack, held in the first-level cache.
constexpr std::size_t OVERBLOCK = 1024;

// w pixels laid over bg into the triples at to: pixel(i, p) puts the
// four bytes of pixel i at p, in order; they are gathered a block at a
// time, and each block laid over by OverLine once it is gathered.
template <class Pixel>
void GatherOver(std::size_t w, Pixel pixel, Order order, ColorTriple bg, Kernel kernel,
                uint8_t* to) {
  uint8_t block[4 * OVERBLOCK];  // every byte OverLine reads is gathered first
  for (std::size_t x = 0; x < w; x += OVERBLOCK) {
    const std::size_t n = std::min(OVERBLOCK, w - x);
    for (std::size_t i = 0; i < n; ++i) pixel(x + i, block + 4 * i);
    OverLine(block, n, order, bg, to + 3 * x, kernel);
  }
}
