// Writes the sample picture the README converts: a 320 by 240 colour test
// card at 24 bits per pixel (colour bars, ramps of each component, a hue
// sweep), in the tool's input layout. Integer arithmetic only, so every
// build writes the same bytes. The same card at other sizes and at 8 or 4
// bits per pixel (a 3-3-2 or a 16-entry colour table) makes inputs for the
// benchmarks. With -p ramp it writes a grey ramp instead, black at the left
// to white at the right, for the README's picture of where the error
// passed on is too small to act.
//
//   mksample samples/testcard.bmp
//   mksample -w 1024 -h 768 -b 8 card.bmp
//   mksample -p ramp -w 512 -h 48 ramp.bmp
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "bitmap/bitmap.h"

namespace {

constexpr int W = 320;  // the card's own size; other sizes scale it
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

// The colour at column x of row y of a w by h card, counted from the top of
// the picture. Rows and the disc are laid out on the 320 by 240 card; the
// ramps and the hue sweep use every column of the width.
Rgb Pixel(int x, int yy, int w, int h) {
  const int y = yy * H / h;
  if (y < 60) {  // colour bars, full above, half below
    static constexpr std::array<Rgb, 8> bars{{{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                              {0, 255, 0}, {255, 0, 255}, {255, 0, 0},
                                              {0, 0, 255}, {0, 0, 0}}};
    const Rgb c = bars[static_cast<std::size_t>(x * 8 / w)];
    const int scale = y < 40 ? 255 : 128;
    return {c.r * scale / 255, c.g * scale / 255, c.b * scale / 255};
  }
  if (y < 140) {  // ramps: grey, red, green, blue
    const int v = x * 255 / std::max(w - 1, 1);
    switch ((y - 60) / 20) {
      case 0: return {v, v, v};
      case 1: return {v, 0, 0};
      case 2: return {0, v, 0};
      default: return {0, 0, v};
    }
  }
  // Hue across, darkening toward the bottom; a white disc in the middle.
  const int dx = x * W / w - W / 2, dy = y - 190;
  if (dx * dx + dy * dy < 30 * 30) return {255 - (dx * dx + dy * dy) / 8, 255 - (dx * dx + dy * dy) / 8, 240};
  return Hue(x * 1535 / std::max(w - 1, 1), 255 - (y - 140) * 2);
}

// The grey ramp: every line the same, 0 at the left edge to 255 at the right.
Rgb Ramp(int x, int w) {
  const int v = x * 255 / std::max(w - 1, 1);
  return {v, v, v};
}

// The colour tables of the 8- and 4-bit cards and the index of a colour in
// them: 3 bits of red, 3 of green, 2 of blue; or one bit of each component
// and a brightness bit.
ColorTriple Entry(int bits, int i) {
  if (bits == 8)
    return {static_cast<uint8_t>((i & 3) * 255 / 3), static_cast<uint8_t>((i >> 2 & 7) * 255 / 7),
            static_cast<uint8_t>((i >> 5) * 255 / 7)};
  const auto level = [i](int bit) { return static_cast<uint8_t>((i >> bit & 1) * 160 + (i >> 3) * 95); };
  return {level(2), level(1), level(0)};
}
int IndexOf(int bits, const Rgb& c) {
  if (bits == 8) return (c.r >> 5) << 5 | (c.g >> 5) << 2 | c.b >> 6;
  return (c.r >> 7) | (c.g >> 7) << 1 | (c.b >> 7) << 2 | ((c.r + c.g + c.b) / 3 >> 7) << 3;
}

// Reads a positive decimal option value; 0 when it is not one.
int Value(const char* s) {
  int n = 0;
  for (; *s >= '0' && *s <= '9' && n < 100000; ++s) n = n * 10 + (*s - '0');
  return *s == '\0' ? n : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int w = W, h = H, bits = 24;
  bool ramp = false;
  int argi = 1;
  for (; argi + 1 < argc && argv[argi][0] == '-'; argi += 2) {
    const std::string_view option = argv[argi], value = argv[argi + 1];
    const int n = Value(argv[argi + 1]);
    if (option == "-w") w = n;
    else if (option == "-h") h = n;
    else if (option == "-b") bits = n;
    else if (option == "-p" && (value == "card" || value == "ramp")) ramp = value == "ramp";
    else w = 0;
  }
  if (argi + 1 != argc || w < 1 || w > 65535 || h < 1 || h > 65535 ||
      (bits != 24 && bits != 8 && bits != 4)) {
    std::fputs("usage: mksample [-p card|ramp] [-w width] [-h height] [-b 24|8|4] <output.bmp>\n",
               stderr);
    return 2;
  }
  const std::size_t entries = bits == 24 ? 0 : std::size_t{1} << bits;
  // The true length: LineLength's 16 bits wrap past 8191 bytes.
  const std::size_t linelen =
      (static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
  const uint32_t offset = static_cast<uint32_t>(HEADERSIZE + 3 * entries);
  BitmapHeader hd{TYPEBM, 0, 0, 0, offset, 12, static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                  1, static_cast<uint16_t>(bits)};
  hd.dwSize = static_cast<uint32_t>(offset + linelen * static_cast<std::size_t>(h));
  std::FILE* f = std::fopen(argv[argi], "wb");
  if (f == nullptr) {
    std::perror(argv[argi]);
    return 1;
  }
  const HeaderBytes header = PackHeader(hd);
  bool ok = std::fwrite(header.data(), header.size(), 1, f) == 1;
  std::vector<uint8_t> table;
  for (std::size_t i = 0; i < entries; ++i) {
    const ColorTriple t = Entry(bits, static_cast<int>(i));
    table.insert(table.end(), {t.blue, t.green, t.red});
  }
  if (entries > 0) ok = ok && std::fwrite(table.data(), table.size(), 1, f) == 1;
  std::vector<uint8_t> line(linelen, 0);
  for (int y = 0; y < h && ok; ++y) {  // bottom line first
    for (int x = 0; x < w; ++x) {
      const Rgb c = ramp ? Ramp(x, w) : Pixel(x, h - 1 - y, w, h);
      const std::size_t at = static_cast<std::size_t>(x);
      if (bits == 24) {
        line[3 * at] = static_cast<uint8_t>(c.b);
        line[3 * at + 1] = static_cast<uint8_t>(c.g);
        line[3 * at + 2] = static_cast<uint8_t>(c.r);
      } else if (bits == 8) {
        line[at] = static_cast<uint8_t>(IndexOf(8, c));
      } else {
        const int v = IndexOf(4, c);
        line[at / 2] = static_cast<uint8_t>(x % 2 ? (line[at / 2] | v) : v << 4);
      }
    }
    ok = std::fwrite(line.data(), line.size(), 1, f) == 1;
  }
  if (std::fclose(f) != 0 || !ok) {
    std::perror(argv[argi]);
    return 1;
  }
  return 0;
}
