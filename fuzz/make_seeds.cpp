// Writes the fuzz target's seed corpus: valid 4-, 8- and 24-bit files under
// a few command lines, the same files cut short at each part boundary, and
// headers with odd fields; and files in each of the longer layouts, at each
// bit count, both orders, with bit fields, cut short and with odd fields;
// and a few batches.
// The 26-byte files are packed with the tool's own header packer and line
// length.
//
//   make_seeds <directory>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "fuzz/fuzz_input.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fuzzinput::OutputMode;

// A w by h picture at the given bit count: a table of varied colours for
// 4 and 8 bits, and pixels that differ in every column and line.
Bytes Picture(uint16_t bitcount, uint16_t w, uint16_t h) {
  const uint32_t entries = bitcount == 4 ? 16 : bitcount == 8 ? 256 : 0;
  const uint16_t linelen = LineLength(w, bitcount);
  const uint32_t offset = uint32_t{HEADERSIZE} + 3 * entries;
  BitmapHeader hd{TYPEBM, offset + uint32_t{linelen} * h, 0, 0, offset, 12, w, h, 1, bitcount};
  const HeaderBytes hb = PackHeader(hd);
  Bytes b(hb.begin(), hb.end());
  for (uint32_t i = 0; i < entries; ++i) {
    b.push_back(static_cast<uint8_t>(i * 37u));
    b.push_back(static_cast<uint8_t>(i * 91u + 13u));
    b.push_back(static_cast<uint8_t>(255u - i * 53u));
  }
  for (uint32_t y = 0; y < h; ++y) {
    Bytes line(linelen, 0);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = x * 7u + y * 13u;
      if (bitcount == 24) {
        line[3 * x] = static_cast<uint8_t>(v);
        line[3 * x + 1] = static_cast<uint8_t>(v * 3u);
        line[3 * x + 2] = static_cast<uint8_t>(255u - v);
      } else if (bitcount == 8) {
        line[x] = static_cast<uint8_t>(v);
      } else {
        const uint32_t nib = v % 16u;
        line[x / 2] = static_cast<uint8_t>(line[x / 2] | (x % 2 ? nib : nib << 4));
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

void Push16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Push32(Bytes& b, uint32_t v) {
  Push16(b, v & 0xFFFFu);
  Push16(b, v >> 16);
}

// A picture in a longer layout (cbFix 40 to 124): a table of 2^n entries
// for 1 to 8 bits, masks after or inside the header for bit fields, lines
// of varied pixels, top line first for a negative height.
Bytes LongPicture(uint32_t cbFix, uint16_t bitcount, int32_t w, int32_t h,
                  uint32_t compression = 0) {
  const uint32_t entries = bitcount <= 8 ? 1u << bitcount : 0;
  const bool fields = compression == 3 || compression == 6;
  const uint32_t masks = cbFix == 40 && fields ? 12 : 0;
  const uint32_t linelen = (static_cast<uint32_t>(w) * bitcount + 31) / 32 * 4;
  const uint32_t lines = static_cast<uint32_t>(h < 0 ? -h : h);
  const uint32_t offset = 14 + cbFix + masks + 4 * entries;
  Bytes b;
  Push16(b, TYPEBM);
  Push32(b, offset + linelen * lines);
  Push32(b, 0);
  Push32(b, offset);
  Push32(b, cbFix);
  Push32(b, static_cast<uint32_t>(w));
  Push32(b, static_cast<uint32_t>(h));
  Push16(b, 1);
  Push16(b, bitcount);
  Push32(b, compression);
  b.resize(14 + cbFix, 0);
  const uint32_t rgb[3] = {bitcount == 16 ? 0xF800u : 0x3FF00000u,
                           bitcount == 16 ? 0x07E0u : 0x000FFC00u,
                           bitcount == 16 ? 0x001Fu : 0x000003FFu};
  Bytes m;
  for (const uint32_t v : rgb) Push32(m, v);
  if (fields && cbFix == 40) b.insert(b.end(), m.begin(), m.end());
  if (fields && cbFix >= 52) std::copy(m.begin(), m.end(), b.begin() + 54);
  for (uint32_t i = 0; i < entries; ++i) Push32(b, i * 0x00251D37u + 0x0D0000u);
  for (uint32_t y = 0; y < lines; ++y)
    for (uint32_t k = 0; k < linelen; ++k) b.push_back(static_cast<uint8_t>(y * 13u + k * 7u));
  return b;
}

Bytes Cut(Bytes b, std::size_t n) {
  if (n < b.size()) b.resize(n);
  return b;
}

void Put16(Bytes& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

int g_count = 0;
std::string g_dir;

void Seed(OutputMode mode, const std::vector<std::string>& tokens, const Bytes& file) {
  const Bytes b = fuzzinput::Encode(mode, tokens, file);
  char name[32];
  std::snprintf(name, sizeof name, "/seed-%03d", g_count++);
  std::FILE* f = std::fopen((g_dir + name).c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(b.data(), b.size(), 1, f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_seeds <directory>\n", stderr);
    return 1;
  }
  g_dir = argv[1];
  const std::vector<std::vector<std::string>> commands = {
      {},
      {"-w", "0", "-h", "0"},
      {"-wh", "9", "11", "-l", "1", "-r", "5", "-b", "1", "-t", "3"},
      {"-L", "96", "96", "96", "-H", "160", "160", "160", "-I", "20", "16", "8"},
      {"-R", "8", "4", "4", "-G", "0", "0", "0", "-B", "-16", "32767", "-32768"},
      {"-", "-w", "1025", "-h", "65535", "-l", "-3", "-t", "70000"},
  };
  const OutputMode modes[] = {fuzzinput::kInspect, fuzzinput::kFile};
  for (const uint16_t bits : {uint16_t{4}, uint16_t{8}, uint16_t{24}}) {
    for (const auto& [w, h] : {std::pair<uint16_t, uint16_t>{1, 1}, {7, 3}, {9, 5}, {33, 17}}) {
      const Bytes pic = Picture(bits, w, h);
      for (const auto& cmd : commands)
        for (const OutputMode m : modes) Seed(m, cmd, pic);
    }
    // Cut inside the header, at its end, inside the table, inside the first
    // line and inside a later one.
    const Bytes pic = Picture(bits, 9, 6);
    const std::size_t table = bits == 4 ? 48 : bits == 8 ? 768 : 0;
    const std::size_t line = LineLength(9, bits);
    for (const std::size_t n : {std::size_t{0}, std::size_t{10}, std::size_t{25}, std::size_t{26},
                                26 + table / 2, 26 + table, 26 + table + line / 2,
                                26 + table + 3 * line + 1})
      Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(pic, n));
    // Odd headers.
    const std::pair<std::size_t, uint32_t> fields32[] = {
        {10, 0}, {10, 0xFFFFFFF0u}, {10, 100000}, {14, 40}, {2, 0xFFFFFFFFu}};
    for (const auto& [at, v] : fields32) {
      Bytes b = pic;
      Put32(b, at, v);
      Seed(fuzzinput::kFile, {}, b);
    }
    const std::pair<std::size_t, uint16_t> fields16[] = {
        {0, 0x4142}, {18, 0}, {18, 1024}, {18, 1025}, {18, 65535}, {20, 0},
        {20, 65535}, {22, 0}, {24, 0}, {24, 1}, {24, 16}, {24, 32}, {24, 65535}};
    for (const auto& [at, v] : fields16) {
      Bytes b = pic;
      Put16(b, at, v);
      Seed(fuzzinput::kFile, {"-h", "3"}, b);
    }
    Seed(fuzzinput::kFullDevice, {"-w", "8", "-h", "4"}, pic);
    Seed(fuzzinput::kFullDevice, {}, pic);
    Seed(fuzzinput::kSameFile, {}, pic);
    Seed(fuzzinput::kMissingDir, {}, pic);
  }

  // The longer layouts: every header size, bit count and order.
  for (const uint32_t cbFix : {40u, 52u, 56u, 64u, 108u, 124u})
    for (const uint16_t bits : {uint16_t{1}, uint16_t{4}, uint16_t{8}, uint16_t{16},
                                uint16_t{24}, uint16_t{32}})
      for (const int32_t h : {5, -5}) {
        const Bytes pic = LongPicture(cbFix, bits, 9, h);
        Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, pic);
        Seed(fuzzinput::kFile, commands[2], pic);
      }
  // Bit fields, after a 40-byte header and inside the longer ones.
  for (const uint32_t cbFix : {40u, 56u, 124u})
    for (const uint16_t bits : {uint16_t{16}, uint16_t{32}})
      for (const uint32_t compression : {3u, 6u})
        Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, LongPicture(cbFix, bits, 7, -3, compression));
  // Cut inside the header, inside the masks, inside the table and inside a
  // line; odd fields.
  const Bytes fields = LongPicture(40, 16, 9, 6, 3);
  for (const std::size_t n : {std::size_t{30}, std::size_t{53}, std::size_t{60}, std::size_t{66},
                              std::size_t{66 + 20 + 3}})
    Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(fields, n));
  const Bytes table = LongPicture(124, 8, 9, -6);
  for (const std::size_t n : {std::size_t{100}, std::size_t{138 + 500}, std::size_t{138 + 1024 + 30}})
    Seed(fuzzinput::kFile, {"-w", "0", "-h", "0"}, Cut(table, n));
  const std::pair<std::size_t, uint32_t> longfields[] = {
      {18, 0},           {18, 1025},  {18, 0xFFFFFFFFu}, {18, 0x80000000u}, {22, 0},
      {22, 0xFFFF0001u}, {22, 65536}, {22, 0x80000000u}, {28, 2},           {30, 1},
      {30, 4},           {46, 3},     {46, 0xFFFFFFFFu}, {54, 0},           {54, 0xFFFFFFFFu},
      {10, 0},           {10, 20}};
  for (const auto& [at, v] : longfields) {
    Bytes b = at >= 54 ? LongPicture(52, 32, 9, 6, 3) : at == 46 ? table : fields;
    Put32(b, at, v);
    Seed(fuzzinput::kFile, {"-h", "3"}, b);
  }
  // Batches: the target gives them a directory, a list and inputs of its
  // own.
  const Bytes card = Picture(8, 9, 5);
  Seed(fuzzinput::kFile, {"--out-dir=out", "-w", "0"}, card);
  Seed(fuzzinput::kFile, {"--out-dir=out", "--files-from=list", "--jobs=2", "--skip-existing"}, card);
  Seed(fuzzinput::kFile, {"-l", "3", "--out-dir=out", "--shard=1/2", "--files-from=-", "--null"}, card);
  return 0;
}
