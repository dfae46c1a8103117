// Fixed-width helpers: the tool computes in 16 bits on purpose, and every
// reduction to 16 bits goes through one of these, never through an implicit
// narrowing or a signed overflow.
#pragma once
#include <cstdint>

// Low 16 bits of x, read as two's complement (well defined since C++20).
constexpr int16_t wrap16(int32_t x) { return static_cast<int16_t>(x); }
constexpr uint16_t wrapu16(uint32_t x) { return static_cast<uint16_t>(x); }

// The same 16 bits seen with the other signedness.
constexpr int16_t as16(uint16_t x) { return static_cast<int16_t>(x); }
constexpr uint16_t asu16(int16_t x) { return static_cast<uint16_t>(x); }

// 16-bit sum, difference, product: reduced before anything else sees them.
constexpr int16_t add16(int16_t a, int16_t b) { return wrap16(int32_t{a} + b); }
constexpr int16_t sub16(int16_t a, int16_t b) { return wrap16(int32_t{a} - b); }
constexpr int16_t mul16(int16_t a, int16_t b) { return wrap16(int32_t{a} * b); }
// Truncates toward zero, as '/' does; never write it as a shift. The operands
// are promoted to 32 bits, so -32768 / -1 is 32768 and wraps to -32768.
constexpr int16_t div16(int16_t a, int16_t b) { return wrap16(int32_t{a} / b); }

// A 32-bit field as the reports print it with "%ld": signed, so a value with
// its top bit set shows negative.
constexpr long asl32(uint32_t x) { return static_cast<long>(static_cast<int32_t>(x)); }

static_assert(wrap16(65536 + 5) == 5);
static_assert(wrap16(32768) == -32768);
static_assert(div16(-55, 16) == -3);  // -55 >> 4 would be -4
static_assert(div16(-32768, -1) == -32768);
static_assert(mul16(256, 256) == 0);
static_assert(asl32(0xFFFFFFFFu) == -1);
