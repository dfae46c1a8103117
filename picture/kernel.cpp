// What this build and processor run.
#include "picture/kernel.h"

#include "picture/simd.h"

#if VANDIC_AVX2 || VANDIC_AVX512
#include <cpuid.h>

#include <cstdint>
#endif

namespace {

// What the lane kernels need of the processor and of the system, which
// must save the wider registers for them.
struct Processor {
  bool avx2 = false;
  bool avx512 = false;  // AVX-512F and AVX-512BW
  bool vbmi = false;    // AVX-512VBMI, beside them
};

#if VANDIC_AVX2 || VANDIC_AVX512
// Just the leaves these need, in three cpuid instructions (each costs a
// trip to the hypervisor in a virtual machine): leaf 0 for the highest
// leaf, leaf 1 for XSAVE enabled by the system, leaf 7 for the features;
// and the register state the system saves (XCR0), as the compiler's own
// probe takes it: the YMM registers for AVX2, the ZMM ones and the mask
// registers as well for AVX-512.
Processor Probe() {
  Processor p;
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0, a, b, c, d);
  if (a < 7) return p;
  __cpuid(1, a, b, c, d);
  if ((c & bit_OSXSAVE) == 0) return p;
  uint32_t lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  const bool ymm = (lo & 0x06u) == 0x06u, zmm = (lo & 0xE6u) == 0xE6u;
  __cpuid_count(7, 0, a, b, c, d);
  p.avx2 = ymm && (b & bit_AVX2) != 0;
  p.avx512 = zmm && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0;
  p.vbmi = p.avx512 && (c & bit_AVX512VBMI) != 0;
  return p;
}
#else
Processor Probe() { return {}; }
#endif

// Probed once, the first time a kernel is chosen, by whichever thread.
const Processor& ThisProcessor() {
  static const Processor p = Probe();
  return p;
}

}  // namespace

bool KernelRuns(Kernel k) {
  switch (k) {
    case Kernel::Best:
    case Kernel::Plain: return true;
    case Kernel::Sse2: return VANDIC_SSE2 != 0;
    case Kernel::Avx2: return VANDIC_AVX2 != 0 && ThisProcessor().avx2;
    case Kernel::Avx512: return VANDIC_AVX512 != 0 && ThisProcessor().avx512;
    case Kernel::Neon: return VANDIC_NEON != 0;
  }
  return false;
}

bool KernelHasVbmi(Kernel k) {
  return VANDIC_AVX512 != 0 && k == Kernel::Avx512 && ThisProcessor().vbmi;
}

Kernel BestKernel() {
  return KernelRuns(Kernel::Avx512) ? Kernel::Avx512
         : KernelRuns(Kernel::Avx2) ? Kernel::Avx2
         : KernelRuns(Kernel::Sse2) ? Kernel::Sse2
         : KernelRuns(Kernel::Neon) ? Kernel::Neon
                                    : Kernel::Plain;
}

Kernel KernelFor(Kernel choice) {
  return choice == Kernel::Best || !KernelRuns(choice) ? BestKernel() : choice;
}
