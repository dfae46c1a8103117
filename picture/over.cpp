// Pixels laid over the background a line at a time: the plain rule, and
// the lanes of SSE2 (every x86-64) and NEON (every AArch64) beside the
// AVX2 and AVX-512BW ones (picture/over_avx2.cpp, over_avx512.cpp), each
// taken only where the run's kernel allows it.
#include "picture/over.h"

#include <array>

#include "picture/over_lanes.h"
#include "picture/simd.h"

#if VANDIC_SSE2
#include <emmintrin.h>
#endif
#if VANDIC_NEON
#include <arm_neon.h>
#endif

namespace {

#if VANDIC_SSE2
// Four pixels at a time: the AVX2 lanes' steps in 16 bytes, and without
// their byte shuffle: each pixel's red and blue words swapped where the
// colour bytes are red, green, blue (so those go through the words even
// where opaque), and each 8-byte half of the register made 6 bytes.
std::size_t OverSse2(const uint8_t* px, std::size_t n, const uint8_t* under, bool rgb,
                     uint8_t* out) {
  const auto b = [under](int i) { return static_cast<short>(under[i]); };
  const auto k = [under](int i) { return static_cast<short>(255 * under[i] + 128); };
  const __m128i bgw = _mm_setr_epi16(b(0), b(1), b(2), 0, b(0), b(1), b(2), 0);
  const __m128i kw = _mm_setr_epi16(k(0), k(1), k(2), 0, k(0), k(1), k(2), 0);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi8(-1);
  const __m128i low = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
  const __m128i high = _mm_set_epi32(0xFFFFFF, 0, 0xFFFFFF, 0);
  // Composite as CompositeTerms takes it (see picture/over_avx2.cpp).
  const auto lay = [&](__m128i c) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xFF), 0xFF);
    const __m128i y = _mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(c, bgw)), kw);
    return _mm_srli_epi16(_mm_add_epi16(y, _mm_srli_epi16(y, 8)), 8);
  };
  const auto swap = [](__m128i c) {  // words 0 and 2 of each pixel
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xC6), 0xC6);
  };
  std::size_t x = 0;
  // 14 bytes stored for the 12 of four triples, while they fit in the line.
  for (; x + 4 < n; x += 4, px += 16, out += 12) {
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    const auto opaque = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(p, ones)));
    const bool lays = (opaque & 0x8888u) != 0x8888u;
    if (lays || rgb) {
      __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
      if (lays) {
        lo = lay(lo);
        hi = lay(hi);
      }
      if (rgb) {
        lo = swap(lo);
        hi = swap(hi);
      }
      p = _mm_packus_epi16(lo, hi);
    }
    const __m128i v = _mm_or_si128(_mm_and_si128(p, low), _mm_srli_epi64(_mm_and_si128(p, high), 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_unpackhi_epi64(v, v));
  }
  return x;
}
#endif

#if VANDIC_NEON
// Sixteen pixels at a time, each byte of the four in a register of its
// own: Composite as CompositeTerms takes it, its numerator plus one made
// as a * c + (255 - a) * bg + 128 by two widening multiplies (exact, as
// it fits 16 bits), then (y + (y >> 8)) >> 8 narrowed to bytes.
std::size_t OverNeon(const uint8_t* px, std::size_t n, const uint8_t* under, bool rgb,
                     uint8_t* out) {
  const uint16x8_t half = vdupq_n_u16(128);
  const std::array<uint8x8_t, 3> bg{vdup_n_u8(under[0]), vdup_n_u8(under[1]), vdup_n_u8(under[2])};
  const auto lay = [&](uint8x16_t c, uint8x16_t a, uint8x16_t na, std::size_t i) {
    uint16x8_t lo = vmlal_u8(vmlal_u8(half, vget_low_u8(a), vget_low_u8(c)), vget_low_u8(na), bg[i]);
    uint16x8_t hi = vmlal_u8(vmlal_u8(half, vget_high_u8(a), vget_high_u8(c)), vget_high_u8(na), bg[i]);
    lo = vsraq_n_u16(lo, lo, 8);
    hi = vsraq_n_u16(hi, hi, 8);
    return vcombine_u8(vshrn_n_u16(lo, 8), vshrn_n_u16(hi, 8));
  };
  std::size_t x = 0;
  for (; x + 16 <= n; x += 16, px += 64, out += 48) {
    uint8x16x4_t p = vld4q_u8(px);
    // Sixteen opaque pixels are their colours as they are.
    if (vminvq_u8(p.val[3]) != 255) {
      const uint8x16_t na = vmvnq_u8(p.val[3]);  // 255 - a
      for (std::size_t i = 0; i < 3; ++i) p.val[i] = lay(p.val[i], p.val[3], na, i);
    }
    uint8x16x3_t t;
    t.val[0] = p.val[rgb ? 2 : 0];
    t.val[1] = p.val[1];
    t.val[2] = p.val[rgb ? 0 : 2];
    vst3q_u8(out, t);
  }
  return x;
}
#endif

}  // namespace

void OverLine(const uint8_t* px, std::size_t n, Order order, ColorTriple bg, uint8_t* out,
              [[maybe_unused]] Kernel kernel) {
  const bool rgb = order == Order::Rgba;
  // The background's components in the order of the pixel's colour bytes,
  // as the lanes take them (a build without them has no use for it).
  [[maybe_unused]] const std::array<uint8_t, 3> under =
      rgb ? std::array<uint8_t, 3>{bg.red, bg.green, bg.blue}
          : std::array<uint8_t, 3>{bg.blue, bg.green, bg.red};
#if VANDIC_AVX512
  if (Allows(kernel, Kernel::Avx512)) {
    OverAvx512(px, n, under.data(), rgb, out);
    return;
  }
#endif
  std::size_t x = 0;
#if VANDIC_AVX2
  if (Allows(kernel, Kernel::Avx2)) x = OverAvx2(px, n, under.data(), rgb, out);
#endif
#if VANDIC_SSE2
  if (Allows(kernel, Kernel::Sse2)) x += OverSse2(px + 4 * x, n - x, under.data(), rgb, out + 3 * x);
#endif
#if VANDIC_NEON
  if (Allows(kernel, Kernel::Neon)) x = OverNeon(px, n, under.data(), rgb, out);
#endif
  // The rule, pixel by pixel: all of them in the plain kernel.
  for (px += 4 * x, out += 3 * x; x < n; ++x, px += 4, out += 3) {
    const ColorTriple c = rgb ? ColorTriple{px[2], px[1], px[0]} : ColorTriple{px[0], px[1], px[2]};
    const ColorTriple o = Over(c, px[3], bg);
    out[0] = o.blue;
    out[1] = o.green;
    out[2] = o.red;
  }
}
