// The kernels in the tests: their names in the tests' output, and the
// fixture that runs a test once per lane kernel, skipped (with the reason)
// where the build or the processor has no such lanes.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "picture/kernel.h"

inline const char* KernelName(Kernel k) {
  switch (k) {
    case Kernel::Best: return "best";
    case Kernel::Plain: return "plain";
    case Kernel::Sse2: return "sse2";
    case Kernel::Avx2: return "avx2";
    case Kernel::Avx512: return "avx512";
    case Kernel::Neon: return "neon";
  }
  return "?";
}

inline void PrintTo(Kernel k, std::ostream* os) { *os << KernelName(k); }

class EachLaneKernel : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!KernelRuns(GetParam()))
      GTEST_SKIP() << "the " << KernelName(GetParam())
                   << " lanes do not run here (not built, or not in this processor)";
  }
};

// The lane kernels, and their names as test names: a fixture derived from
// EachLaneKernel is instantiated with
// INSTANTIATE_TEST_SUITE_P(EveryKernel, Fixture, LANE_KERNELS, LaneKernelName).
#define LANE_KERNELS testing::Values(Kernel::Sse2, Kernel::Avx2, Kernel::Avx512, Kernel::Neon)
inline std::string LaneKernelName(const testing::TestParamInfo<Kernel>& k) {
  return KernelName(k.param);
}
