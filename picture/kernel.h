// The one choice of the processor's instructions a run makes: which kernel
// the pass runs (convert/pass.h), and with it which of the tool's own SIMD
// paths every other part may take (a decoder's, say). The plain kernel
// takes none; the no-SIMD build has no other.
#pragma once
#include <cstdint>

#include "picture/simd.h"

// The fastest the processor runs (Best), the plain rules, or the lanes of
// SSE2 (8 lines at a time), AVX2 (16) or AVX-512BW (32) on x86-64, or of
// NEON (8) on AArch64. The x86-64 ones in this order, so that a kernel's
// instructions include those of every kernel before it; NEON's stand apart.
enum class Kernel : uint8_t { Best, Plain, Sse2, Avx2, Avx512, Neon };

// Whether this build and processor can run kernel k. The processor is
// probed once, when this or KernelFor is first called: here, and nowhere
// else.
bool KernelRuns(Kernel k);
// Whether a run of kernel k may also use AVX-512VBMI's byte permutes: k is
// the AVX-512BW kernel, and the processor has them.
bool KernelHasVbmi(Kernel k);
// The fastest this build and processor run.
Kernel BestKernel();
// The kernel a run uses when choice is asked for: choice where it runs,
// the fastest otherwise. Never Best.
Kernel KernelFor(Kernel choice);
// Whether a part that runs beside kernel k (one that KernelFor gave) may
// use the instructions of kernel at (Sse2, Avx2, Avx512 or Neon): on
// x86-64, k is a lane kernel at least as wide (NEON's, last in the order,
// never runs there); on AArch64, k and at are NEON's, the one lane kernel.
constexpr bool Allows(Kernel k, Kernel at) {
#if VANDIC_NEON
  return k == Kernel::Neon && at == Kernel::Neon;
#else
  return k != Kernel::Best && k >= at;
#endif
}
