// libFuzzer target for the pass's kernels, in memory: from the fuzz bytes,
// parameters (any 16-bit values, or small changes to the initial ones), a
// bit count, a colour table, an input width, a crop, an output width and a
// few input lines; every kernel this processor runs (AVX-512BW, AVX2,
// SSE2 or NEON, plain) makes the output lines from them through the pass,
// and each line must be byte for byte what the rules make of it: the
// column stepper, SourcePixel, QuantisePixel and StorePixel, line after
// line. Any difference aborts.
//
//   kernel_fuzzer -max_total_time=30 corpus/
//
// The bytes, in order (any missing read as 0, so every input is valid), the
// geometry first, so that even a short input has many columns and lines:
//   1       flags: bit 0 small changes to the initial parameters instead of
//           any values; bit 1 the lanes take the diagonal share from its
//           table, whatever the plan; bit 2 one value for all three
//           components of each table, as the initial parameters have (the
//           reciprocal of PROPX needs that, or nearly); bit 3 the palette
//           path (its bytes after the parameters)
//   1       bit count: 4, 8 or 24 (the byte modulo 3)
//   2, 2    input and output width, each 1 to 2048 (modulo 2048, plus 1):
//           past the default width limit, within a fuzz run's time
//   8       crop requests left, bottom, right, top (settled as a run does)
//   1       lines, 1 to 64 (two groups of the widest kernel)
//   8, 8    masks over the lines: bit i of the first, line i repeats the
//           line before (the same input line, as a vertical upscale gives);
//           of the second, the lines held are made after line i (as a
//           short read or the end makes them)
//   the parameters: LOTHRESH, HITHRESH, MULT, PROPX, PROPY, PROPZ (three
//           values each, or one with flag bit 2), GRAYTHRESH: 16-bit
//           little-endian values, or one signed byte each added to the
//           initial value (flag bit 0)
//   the palette path's, with flag bit 3: the method (the byte modulo 14,
//           in METHODNAMES' order), a byte of bit 0 linear light, bit 1
//           serpentine, bit 2 grey entries (each the red byte's grey: the
//           lanes' nearest by levels), bit 3 every odd entry the even one
//           before it (entries as near, which the lowest index wins), the
//           strength (modulo 101), the entries (2 to 256:
//           the byte modulo 255, plus 2), their colours (3 bytes each,
//           red, green, blue), and 32 bytes of bits, entry k unused where
//           bit k is set (entry 0 used where none would be)
//   the rest  the colour table (3 * 16 or 3 * 256 bytes, 4 and 8 bits
//           only), then the lines' bytes, all taken in turn from the rest
//           and over again (0 if nothing is left)
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "convert/dither.h"
#include "convert/pass.h"
#include "convert/geometry.h"
#include "convert/quantise.h"
#include "picture/encoder.h"

