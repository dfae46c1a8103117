// The bitmap decoder: the 26-byte header and its table, and the longer
// information headers other programs write, whose lines (1 to 32 bits,
// either order) are decoded into the forms the pass takes. Every file that
// no other decoder knows comes here too, and its checks refuse it.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "bitmap/bitmap.h"
#include "bitmap/bmp_reads.h"
#include "bitmap/rle.h"
#include "picture/bytes.h"
#include "picture/decoder.h"
#include "picture/held.h"
#include "picture/over.h"
#include "picture/simd.h"

#if VANDIC_SSE2
#include <immintrin.h>
#endif

namespace {

// The longer information headers, known by cbFix: 40, 52, 56, 108 and 124,
// and 64 for OS/2 2.x. Their width and height are 32 bits wide; lines may be
// stored top line first, at 1, 4, 8, 16, 24 or 32 bits, with bit-field
// masks for 16 and 32.
constexpr bool LongHeader(uint32_t cbFix) {
  return cbFix == 40 || cbFix == 52 || cbFix == 56 || cbFix == 64 || cbFix == 108 ||
         cbFix == 124;
}
constexpr std::size_t MAXINFOSIZE = 14 + 124;  // the longest header, file header included

// The state of reading a bitmap's lines. Every field is set before it is
// read (ReadHeader, Plan, Start), the buffers by the reads that fill them,
// so they are left uninitialised: a page of them costs nothing until a
// read touches it.
struct BitmapLines {
  bool seekable = true;
  // The lines are held (picture/held.h): made (Making), or top-down from a
  // pipe; and those read forward from the top (top-down from a pipe).
  bool held = false;
  bool fromtop = false;
  uint32_t first = 0;     // offset of the first line of the crop, bottom-up files
  uint32_t consumed = 0;  // bytes the header and table reads took from the file
  uint32_t next = 0;      // the line (from the bottom) read next
  // 16 and 32 bits: per component, red, green, blue, the mask and its
  // shift, and the 8-bit value of every v when the span is at most 12 bits.
  // Where every mask is one whole byte of the pixel, its 8-bit values are
  // the bytes themselves (Bytes); where every span is at most 12 bits, the
  // tables give them (Tables); otherwise the rule (Rule).
  struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
  };
  std::array<Channel, 3> channels{};
  enum class Decode : uint8_t { Bytes, Tables, Rule };
  Decode decode = Decode::Rule;
  // Alpha's mask and shift: where the mask is not 0, each pixel is laid
  // over the background. 32-bit pixels whose bytes are blue, green, red
  // and alpha, or red, green, blue and alpha (order), are laid over
  // straight from the line as stored (stored4).
  Channel alphachannel{};
  bool stored4 = false;
  Order order = Order::Bgra;
  // Top-down files: lines [blockfirst, blockfirst + blocklines) as stored,
  // so line blockfirst comes last (in block, below).
  uint32_t blockfirst = 0, blocklines = 0;
  // Run-length coded files: where the codes have got to.
  RleLines rle;
  // The buffers last, so that the fields above share a page.
  // Only the entries each span can index are set (Start), and only those
  // are read. The fourth is alpha's, where its span is at most 12.
  std::array<std::array<uint8_t, 1u << 12>, 4> scale;
  // Top-down files, read backwards a block of about 64 KB at a time (one
  // line where a line is longer), one seek each; only whole lines read
  // into it are used.
  std::array<uint8_t, 4u * (MAXINWIDTH + 1)> block;
  // A bottom-up line as stored, for the bit counts decoded before the pass
  // takes them (1, 16 and 32; at most 32 bits by 65535 pixels, 256 KB).
  std::array<uint8_t, 4u * (MAXINWIDTH + 1)> stored;
};

// A bitmap as its header describes it, and the reading of its lines.
struct Bitmap final : DecoderState {
  bool longheader = false;  // one of the longer information headers
  // The first 26 bytes' fields as the report shows them; in a longer
  // layout bmWidth, bmHeight (of the absolute height), bmPlanes and
  // bmBitcount are the low 16 bits of the wider fields. bmBitcount is the
  // bits per pixel of the file.
  BitmapHeader bmIn{};
  uint16_t ilinelen = 0;  // the line length the report shows
  uint32_t linelen = 0;   // the length of each line as stored (uncompressed)
  int32_t width = 0;      // in the 26-byte layout its 16-bit field
  int32_t height = 0;     // negative: lines stored top line first
  uint32_t compression = 0;
  uint32_t colorsused = 0;
  // Red, green and blue (16 and 32 bits), and alpha, 0 where the file has
  // no alpha mask: pixels are laid over the background only where it has.
  std::array<uint32_t, 4> masks{};
  BitmapLines rd;
};

