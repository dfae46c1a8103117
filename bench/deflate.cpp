// The yardstick of the PNG rows of the benchmark: what zlib alone takes to
// compress a PNG's lines. It reads a 4-bit file of the 26-byte layout (the
// tool's output of the same job), lays its lines out as the PNG writer
// hands them to zlib (top line first, (width + 1) / 2 bytes each, after a
// filter byte of 0), and times deflate over them with the writer's settings
// (png/png_deflate.h), RUNS times in this process; it prints the median
// time in seconds and the compressed size in bytes.
//
//   deflate <output.bmp> [RUNS]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "png/png_deflate.h"

namespace {

uint32_t U16(const unsigned char* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

// The compressed size of in, written into out (large enough); 0 on failure.
std::size_t Deflate(const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
  z_stream z{};
  if (deflateInit2(&z, PNGDEFLATE.level, Z_DEFLATED, PNGDEFLATE.windowbits, PNGDEFLATE.memlevel,
                   PNGDEFLATE.strategy) != Z_OK)
    return 0;
  z.next_in = const_cast<unsigned char*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FINISH);
  const std::size_t n = z.total_out;
  deflateEnd(&z);
  return r == Z_STREAM_END ? n : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: deflate <output.bmp> [RUNS]\n", stderr);
    return 2;
  }
  const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) return 1;
  std::vector<unsigned char> file;
  for (int c; (c = std::fgetc(f)) != EOF;) file.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  if (file.size() < 26 || U16(&file[24]) != 4) return 1;
  const std::size_t w = U16(&file[18]), h = U16(&file[20]), offset = U16(&file[10]);
  const std::size_t linelen = (w * 4 + 31) / 32 * 4, packed = (w + 1) / 2;
  if (file.size() < offset + linelen * h) return 1;
  std::vector<unsigned char> rows;
  rows.reserve((packed + 1) * h);
  for (std::size_t y = h; y-- > 0;) {
    rows.push_back(0);  // filter type: none
    const unsigned char* line = &file[offset + y * linelen];
    rows.insert(rows.end(), line, line + packed);
  }
  std::vector<unsigned char> out(deflateBound(nullptr, static_cast<uLong>(rows.size())) + 1024);
  std::vector<double> times;
  std::size_t size = 0;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    size = Deflate(rows, out);
    const auto t1 = std::chrono::steady_clock::now();
    if (size == 0) return 1;
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%.6f %zu\n", times[times.size() / 2], size);
  return 0;
}
