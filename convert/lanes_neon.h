// The NEON lanes, eight lines at once: the register operations the kernel
// of lanes_kernel.h is compiled over for every AArch64 processor (Neon),
// NEON being part of all of them. Included only by the files that build
// the kernel and its tests; what holds for lanes_kernel.h holds here.
#pragma once
#include "convert/lanes_kernel.h"

#if VANDIC_NEON
#include <arm_neon.h>

namespace {

alignas(16) constexpr int16_t NEON_IOTA[8] = {0, 1, 2, 3, 4, 5, 6, 7};

// The kernel's operations for NEON (see lanes_kernel.h for what each does).
struct Neon {
  using R = int16x8_t;
  using M = uint16x8_t;
  using S = int16x8_t;  // minus the shift, in every lane: a negative shift left
  static constexpr std::size_t L = 8;
  static constexpr std::size_t B = 2;
  static R Splat(int16_t v) { return vdupq_n_s16(v); }
  static R Iota() { return vld1q_s16(NEON_IOTA); }
  static R Add(R a, R b) { return vaddq_s16(a, b); }
  static R Sub(R a, R b) { return vsubq_s16(a, b); }
  static R Mul(R a, R b) { return vmulq_s16(a, b); }
  // The high 16 bits of each 32-bit product: the odd halves of the
  // products of the low four lanes and of the high four.
  static R MulHigh(R a, R b) {
    const int32x4_t lo = vmull_s16(vget_low_s16(a), vget_low_s16(b));
    const int32x4_t hi = vmull_high_s16(a, b);
    return vuzp2q_s16(vreinterpretq_s16_s32(lo), vreinterpretq_s16_s32(hi));
  }
  static R Or(R a, R b) { return vorrq_s16(a, b); }
  template <int K> static R ShiftRight(R a) {
    return vreinterpretq_s16_u16(vshrq_n_u16(vreinterpretq_u16_s16(a), K));
  }
  static S ShiftCount(int s) { return vdupq_n_s16(static_cast<int16_t>(-s)); }
  static R ShiftRightArith(R a, S count) { return vshlq_s16(a, count); }
  // Where a < b.
  static M Less(R a, R b) { return vcltq_s16(a, b); }
  static M MaskAnd3(M a, M b, M c) { return vandq_u16(vandq_u16(a, b), c); }
  static M MaskAndNot(M a, M b) { return vbicq_u16(b, a); }  // ~a & b
  // x where m, 0 elsewhere; 0 where m, x elsewhere; a where m, b elsewhere.
  static R Pick(M m, R x) { return vandq_s16(vreinterpretq_s16_u16(m), x); }
  static R Drop(M m, R x) { return vbicq_s16(x, vreinterpretq_s16_u16(m)); }
  static R Select(M m, R a, R b) { return vbslq_s16(m, a, b); }
  // d / 16 truncated toward zero: an arithmetic shift floors, so a negative
  // d first gets 15 added (ceil(d/16) = floor((d+15)/16)); d + 15 cannot
  // wrap when d < 0. The 15 is the sign shifted down 12 places, added as it
  // is shifted (usra).
  static R Div16(R d) {
    const uint16x8_t sign = vreinterpretq_u16_s16(vshrq_n_s16(d, 15));
    return vshrq_n_s16(vreinterpretq_s16_u16(vsraq_n_u16(vreinterpretq_u16_s16(d), sign, 12)), 4);
  }
  // Every lane to the next one up, 0 into lane 0; or *p into lane 0: the
  // top lane of the first register, then the low seven of a.
  static R Up(R a) { return vextq_s16(vdupq_n_s16(0), a, 7); }
  static R UpFrom(R a, const int16_t* p) { return vextq_s16(vld1q_dup_s16(p), a, 7); }
  static R Load(const int16_t* p) { return vld1q_s16(p); }
  static void Store(int16_t* p, R a) { vst1q_s16(p, a); }
  // The top lane's value to *p.
  static void StoreTop(int16_t* p, R a) { vst1q_lane_s16(p, a, 7); }
  // The lanes' values as bytes (each 0 to 15), L of them at p.
  static void StoreBytes(uint8_t* p, R a) { vst1_u8(p, vmovn_u16(vreinterpretq_u16_s16(a))); }
  static uint8x16_t Zero16() { return vdupq_n_u8(0); }
  static void Store16(uint8_t* p, uint8x16_t a) { vst1q_u8(p, a); }
  // The lanes' sources (the rules' SourcePixel and ScaleComponent, as
  // tabulated per run), one register per component. Each lane's 8 bytes
  // from its pixel at step t, two lanes to a register, transposed by
  // rounds of zips (uzps for scaled colours).
  static uint8x16_t Two(const Feeds& f, std::size_t i, std::size_t j, std::size_t at) {
    return vcombine_u8(vld1_u8(f.src[i] + at), vld1_u8(f.src[j] + at));
  }
  // Scaled colours, a step at a time: red, green, blue and 0 of each lane.
  template <bool Words>
  [[gnu::always_inline]] static void Sources(const Feeds& f, std::size_t t, R* src) {
    static_assert(Words, "bytes come in pairs of steps");
    const auto two = [&](std::size_t i) { return vreinterpretq_s16_u8(Two(f, i, i + 1, 8 * t)); };
    const int16x8_t a = two(0), b = two(2), c = two(4), d = two(6);
    // r0 b0 r1 b1 r2 b2 r3 b3, g0 0 g1 0 ..., and the same of lanes 4 to 7.
    const int16x8_t rb03 = vuzp1q_s16(a, b), g03 = vuzp2q_s16(a, b);
    const int16x8_t rb47 = vuzp1q_s16(c, d), g47 = vuzp2q_s16(c, d);
    src[0] = vuzp1q_s16(rb03, rb47);
    src[1] = vuzp1q_s16(g03, g47);
    src[2] = vuzp2q_s16(rb03, rb47);
  }
  // Byte sources, steps t and t + 1: red, green and blue of t, then of
  // t + 1. Lanes k and k + 4 share a register, so that the rounds bring
  // each byte's lanes together in order: byte p of lanes 0 to 3, then of
  // lanes 4 to 7, rows p and p + 1 in one register at the end.
  [[gnu::always_inline]] static void Pairs(const Feeds& f, std::size_t t, R* six) {
    const std::size_t at = 3 * t;
    const uint8x16_t x04 = Two(f, 0, 4, at), x15 = Two(f, 1, 5, at);
    const uint8x16_t x26 = Two(f, 2, 6, at), x37 = Two(f, 3, 7, at);
    // Bytes 0 to 7 of lanes 0 and 1 interleaved, of 4 and 5, ...
    const uint16x8_t z01 = vreinterpretq_u16_u8(vzip1q_u8(x04, x15));
    const uint16x8_t z45 = vreinterpretq_u16_u8(vzip2q_u8(x04, x15));
    const uint16x8_t z23 = vreinterpretq_u16_u8(vzip1q_u8(x26, x37));
    const uint16x8_t z67 = vreinterpretq_u16_u8(vzip2q_u8(x26, x37));
    // Bytes 0 to 3 of lanes 0 to 3 (four each), 4 to 7; the same of 4 to 7.
    const uint32x4_t w03 = vreinterpretq_u32_u16(vzip1q_u16(z01, z23));
    const uint32x4_t w03h = vreinterpretq_u32_u16(vzip2q_u16(z01, z23));
    const uint32x4_t w47 = vreinterpretq_u32_u16(vzip1q_u16(z45, z67));
    const uint32x4_t w47h = vreinterpretq_u32_u16(vzip2q_u16(z45, z67));
    // Rows 0 and 1 (blue and green of t), 2 and 3 (red of t, blue of
    // t + 1), 4 and 5 (green and red of t + 1).
    const uint8x16_t rows[3] = {vreinterpretq_u8_u32(vzip1q_u32(w03, w47)),
                                vreinterpretq_u8_u32(vzip2q_u32(w03, w47)),
                                vreinterpretq_u8_u32(vzip1q_u32(w03h, w47h))};
    for (std::size_t k = 0; k < 6; ++k) {  // byte k: step k / 3, blue, green, red
      const uint16x8_t row = k % 2 ? vmovl_high_u8(rows[k / 2]) : vmovl_u8(vget_low_u8(rows[k / 2]));
      six[k / 3 * 3 + 2 - k % 3] = vreinterpretq_s16_u16(row);
    }
  }
  // Each line's indices from the steps' lanes: an 8 x 8 byte transpose of
  // eight steps and eight lanes (b to b + 7) gives eight columns of each of
  // those lines, line i's from t0 - i on. Rows of steps not made this time
  // hold older indices, which land outside the lines. Three rounds of
  // transposing 2 x 2 blocks, of bytes, of pairs and of fours.
  [[gnu::always_inline]] static void Untranspose(const LaneJob& j, std::size_t n, std::size_t b,
                                                  std::size_t t0) {
    const auto row = [&](std::size_t r) { return vld1_u8(j.steps + L * (t0 + r) + b); };
    const uint8x8x2_t a01 = vtrn_u8(row(0), row(1)), a23 = vtrn_u8(row(2), row(3));
    const uint8x8x2_t a45 = vtrn_u8(row(4), row(5)), a67 = vtrn_u8(row(6), row(7));
    const auto pairs = [](uint8x8_t x, uint8x8_t y) {
      return vtrn_u16(vreinterpret_u16_u8(x), vreinterpret_u16_u8(y));
    };
    // e03: the even lanes of rows 0 to 3, lanes 0 and 4 in val[0], 2 and 6
    // in val[1]; o03 the odd ones, 1 and 5, 3 and 7; e47 and o47 the same
    // of rows 4 to 7.
    const uint16x4x2_t e03 = pairs(a01.val[0], a23.val[0]), o03 = pairs(a01.val[1], a23.val[1]);
    const uint16x4x2_t e47 = pairs(a45.val[0], a67.val[0]), o47 = pairs(a45.val[1], a67.val[1]);
    const auto fours = [](uint16x4_t x, uint16x4_t y) {
      return vtrn_u32(vreinterpret_u32_u16(x), vreinterpret_u32_u16(y));
    };
    // Lane k of the rows, now a register of eight rows, is line b + k.
    const uint32x2x2_t l04 = fours(e03.val[0], e47.val[0]), l15 = fours(o03.val[0], o47.val[0]);
    const uint32x2x2_t l26 = fours(e03.val[1], e47.val[1]), l37 = fours(o03.val[1], o47.val[1]);
    const uint32x2_t line[8] = {l04.val[0], l15.val[0], l26.val[0], l37.val[0],
                                l04.val[1], l15.val[1], l26.val[1], l37.val[1]};
    for (std::size_t k = 0; k < 8 && b + k < n; ++k) {
      const std::size_t i = b + k;
      vst1_u8(j.pal[i] + t0 - i, vreinterpret_u8_u32(line[k]));
    }
  }
};

}  // namespace
#endif