const Bitmap& State(const InputReader& in) { return static_cast<const Bitmap&>(*in.state); }
Bitmap& State(InputReader& in) { return static_cast<Bitmap&>(*in.state); }

// How many header bytes a file has, by its cbFix: 14 + cbFix in a longer
// layout, 26 otherwise.
constexpr std::size_t InfoHeaderSize(uint32_t cbFix) {
  return LongHeader(cbFix) ? 14 + std::size_t{cbFix} : HEADERSIZE;
}

bool TopDown(const Bitmap& b) { return b.longheader && b.height < 0; }
// Compression 3 and 6: 16- or 32-bit pixels with masks of their own.
bool BitFields(const Bitmap& b) {
  return b.longheader && (b.compression == 3 || b.compression == 6);
}
// Compression 1 and 2: run-length coded lines of 8 and 4 bits, decoded
// forward (bitmap/rle.h) into a table index a byte.
bool RunLengths(const Bitmap& b) {
  return b.longheader && (b.compression == 1 || b.compression == 2);
}

// The bits per pixel of the lines the pass takes: 1-bit lines are widened
// to 8, 16- and 32-bit ones decoded to 24, run lengths decoded to 8; 4, 8
// and 24 as stored.
uint16_t PassBits(const Bitmap& b) {
  const uint16_t bitcount = b.bmIn.bmBitcount;
  if (RunLengths(b) || bitcount == 1) return 8;
  return bitcount == 4 || bitcount == 8 ? bitcount : 24;
}

// The header's fields from its bytes (InfoHeaderSize of them), as the
// input report shows them: in a longer layout bmWidth, bmHeight (of the
// absolute height), bmPlanes and bmBitcount are the low 16 bits of the
// wider fields, and the line length is worked out in 64 bits and shown by
// its low 16; bytes 0 to 17 are read as in the 26-byte layout.
void Unpack(const uint8_t* bytes, Bitmap& pic) {
  HeaderBytes b{};
  std::copy(bytes, bytes + HEADERSIZE, b.begin());
  BitmapHeader& bmIn = pic.bmIn;
  bmIn = UnpackHeader(b);
  if (!LongHeader(bmIn.cbFix)) {
    pic.longheader = false;
    pic.width = bmIn.bmWidth;
    pic.height = bmIn.bmHeight;
    const uint16_t bits = bmIn.bmBitcount;
    const uint64_t length = (uint64_t{bmIn.bmWidth} * bits + 31) / 32 * 4;
    pic.linelen = static_cast<uint32_t>(length);  // read only at 4, 8 and 24 bits
    // The report's line length is worked out in 16 bits, as it always was,
    // and wraps past 8191 bytes; a picture read wider than 1024 pixels (the
    // widest this layout was once read at) shows the low 16 bits of its
    // true length instead.
    const bool read = bits == 4 || bits == 8 || bits == 24;
    pic.ilinelen = read && bmIn.bmWidth > DEFAULTMAXWIDTH ? static_cast<uint16_t>(length)
                                                   : LineLength(bmIn.bmWidth, bits);
    return;
  }
  pic.longheader = true;
  pic.width = static_cast<int32_t>(get_le32(&bytes[18]));
  pic.height = static_cast<int32_t>(get_le32(&bytes[22]));
  bmIn.bmPlanes = get_le16(&bytes[26]);
  bmIn.bmBitcount = get_le16(&bytes[28]);
  pic.compression = get_le32(&bytes[30]);
  pic.colorsused = get_le32(&bytes[46]);
  // Bit fields: inside the header from 52 bytes on, after a 40-byte one
  // (read with the table); the alpha mask, at offset 66, inside the
  // headers from 56 bytes on, after a 40-byte one under compression 6.
  // Without bit fields there is no alpha: the fourth byte of a 32-bit
  // pixel is ignored.
  if (!BitFields(pic))
    pic.masks = bmIn.bmBitcount == 16 ? std::array<uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                      : std::array<uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
  else if (bmIn.cbFix != 40)
    for (std::size_t c = 0; c < (bmIn.cbFix >= 56 && bmIn.cbFix != 64 ? 4u : 3u); ++c)
      pic.masks[c] = get_le32(&bytes[54 + 4 * c]);
  const int64_t height = pic.height;
  const int64_t length = (int64_t{pic.width} * bmIn.bmBitcount + 31) / 32 * 4;
  bmIn.bmWidth = static_cast<uint16_t>(pic.width);
  bmIn.bmHeight = static_cast<uint16_t>(height < 0 ? -height : height);
  pic.ilinelen = static_cast<uint16_t>(length);
  pic.linelen = static_cast<uint32_t>(length);  // whole once the width is checked
}

