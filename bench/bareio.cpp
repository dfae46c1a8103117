// The yardstick of the benchmark: the bare file I/O of a conversion job. It
// reads the header and colour table, seeks to the first cropped line, reads
// every input line the job reads (by the same floor rule, in the same whole
// lines through stdio) and writes an output file of the job's length, one
// line at a time, with no pixel work at all.
//
//   bareio <input.bmp> <output.bmp> <outW> <outH> [<cropbot> <croptop>]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5 && argc != 7) {
    std::fputs("usage: bareio <input.bmp> <output.bmp> <outW> <outH> [<cropbot> <croptop>]\n",
               stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (in == nullptr || out == nullptr) return 1;
  // The same stream buffers as the tool's.
  static char ibuf[1 << 16], obuf[1 << 16];
  std::setvbuf(in, ibuf, _IOFBF, sizeof ibuf);
  std::setvbuf(out, obuf, _IOFBF, sizeof obuf);
  unsigned char h[26];
  if (std::fread(h, sizeof h, 1, in) != 1) return 1;
  const uint32_t offset = uint32_t{h[10]} | uint32_t{h[11]} << 8 | uint32_t{h[12]} << 16 |
                          uint32_t{h[13]} << 24;
  const uint32_t width = uint32_t{h[18]} | uint32_t{h[19]} << 8;
  const uint32_t height = uint32_t{h[20]} | uint32_t{h[21]} << 8;
  const uint32_t bits = uint32_t{h[24]} | uint32_t{h[25]} << 8;
  const uint32_t outW = static_cast<uint32_t>(std::atol(argv[3]));
  const uint32_t outH = static_cast<uint32_t>(std::atol(argv[4]));
  const uint32_t bot = argc == 7 ? static_cast<uint32_t>(std::atol(argv[5])) : 0;
  const uint32_t top = argc == 7 ? static_cast<uint32_t>(std::atol(argv[6])) : height - 1;
  const uint32_t cropheight = top - bot + 1;
  const std::size_t ilinelen = (std::size_t{width} * bits + 31) / 32 * 4;
  const std::size_t olinelen = (std::size_t{outW} * 4 + 31) / 32 * 4;

  std::vector<unsigned char> table(bits == 24 ? 0 : 3u << bits);
  if (!table.empty() && std::fread(table.data(), table.size(), 1, in) != 1) return 1;
  std::vector<unsigned char> head(74, 0), iline(ilinelen), oline(olinelen, 0);
  if (std::fwrite(head.data(), head.size(), 1, out) != 1) return 1;
  if (std::fseek(in, static_cast<long>(offset + bot * ilinelen), SEEK_SET) != 0) return 1;
  // Output line k takes input line bot + floor(k * cropheight / outH).
  int64_t acc = int64_t{outH} - cropheight;
  for (uint32_t k = 0; k < outH; ++k) {
    for (acc += cropheight; acc >= outH; acc -= outH)
      if (std::fread(iline.data(), ilinelen, 1, in) != 1) return 1;
    oline[0] = iline[0];  // something of the input reaches the output
    if (std::fwrite(oline.data(), olinelen, 1, out) != 1) return 1;
  }
  std::fclose(in);
  return std::fclose(out) == 0 ? 0 : 1;
}
