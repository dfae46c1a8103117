// Test pictures built byte by byte, as other programs' writers lay them out:
// the 26-byte layout and the longer ones, with their own little-endian
// pushes and puts (never the tool's header packer, so that a fault in it
// cannot hide in a fixture). Needs nothing from the test build: the fuzz
// seed writer uses it too.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;
using Bgr = std::array<uint8_t, 3>;  // a table entry in file order

// A table entry as 0xRRGGBB.
inline uint32_t RgbOf(const Bgr& t) { return uint32_t{t[2]} << 16 | uint32_t{t[1]} << 8 | t[0]; }

// Little-endian fields, byte by byte: the low 16 or 32 bits of v, appended.
inline void Push16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
inline void Push32(Bytes& b, uint32_t v) {
  Push16(b, v & 0xFFFF);
  Push16(b, v >> 16);
}

// The same fields written over the bytes from offset at: a built file's
// header field given another value.
inline void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// And read back from offset at, for a test's own look at a file.
inline uint32_t Get16(const Bytes& b, size_t at) { return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8; }
inline uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

// The 16 output colours as an input table: each entry quantises to its own
// index with no error, so an output pixel shows exactly which input pixel
// it came from.
inline std::vector<Bgr> OutputColours() {
  return {{0, 0, 0},       {0, 0, 0x80},    {0, 0x80, 0},       {0, 0x80, 0x80},
          {0x80, 0, 0},    {0x80, 0, 0x80}, {0x80, 0x80, 0},    {0x80, 0x80, 0x80},
          {0x20, 0x20, 0x20}, {0, 0, 0xFF}, {0, 0xFF, 0},       {0, 0xFF, 0xFF},
          {0xFF, 0, 0},    {0xFF, 0, 0xFF}, {0xFF, 0xFF, 0},    {0xFF, 0xFF, 0xFF}};
}

struct Picture {
  uint16_t bitcount = 8;
  uint16_t width = 0;
  uint16_t height = 0;
  // Pixel at column x of line y (line 0 is the first in the file, the
  // bottom): a table index for 4 and 8 bits, 0xRRGGBB for 24 bits.
  std::function<uint32_t(int x, int y)> pixel = [](int, int) { return 0u; };
  std::vector<Bgr> table;  // padded with black to the full table size
};