bool Recognise(const uint8_t*, std::size_t) { return true; }

// The bytes looked at to know the kind all lie inside the header.
static_assert(LOOK <= HEADERSIZE);

bool ReadHeader(InputReader& in, InputPicture& pic, const uint8_t* first, std::size_t n) {
  std::FILE* f = in.fpi.get();
  std::array<uint8_t, MAXINFOSIZE> b{};
  std::copy(first, first + n, b.begin());
  if (n < HEADERSIZE && std::fread(&b[n], HEADERSIZE - n, 1, f) != 1) return false;
  const std::size_t size = InfoHeaderSize(get_le32(&b[14]));
  if (size > HEADERSIZE && std::fread(&b[HEADERSIZE], size - HEADERSIZE, 1, f) != 1)
    return false;
  // Not value-initialised: its buffers are left to the reads that fill
  // them, and pages never touched cost nothing.
  auto* bmp = new Bitmap;
  in.state.reset(bmp);
  Unpack(b.data(), *bmp);
  bmp->rd.consumed = static_cast<uint32_t>(size);
  // The size the crop is settled against: the checks refuse a longer
  // layout's width or height beyond 16 bits before it is used.
  pic.width = bmp->bmIn.bmWidth;
  pic.height = bmp->bmIn.bmHeight;
  return true;
}

// A file that does not begin with "BM" has no bitmap header to report:
// its checks refuse it, right after the parameter report.
void Report(std::FILE* out, const char* iname, const InputReader& in) {
  const Bitmap& b = State(in);
  if (b.bmIn.wType != TYPEBM) return;
  ReportInputHeader(out, iname, b.bmIn, b.ilinelen);
}

// After the checks: the colour table into ColorsIn and, where they follow a
// 40-byte header, the bit-field masks. In the 26-byte layout the 16 or 256
// 3-byte entries right after the header; in a longer one, for 1, 4 and 8
// bits, the 4-byte entries at 14 + cbFix ("colours used" of them, or 2^n
// when that is 0 or above 2^n), every later entry black. False on a short
// read.
bool ReadTable(std::FILE* f, Bitmap& pic, ColorTable& ColorsIn, uint32_t& consumed) {
  const uint16_t bitcount = pic.bmIn.bmBitcount;
  if (!pic.longheader) {
    if (!ReadColorTable(f, bitcount, ColorsIn)) return false;
    consumed += 3u * (bitcount == 4 ? 16 : 256);
    return true;
  }
  if (pic.bmIn.cbFix == 40 && BitFields(pic)) {  // 16 or 32 bits, as the checks ask
    // Red, green and blue; and alpha under compression 6.
    std::array<uint8_t, 16> b{};
    const std::size_t masks = pic.compression == 6 ? 4 : 3;
    if (std::fread(b.data(), 4 * masks, 1, f) != 1) return false;
    for (std::size_t c = 0; c < masks; ++c) pic.masks[c] = get_le32(&b[4 * c]);
    consumed += static_cast<uint32_t>(4 * masks);
  }
  if (bitcount > 8) return true;
  const uint32_t most = 1u << bitcount;
  const uint32_t entries = pic.colorsused == 0 || pic.colorsused > most ? most : pic.colorsused;
  std::array<uint8_t, 4 * 256> b{};
  if (std::fread(b.data(), 4 * std::size_t{entries}, 1, f) != 1) return false;
  ColorsIn.fill(ColorTriple{0, 0, 0});
  for (std::size_t i = 0; i < entries; ++i) ColorsIn[i] = {b[4 * i], b[4 * i + 1], b[4 * i + 2]};
  consumed += 4 * entries;
  return true;
}

