// Reading an input bitmap: its header and colour table in either layout,
// and its lines in the pass's order, decoded into the forms the pass takes.
#include "bitmap/input.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bitmap/bytes.h"

#if defined(__SSE2__) && !defined(VANDIC_NO_SIMD)
#include <immintrin.h>
#endif

bool ReadColorTable(std::FILE* f, uint16_t bitcount, ColorTable& ColorsIn) {
  const std::size_t entries = bitcount == 4 ? 16 : 256;
  std::array<uint8_t, 3 * 256> bytes{};
  if (std::fread(bytes.data(), 3 * entries, 1, f) != 1) return false;
  for (std::size_t i = 0; i < entries; ++i)
    ColorsIn[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  return true;
}

bool ReadInputLine(std::FILE* f, uint16_t bitcount, LineBuffers& lb) {
  uint8_t* buf = bitcount == 24 ? lb.iline24.data() : lb.iline8.data();
  const std::size_t room = bitcount == 24 ? lb.iline24.size() : lb.iline8.size();
  if (lb.ilinelen > room) return false;
  return std::fread(buf, lb.ilinelen, 1, f) == 1;
}

void UnpackInputHeader(const uint8_t* bytes, BitmapHeader& bmIn, InputPicture& pic,
                       uint16_t& ilinelen) {
  HeaderBytes b{};
  std::copy(bytes, bytes + HEADERSIZE, b.begin());
  bmIn = UnpackHeader(b);
  pic = InputPicture{};
  if (!LongHeader(bmIn.cbFix)) {
    pic.width = bmIn.bmWidth;
    pic.height = bmIn.bmHeight;
    pic.bitcount = bmIn.bmBitcount;
    pic.passbits = bmIn.bmBitcount;
    pic.consumed = HEADERSIZE;
    ilinelen = LineLength(bmIn.bmWidth, bmIn.bmBitcount);
    return;
  }
  pic.longheader = true;
  pic.cbFix = bmIn.cbFix;
  pic.width = static_cast<int32_t>(get_le32(&bytes[18]));
  pic.height = static_cast<int32_t>(get_le32(&bytes[22]));
  bmIn.bmPlanes = get_le16(&bytes[26]);
  pic.bitcount = get_le16(&bytes[28]);
  pic.compression = get_le32(&bytes[30]);
  pic.colorsused = get_le32(&bytes[46]);
  // Bit fields: inside the header from 52 bytes on, after a 40-byte one
  // (read with the table).
  if (!BitFields(pic))
    pic.masks = pic.bitcount == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                   : std::array<uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
  else if (bmIn.cbFix != 40)
    for (std::size_t c = 0; c < 3; ++c) pic.masks[c] = get_le32(&bytes[54 + 4 * c]);
  pic.passbits = pic.bitcount == 1 ? 8 : pic.bitcount == 4 || pic.bitcount == 8 ? pic.bitcount : 24;
  pic.consumed = static_cast<uint32_t>(InfoHeaderSize(bmIn.cbFix));
  // As the report shows them: the low 16 bits, of the height's absolute
  // value; the line length worked out in 64 bits.
  const int64_t height = pic.height;
  const int64_t length = (int64_t{pic.width} * pic.bitcount + 31) / 32 * 4;
  bmIn.bmWidth = static_cast<uint16_t>(pic.width);
  bmIn.bmHeight = static_cast<uint16_t>(height < 0 ? -height : height);
  bmIn.bmBitcount = pic.bitcount;
  ilinelen = static_cast<uint16_t>(length);
}

bool ReadInputHeader(std::FILE* f, BitmapHeader& bmIn, InputPicture& pic, uint16_t& ilinelen) {
  std::array<uint8_t, MAXINFOSIZE> b{};
  if (std::fread(b.data(), HEADERSIZE, 1, f) != 1) return false;
  const uint32_t cbFix = get_le32(&b[14]);
  const std::size_t size = InfoHeaderSize(cbFix);
  if (size > HEADERSIZE && std::fread(&b[HEADERSIZE], size - HEADERSIZE, 1, f) != 1)
    return false;
  UnpackInputHeader(b.data(), bmIn, pic, ilinelen);
  return true;
}

bool ReadInputTable(std::FILE* f, InputPicture& pic, ColorTable& ColorsIn) {
  if (!pic.longheader) {
    if (!ReadColorTable(f, pic.bitcount, ColorsIn)) return false;
    pic.consumed += 3u * (pic.bitcount == 4 ? 16 : 256);
    return true;
  }
  if (pic.cbFix == 40 && BitFields(pic) && (pic.bitcount == 16 || pic.bitcount == 32)) {
    std::array<uint8_t, 12> b{};
    if (std::fread(b.data(), b.size(), 1, f) != 1) return false;
    for (std::size_t c = 0; c < 3; ++c) pic.masks[c] = get_le32(&b[4 * c]);
    pic.consumed += 12;
  }
  if (pic.bitcount > 8) return true;
  const uint32_t most = 1u << pic.bitcount;
  const uint32_t entries = pic.colorsused == 0 || pic.colorsused > most ? most : pic.colorsused;
  std::array<uint8_t, 4 * 256> b{};
  if (std::fread(b.data(), 4 * std::size_t{entries}, 1, f) != 1) return false;
  ColorsIn.fill(ColorTriple{0, 0, 0});
  for (std::size_t i = 0; i < entries; ++i) ColorsIn[i] = {b[4 * i], b[4 * i + 1], b[4 * i + 2]};
  pic.consumed += 4 * entries;
  return true;
}

namespace {

// The trailing zeros of a mask, and its span, lowest to highest set bit
// (both 0 for a mask of 0).
uint32_t Shift(uint32_t mask) {
  return mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(mask));
}
uint32_t Span(uint32_t mask) {
  if (mask == 0) return 0;
  return static_cast<uint32_t>(32 - std::countl_zero(mask) - std::countr_zero(mask));
}

uint8_t Scaled(uint32_t v, uint32_t span) {
  const uint64_t most = (uint64_t{1} << span) - 1;
  return static_cast<uint8_t>((uint64_t{v} * 255 + most / 2) / most);
}

}  // namespace