// The file as a writer of the 26-byte-header layout would write it.
inline Bytes MakeBitmap(const Picture& p) {
  const size_t entries = p.bitcount == 4 ? 16 : p.bitcount == 8 ? 256 : 0;
  const size_t linelen = (size_t{p.width} * p.bitcount + 31) / 32 * 4;
  const uint32_t offset = static_cast<uint32_t>(26 + 3 * entries);
  Bytes b;
  Push16(b, 0x4D42);
  Push32(b, static_cast<uint32_t>(offset + linelen * p.height));
  Push16(b, 0);
  Push16(b, 0);
  Push32(b, offset);
  Push32(b, 12);
  Push16(b, p.width);
  Push16(b, p.height);
  Push16(b, 1);
  Push16(b, p.bitcount);
  for (size_t i = 0; i < entries; ++i) {
    const Bgr t = i < p.table.size() ? p.table[i] : Bgr{0, 0, 0};
    b.insert(b.end(), t.begin(), t.end());
  }
  for (int y = 0; y < p.height; ++y) {
    Bytes line(linelen, 0);
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = p.pixel(x, y);
      const size_t xs = static_cast<size_t>(x);
      if (p.bitcount == 24) {
        line[3 * xs] = static_cast<uint8_t>(v & 0xFF);
        line[3 * xs + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        line[3 * xs + 2] = static_cast<uint8_t>((v >> 16) & 0xFF);
      } else if (p.bitcount == 8) {
        line[xs] = static_cast<uint8_t>(v);
      } else if (p.bitcount == 4) {
        line[xs / 2] = static_cast<uint8_t>(line[xs / 2] | ((x % 2 ? v : v << 4) & 0xFF));
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// A card of the 16 output colours laid out so that no two neighbours are
// alike: each colour quantises to itself without error, so every output
// pixel tells which input pixel it came from (CardIndex of its column and
// line).
inline uint32_t CardIndex(int x, int y) { return static_cast<uint32_t>(x * 5 + y * 3) % 16; }

inline Picture Card(uint16_t bitcount, uint16_t w, uint16_t h) {
  Picture p{bitcount, w, h, CardIndex, OutputColours()};
  if (bitcount == 24)
    p.pixel = [](int x, int y) { return RgbOf(OutputColours()[CardIndex(x, y)]); };
  return p;
}

// A picture in one of the longer layouts other programs write (cbFix 40,
// 52, 56, 108, 124, and 64 for OS/2 2.x), laid out field by field as they
// write it.
struct LongPicture {
  uint32_t cbFix = 40;
  uint16_t bitcount = 24;
  int32_t width = 0;
  int32_t height = 0;  // negative: lines stored top line first
  uint32_t compression = 0;
  // Red, green, blue, alpha; written with compression 3 and 6, inside the
  // header from 52 bytes on, after a 40-byte one (three, or four for 6).
  std::array<uint32_t, 4> masks{};
  uint32_t colorsused = 0;
  std::vector<Bgr> table;  // the entries written, 4 bytes each
  // Pixel at column x of line y, counted from the bottom whatever the order:
  // a table index for 1, 4 and 8 bits, 0xRRGGBB for 24, the pixel word as
  // stored for 16 and 32.
  std::function<uint32_t(int x, int y)> pixel = [](int, int) { return 0u; };
  uint32_t gap = 0;  // bytes of 0xEE between the table and the lines
  uint16_t planes = 1;
};

inline size_t LongLineLength(const LongPicture& p) {
  return (static_cast<size_t>(p.width) * p.bitcount + 31) / 32 * 4;
}
inline int AbsHeight(const LongPicture& p) { return p.height < 0 ? -p.height : p.height; }

inline Bytes MakeLongBitmap(const LongPicture& p) {
  const bool fields = p.compression == 3 || p.compression == 6;
  const size_t after = p.cbFix == 40 && fields ? (p.compression == 6 ? 16 : 12) : 0;
  const size_t linelen = LongLineLength(p);
  const int lines = AbsHeight(p);
  const uint32_t offset =
      static_cast<uint32_t>(14 + p.cbFix + after + 4 * p.table.size() + p.gap);
  Bytes b;
  Push16(b, 0x4D42);
  Push32(b, static_cast<uint32_t>(offset + linelen * static_cast<size_t>(lines)));
  Push32(b, 0);
  Push32(b, offset);
  Push32(b, p.cbFix);
  Push32(b, static_cast<uint32_t>(p.width));
  Push32(b, static_cast<uint32_t>(p.height));
  Push16(b, p.planes);
  Push16(b, p.bitcount);
  Push32(b, p.compression);
  Push32(b, static_cast<uint32_t>(linelen * static_cast<size_t>(lines)));  // image size
  Push32(b, 2835);  // 72 dots per inch, both ways
  Push32(b, 2835);
  Push32(b, p.colorsused);
  Push32(b, 0);  // colours important
  if (p.cbFix == 64) {
    b.resize(14 + 64, 0);  // units, recording, rendering, sizes, encoding: all 0
  } else if (p.cbFix >= 52) {
    for (size_t c = 0; c < (p.cbFix >= 56 ? 4u : 3u); ++c) Push32(b, fields ? p.masks[c] : 0);
    if (p.cbFix >= 108) {
      Push32(b, 0x73524742);  // "sRGB"
      b.resize(14 + 108, 0);  // end points and gamma
    }
    if (p.cbFix == 124) {
      Push32(b, 4);  // intent
      b.resize(14 + 124, 0);  // profile offset and size, reserved
    }
  }
  for (size_t c = 0; c < after / 4; ++c) Push32(b, p.masks[c]);
  for (const Bgr& t : p.table) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
  }
  b.insert(b.end(), p.gap, 0xEE);
  for (int r = 0; r < lines; ++r) {
    const int y = p.height < 0 ? lines - 1 - r : r;
    Bytes line(linelen, 0);
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = p.pixel(x, y);
      const size_t xs = static_cast<size_t>(x);
      switch (p.bitcount) {
        case 1: line[xs / 8] = static_cast<uint8_t>(line[xs / 8] | (v & 1u) << (7 - xs % 8)); break;
        case 4: line[xs / 2] = static_cast<uint8_t>(line[xs / 2] | ((x % 2 ? v : v << 4) & 0xFF)); break;
        case 8: line[xs] = static_cast<uint8_t>(v); break;
        default:  // 16, 24 and 32 bits; other counts take the low bytes of v
          for (size_t k = 0; k < p.bitcount / 8u && k < 4; ++k)
            line[p.bitcount / 8u * xs + k] = static_cast<uint8_t>(v >> (8 * k));
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// A run-length coded picture (compression 1 at 8 bits a pixel, 2 at 4) in
// a longer layout, bottom line first, coded by the tests' own writer from
// known pixels: pixel(x, y), a table index, wherever unset(x, y) is false,
// and entry 0 (what a reader gives pixels no code sets) elsewhere
// (RleIndex). Unset pixels are moved over by delta codes or left by the
// end of a line or of the picture, in the ways the fields choose.
struct RlePicture {
  uint32_t cbFix = 40;
  uint16_t bitcount = 8;  // 8 or 4
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Bgr> table;
  std::function<uint32_t(int x, int y)> pixel = [](int, int) { return 0u; };
  std::function<bool(int x, int y)> unset = [](int, int) { return false; };
  // How a line whose rest is unset ends: EndOfLine; DeltaUp, a delta to
  // the next pixel set above, where it lies no further left (an end of
  // line otherwise); PastTheEnd, a delta past the line's end, a run it
  // cuts, then an end of line.
  enum Rest { EndOfLine, DeltaUp, PastTheEnd } rest = EndOfLine;
  int overrun = 0;        // pixels each line's last run goes past its end, all cut
  bool early = false;     // end the picture once no pixel above is set (with DeltaUp: by a
                          // delta past the last line)
  bool absolute = true;   // pixels that do not repeat as absolute runs, else runs of 1
};

inline uint32_t RleIndex(const RlePicture& p, int x, int y) {
  return p.unset(x, y) ? 0 : p.pixel(x, y);
}

// The file, and for each line the length of the file up to the code that
// makes it read (the one that sets its last pixel or moves past it): cut
// shorter, the line cannot be read.
struct RleFile {
  Bytes bytes;
  std::vector<size_t> read;
};

// The file of p's size and table holding the given codes.
inline Bytes RleCodes(const RlePicture& p, const Bytes& codes) {
  LongPicture head;
  head.cbFix = p.cbFix;
  head.bitcount = p.bitcount;
  head.width = p.width;
  head.compression = p.bitcount == 8 ? 1 : 2;
  head.table = p.table;
  // A table shorter than the bit count's says how long it is.
  if (p.table.size() < (size_t{1} << p.bitcount)) head.colorsused = static_cast<uint32_t>(p.table.size());
  Bytes b = MakeLongBitmap(head);
  Put32(b, 2, static_cast<uint32_t>(b.size() + codes.size()));
  Put32(b, 22, static_cast<uint32_t>(p.height));
  Put32(b, 34, static_cast<uint32_t>(codes.size()));  // image size
  b.insert(b.end(), codes.begin(), codes.end());
  return b;
}

inline RleFile MakeRleBitmap(const RlePicture& p) {
  const int W = p.width, H = p.height;
  const bool four = p.bitcount == 4;
  Bytes d;  // the codes
  std::vector<size_t> read(static_cast<size_t>(H), 0);
  std::vector<bool> marked(static_cast<size_t>(H), false);
  const auto mark = [&](int from, int to) {  // lines from to to - 1 are read here
    for (int k = from; k < to; ++k)
      if (!marked[static_cast<size_t>(k)]) {
        marked[static_cast<size_t>(k)] = true;
        read[static_cast<size_t>(k)] = d.size();
      }
  };
  const auto code = [&](int a, int b) {
    d.push_back(static_cast<uint8_t>(a));
    d.push_back(static_cast<uint8_t>(b));
  };
  const auto set = [&](int x, int y) { return !p.unset(x, y); };
  const auto value = [&](int x, int y) { return static_cast<uint8_t>(p.pixel(x, y)); };
  int x = 0, y = 0;
  bool ended = false;
  while (y < H) {
    int gap = x;
    while (gap < W && !set(gap, y)) ++gap;
    if (gap == W) {  // the rest of the line is unset, or the line is done
      const auto eol = [&] {
        code(0, 0);
        mark(y, y + 1);
        ++y;
        x = 0;
      };
      if (x == W) {
        eol();
        continue;
      }
      // The next pixel set, in the lines above.
      int ny = y + 1, nx = 0;
      for (; ny < H; ++ny) {
        for (nx = 0; nx < W && !set(nx, ny);) ++nx;
        if (nx < W) break;
      }
      if (ny == H) {
        if (!p.early) {
          eol();
          continue;
        }
        if (p.rest == RlePicture::DeltaUp && H - y <= 255) {
          code(0, 2);
          code(0, H - y);  // past the last line
        } else {
          code(0, 1);
        }
        mark(y, H);
        ended = true;
        break;
      }
      if (p.rest == RlePicture::DeltaUp && nx >= x && ny - y <= 255) {
        for (; nx - x > 255; x += 255) {
          code(0, 2);
          code(255, 0);
        }
        code(0, 2);
        code(nx - x, ny - y);
        mark(y, ny);
        x = nx;
        y = ny;
        continue;
      }
      if (p.rest == RlePicture::PastTheEnd && W - x + 1 <= 255) {
        code(0, 2);
        code(W - x + 1, 0);
        code(2, 5);  // cut
      }
      eol();
      continue;
    }
    if (gap > x) {  // unset pixels inside the line
      while (x < gap) {
        const int dx = std::min(255, gap - x);
        code(0, 2);
        code(dx, 0);
        x += dx;
      }
      continue;
    }
    int end = x;
    while (end < W && set(end, y)) ++end;
    // The pixels from at that an encoded run can code: one value at 8 bits,
    // two in turn at 4.
    const auto runlen = [&](int at) {
      int k = 1;
      while (at + k < end && k < 255 &&
             value(at + k, y) == value(at + (four ? k % 2 : 0), y))
        ++k;
      return k;
    };
    while (x < end) {
      int k = runlen(x);
      if (k < 3 && p.absolute) {
        int m = k;  // absolute: up to the next run of 3 or more
        while (x + m < end && m < 255 && runlen(x + m) < 3) ++m;
        m = std::min(m, 255);
        if (m >= 3) {
          int count = m;
          const bool last = x + m == W;
          if (last) count = std::min(255, m + p.overrun);
          code(0, count);
          const size_t bytes = four ? (static_cast<size_t>(count) + 1) / 2 : static_cast<size_t>(count);
          Bytes pixels(bytes, 0);
          for (int i = 0; i < count; ++i) {
            const uint8_t v = i < m ? value(x + i, y) : (four ? 0x0F : 0xFF);
            if (!four) pixels[static_cast<size_t>(i)] = v;
            else pixels[static_cast<size_t>(i / 2)] |= static_cast<uint8_t>(i % 2 ? v : v << 4);
          }
          d.insert(d.end(), pixels.begin(), pixels.end());
          x += m;
          if (last) mark(y, y + 1);  // before the padding
          if (bytes % 2) d.push_back(0);
          continue;
        }
      }
      const uint8_t a = value(x, y);
      const uint8_t pair = four ? static_cast<uint8_t>(a << 4 | (k > 1 ? value(x + 1, y) : 0)) : a;
      code(x + k == W ? std::min(255, k + p.overrun) : k, pair);
      x += k;
      if (x == W) mark(y, y + 1);
    }
  }
  if (!ended) code(0, 1);
  RleFile f{RleCodes(p, d), read};
  for (size_t& r : f.read) r += f.bytes.size() - d.size();
  return f;
}

// --- PNG ------------------------------------------------------------------
// A PNG file as the format lays it out, written here from known samples:
// the image data is a zlib stream of stored blocks (no compression, so no
// zlib is needed), every row with filter 0, split into IDAT chunks of at
// most idatsize bytes; CRCs and the Adler-32 sum are computed here too.

// Big-endian fields, byte by byte, appended and read back.
inline void PushBe32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
inline uint32_t GetBe32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The CRC-32 of PNG chunks (and of zlib's gzip, not used here), bit by bit.
inline uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (crc & 1u ? 0xEDB88320u : 0u);
  }
  return crc ^ 0xFFFFFFFFu;
}

// A chunk: length, type, data, CRC of type and data.
inline void PushChunk(Bytes& b, const std::string& type, const Bytes& data) {
  PushBe32(b, static_cast<uint32_t>(data.size()));
  const size_t from = b.size();
  b.insert(b.end(), type.begin(), type.end());
  b.insert(b.end(), data.begin(), data.end());
  PushBe32(b, Crc32(b.data() + from, b.size() - from));
}

// An EXIF block as cameras and Pillow write it: the TIFF header in either
// byte order (II little-endian, MM big-endian), 42, the offset of the first
// directory (8, right after the header, unless given), then the directory:
// its count, its entries of 12 bytes (tag, type, count, and a value of up
// to 4 bytes in the entry itself, left-justified, or an offset), and a next
// offset of 0. A PNG's eXIf chunk holds the block; a JPEG's APP1 segment
// holds "Exif\0\0" and the block (ExifSegment).
struct ExifEntry {
  uint16_t tag, type;  // type 1 BYTE, 3 SHORT, 4 LONG
  uint32_t count, value;
};
inline Bytes ExifBlock(const std::vector<ExifEntry>& entries, bool bigendian = false,
                       uint32_t ifd = 8) {
  Bytes b;
  const auto put16 = [&](uint32_t v) {
    if (bigendian) {
      b.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
      b.push_back(static_cast<uint8_t>(v & 0xFF));
    } else {
      Push16(b, v);
    }
  };
  const auto put32 = [&](uint32_t v) {
    if (bigendian) {
      put16(v >> 16);
      put16(v & 0xFFFF);
    } else {
      Push32(b, v);
    }
  };
  b.push_back(bigendian ? 'M' : 'I');
  b.push_back(bigendian ? 'M' : 'I');
  put16(42);
  put32(ifd);
  b.resize(ifd, 0);
  put16(static_cast<uint32_t>(entries.size()));
  for (const ExifEntry& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    if (e.count == 1 && e.type == 3) {
      put16(e.value);
      put16(0);
    } else if (e.count == 1 && e.type == 1) {
      b.push_back(static_cast<uint8_t>(e.value));
      b.insert(b.end(), 3, 0);
    } else {
      put32(e.value);
    }
  }
  put32(0);
  return b;
}
// The block of a camera's photo with orientation v: a width and a height
// before it, as cameras write them, the orientation a SHORT.
inline Bytes ExifOrientationBlock(uint16_t v, bool bigendian = false) {
  return ExifBlock({{0x0100, 4, 1, 4000}, {0x0101, 4, 1, 3000}, {0x0112, 3, 1, v}}, bigendian);
}
inline Bytes ExifSegment(const Bytes& block) {
  Bytes b{'E', 'x', 'i', 'f', 0, 0};
  b.insert(b.end(), block.begin(), block.end());
  return b;
}

struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t depth = 8;
  uint8_t colourtype = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  uint8_t interlace = 0;   // 1: Adam7
  // Sample c (red, green, blue, alpha; or grey, alpha; or the index) of the
  // pixel at column x of row y, counted from the top, in depth bits.
  std::function<uint32_t(uint32_t x, uint32_t y, unsigned c)> sample =
      [](uint32_t, uint32_t, unsigned) { return 0u; };
  std::vector<std::array<uint8_t, 3>> palette;  // red, green, blue
  Bytes trns;                                    // the tRNS chunk's data, if any
  std::vector<std::pair<std::string, Bytes>> before;  // more chunks before IDAT
  size_t idatsize = 1000;
};

inline unsigned PngChannels(uint8_t colourtype) {
  return colourtype == 2 ? 3 : colourtype == 4 ? 2 : colourtype == 6 ? 4 : 1;
}

// The rows of the image data as stored, pass by pass where interlaced:
// each row a filter byte of 0 and its samples packed, most significant
// bits first.
inline Bytes PngRows(const PngPicture& p) {
  struct Pass {
    uint32_t x0, y0, dx, dy;
  };
  const std::vector<Pass> passes =
      p.interlace ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                  : std::vector<Pass>{{0, 0, 1, 1}};
  const unsigned channels = PngChannels(p.colourtype);
  Bytes rows;
  for (const Pass& pass : passes) {
    if (pass.x0 >= p.width || pass.y0 >= p.height) continue;  // an empty pass has no rows
    for (uint32_t y = pass.y0; y < p.height; y += pass.dy) {
      rows.push_back(0);
      uint32_t acc = 0, bits = 0;
      for (uint32_t x = pass.x0; x < p.width; x += pass.dx)
        for (unsigned c = 0; c < channels; ++c) {
          const uint32_t v = p.sample(x, y, c) & ((1u << p.depth) - 1u);
          acc = acc << p.depth | v;
          for (bits += p.depth; bits >= 8; bits -= 8)
            rows.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
        }
      if (bits > 0) rows.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    }
  }
  return rows;
}

// The zlib stream of stored blocks holding data.
inline Bytes StoredZlib(const Bytes& data) {
  Bytes z{0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(65535, data.size() - at);
    z.push_back(at + n == data.size() ? 1 : 0);  // BFINAL on the last, BTYPE 00
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    at += n;
  } while (at < data.size());
  uint32_t a = 1, b = 0;
  for (const uint8_t v : data) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  PushBe32(z, b << 16 | a);
  return z;
}

inline Bytes MakePng(const PngPicture& p) {
  Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PushBe32(ihdr, p.width);
  PushBe32(ihdr, p.height);
  ihdr.insert(ihdr.end(), {p.depth, p.colourtype, 0, 0, p.interlace});
  PushChunk(b, "IHDR", ihdr);
  for (const auto& [type, data] : p.before) PushChunk(b, type, data);
  if (!p.palette.empty()) {
    Bytes plte;
    for (const auto& e : p.palette) plte.insert(plte.end(), e.begin(), e.end());
    PushChunk(b, "PLTE", plte);
  }
  if (!p.trns.empty()) PushChunk(b, "tRNS", p.trns);
  const Bytes z = StoredZlib(PngRows(p));
  for (size_t at = 0; at < z.size(); at += p.idatsize)
    PushChunk(b, "IDAT", Bytes(z.begin() + static_cast<long>(at),
                               z.begin() + static_cast<long>(std::min(z.size(), at + p.idatsize))));
  PushChunk(b, "IEND", {});
  return b;
}

}  // namespace fixtures
