// The PNM decoder, by hand: netpbm's bitmaps, grey maps and pixmaps, plain
// (P1, P2, P3) and raw (P4, P5, P6), and its arbitrary maps (P7) of the
// tuple types BLACKANDWHITE, GRAYSCALE and RGB and their _ALPHA forms. The
// header is read as netpbm reads it: blanks and comments (from # to the
// end of the line) between the fields, one character after the last. A
// maxval of 1 to 65535 (1 or 2 bytes a sample in the raw forms, the most
// significant first); every sample is scaled to 8 bits by the rule of every
// component that is not 8 bits, (v * 255 + maxval / 2) / maxval, for any
// maxval (2^n - 1 or not); alpha is laid over the background. A sample above
// maxval is a fault of the file, as netpbm takes it. The rows, top row
// first, are read one at a time into the held lines, and only the first
// picture of a stream is read.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "picture/decoder.h"
#include "picture/held.h"
#include "picture/over.h"
#include "pnm/pnm.h"

namespace {

bool Recognise(const uint8_t* first, std::size_t n) {
  return n >= 3 && first[0] == 'P' && first[1] >= '1' && first[1] <= '7';
}

bool Blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

struct PnmState final : DecoderState {
  std::FILE* f = nullptr;
  // The first bytes, read to know the kind, are read again first.
  std::array<uint8_t, FIRSTBYTES> first{};
  std::size_t nfirst = 0, given = 0;
  char magic = 0;  // '1' to '7'
  uint32_t width = 0, height = 0;
  uint32_t depth = 1;   // samples a pixel: 1 to 4
  uint32_t maxval = 1;  // 1 for P1 and P4
  bool alpha = false;   // the last sample of a pixel is its alpha
  std::string tupletype;
  // One row as the raw forms of P5 to P7 store it: width * depth samples
  // of 1 byte (maxval below 256) or 2, whatever the form it was read in
  // (a bitmap's 1 is black, and stands here as 0 of maxval 1).
  std::size_t bps = 1;  // bytes a sample
  std::size_t rowlen = 0;
  std::unique_ptr<uint8_t[]> row;
  std::unique_ptr<uint8_t[]> packed;  // a P4 row, 8 pixels a byte
  std::unique_ptr<uint8_t[]> eight;   // every value 0 to maxval, scaled to 8 bits
};

PnmState& State(InputReader& in) { return static_cast<PnmState&>(*in.state); }
const PnmState& State(const InputReader& in) { return static_cast<const PnmState&>(*in.state); }

// The next byte (EOF at the end), the first bytes before the stream's.
int Get(PnmState& s) {
  if (s.given < s.nfirst) return s.first[s.given++];
  return std::getc(s.f);
}

// n bytes into to, the first bytes before the stream's: false on a short
// read.
bool Read(PnmState& s, uint8_t* to, std::size_t n) {
  while (n > 0 && s.given < s.nfirst) {
    *to++ = s.first[s.given++];
    --n;
  }
  return n == 0 || std::fread(to, n, 1, s.f) == 1;
}

// The next byte as netpbm's readers take it between fields: a comment
// reads as the line end that closes it.
int GetSkipping(PnmState& s) {
  int c = Get(s);
  if (c == '#')
    do c = Get(s);
    while (c != '\n' && c != '\r' && c != EOF);
  return c;
}

// A decimal number after blanks and comments, and the one character after
// it: false on anything else, or past 32 bits.
bool Number(PnmState& s, uint32_t& v) {
  int c = GetSkipping(s);
  while (Blank(c)) c = GetSkipping(s);
  if (c < '0' || c > '9') return false;
  uint64_t n = 0;
  for (; c >= '0' && c <= '9'; c = GetSkipping(s)) {
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > UINT32_MAX) return false;
  }
  v = static_cast<uint32_t>(n);
  return true;
}

