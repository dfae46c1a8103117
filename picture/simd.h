// Whether this build has the SIMD lanes: SSE2 on every x86-64 target (and,
// chosen at run time, AVX2 and AVX-512BW where they are built), NEON on
// every AArch64 target, unless VANDIC_NO_SIMD leaves them out. The one
// place this is decided; a file that includes nothing else (the lane
// kernels) may include this. Which of them a run uses is picture/kernel.h's
// choice.
#pragma once

#if defined(__SSE2__) && !defined(VANDIC_NO_SIMD)
#define VANDIC_SSE2 1
#else
#define VANDIC_SSE2 0
#endif

// NEON is part of every AArch64 processor: no run-time probe. The lanes
// take the memory's bytes in little-endian order, as AArch64 systems have
// them (a big-endian one runs the plain kernel).
#if defined(__aarch64__) && defined(__ARM_NEON) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && !defined(VANDIC_NO_SIMD)
#define VANDIC_NEON 1
#else
#define VANDIC_NEON 0
#endif

// Whether the build has any lane kernel, SSE2's or NEON's (eight lines at a
// time), so that the pass runs in lanes at all.
#define VANDIC_LANES (VANDIC_SSE2 || VANDIC_NEON)

// The AVX2 and AVX-512BW kernels are in the build (x86-64 compilers that
// take -mavx2, and -mavx512f -mavx512bw; CMakeLists.txt says so).
#if VANDIC_SSE2 && defined(VANDIC_AVX2_BUILT)
#define VANDIC_AVX2 1
#else
#define VANDIC_AVX2 0
#endif
#if VANDIC_SSE2 && defined(VANDIC_AVX512_BUILT)
#define VANDIC_AVX512 1
#else
#define VANDIC_AVX512 0
#endif
