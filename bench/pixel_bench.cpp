// Micro-benchmarks of the pixel loop, from 24-, 8- and 4-bit sources, with
// the initial parameters: the plain QuantisePixel loop, one full 1024-pixel
// output line per iteration (BM_Line*), and the pass the run uses, the same
// 32 lines per iteration in every kernel, each from its own input line
// loaded: the AVX-512BW lanes (BM_Avx512_*), the AVX2 ones (BM_Avx2_*), the
// SSE2 ones (BM_Sse2_*) and the plain kernel (BM_Plain_*). Reports the time
// per pixel ("per_px").
#include <benchmark/benchmark.h>

#include <cstdint>

#include "convert/pass.h"
#include "convert/quantise.h"

namespace {

void Fill(LineBuffers& lb, ColorTable& t) {
  uint32_t s = 12345;
  auto next = [&s] {
    s = s * 1103515245u + 12345u;
    return static_cast<uint8_t>(s >> 16);
  };
  for (auto& b : lb.iline24) b = next();
  for (auto& b : lb.iline8) b = next();
  for (auto& c : t) c = {next(), next(), next()};
}

void PixelLoop(benchmark::State& state, uint16_t bitcount) {
  LineBuffers lb;
  ColorTable ColorsIn{};
  Fill(lb, ColorsIn);
  const Parameters p;
  ErrorState es;
  StartErrors(es);
  for (auto _ : state) {
    StartErrorLine(es);
    for (uint16_t x = 0; x < DEFAULTMAXWIDTH; ++x)
      StorePixel(lb, x, QuantisePixel(p, es, SourcePixel(lb, ColorsIn, bitcount, x), x));
    benchmark::DoNotOptimize(lb.oline.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * DEFAULTMAXWIDTH);
  // Seconds per pixel, printed with its SI prefix: "23.6n" is 23.6 ns.
  state.counters["per_px"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * DEFAULTMAXWIDTH,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PassLoop(benchmark::State& state, uint16_t bitcount, Kernel kernel) {
  if (!KernelRuns(kernel)) {
    state.SkipWithError("this processor does not run the kernel");
    return;
  }
  LineBuffers lb;
  ColorTable ColorsIn{};
  Fill(lb, ColorsIn);
  static const PassPtr pass = NewPass();
  const Parameters p;
  const Crop crop{0, 0, DEFAULTMAXWIDTH - 1, 0, DEFAULTMAXWIDTH, 1};
  const PassJob job{&p, &ColorsIn, bitcount, crop, DEFAULTMAXWIDTH, crop, 1};
  StartPass(*pass, job, {kernel, {}});
  struct Keep final : LineSink {
    const uint8_t* last = nullptr;
    bool WriteLine(const uint8_t* line, uint16_t, uint16_t) override {
      last = line;
      return true;
    }
  } keep;
  uint16_t irow = 0;
  for (auto _ : state) {
    // Each line from its own input line loaded: irow differs every time.
    for (std::size_t i = 0; i < GROUP; ++i) TakeLine(*pass, lb, irow++, keep);
    FlushLines(*pass, keep);
    benchmark::DoNotOptimize(keep.last);
    benchmark::ClobberMemory();
  }
  const double px = static_cast<double>(state.iterations()) * GROUP * DEFAULTMAXWIDTH;
  state.SetItemsProcessed(static_cast<int64_t>(px));
  state.counters["per_px"] =
      benchmark::Counter(px, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Line24(benchmark::State& state) { PixelLoop(state, 24); }
void BM_Line8(benchmark::State& state) { PixelLoop(state, 8); }
void BM_Line4(benchmark::State& state) { PixelLoop(state, 4); }

void BM_Avx512_24(benchmark::State& state) { PassLoop(state, 24, Kernel::Avx512); }
void BM_Avx512_8(benchmark::State& state) { PassLoop(state, 8, Kernel::Avx512); }
void BM_Avx512_4(benchmark::State& state) { PassLoop(state, 4, Kernel::Avx512); }
void BM_Avx2_24(benchmark::State& state) { PassLoop(state, 24, Kernel::Avx2); }
void BM_Avx2_8(benchmark::State& state) { PassLoop(state, 8, Kernel::Avx2); }
void BM_Avx2_4(benchmark::State& state) { PassLoop(state, 4, Kernel::Avx2); }
void BM_Sse2_24(benchmark::State& state) { PassLoop(state, 24, Kernel::Sse2); }
void BM_Sse2_8(benchmark::State& state) { PassLoop(state, 8, Kernel::Sse2); }
void BM_Sse2_4(benchmark::State& state) { PassLoop(state, 4, Kernel::Sse2); }
void BM_Plain_24(benchmark::State& state) { PassLoop(state, 24, Kernel::Plain); }
void BM_Plain_8(benchmark::State& state) { PassLoop(state, 8, Kernel::Plain); }
void BM_Plain_4(benchmark::State& state) { PassLoop(state, 4, Kernel::Plain); }

BENCHMARK(BM_Line24);
BENCHMARK(BM_Line8);
BENCHMARK(BM_Line4);
BENCHMARK(BM_Avx512_24);
BENCHMARK(BM_Avx512_8);
BENCHMARK(BM_Avx512_4);
BENCHMARK(BM_Avx2_24);
BENCHMARK(BM_Avx2_8);
BENCHMARK(BM_Avx2_4);
BENCHMARK(BM_Sse2_24);
BENCHMARK(BM_Sse2_8);
BENCHMARK(BM_Sse2_4);
BENCHMARK(BM_Plain_24);
BENCHMARK(BM_Plain_8);
BENCHMARK(BM_Plain_4);

}  // namespace

BENCHMARK_MAIN();