Failure Check(InputReader& in, InputPicture& out, const char* iname) {
  std::FILE* f = in.fpi.get();
  Bitmap& pic = State(in);
  if (pic.bmIn.wType != TYPEBM) return {Fault::NotBitmap, iname};
  const uint16_t b = pic.bmIn.bmBitcount;
  if (pic.longheader) {
    const uint32_t c = pic.compression;
    // Run lengths only at the bit count they are made for, and bottom line
    // first; bit fields in every header but the 64-byte one.
    const bool runs = c == 1 || c == 2;
    if (runs ? b != (c == 1 ? 8 : 4) || pic.height < 0
             : pic.bmIn.cbFix == 64 ? c != 0 : c != 0 && c != 3 && c != 6)
      return {Fault::Compressed, iname};
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
      return {Fault::BadLongBitcount};
    if (BitFields(pic) && b != 16 && b != 32) return {Fault::Compressed, iname};
    if (pic.width < 1 || pic.width > static_cast<int32_t>(MAXINWIDTH))
      return {Fault::WidthTooLarge};
    if (pic.height == 0) return {Fault::HeightZero};
    if (pic.height < -65535 || pic.height > 65535) return {Fault::HeightTooLarge};
    if (!ReadTable(f, pic, out.ColorsIn, pic.rd.consumed)) return {Fault::CannotRead, iname};
    return {};
  }
  // The colour table follows the header directly, whatever cbFix says.
  if (b == 8 || b == 4) {
    if (!ReadTable(f, pic, out.ColorsIn, pic.rd.consumed)) return {Fault::CannotRead, iname};
  } else if (b != 24) {
    return {Fault::BadBitcount};
  }
  // Every 16-bit width is read. A picture without lines has no crop to divide by.
  if (pic.bmIn.bmHeight == 0) return {Fault::HeightZero};
  return {};
}

// The lines from the crop's bottom line on can be read from a stream that
// seeks; from one that does not (a pipe), only lines that start at or after
// what the header and table reading took: bottom-up ones from the crop's
// bottom line on, top-down ones read forward from the top into the held
// lines. Lines that are made (turned, area means, stretched) are held too,
// read from the lowest stored line taken up (or from the top, top-down
// from a pipe) before the pass.
Failure Plan(InputReader& in, const InputPicture& picture, const Crop& crop,
             const LineSelection& sel, LineForm& form, const char* iname) {
  const Bitmap& pic = State(in);
  BitmapLines& rd = State(in).rd;
  // A pipe cannot tell its position.
  rd.seekable = std::ftell(in.fpi.get()) >= 0;
  rd.fromtop = !rd.seekable && TopDown(pic);
  rd.held = rd.fromtop || Made(in.making);
  uint32_t bottom = asu16(crop.cropbot);
  if (rd.held) {
    if (rd.fromtop && pic.bmIn.dwBitsOffset < rd.consumed) return {Fault::FromPipe, iname};
    if (Failure f = PlanHeld(in, picture, crop, sel, form, iname)) return f;
    uint32_t highest = 0;
    HeldSpan(in.held, bottom, highest);
  }
  // 32-bit arithmetic, as the offset field is: a crop whose bottom line
  // starts 4 GiB or more into the file is read from the wrong place. Run
  // lengths are read from their first code, the lines below the crop
  // decoded and dropped.
  rd.first = RunLengths(pic) ? pic.bmIn.dwBitsOffset
                             : pic.bmIn.dwBitsOffset + bottom * pic.linelen;
  rd.next = bottom;
  if (rd.fromtop) return {};
  if (!rd.seekable && rd.first < rd.consumed) return {Fault::FromPipe, iname};
  if (!rd.held) form = {PassBits(pic), crop};
  return {};
}

// The trailing zeros of a mask, and its span, lowest to highest set bit
// (both 0 for a mask of 0).
uint32_t Shift(uint32_t mask) {
  return mask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(mask));
}
uint32_t Span(uint32_t mask) {
  if (mask == 0) return 0;
  return static_cast<uint32_t>(32 - std::countl_zero(mask) - std::countr_zero(mask));
}

// The checks let no line through that is longer than the stored line and
// the block hold: at most 65535 pixels of 32 bits, and at least one pixel.
static_assert(sizeof(BitmapLines::stored) >= MAXINWIDTH * 4u &&
              sizeof(BitmapLines::block) >= MAXINWIDTH * 4u);

