// What this build and processor run.
#include "picture/kernel.h"

#include "picture/simd.h"


bool KernelRuns(Kernel k) {
  switch (k) {
    case Kernel::Best:
    case Kernel::Plain: return true;
    case Kernel::Sse2: return VANDIC_SSE2 != 0;
    case Kernel::Avx2:
#if VANDIC_AVX2
      return __builtin_cpu_supports("avx2") != 0;
#else
      return false;
#endif
    case Kernel::Avx512:
#if VANDIC_AVX512
      return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
#else
      return false;
#endif
    case Kernel::Neon: return VANDIC_NEON != 0;
  }
  return false;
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