uint8_t MaskedComponent(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  return Scaled((pixel & mask) >> Shift(mask), Span(mask));
}

bool LinesReachable(std::FILE* f, const InputPicture& pic, uint32_t first, LineReader& rd) {
  // A pipe cannot tell its position.
  rd.seekable = std::ftell(f) >= 0;
  return rd.seekable || (!TopDown(pic) && first >= pic.consumed);
}

bool StartLines(std::FILE* f, const InputPicture& pic, uint32_t offset, uint32_t first,
                uint16_t firstline, uint16_t lines, LineReader& rd) {
  rd.offset = offset;
  rd.lines = lines;
  rd.next = firstline;
  rd.blockfirst = rd.blocklines = 0;
  if (pic.bitcount == 16 || pic.bitcount == 32) {
    bool bytes = true, tables = true;
    for (std::size_t c = 0; c < 3; ++c) {
      LineReader::Channel& ch = rd.channels[c];
      ch.mask = pic.masks[c];
      ch.shift = Shift(ch.mask);
      bytes = bytes && ch.mask == 0xFFu << ch.shift && ch.shift % 8 == 0 &&
              ch.shift / 8 < pic.bitcount / 8u;
      tables = tables && Span(ch.mask) <= 12;
    }
    using Decode = LineReader::Decode;
    rd.decode = bytes ? Decode::Bytes : tables ? Decode::Tables : Decode::Rule;
    if (rd.decode == Decode::Tables)
      for (std::size_t c = 0; c < 3; ++c) {
        const uint32_t span = Span(rd.channels[c].mask);
        for (uint32_t v = 0; v < (1u << span); ++v)
          rd.scale[c][v] = span == 0 ? 0 : Scaled(v, span);
      }
  }
  if (TopDown(pic)) return true;  // each block is sought where it lies
  if (rd.seekable) return std::fseek(f, static_cast<long>(first), SEEK_SET) == 0;
  // Forward, dropping what lies before the first line.
  for (uint32_t left = first - pic.consumed; left > 0;) {
    const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(rd.raw.size()));
    if (std::fread(rd.raw.data(), n, 1, f) != 1) return false;
    left -= n;
  }
  return true;
}

namespace {

// Line n (from the bottom) of a top-down file, as stored: from the block,
// after reading the block that starts with it when it is not there. Lines
// n to n + k - 1 lie at falling offsets, so the block is one read, and it
// comes short exactly when line n, its last, is not whole in the file.
// Offsets are taken in 64 bits.
const uint8_t* TopDownLine(std::FILE* f, LineReader& rd, uint16_t linelen) {
  const uint32_t n = rd.next++;
  if (n - rd.blockfirst >= rd.blocklines) {
    if (n >= rd.lines || linelen == 0) return nullptr;
    const uint32_t k = std::min<uint32_t>(static_cast<uint32_t>(rd.block.size()) / linelen,
                                          rd.lines - n);
    const uint64_t at = uint64_t{rd.offset} + uint64_t{rd.lines - n - k} * linelen;
    if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0) return nullptr;
    if (std::fread(rd.block.data(), std::size_t{k} * linelen, 1, f) != 1) return nullptr;
    rd.blockfirst = n;
    rd.blocklines = k;
  }
  return rd.block.data() + std::size_t{rd.blockfirst + rd.blocklines - 1 - n} * linelen;
}

