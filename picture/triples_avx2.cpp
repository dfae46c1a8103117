// SwapTriplesAvx2 (picture/triples_lanes.h). Built with -mavx2 and called
// only where the run's kernel allows AVX2.
#include "picture/simd.h"
#include "picture/triples_lanes.h"

#if defined(__AVX2__) && VANDIC_SSE2
#include <immintrin.h>

std::size_t SwapTriplesAvx2(const uint8_t* from, std::size_t n, uint8_t* to) {
  // Four triples in each half, swapped within it into its first 12 bytes,
  // and the halves' 12 put together.
  const __m256i swap = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1,
                                        2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  std::size_t x = 0;
  // 32 bytes read (16 at the first triple, 16 at the fifth) and stored for
  // the 24 of eight triples, while 32 fit in the line: the last 8 stored
  // are overwritten by the next eight's, or by the caller's.
  for (; x + 11 <= n; x += 8, from += 24, to += 24) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 12));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, swap), join));
  }
  return x;
}

#endif
