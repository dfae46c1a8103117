// Writes the sample picture the README converts: a 320 by 240 colour test
// card at 24 bits per pixel (colour bars, ramps of each component, a hue
// sweep), in the tool's input layout. Integer arithmetic only, so every
// build writes the same bytes. The same card at other sizes and at 8 or 4
// bits per pixel (a 3-3-2 or a 16-entry colour table) makes inputs for the
// benchmarks. With -p ramp it writes a grey ramp instead, black at the left
// to white at the right, for the README's picture of where the error
// passed on is too small to act. With -p scene it renders a small scene
// instead, the kind of picture a photo is (soft gradients, shading, a
// little texture): a sky down to a hazy horizon, the sun, hills, a lake,
// grass, and two shaded balls with their shadows, for the README's gallery
// of palettes and methods.
//
//   mksample samples/testcard.bmp
//   mksample -w 1024 -h 768 -b 8 card.bmp
//   mksample -p ramp -w 512 -h 48 ramp.bmp
//   mksample -p scene -w 320 -h 240 scene.bmp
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

int Clamp255(int v) { return std::clamp(v, 0, 255); }

// The largest s with s * s <= n.
int Isqrt(int n) {
  int s = 0;
  while ((s + 1) * (s + 1) <= n) ++s;
  return s;
}

// A little texture: a fixed hash of the place, -k to k.
int Grain(int x, int y, int k) {
  uint32_t s = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  s ^= s >> 13;
  s *= 0x5bd1e995u;
  s ^= s >> 15;
  return static_cast<int>(s % static_cast<uint32_t>(2 * k + 1)) - k;
}

// Colour c lit by l in 256ths.
Rgb Lit(const Rgb& c, int l) { return {Clamp255(c.r * l / 256), Clamp255(c.g * l / 256), Clamp255(c.b * l / 256)}; }

// The scene at column x of row yy (from the top) of a w by h picture, laid
// out on 320 by 240 and drawn at every pixel of the size asked for.
Rgb Scene(int xx, int yy, int w, int h) {
  // Coordinates in 1024ths of the 320 by 240 layout, so that every size
  // draws the same scene.
  const int x = xx * 320 * 4 / w, y = yy * 240 * 4 / h;  // 0..1279, 0..959
  const int horizon = 510 + std::abs(x % 512 - 256) / 12;  // a gentle ridge
  // The balls, with their shadows on the grass (lit from the upper right).
  struct Ball {
    int cx, cy, r;
    Rgb c;
  };
  static constexpr Ball balls[] = {{380, 780, 130, {200, 40, 35}}, {820, 820, 90, {235, 170, 60}}};
  for (const Ball& b : balls) {
    const int dx = x - b.cx, dy = y - b.cy, d2 = dx * dx + dy * dy;
    if (d2 <= b.r * b.r) {
      const int z = Isqrt(b.r * b.r - d2);  // toward the eye
      // Light from (+0.5, -0.6, +0.6): its cosine with the surface normal.
      const int cosine = (dx * 5 - dy * 6 + z * 6) * 256 / (b.r * 10);
      const int light = 70 + std::max(cosine, 0) * 190 / 256;
      const Rgb shaded = Lit(b.c, light);
      const int shine = cosine > 200 ? (cosine - 200) * 4 : 0;  // the highlight
      return {Clamp255(shaded.r + shine), Clamp255(shaded.g + shine), Clamp255(shaded.b + shine)};
    }
  }
  if (y < horizon) {
    // The sky: deep blue at the top to a pale haze at the horizon, the sun
    // and its glow.
    const int t = y * 256 / 530;
    Rgb c{40 + 160 * t / 256, 90 + 135 * t / 256, 170 + 65 * t / 256};
    const int sx = x - 1000, sy = y - 180, s2 = sx * sx + sy * sy;
    if (s2 < 60 * 60) return {255, 248, 215};
    const int glow = std::max(0, 120 - Isqrt(s2) / 3);
    return {Clamp255(c.r + glow), Clamp255(c.g + glow * 4 / 5), Clamp255(c.b + glow / 3)};
  }
  // Hills behind, then a lake that mirrors the sky, then grass, with the
  // balls' shadows.
  const int hill = horizon + 60 + ((x + 300) % 640 < 320 ? (x + 300) % 320 : 320 - (x + 300) % 320) / 5;
  if (y < hill) {
    const int t = (y - horizon) * 256 / std::max(hill - horizon, 1);
    return {Clamp255(70 - t / 12 + Grain(x, y, 4)), Clamp255(105 - t / 10 + Grain(x, y, 4)),
            Clamp255(95 - t / 8)};
  }
  if (y < 640 && x < 700) {
    const int t = (640 - y) * 256 / std::max(640 - hill, 1);
    return {Clamp255(60 + 100 * t / 256 + Grain(x, y, 6)), Clamp255(110 + 90 * t / 256 + Grain(x, y, 6)),
            Clamp255(160 + 60 * t / 256)};
  }
  const int t = (y - 640) * 256 / 320;
  Rgb g{Clamp255(110 - 60 * t / 256 + Grain(x, y, 22)), Clamp255(160 - 70 * t / 256 + Grain(x, y, 22)),
        Clamp255(50 - 25 * t / 256 + Grain(x, y, 10))};
  for (const Ball& b : balls) {
    const int dx = x - (b.cx - b.r / 2), dy = (y - (b.cy + b.r * 4 / 5)) * 3;
    if (dx * dx + dy * dy < b.r * b.r) g = Lit(g, 150);
  }
  return g;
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
  bool ramp = false, scene = false;
  int argi = 1;
  for (; argi + 1 < argc && argv[argi][0] == '-'; argi += 2) {
    const std::string_view option = argv[argi], value = argv[argi + 1];
    const int n = Value(argv[argi + 1]);
    if (option == "-w") w = n;
    else if (option == "-h") h = n;
    else if (option == "-b") bits = n;
    else if (option == "-p" && (value == "card" || value == "ramp" || value == "scene")) {
      ramp = value == "ramp";
      scene = value == "scene";
    }
    else w = 0;
  }
  if (argi + 1 != argc || w < 1 || w > 65535 || h < 1 || h > 65535 ||
      (bits != 24 && bits != 8 && bits != 4)) {
    std::fputs("usage: mksample [-p card|ramp|scene] [-w width] [-h height] [-b 24|8|4] <output.bmp>\n",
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
      const Rgb c = ramp ? Ramp(x, w) : scene ? Scene(x, h - 1 - y, w, h) : Pixel(x, h - 1 - y, w, h);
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