// The 16- or 32-bit pixels of a line as blue-green-red triples.
// One loop per way of decoding, with the masks in locals: the stores into
// the line could otherwise alias them.
template <unsigned Bytes>
void DecodeMasked(const LineReader& rd, const uint8_t* src, std::size_t width, uint8_t* out) {
  const LineReader::Channel r = rd.channels[0], g = rd.channels[1], b = rd.channels[2];
  switch (rd.decode) {
    case LineReader::Decode::Bytes: {
      // On a little-endian machine each triple is stored as one 4-byte
      // word whose last byte the next triple overwrites; the last triple
      // goes byte by byte, as the line may end right after it.
      const auto triple = [&](uint32_t px) {
        return (px >> b.shift & 0xFFu) | (px >> g.shift & 0xFFu) << 8 |
               (px >> r.shift & 0xFFu) << 16;
      };
      // In the usual order, blue, green, red from the lowest byte up, the
      // triple is the word as it is: two at a time, as one 8-byte store
      // whose last two bytes the next store overwrites.
      const bool usual = b.shift == 0 && g.shift == 8 && r.shift == 16;
      std::size_t x = 0;
      if constexpr (std::endian::native == std::endian::little && Bytes == 4) {
#if defined(__SSE2__) && !defined(VANDIC_NO_SIMD)
        // Eight at a time by byte shuffles where the processor has AVX2: in
        // each half of the register four made 12 bytes, the halves' 12 put
        // together, 32 bytes stored, the last 8 of them overwritten by the
        // next eight's, while 32 fit in the line. (A function of its own,
        // built for AVX2, that returns how many it made.)
        const auto shuffled = [](const uint8_t* from, std::size_t n, uint8_t* to)
                                  __attribute__((target("avx2"))) {
          const __m256i pick = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                                0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
          const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
          std::size_t k = 0;
          for (; k + 11 <= n; k += 8, from += 32, to += 24) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(p, pick), join));
          }
          return k;
        };
        if (usual && __builtin_cpu_supports("avx2")) {
          x = shuffled(src, width, out);
          src += 4 * x;
          out += 3 * x;
        }
        // Elsewhere, each 8-byte half of the register made 6 bytes.
        const __m128i low = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
        const __m128i high = _mm_set_epi32(0xFFFFFF, 0, 0xFFFFFF, 0);
        if (usual)
          for (; x + 4 < width; x += 4, src += 16, out += 12) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i v =
                _mm_or_si128(_mm_and_si128(p, low), _mm_srli_epi64(_mm_and_si128(p, high), 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_unpackhi_epi64(v, v));
          }
#endif
        if (usual)
          for (; x + 2 < width; x += 2, src += 8, out += 6) {
            uint64_t pair;
            std::memcpy(&pair, src, 8);
            pair = (pair & 0xFFFFFFu) | (pair >> 8 & 0xFFFFFF000000u);
            std::memcpy(out, &pair, 8);
          }
        for (; x + 1 < width; ++x, src += Bytes, out += 3) {
          const uint32_t v = triple(get_le32(src));
          std::memcpy(out, &v, 4);
        }
      }
      for (; x < width; ++x, src += Bytes, out += 3) {
        const uint32_t v = triple(Bytes == 2 ? uint32_t{get_le16(src)} : get_le32(src));
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v >> 16);
      }
      return;
    }
    case LineReader::Decode::Tables: {
      const uint8_t* tr = rd.scale[0].data();
      const uint8_t* tg = rd.scale[1].data();
      const uint8_t* tb = rd.scale[2].data();
      for (std::size_t x = 0; x < width; ++x, src += Bytes, out += 3) {
        const uint32_t px = Bytes == 2 ? uint32_t{get_le16(src)} : get_le32(src);
        out[0] = tb[(px & b.mask) >> b.shift];
        out[1] = tg[(px & g.mask) >> g.shift];
        out[2] = tr[(px & r.mask) >> r.shift];
      }
      return;
    }
    case LineReader::Decode::Rule:
      for (std::size_t x = 0; x < width; ++x, src += Bytes, out += 3) {
        const uint32_t px = Bytes == 2 ? uint32_t{get_le16(src)} : get_le32(src);
        out[0] = MaskedComponent(px, b.mask);
        out[1] = MaskedComponent(px, g.mask);
        out[2] = MaskedComponent(px, r.mask);
      }
      return;
  }
}

}  // namespace

bool ReadInputLine(std::FILE* f, const InputPicture& pic, LineReader& rd, LineBuffers& lb) {
  const bool asstored = pic.bitcount == pic.passbits;
  const uint8_t* src = nullptr;
  if (TopDown(pic)) {
    src = TopDownLine(f, rd, lb.ilinelen);
    if (src == nullptr) return false;
  } else if (asstored) {
    return ReadInputLine(f, pic.passbits, lb);
  } else {
    if (lb.ilinelen > rd.raw.size() || std::fread(rd.raw.data(), lb.ilinelen, 1, f) != 1)
      return false;
    src = rd.raw.data();
  }
  const std::size_t width = static_cast<std::size_t>(pic.width);
  switch (pic.bitcount) {
    case 1:
      for (std::size_t x = 0; x < width; ++x)
        lb.iline8[x] = static_cast<uint8_t>(uint32_t{src[x / 8]} >> (7u - x % 8u) & 1u);
      break;
    case 16: DecodeMasked<2>(rd, src, width, lb.iline24.data()); break;
    case 32: DecodeMasked<4>(rd, src, width, lb.iline24.data()); break;
    case 24: std::memcpy(lb.iline24.data(), src, lb.ilinelen); break;
    default: std::memcpy(lb.iline8.data(), src, lb.ilinelen); break;  // 4 and 8 bits
  }
  return true;
}