// Reads forward from the end of the header and table reading to offset to
// (not before it), dropping the bytes: false when the file ends first.
bool SkipTo(std::FILE* f, BitmapLines& rd, uint32_t to) {
  for (uint32_t left = to - rd.consumed; left > 0;) {
    const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(rd.stored.size()));
    if (std::fread(rd.stored.data(), n, 1, f) != 1) return false;
    left -= n;
  }
  return true;
}

Failure ReadHeld(InputReader& in, const ColorTable& ColorsIn, LineBuffers& lb, const char* iname);
Failure ReadMade(InputReader& in, const ColorTable& ColorsIn, LineBuffers& lb, const char* iname);

// Positions the input for the crop's bottom line: a seek, or on a pipe
// reading forward and dropping the bytes before it; a top-down file is read
// from where its lines lie, or from a pipe, held. Sets up the decoding.
Failure Start(InputReader& in, const InputPicture& picture, LineBuffers& lb, const char* iname) {
  std::FILE* f = in.fpi.get();
  const Bitmap& pic = State(in);
  BitmapLines& rd = State(in).rd;
  lb.ilinelen = pic.linelen;
  rd.blockfirst = rd.blocklines = 0;
  const uint16_t bitcount = pic.bmIn.bmBitcount;
  if (bitcount == 16 || bitcount == 32) {
    bool bytes = true, tables = true;
    for (std::size_t c = 0; c < 3; ++c) {
      BitmapLines::Channel& ch = rd.channels[c];
      ch.mask = pic.masks[c];
      ch.shift = Shift(ch.mask);
      bytes = bytes && ch.mask == 0xFFu << ch.shift && ch.shift % 8 == 0 &&
              ch.shift / 8 < bitcount / 8u;
      tables = tables && Span(ch.mask) <= 12;
    }
    using Decode = BitmapLines::Decode;
    rd.decode = bytes ? Decode::Bytes : tables ? Decode::Tables : Decode::Rule;
    const auto tabulate = [&rd](std::size_t c, uint32_t mask) {
      const uint32_t span = Span(mask);
      for (uint32_t v = 0; v < (1u << span); ++v)
        rd.scale[c][v] = span == 0 ? 0 : EightBits(v, span);
    };
    if (rd.decode == Decode::Tables)
      for (std::size_t c = 0; c < 3; ++c) tabulate(c, rd.channels[c].mask);
    rd.alphachannel = {pic.masks[3], Shift(pic.masks[3])};
    if (pic.masks[3] != 0 && Span(pic.masks[3]) <= 12) tabulate(3, pic.masks[3]);
    const uint32_t rs = rd.channels[0].shift, gs = rd.channels[1].shift, bs = rd.channels[2].shift;
    rd.stored4 = bitcount == 32 && rd.decode == Decode::Bytes && pic.masks[3] == 0xFF000000u &&
                 gs == 8 && ((rs == 16 && bs == 0) || (rs == 0 && bs == 16));
    rd.order = rs == 0 ? Order::Rgba : Order::Bgra;
  }
  if (RunLengths(pic))
    StartRle(rd.rle, pic.bmIn.bmBitcount, static_cast<uint32_t>(pic.width), pic.bmIn.bmHeight);
  if (rd.fromtop) return ReadHeld(in, picture.ColorsIn, lb, iname);
  if (TopDown(pic)) {
    // Each block is sought where it lies.
  } else if (rd.seekable) {
    if (std::fseek(f, static_cast<long>(rd.first), SEEK_SET) != 0)
      return {Fault::CannotRead, iname, errno};
  } else if (!SkipTo(f, rd, rd.first)) {  // forward, dropping what lies before the first line
    return {Fault::CannotRead, iname};
  }
  if (rd.held) return ReadMade(in, picture.ColorsIn, lb, iname);
  return {};
}