// P7's header: lines of a tag and its value up to ENDHDR, comments and
// blank lines between them; the rest of the magic's line is blank.
bool ReadPamHeader(PnmState& s) {
  bool width = false, height = false, depth = false, maxval = false;
  bool magicline = true;
  for (;;) {
    std::string line;
    int c;
    while ((c = Get(s)) != '\n' && c != EOF) {
      if (line.size() >= 256) return false;  // no header line is this long
      line += static_cast<char>(c);
    }
    if (c == EOF) return false;
    const auto start = std::find_if_not(line.begin(), line.end(), Blank);
    const auto stop = std::find_if(start, line.end(), Blank);
    const std::string tag(start, stop);
    if (magicline) {
      magicline = false;
      if (!tag.empty()) return false;
      continue;
    }
    if (tag.empty() || tag[0] == '#') continue;
    std::string value(std::find_if_not(stop, line.end(), Blank), line.end());
    while (!value.empty() && Blank(value.back())) value.pop_back();
    if (tag == "ENDHDR") break;
    if (tag == "TUPLTYPE") {
      s.tupletype += (s.tupletype.empty() ? "" : " ") + value;
      continue;
    }
    uint32_t* field = tag == "WIDTH" ? &s.width : tag == "HEIGHT" ? &s.height
                    : tag == "DEPTH" ? &s.depth : tag == "MAXVAL" ? &s.maxval : nullptr;
    if (field == nullptr || value.empty() || value.size() > 10 ||
        !std::all_of(value.begin(), value.end(), [](char d) { return d >= '0' && d <= '9'; }))
      return false;
    const uint64_t n = std::stoull(value);
    if (n > UINT32_MAX) return false;
    *field = static_cast<uint32_t>(n);
    (field == &s.width ? width : field == &s.height ? height : field == &s.depth ? depth : maxval) =
        true;
  }
  if (!width || !height || !depth || !maxval) return false;
  // The tuple types read, each with its depth.
  static constexpr std::array<std::pair<const char*, uint32_t>, 6> TYPES{{
      {"BLACKANDWHITE", 1}, {"GRAYSCALE", 1}, {"RGB", 3},
      {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4}}};
  for (std::size_t i = 0; i < TYPES.size(); ++i)
    if (s.tupletype == TYPES[i].first) {
      s.alpha = i >= 3;
      return s.depth == TYPES[i].second;
    }
  return false;
}

bool ReadHeader(InputReader& in, InputPicture& pic, const uint8_t* first, std::size_t n) {
  auto owned = std::make_unique<PnmState>();
  PnmState& s = *owned;
  in.state = std::move(owned);
  std::copy(first, first + n, s.first.begin());
  s.nfirst = n;
  s.given = 2;
  s.f = in.fpi.get();
  s.magic = static_cast<char>(first[1]);
  if (s.magic == '7') {
    if (!ReadPamHeader(s)) return false;
  } else {
    if (!Number(s, s.width) || !Number(s, s.height)) return false;
    if (s.magic != '1' && s.magic != '4' && !Number(s, s.maxval)) return false;
    s.depth = s.magic == '3' || s.magic == '6' ? 3 : 1;
    s.tupletype = s.magic == '1' || s.magic == '4' ? "BLACKANDWHITE"
                : s.depth == 3                     ? "RGB"
                                                   : "GRAYSCALE";
  }
  if (s.width == 0 || s.height == 0 || s.maxval == 0 || s.maxval > 65535) return false;
  pic.width = s.width;
  pic.height = s.height;
  return true;
}

void Report(std::FILE* out, const char* iname, const InputReader& in) {
  const PnmState& s = State(in);
  std::fprintf(out,
               "input picture for %s:\n   format       PNM\n   magic        P%c\n"
               "   width        %u\n   height       %u\n   depth        %u\n"
               "   maxval       %u\n   tuple type   %s\n\n",
               iname, s.magic, s.width, s.height, s.depth, s.maxval, s.tupletype.c_str());
}

// The size checks, then the buffers of one row: "picture too large to
// read" where they are more than the reader may hold.
Failure Check(InputReader& in, InputPicture& pic, const char* iname) {
  PnmState& s = State(in);
  if (pic.width > 65535) return {Fault::TooWide, iname};
  if (pic.height > 65535) return {Fault::TooTall, iname};
  s.bps = s.maxval > 255 ? 2 : 1;
  s.rowlen = std::size_t{s.width} * s.depth * s.bps;
  const std::size_t packedlen = (std::size_t{s.width} + 7) / 8;
  if (s.rowlen + 1 + packedlen + s.maxval + 1 > in.maxmemory) return {Fault::TooLarge, iname};
  s.row.reset(new uint8_t[s.rowlen + 1]);  // SampleRgb reads a byte past it
  if (s.magic == '4') s.packed.reset(new uint8_t[packedlen]);
  s.eight.reset(new uint8_t[s.maxval + 1]);
  for (uint32_t v = 0; v <= s.maxval; ++v) s.eight[v] = ScaledTo8(v, s.maxval);
  return {};
}

