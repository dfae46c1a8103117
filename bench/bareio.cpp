// The yardstick of the benchmark: the bare file I/O of a conversion job. It
// reads the header and colour table, seeks to the first cropped line, reads
// every input line the job reads (by the same floor rule, in the same whole
// lines through stdio) and writes an output file of the job's length, one
// line at a time, with no pixel work at all. It reads the 26-byte layout and
// the longer ones (width and height of 32 bits, 4-byte table entries); a
// top-down file (negative height) it reads backwards in blocks of 64 KB,
// the least a reader in flat memory must do to take its lines bottom first;
// a run-length coded one (compression 1 or 2) it reads whole from the
// offset on, in blocks of 4 KB, as its lines have no place of their own.
//
//   bareio <input.bmp> <output.bmp> <outW> <outH> [<cropbot> <croptop>]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

uint32_t U16(const unsigned char* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }

}  // namespace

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
  unsigned char h[14 + 124] = {};
  if (std::fread(h, 26, 1, in) != 1) return 1;
  const uint32_t offset = U32(h + 10);
  const uint32_t cbfix = U32(h + 14);
  uint32_t width = U16(h + 18), height = U16(h + 20), bits = U16(h + 24), entries = 0;
  bool topdown = false, runs = false;
  if (cbfix == 12) {
    entries = bits == 24 ? 0 : 1u << bits;
  } else {
    if (cbfix > 124 || std::fread(h + 26, cbfix - 12, 1, in) != 1) return 1;
    const auto sheight = static_cast<int32_t>(U32(h + 22));
    width = U32(h + 18);
    topdown = sheight < 0;
    height = topdown ? 0u - static_cast<uint32_t>(sheight) : static_cast<uint32_t>(sheight);
    bits = U16(h + 28);
    runs = U32(h + 30) == 1 || U32(h + 30) == 2;
    const uint32_t used = U32(h + 46);
    entries = bits > 8 ? 0 : used == 0 || used > (1u << bits) ? 1u << bits : used;
  }
  const uint32_t outW = static_cast<uint32_t>(std::atol(argv[3]));
  const uint32_t outH = static_cast<uint32_t>(std::atol(argv[4]));
  const uint32_t bot = argc == 7 ? static_cast<uint32_t>(std::atol(argv[5])) : 0;
  const uint32_t top = argc == 7 ? static_cast<uint32_t>(std::atol(argv[6])) : height - 1;
  const uint32_t cropheight = top - bot + 1;
  const std::size_t ilinelen = (std::size_t{width} * bits + 31) / 32 * 4;
  const std::size_t olinelen = (std::size_t{outW} * 4 + 31) / 32 * 4;

  std::vector<unsigned char> table(std::size_t{entries} * (cbfix == 12 ? 3 : 4));
  if (!table.empty() && std::fread(table.data(), table.size(), 1, in) != 1) return 1;
  std::vector<unsigned char> head(74, 0), oline(olinelen, 0);
  if (std::fwrite(head.data(), head.size(), 1, out) != 1) return 1;
  if (runs) {
    std::vector<unsigned char> codes(1u << 12);
    if (std::fseek(in, static_cast<long>(offset), SEEK_SET) != 0) return 1;
    while (std::fread(codes.data(), 1, codes.size(), in) == codes.size()) {
    }
    for (uint32_t k = 0; k < outH; ++k) {
      oline[0] = codes[k % codes.size()];
      if (std::fwrite(oline.data(), olinelen, 1, out) != 1) return 1;
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
  }
  // Input lines bot..top, bottom first. Bottom-up: one seek, then forward.
  // Top-down: a block of the lines just below the block read before.
  const std::size_t block = topdown ? std::max<std::size_t>(1, (1u << 16) / ilinelen) : 1;
  std::vector<unsigned char> lines(block * ilinelen);
  if (!topdown && std::fseek(in, static_cast<long>(offset + bot * ilinelen), SEEK_SET) != 0)
    return 1;
  uint32_t next = bot, first = 1, last = 0;  // the next line to read; the block's (none)
  const unsigned char* iline = lines.data();
  // Output line k takes input line bot + floor(k * cropheight / outH).
  int64_t acc = int64_t{outH} - cropheight;
  for (uint32_t k = 0; k < outH; ++k) {
    for (acc += cropheight; acc >= outH; acc -= outH, ++next) {
      if (!topdown) {
        if (std::fread(lines.data(), ilinelen, 1, in) != 1) return 1;
        continue;
      }
      if (next < first || next > last) {
        first = next;
        last = std::min<uint32_t>(top, next + static_cast<uint32_t>(block) - 1);
        const std::size_t n = last - first + 1;
        if (std::fseek(in, static_cast<long>(offset + (height - 1 - last) * ilinelen),
                       SEEK_SET) != 0 ||
            std::fread(lines.data(), n * ilinelen, 1, in) != 1)
          return 1;
      }
      iline = lines.data() + (last - next) * ilinelen;
    }
    oline[0] = iline[0];  // something of the input reaches the output
    if (std::fwrite(oline.data(), olinelen, 1, out) != 1) return 1;
  }
  std::fclose(in);
  return std::fclose(out) == 0 ? 0 : 1;
}
