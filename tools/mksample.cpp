// Writes the sample picture the README converts: a 320 by 240 colour test
// card at 24 bits per pixel (colour bars, ramps of each component, a hue
// sweep), in the tool's input layout. Integer arithmetic only, so every
// build writes the same bytes.
//
//   mksample samples/testcard.bmp
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bitmap/bitmap.h"

namespace {

constexpr int W = 320;
constexpr int H = 240;

struct Rgb {
  int r, g, b;
};

// Hue h in 0..1535 at full saturation and value v (0..255).
Rgb Hue(int h, int v) {
  const int f = h % 256;
  int r = 0, g = 0, b = 0;
  switch (h / 256) {
    case 0: r = 255; g = f; break;
    case 1: r = 255 - f; g = 255; break;
    case 2: g = 255; b = f; break;
    case 3: g = 255 - f; b = 255; break;
    case 4: r = f; b = 255; break;
    default: r = 255; b = 255 - f; break;
  }
  return {r * v / 255, g * v / 255, b * v / 255};
}

// The colour at column x of row y, counted from the top of the picture.
Rgb Pixel(int x, int y) {
  if (y < 60) {  // colour bars, full above, half below
    static constexpr std::array<Rgb, 8> bars{{{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                              {0, 255, 0}, {255, 0, 255}, {255, 0, 0},
                                              {0, 0, 255}, {0, 0, 0}}};
    const Rgb c = bars[static_cast<std::size_t>(x / (W / 8))];
    const int scale = y < 40 ? 255 : 128;
    return {c.r * scale / 255, c.g * scale / 255, c.b * scale / 255};
  }
  if (y < 140) {  // ramps: grey, red, green, blue
    const int v = x * 255 / (W - 1);
    switch ((y - 60) / 20) {
      case 0: return {v, v, v};
      case 1: return {v, 0, 0};
      case 2: return {0, v, 0};
      default: return {0, 0, v};
    }
  }
  // Hue across, darkening toward the bottom; a white disc in the middle.
  const int dx = x - W / 2, dy = y - 190;
  if (dx * dx + dy * dy < 30 * 30) return {255 - (dx * dx + dy * dy) / 8, 255 - (dx * dx + dy * dy) / 8, 240};
  return Hue(x * 1535 / (W - 1), 255 - (y - 140) * 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: mksample <output.bmp>\n", stderr);
    return 2;
  }
  const uint16_t linelen = LineLength(W, 24);
  BitmapHeader h{TYPEBM, 0, 0, 0, HEADERSIZE, 12, W, H, 1, 24};
  h.dwSize = static_cast<uint32_t>(HEADERSIZE + std::size_t{linelen} * H);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const HeaderBytes header = PackHeader(h);
  bool ok = std::fwrite(header.data(), header.size(), 1, f) == 1;
  std::vector<uint8_t> line(linelen, 0);
  for (int y = 0; y < H && ok; ++y) {  // bottom line first
    for (int x = 0; x < W; ++x) {
      const Rgb c = Pixel(x, H - 1 - y);
      const std::size_t at = 3 * static_cast<std::size_t>(x);
      line[at] = static_cast<uint8_t>(c.b);
      line[at + 1] = static_cast<uint8_t>(c.g);
      line[at + 2] = static_cast<uint8_t>(c.r);
    }
    ok = std::fwrite(line.data(), line.size(), 1, f) == 1;
  }
  if (std::fclose(f) != 0 || !ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
