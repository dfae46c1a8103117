// Micro-benchmarks of the pixel loop: one full 1024-pixel output line per
// iteration, from 24-, 8- and 4-bit sources, with the initial parameters.
// Reports the time per pixel ("per_px").
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bitmap/bitmap.h"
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
    for (uint16_t x = 0; x < MAXWIDTH; ++x)
      StorePixel(lb, x, QuantisePixel(p, es, SourcePixel(lb, ColorsIn, bitcount, x), x));
    benchmark::DoNotOptimize(lb.oline.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * MAXWIDTH);
  // Seconds per pixel, printed with its SI prefix: "23.6n" is 23.6 ns.
  state.counters["per_px"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * MAXWIDTH,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Line24(benchmark::State& state) { PixelLoop(state, 24); }
void BM_Line8(benchmark::State& state) { PixelLoop(state, 8); }
void BM_Line4(benchmark::State& state) { PixelLoop(state, 4); }

BENCHMARK(BM_Line24);
BENCHMARK(BM_Line8);
BENCHMARK(BM_Line4);

}  // namespace

BENCHMARK_MAIN();
