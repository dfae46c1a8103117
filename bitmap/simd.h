// Whether this build has the SIMD lanes: SSE2 on every x86-64 target (and,
// chosen at run time, AVX2 and AVX-512BW where they are built), unless
// VANDIC_NO_SIMD leaves them out. The one place this is decided; a file
// that includes nothing else (the lane kernels) may include this.
#pragma once

#if defined(__SSE2__) && !defined(VANDIC_NO_SIMD)
#define VANDIC_SSE2 1
#else
#define VANDIC_SSE2 0
#endif