// Line n (from the bottom) of a top-down file, as stored: from the block,
// after reading the block that starts with it when it is not there. Lines
// n to n + k - 1 lie at falling offsets, so the block is one read, and it
// comes short exactly when line n, its last, is not whole in the file.
// Offsets are taken in 64 bits.
const uint8_t* TopDownLine(std::FILE* f, const Bitmap& pic, BitmapLines& rd) {
  const uint32_t n = rd.next++;
  const uint32_t linelen = pic.linelen;
  if (n - rd.blockfirst >= rd.blocklines) {
    const uint32_t lines = pic.bmIn.bmHeight;
    if (n >= lines) return nullptr;
    // About 64 KB of lines, or one where a line is longer: the block's
    // room is there for the longest line, not for more lines.
    const uint32_t k = std::min<uint32_t>(std::max<uint32_t>((1u << 16) / linelen, 1u),
                                          lines - n);
    const uint64_t at = uint64_t{pic.bmIn.dwBitsOffset} + uint64_t{lines - n - k} * linelen;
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
void DecodeMasked(const BitmapLines& rd, [[maybe_unused]] Kernel kernel, const uint8_t* src,
                  std::size_t width, uint8_t* out) {
  const BitmapLines::Channel r = rd.channels[0], g = rd.channels[1], b = rd.channels[2];
  switch (rd.decode) {
    case BitmapLines::Decode::Bytes: {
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
#if VANDIC_SSE2
        // Eight at a time by byte shuffles where the kernel is AVX2's or
        // wider (so the processor has AVX2): in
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
        if (usual && Allows(kernel, Kernel::Avx2)) {
          x = shuffled(src, width, out);
          src += 4 * x;
          out += 3 * x;
        }
        // Elsewhere, under a lane kernel, each 8-byte half of the register
        // made 6 bytes.
        const __m128i low = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
        const __m128i high = _mm_set_epi32(0xFFFFFF, 0, 0xFFFFFF, 0);
        if (usual && Allows(kernel, Kernel::Sse2))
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
    case BitmapLines::Decode::Tables: {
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
    case BitmapLines::Decode::Rule:
      for (std::size_t x = 0; x < width; ++x, src += Bytes, out += 3) {
        const uint32_t px = Bytes == 2 ? uint32_t{get_le16(src)} : get_le32(src);
        out[0] = MaskedComponent(px, b.mask);
        out[1] = MaskedComponent(px, g.mask);
        out[2] = MaskedComponent(px, r.mask);
      }
      return;
  }
}

// The 16- or 32-bit pixels of a line, decoded into the triples at out,
// each laid over the background bg by its alpha, scaled to 8 bits as the
// components are: each triple and its alpha gathered as four bytes, and
// laid over a block at a time.
template <unsigned Bytes>
void LayOver(const BitmapLines& rd, Kernel kernel, const uint8_t* src, std::size_t width,
             ColorTriple bg, uint8_t* out) {
  const BitmapLines::Channel a = rd.alphachannel;
  const bool table = Span(a.mask) <= 12;
  const uint8_t* scale = rd.scale[3].data();
  const auto pixel = [=](std::size_t i, uint8_t* p) {
    const uint8_t* s = src + Bytes * i;
    const uint32_t px = Bytes == 2 ? uint32_t{get_le16(s)} : get_le32(s);
    const uint8_t* t = out + 3 * i;
    p[0] = t[0];
    p[1] = t[1];
    p[2] = t[2];
    p[3] = table ? scale[(px & a.mask) >> a.shift] : MaskedComponent(px, a.mask);
  };
  GatherOver(width, pixel, Order::Bgra, bg, kernel, out);
}

// A line as stored at src into iline24 or iline8 in the form the pass
// takes, laid over bg where it has alpha.
void DecodeStored(const Bitmap& pic, Kernel kernel, const uint8_t* src, ColorTriple bg,
                  LineBuffers& lb) {
  const BitmapLines& rd = pic.rd;
  const std::size_t width = static_cast<std::size_t>(pic.width);
  switch (pic.bmIn.bmBitcount) {
    case 1:
      for (std::size_t x = 0; x < width; ++x)
        lb.iline8[x] = static_cast<uint8_t>(uint32_t{src[x / 8]} >> (7u - x % 8u) & 1u);
      break;
    case 16:
      DecodeMasked<2>(rd, kernel, src, width, lb.iline24.data());
      if (pic.masks[3] != 0) LayOver<2>(rd, kernel, src, width, bg, lb.iline24.data());
      break;
    case 32:
      if (rd.stored4) {
        OverLine(src, width, rd.order, bg, lb.iline24.data(), kernel);
        break;
      }
      DecodeMasked<4>(rd, kernel, src, width, lb.iline24.data());
      if (pic.masks[3] != 0) LayOver<4>(rd, kernel, src, width, bg, lb.iline24.data());
      break;
    case 24: std::memcpy(lb.iline24.data(), src, lb.ilinelen); break;
    default: std::memcpy(lb.iline8.data(), src, lb.ilinelen); break;  // 4 and 8 bits
  }
}

// The next line, ilinelen bytes as stored, into iline24 or iline8 in the
// form the pass takes.
bool ReadLine(InputReader& in, LineBuffers& lb) {
  std::FILE* f = in.fpi.get();
  Bitmap& pic = State(in);
  BitmapLines& rd = pic.rd;
  const uint16_t bitcount = pic.bmIn.bmBitcount;
  const uint8_t* src = nullptr;
  if (RunLengths(pic)) return RleLine(rd.rle, f, rd.next++, lb.iline8.data());
  if (TopDown(pic)) {
    src = TopDownLine(f, pic, rd);
    if (src == nullptr) return false;
  } else if (bitcount == PassBits(pic)) {
    return ReadStoredLine(f, bitcount, lb);
  } else {
    if (std::fread(rd.stored.data(), lb.ilinelen, 1, f) != 1) return false;
    src = rd.stored.data();
  }
  DecodeStored(pic, in.kernel, src, in.background, lb);
  return true;
}

bool Next(InputReader& in, const InputPicture& picture, LineBuffers& lb) {
  if (State(in).rd.held) return NextHeld(in, picture, lb);
  return ReadLine(in, lb);
}

// Stored line top (counted from the top), read into lb, taken by the held
// lines: as a whole line of triples where they take one, or sampled.
void Hold(InputReader& in, const ColorTable& ColorsIn, const LineBuffers& lb, uint32_t top) {
  const uint16_t bits = PassBits(State(in));
  if (bits == 24 && HeldTriples(in.held, top, lb.iline24.data(), false)) return;
  if (uint8_t* to = HeldLine(in.held, top)) {
    SampleLine(in.held, lb, ColorsIn, bits, to);
    HeldDone(in.held, top);
  }
}

// Lines made: every stored line from the lowest taken to the highest, read
// as the pass would read them, and held.
Failure ReadMade(InputReader& in, const ColorTable& ColorsIn, LineBuffers& lb, const char* iname) {
  const uint32_t height = State(in).bmIn.bmHeight;
  uint32_t lowest = 0, highest = 0;
  HeldSpan(in.held, lowest, highest);
  for (uint32_t line = lowest; line <= highest; ++line) {
    if (!ReadLine(in, lb)) return {Fault::CannotRead, iname};
    Hold(in, ColorsIn, lb, height - 1 - line);
  }
  return {};
}

// A top-down file from a pipe: its lines read forward from where they
// start, the ones the output takes decoded and held, down to the lowest.
Failure ReadHeld(InputReader& in, const ColorTable& ColorsIn, LineBuffers& lb, const char* iname) {
  std::FILE* f = in.fpi.get();
  Bitmap& pic = State(in);
  BitmapLines& rd = pic.rd;
  if (!SkipTo(f, rd, pic.bmIn.dwBitsOffset)) return {Fault::CannotRead, iname};
  for (uint32_t top = 0;; ++top) {
    if (std::fread(rd.stored.data(), lb.ilinelen, 1, f) != 1) return {Fault::CannotRead, iname};
    if (HeldLine(in.held, top) != nullptr) {
      DecodeStored(pic, in.kernel, rd.stored.data(), in.background, lb);
      Hold(in, ColorsIn, lb, top);
    }
    if (HeldLast(in.held, top)) return {};
  }
}

}  // namespace

extern const Decoder BITMAP_DECODER{Recognise, ReadHeader, Report, Check, Plan, Start, Next};

bool ReadColorTable(std::FILE* f, uint16_t bitcount, ColorTable& ColorsIn) {
  const std::size_t entries = bitcount == 4 ? 16 : 256;
  std::array<uint8_t, 3 * 256> bytes{};
  if (std::fread(bytes.data(), 3 * entries, 1, f) != 1) return false;
  for (std::size_t i = 0; i < entries; ++i)
    ColorsIn[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  return true;
}

bool ReadStoredLine(std::FILE* f, uint16_t bitcount, LineBuffers& lb) {
  uint8_t* buf = bitcount == 24 ? lb.iline24.data() : lb.iline8.data();
  const std::size_t room = bitcount == 24 ? lb.iline24.size() : lb.iline8.size();
  if (lb.ilinelen > room) return false;
  return std::fread(buf, lb.ilinelen, 1, f) == 1;
}

uint8_t MaskedComponent(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  return EightBits((pixel & mask) >> Shift(mask), Span(mask));
}