// The next row into s.row: false on a short read, a character that is not
// a sample, or a sample above maxval.
bool ReadRow(PnmState& s) {
  uint8_t* row = s.row.get();
  const std::size_t samples = std::size_t{s.width} * s.depth;
  switch (s.magic) {
    case '1':  // '0' and '1', blanks and comments between them
      for (std::size_t i = 0; i < samples; ++i) {
        int c = GetSkipping(s);
        while (Blank(c)) c = GetSkipping(s);
        if (c != '0' && c != '1') return false;
        row[i] = c == '0' ? 1 : 0;
      }
      return true;
    case '2':
    case '3':
      for (std::size_t i = 0; i < samples; ++i) {
        uint32_t v;
        if (!Number(s, v) || v > s.maxval) return false;
        if (s.bps == 1) {
          row[i] = static_cast<uint8_t>(v);
        } else {
          row[2 * i] = static_cast<uint8_t>(v >> 8);
          row[2 * i + 1] = static_cast<uint8_t>(v);
        }
      }
      return true;
    case '4': {
      if (!Read(s, s.packed.get(), (s.width + 7u) / 8u)) return false;
      const uint8_t* packed = s.packed.get();
      for (std::size_t x = 0; x < s.width; ++x)
        row[x] = static_cast<uint8_t>((uint32_t{packed[x / 8]} >> (7 - x % 8) & 1u) ^ 1u);
      return true;
    }
    default: {
      if (!Read(s, row, s.rowlen)) return false;
      const uint32_t maxval = s.maxval;
      if (s.bps == 1) {
        if (maxval == 255) return true;
        return std::all_of(row, row + samples, [=](uint8_t v) { return v <= maxval; });
      }
      if (maxval == 65535) return true;
      for (std::size_t i = 0; i < samples; ++i)
        if ((uint32_t{row[2 * i]} << 8 | row[2 * i + 1]) > maxval) return false;
      return true;
    }
  }
}

// Samples held line to from s.row: output column x takes pixel cols[x],
// Depth samples of Bps bytes each, scaled by the table; where the last is
// alpha, laid over bg a block at a time (GatherOver), from the pixels as
// red, green, blue and alpha bytes.
template <std::size_t Bps, uint32_t Depth, bool Alpha>
void SampleRow(const PnmState& s, const HeldLines& h, ColorTriple bg, Kernel kernel, uint8_t* to) {
  const uint16_t* cols = HeldColumns(h);
  const std::size_t w = HeldWidth(h);
  const uint8_t* row = s.row.get();
  const uint8_t* eight = s.eight.get();
  const auto at = [=](std::size_t k, std::size_t c) {
    const uint8_t* p = row + (k * Depth + c) * Bps;
    return eight[Bps == 1 ? p[0] : uint32_t{p[0]} << 8 | p[1]];
  };
  if constexpr (Alpha) {
    GatherOver(
        w,
        [=](std::size_t x, uint8_t* p) {
          const std::size_t k = cols[x];
          for (std::size_t c = 0; c < 3; ++c) p[c] = at(k, Depth == 2 ? 0 : c);
          p[3] = at(k, Depth - 1);
        },
        Order::Rgba, bg, kernel, to);
  } else {
    for (std::size_t x = 0; x < w; ++x, to += 3) {
      const std::size_t k = cols[x];
      ColorTriple c;
      if constexpr (Depth == 1) {
        const uint8_t g = at(k, 0);
        c = {g, g, g};
      } else {
        c = {at(k, 2), at(k, 1), at(k, 0)};
      }
      to[0] = c.blue;
      to[1] = c.green;
      to[2] = c.red;
    }
  }
}

template <std::size_t Bps>
void Sample(const PnmState& s, const HeldLines& h, ColorTriple bg, Kernel kernel, uint8_t* to) {
  switch (s.depth) {
    case 1: return SampleRow<Bps, 1, false>(s, h, bg, kernel, to);
    case 2: return SampleRow<Bps, 2, true>(s, h, bg, kernel, to);
    case 3: return SampleRow<Bps, 3, false>(s, h, bg, kernel, to);
    default: return SampleRow<Bps, 4, true>(s, h, bg, kernel, to);
  }
}

// The rows from the top, each read whole, down to the lowest the output
// takes.
Failure Start(InputReader& in, const InputPicture& pic, LineBuffers&, const char* iname) {
  PnmState& s = State(in);
  HeldLines& h = in.held;
  // 8-bit RGB as stored, moved without a look at each sample.
  const bool rgb = s.depth == 3 && s.maxval == 255;
  for (uint32_t top = 0; top < pic.height; ++top) {
    if (!ReadRow(s)) return {Fault::CannotRead, iname};
    if (uint8_t* to = HeldLine(h, top)) {
      if (rgb)
        SampleRgb(h, s.row.get(), to);
      else if (s.bps == 1)
        Sample<1>(s, h, in.background, in.kernel, to);
      else
        Sample<2>(s, h, in.background, in.kernel, to);
      HeldDone(h, top);
    }
    if (HeldLast(h, top)) break;
  }
  return {};
}

}  // namespace

extern const Decoder PNM_DECODER{Recognise, ReadHeader, Report, Check, PlanHeld, Start, NextHeld};