namespace {

constexpr std::size_t kMaxLines = 64;
constexpr uint16_t kMaxWidth = 2048;  // of the input and the output

[[noreturn]] void Fail(const char* what, Kernel k, std::size_t line) {
  std::fprintf(stderr, "kernel_fuzzer: %s (kernel %d, line %zu)\n", what, static_cast<int>(k), line);
  std::abort();
}

// The fuzz bytes in order; 0 past the end.
struct Bytes {
  const uint8_t* data;
  std::size_t size, at = 0;
  uint8_t U8() { return at < size ? data[at++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8u); }
  uint64_t U64() {
    uint64_t v = 0;
    for (unsigned k = 0; k < 64; k += 8) v |= uint64_t{U8()} << k;
    return v;
  }
};

struct Case {
  bool tabled = false;
  Parameters p;
  bool dithers = false;  // the palette path
  Palette match;
  DitherRules rules;
  uint16_t bits = 4;     // of the lines handed back
  uint16_t bitcount = 24;
  Crop crop;
  uint16_t outW = 1;
  std::size_t lines = 1;
  uint64_t repeat = 0, flush = 0;
  ColorTable ColorsIn{};
  // The bytes of the input line taken for each output line, at most
  // kMaxWidth pixels (Load puts one in the line buffers, which hold the
  // widest).
  std::array<std::array<uint8_t, 3 * kMaxWidth>, kMaxLines> input;
};

// Line i of c, as the pass and the rules take it, into lb.
void Load(const Case& c, std::size_t i, LineBuffers& lb) {
  if (c.bitcount == 24) std::memcpy(lb.iline24.data(), c.input[i].data(), c.input[i].size());
  else std::memcpy(lb.iline8.data(), c.input[i].data(), kMaxWidth);
}

void Decode(Bytes& b, Case& c) {
  const uint8_t flags = b.U8();
  c.tabled = (flags & 2u) != 0;
  const uint8_t bits = b.U8() % 3u;
  c.bitcount = bits == 0 ? 4 : bits == 1 ? 8 : 24;
  const uint16_t inW = static_cast<uint16_t>(b.U16() % kMaxWidth + 1u);
  c.outW = static_cast<uint16_t>(b.U16() % kMaxWidth + 1u);
  c.crop.cropleft = as16(b.U16());
  c.crop.cropbot = as16(b.U16());
  c.crop.cropright = as16(b.U16());
  c.crop.croptop = as16(b.U16());
  c.lines = b.U8() % kMaxLines + 1u;
  c.repeat = b.U64();
  c.flush = b.U64();
  Triple16* triples[] = {&c.p.LOTHRESH, &c.p.HITHRESH, &c.p.MULT,
                         &c.p.PROPX,    &c.p.PROPY,    &c.p.PROPZ};
  const auto value = [&](int16_t initial) {
    return (flags & 1u) ? add16(initial, static_cast<int8_t>(b.U8())) : as16(b.U16());
  };
  for (Triple16* t : triples) {
    (*t)[0] = value((*t)[0]);
    for (std::size_t clr = 1; clr < 3; ++clr) (*t)[clr] = (flags & 4u) ? (*t)[0] : value((*t)[clr]);
  }
  c.p.GRAYTHRESH = value(c.p.GRAYTHRESH);
  c.dithers = (flags & 8u) != 0;
  if (c.dithers) {
    c.rules.method = METHODNAMES[b.U8() % METHODNAMES.size()].method;
    const uint8_t how = b.U8();
    c.rules.space = (how & 1u) ? Space::Linear : Space::Srgb;
    c.rules.serpentine = (how & 2u) != 0;
    c.rules.strength = static_cast<uint8_t>(b.U8() % 101u);
    c.match = Palette{};
    c.match.count = static_cast<uint16_t>(b.U8() % 255u + 2u);
    for (std::size_t k = 0; k < c.match.count; ++k) {
      const uint8_t red = b.U8(), green = b.U8(), blue = b.U8();
      c.match.colours[k] = (how & 4u) ? ColorTriple{red, red, red} : ColorTriple{blue, green, red};
      if ((how & 8u) && k % 2 == 1) c.match.colours[k] = c.match.colours[k - 1];
    }
    bool used = false;
    for (std::size_t k = 0; k < 256; k += 8) {
      const uint8_t mask = b.U8();
      for (std::size_t i = 0; i < 8; ++i) c.match.unused[k + i] = (mask >> i & 1u) != 0;
    }
    for (std::size_t k = 0; k < c.match.count; ++k) used = used || !c.match.unused[k];
    if (!used) c.match.unused[0] = false;
    c.rules.match = &c.match;
    c.bits = c.match.count <= 2 ? 1 : c.match.count <= 4 ? 2 : c.match.count <= 16 ? 4 : 8;
  }
  // The geometry as a run settles it; the height is the lines'.
  uint16_t outW = c.outW, outH = 480;
  SettleGeometry(inW, static_cast<uint16_t>(c.lines), c.crop, outW, outH, BoxRule::Size, kMaxWidth);
  // The table and the lines, from what is left, over and over.
  const uint8_t* rest = b.data + std::min(b.at, b.size);
  const std::size_t left = b.size - std::min(b.at, b.size);
  std::size_t k = 0;
  const auto next = [&] { return left > 0 ? rest[k++ % left] : uint8_t{0}; };
  c.ColorsIn.fill(ColorTriple{});
  if (c.bitcount != 24)
    for (std::size_t i = 0; i < (c.bitcount == 4 ? 16u : 256u); ++i) {
      const uint8_t blue = next(), green = next(), red = next();
      c.ColorsIn[i] = {blue, green, red};
    }
  for (std::size_t i = 0; i < c.lines; ++i) {
    auto& line = c.input[i];
    if (i > 0 && (c.repeat >> i & 1u)) {
      line = c.input[i - 1];
      continue;
    }
    const std::size_t n = c.bitcount == 24 ? 3u * inW : c.bitcount == 8 ? inW : (inW + 1u) / 2u;
    for (std::size_t x = 0; x < n; ++x) line[x] = next();
  }
}

// The output lines by the rules, and the irows a run would give them. The
// rules are stated here directly, as the plain kernel states them, and not
// through the pass, so that the plain kernel is held to them as well.
struct Want {
  std::array<std::array<uint8_t, PaddedLineBytes(kMaxWidth, 8)>, kMaxLines> out;
  std::array<uint16_t, kMaxLines> irow{};
};

// The palette path's lines by its plain kernel, called directly, each
// index packed at the case's bits, the leftmost in the high bits.
void PaletteRules(const Case& c, Want& w, LineBuffers& lb) {
  static auto t = std::make_unique<DitherTables>();
  static auto ds = std::make_unique<DitherState>();
  StartDither(*t, *ds, c.rules, c.p, c.outW);
  std::array<uint8_t, kMaxWidth> index{};
  for (std::size_t i = 0; i < c.lines; ++i) {
    Load(c, i, lb);
    DitherLine(*t, *ds, c.ColorsIn, c.bitcount, c.crop, c.outW, static_cast<uint16_t>(i), lb,
               index.data());
    w.out[i].fill(0);
    for (std::size_t x = 0; x < c.outW; ++x) {
      const std::size_t bit = x * c.bits;
      w.out[i][bit / 8] = static_cast<uint8_t>(w.out[i][bit / 8] | index[x] << (8 - c.bits - bit % 8));
    }
  }
}

void Rules(const Case& c, Want& w, LineBuffers& lb) {
  ErrorState es;
  StartErrors(es, c.outW);
  uint16_t irow = 0;
  for (std::size_t i = 0; i < c.lines; ++i) {
    if (i > 0 && !(c.repeat >> i & 1u)) ++irow;
    w.irow[i] = irow;
  }
  if (c.dithers) {
    PaletteRules(c, w, lb);
    return;
  }
  for (std::size_t i = 0; i < c.lines; ++i) {
    Load(c, i, lb);
    const std::size_t len = PaddedLineBytes(c.outW, 4);
    std::memset(lb.oline.data(), 0, len);
    w.out[i].fill(0);
    StartErrorLine(es);
    ColStepper cols;
    for (StartCols(cols, c.crop, c.outW); cols.ocol < c.outW; ++cols.ocol) {
      const uint16_t icol = AdvanceCol(cols, asu16(c.crop.cropwidth), c.outW);
      const ColorTriple src = SourcePixel(lb, c.ColorsIn, c.bitcount, icol);
      StorePixel(lb, cols.ocol, QuantisePixel(c.p, es, src, cols.ocol));
    }
    std::copy_n(lb.oline.begin(), len, w.out[i].begin());
  }
}

// Checks every line the pass hands back against the rules' line.
struct Check final : LineSink {
  const Case& c;
  const Want& want;
  Kernel k;
  std::size_t olinelen, made = 0;
  Check(const Case& cs, const Want& w, Kernel kernel)
      : c(cs), want(w), k(kernel), olinelen(PassLineLength({cs.outW, 1, cs.bits, {}, {}})) {}
  bool WriteLine(const uint8_t* line, uint16_t orow, uint16_t irow) override {
    if (made >= c.lines) Fail("more lines than taken", k, made);
    if (orow != made) Fail("a line out of order", k, made);
    if (irow != want.irow[made]) Fail("a line with another irow", k, made);
    if (std::memcmp(line, want.out[made].data(), olinelen) != 0)
      Fail("a line differs from the rules'", k, made);
    ++made;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto c = std::make_unique<Case>();
  static auto want = std::make_unique<Want>();
  static auto lb = std::make_unique<LineBuffers>();  // 288 KB: too large for some stacks
  static PassPtr pass = NewPass();
  *c = Case{};
  Bytes b{data, size};
  Decode(b, *c);
  Rules(*c, *want, *lb);

  for (const Kernel k :
       {Kernel::Avx512, Kernel::Avx2, Kernel::Sse2, Kernel::Neon, Kernel::Plain}) {
    if (!KernelRuns(k)) continue;
    const PassJob job{&c->p,   &c->ColorsIn, c->bitcount, c->crop,
                      c->outW, c->crop,      static_cast<uint16_t>(c->lines), c->bits,
                      c->dithers ? &c->rules : nullptr};
    PassChoice choice{k, {}};
    if (c->tabled) choice.diagonal = LaneDiagonal::Table;
    StartPass(*pass, job, choice);
    Check check(*c, *want, k);
    for (std::size_t i = 0; i < c->lines; ++i) {
      Load(*c, i, *lb);
      if (!TakeLine(*pass, *lb, want->irow[i], check)) Fail("a write failed", k, i);
      if ((c->flush >> i & 1u) && !FlushLines(*pass, check)) Fail("a write failed", k, i);
    }
    if (!FlushLines(*pass, check)) Fail("a write failed", k, c->lines);
    if (check.made != c->lines) Fail("fewer lines than taken", k, check.made);
  }
  return 0;
}
