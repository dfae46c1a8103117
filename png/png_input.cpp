// The PNG decoder, through libspng: every colour type and bit depth,
// interlaced or not, its rows decoded one at a time as stored (no gamma,
// colour profile or sBIT correction) into the held lines, each component
// scaled to 8 bits by the rule of the bit-field masks, transparency (an
// alpha channel or tRNS) laid over the background; the orientation of an
// eXIf chunk before the image data read with the header (one after it,
// where the PNG format does not allow it, is not looked for). A build
// without libspng knows a PNG by its signature and refuses it.
#include <algorithm>
#include <array>

#include "picture/decoder.h"
#include "picture/exif.h"
#include "picture/held.h"
#include "picture/over.h"
#include "png/png.h"

namespace {

constexpr std::array<uint8_t, 8> SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool Recognise(const uint8_t* first, std::size_t n) {
  return n >= SIGNATURE.size() && std::equal(SIGNATURE.begin(), SIGNATURE.end(), first);
}

}  // namespace

#ifndef VANDIC_HAVE_PNG

extern const Decoder PNG_DECODER{.recognise = Recognise, .absent = Fault::PngNotBuilt};

#else

#include "png/libspng.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// What the library has allocated for one picture, and its cap: every
// allocation goes through the functions below, which refuse one that
// would take it past the cap (the library then fails with SPNG_EMEM).
struct Memory {
  std::size_t used = 0;
  std::size_t cap = 0;
  std::size_t refused = 0;  // what the library would have held with the refused allocation
  bool failed = false;      // the system had no memory for one
};

// The library's allocator has no argument of its own: each allocation is
// counted in the Memory of the picture this thread reads, and carries a
// header naming it, so that it is freed against the same one.
thread_local Memory* g_memory = nullptr;
struct alignas(std::max_align_t) Block {
  std::size_t size;
  Memory* memory;
};

void* Counted(Block* b, std::size_t size, Memory* m) {
  if (b == nullptr) {
    m->failed = true;
    return nullptr;
  }
  b->size = size;
  b->memory = m;
  m->used += size;
  return b + 1;
}
bool Allowed(Memory* m, std::size_t freed, std::size_t size) {
  const std::size_t after = m->used - freed + size;
  if (size <= m->cap && after <= m->cap) return true;
  m->refused = size > m->cap ? size : after;
  return false;
}
void* Malloc(std::size_t size) {
  Memory* m = g_memory;
  if (!Allowed(m, 0, size)) return nullptr;
  return Counted(static_cast<Block*>(std::malloc(sizeof(Block) + size)), size, m);
}
void* Calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* p = Malloc(count * size);
  if (p != nullptr) std::memset(p, 0, count * size);
  return p;
}
void Free(void* p) {
  if (p == nullptr) return;
  Block* b = static_cast<Block*>(p) - 1;
  b->memory->used -= b->size;
  std::free(b);
}
void* Realloc(void* p, std::size_t size) {
  if (p == nullptr) return Malloc(size);
  Block* b = static_cast<Block*>(p) - 1;
  Memory* m = b->memory;
  const std::size_t old = b->size;
  if (!Allowed(m, old, size)) return nullptr;
  auto* moved = static_cast<Block*>(std::realloc(b, sizeof(Block) + size));
  if (moved == nullptr) {
    m->failed = true;
    return nullptr;
  }
  m->used -= old;
  return Counted(moved, size, m);
}
spng_alloc ALLOC{Malloc, Realloc, Calloc, Free};

struct PngState final : DecoderState {
  Memory memory;
  spng_ctx* ctx = nullptr;
  std::FILE* f = nullptr;
  // The first bytes, read to know the kind, go to the library first.
  std::array<uint8_t, FIRSTBYTES> first{};
  std::size_t nfirst = 0, given = 0;
  // The chunks before the image data need more than the reader's cap, or
  // than the system gives.
  bool overcap = false;
  spng_ihdr ihdr{};
  bool trns = false;
  spng_trns transparent{};
  spng_plte plte{};
  unsigned orientation = 1;  // eXIf's
  // A palette index, or a grey value of up to 8 bits, as its colour laid
  // over the background.
  std::array<ColorTriple, 256> table{};
  // One scanline as stored, the widest pass's.
  std::unique_ptr<uint8_t[]> scanline;
  std::size_t scanlinelen = 0;

  ~PngState() override { Spng().spng_ctx_free(ctx); }

  // The picture too large to read: about what it needs and the cap, or,
  // where the system refused, its reason.
  Failure TooLarge(const char* iname, std::size_t needs) const {
    if (memory.failed) return {Fault::TooLarge, iname, ENOMEM};
    return {Fault::TooLarge, iname, 0, MiB(needs), MiB(memory.cap)};
  }
};

PngState& State(InputReader& in) { return static_cast<PngState&>(*in.state); }
const PngState& State(const InputReader& in) { return static_cast<const PngState&>(*in.state); }

// The library's reads: the first bytes again, then the stream, each
// request one block. A short one, the end of the file or a failed read, is
// SPNG_IO_ERROR: the library takes SPNG_IO_EOF while reading IEND's CRC
// for its own code to discard a chunk, and would read a file whose IEND
// has no CRC as whole.
int ReadBytes(spng_ctx*, void* user, void* dest, std::size_t length) {
  PngState& s = *static_cast<PngState*>(user);
  auto* to = static_cast<uint8_t*>(dest);
  for (; length > 0 && s.given < s.nfirst; --length) *to++ = s.first[s.given++];
  if (length == 0) return 0;
  return std::fread(to, length, 1, s.f) == 1 ? 0 : SPNG_IO_ERROR;
}

// IHDR and every chunk before the first IDAT; false when the library
// finds a fault there (bad CRC, bad field, a file cut short), but a chunk
// beyond the memory cap is kept for the checks to refuse.
bool ReadHeader(InputReader& in, InputPicture& pic, const uint8_t* first, std::size_t n) {
  auto s = std::make_unique<PngState>();
  std::copy(first, first + n, s->first.begin());
  s->nfirst = n;
  s->f = in.fpi.get();
  // Everything the library allocates for the picture (its context, the
  // chunks it keeps, its buffers, zlib's state) is counted against the
  // reader's cap: a picture that needs more is refused.
  s->memory.cap = in.maxmemory;
  g_memory = &s->memory;
  s->ctx = Spng().spng_ctx_new2(&ALLOC, 0);
  if (s->ctx == nullptr) return false;
  Spng().spng_set_png_stream(s->ctx, ReadBytes, s.get());
  Spng().spng_set_crc_action(s->ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  // IHDR first: past a chunk beyond the cap the library answers nothing.
  if (Spng().spng_get_ihdr(s->ctx, &s->ihdr) != 0) return false;
  const int chunks = Spng().spng_decode_chunks(s->ctx);
  if (chunks == SPNG_EMEM) s->overcap = true;
  else if (chunks != 0) return false;
  if (!s->overcap) {
    s->trns = Spng().spng_get_trns(s->ctx, &s->transparent) == 0;
    if (Spng().spng_get_plte(s->ctx, &s->plte) != 0) s->plte.n_entries = 0;
    spng_exif exif{};
    if (Spng().spng_get_exif(s->ctx, &exif) == 0 && exif.data != nullptr)
      s->orientation = ExifOrientation(reinterpret_cast<const uint8_t*>(exif.data), exif.length);
    pic.orientation = static_cast<uint8_t>(s->orientation);
  }
  // The size the crop is settled against; the checks refuse a picture
  // wider or taller than 16 bits hold.
  pic.width = s->ihdr.width;
  pic.height = s->ihdr.height;
  in.state = std::move(s);
  return true;
}

void Report(std::FILE* out, const char* iname, const InputReader& in) {
  const spng_ihdr& h = State(in).ihdr;
  std::fprintf(out,
               "input picture for %s:\n   format       PNG\n   width        %u\n"
               "   height       %u\n   bit depth    %u\n   colour type  %u\n"
               "   interlace    %u\n",
               iname, h.width, h.height, unsigned{h.bit_depth}, unsigned{h.color_type},
               unsigned{h.interlace_method});
  // The EXIF orientation, where it says the picture is turned.
  if (State(in).orientation != 1) std::fprintf(out, "   orientation  %u\n", State(in).orientation);
  std::fputs("\n", out);
}

// The samples of a pixel and its bits.
unsigned Channels(uint8_t colourtype) {
  switch (colourtype) {
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    default: return 1;  // grey, palette
  }
}

// The bytes of one row of the picture as stored, without its filter byte.
std::size_t RowBytes(const spng_ihdr& h) {
  const uint64_t bits = uint64_t{h.width} * Channels(h.color_type) * h.bit_depth;
  return static_cast<std::size_t>((bits + 7) / 8);
}

Failure Check(InputReader& in, InputPicture& pic, const char* iname) {
  PngState& s = State(in);
  if (pic.width > 65535) return {Fault::TooWide, iname};
  if (pic.height > 65535) return {Fault::TooTall, iname};
  if (s.overcap) return s.TooLarge(iname, s.memory.refused);
  // What the decoding will hold besides the chunks kept: the library's two
  // scanlines and, interlaced, a row, zlib's state and window, and the
  // scanline here.
  in.decoding = s.memory.used + 4 * (RowBytes(s.ihdr) + 33) + (std::size_t{64} << 10);
  return {};
}

// The colour of every palette index (black past the palette, opaque past
// tRNS's entries), or of every grey value of up to 8 bits (the tRNS value
// transparent), laid over bg.
void FillTable(PngState& s, const ColorTriple& bg) {
  const unsigned depth = s.ihdr.bit_depth;
  if (s.ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
    for (uint32_t i = 0; i < 256; ++i) {
      const spng_plte_entry e = i < s.plte.n_entries ? s.plte.entries[i] : spng_plte_entry{};
      const uint8_t a = s.trns && i < s.transparent.n_type3_entries ? s.transparent.type3_alpha[i]
                                                                     : uint8_t{255};
      s.table[i] = Over({e.blue, e.green, e.red}, a, bg);
    }
  } else if (s.ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && depth <= 8) {
    for (uint32_t v = 0; v < (1u << depth); ++v) {
      const uint8_t g = EightBits(v, depth);
      s.table[v] = s.trns && v == s.transparent.gray ? bg : ColorTriple{g, g, g};
    }
  }
}

// A 16-bit sample as stored, most significant byte first.
uint32_t Be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

// Samples held line to from a scanline: output column x takes input
// column cols[x]. Interlaced, the scanline is a pass's, which holds the
// columns from xs on in steps of 2^xstep; column k is its pixel
// (k - xs) >> xstep.
template <bool Interlaced, class Pixel>
void SampleRow(const HeldLines& h, uint32_t xs, uint32_t xstep, uint8_t* to, Pixel pixel) {
  const uint16_t* cols = HeldColumns(h);
  const std::size_t w = HeldWidth(h);
  for (std::size_t x = 0; x < w; ++x, to += 3) {
    uint32_t k = cols[x];
    if constexpr (Interlaced) {
      if (k < xs || ((k - xs) & ((1u << xstep) - 1)) != 0) continue;
      k = (k - xs) >> xstep;
    }
    const ColorTriple c = pixel(k);
    to[0] = c.blue;
    to[1] = c.green;
    to[2] = c.red;
  }
}

// Every value the loops read is a local, copied here: stores through the
// held line (bytes) could otherwise alias them all. A line with alpha is
// laid over a block at a time (GatherOver), from its pixels as red, green,
// blue and alpha bytes; an interlaced pass's, whose pixels fill only some
// of the columns, pixel by pixel.
template <bool Interlaced>
void SampleFormat(const PngState& s, const HeldLines& h, const ColorTriple bg, Kernel kernel,
                  uint32_t xs, uint32_t xstep, const uint8_t* line, uint8_t* to) {
  const unsigned depth = s.ihdr.bit_depth;
  const auto row = [&](auto pixel) { SampleRow<Interlaced>(h, xs, xstep, to, pixel); };
  const auto over = [&](auto rgba) {
    if constexpr (Interlaced) {
      row([=](uint32_t k) {
        uint8_t p[4];
        rgba(k, p);
        return Over({p[2], p[1], p[0]}, p[3], bg);
      });
    } else {
      const uint16_t* cols = HeldColumns(h);
      GatherOver(
          HeldWidth(h), [=](std::size_t x, uint8_t* p) { rgba(cols[x], p); }, Order::Rgba, bg,
          kernel, to);
    }
  };
  const bool trns = s.trns;
  const uint32_t tr = s.transparent.red, tg = s.transparent.green, tb = s.transparent.blue;
  const uint32_t tgrey = s.transparent.gray;
  const ColorTriple* table = s.table.data();
  switch (s.ihdr.color_type) {
    case SPNG_COLOR_TYPE_INDEXED:
    case SPNG_COLOR_TYPE_GRAYSCALE:
      if (depth == 16) {
        row([=](uint32_t k) {
          const uint32_t v = Be16(line + 2 * k);
          const uint8_t g = EightBits(v, 16);
          return trns && v == tgrey ? bg : ColorTriple{g, g, g};
        });
      } else if (depth == 8) {
        row([=](uint32_t k) { return table[line[k]]; });
      } else {  // 1, 2 and 4 bits, the leftmost pixel in the high bits
        const unsigned mask = (1u << depth) - 1;
        row([=](uint32_t k) {
          const uint32_t bit = k * depth;  // counted from the first byte's high bit
          return table[uint32_t{line[bit / 8]} >> (8 - depth - bit % 8) & mask];
        });
      }
      return;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      if (depth == 8) {
        row([=](uint32_t k) {
          const uint8_t* p = line + 3 * k;
          if (trns && p[0] == tr && p[1] == tg && p[2] == tb) return bg;
          return ColorTriple{p[2], p[1], p[0]};
        });
      } else {
        row([=](uint32_t k) {
          const uint8_t* p = line + 6 * k;
          const uint32_t r = Be16(p), g = Be16(p + 2), b = Be16(p + 4);
          if (trns && r == tr && g == tg && b == tb) return bg;
          return ColorTriple{EightBits(b, 16), EightBits(g, 16), EightBits(r, 16)};
        });
      }
      return;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      if (depth == 8) {
        over([=](uint32_t k, uint8_t* p) {
          const uint8_t* q = line + 2 * k;
          p[0] = p[1] = p[2] = q[0];
          p[3] = q[1];
        });
      } else {
        over([=](uint32_t k, uint8_t* p) {
          const uint8_t* q = line + 4 * k;
          p[0] = p[1] = p[2] = EightBits(Be16(q), 16);
          p[3] = EightBits(Be16(q + 2), 16);
        });
      }
      return;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      if (depth == 8) {
        over([=](uint32_t k, uint8_t* p) { std::memcpy(p, line + 4 * k, 4); });
      } else {
        over([=](uint32_t k, uint8_t* p) {
          const uint8_t* q = line + 8 * k;
          for (std::size_t i = 0; i < 4; ++i) p[i] = EightBits(Be16(q + 2 * i), 16);
        });
      }
      return;
    default: return;  // the library takes no other
  }
}

// Where the passes of Adam7 start, in columns, and their steps of 8, 4, 2
// or 1 columns as powers of two.
constexpr std::array<uint32_t, 7> PASSX{0, 4, 0, 2, 0, 1, 0};
constexpr std::array<uint32_t, 7> PASSXSTEP{3, 3, 2, 2, 1, 1, 0};

// Decodes the rows from the top, pass by pass where interlaced, sampling
// those the output takes into the held lines, down to the lowest of them
// (in the last pass, the only one that holds every row left); then the
// rest of the file through IEND, every row decoded and dropped and every
// chunk read, so that a fault anywhere in it (a bad CRC, bad compressed
// data, a stream or file cut short, no IEND) fails the reading whatever
// lines are taken. What follows IEND is never read.
Failure Start(InputReader& in, const InputPicture&, LineBuffers&, const char* iname) {
  PngState& s = State(in);
  HeldLines& h = in.held;
  const Failure cannot{Fault::CannotRead, iname};
  g_memory = &s.memory;
  if (Spng().spng_decode_image(s.ctx, nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE) != 0)
    return cannot;
  s.scanlinelen = RowBytes(s.ihdr);
  s.scanline.reset(new uint8_t[s.scanlinelen + 1]);  // SampleRgb reads a byte past it
  FillTable(s, in.background);
  const bool interlaced = s.ihdr.interlace_method != 0;
  // The common case, 8-bit RGB as stored, moved without a look at each
  // sample.
  const bool rgb = !interlaced && !s.trns && s.ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR &&
                   s.ihdr.bit_depth == 8;
  const int lastpass = interlaced ? 6 : 0;
  int r = 0;
  for (;;) {
    spng_row_info row{};
    if (Spng().spng_get_row_info(s.ctx, &row) != 0) return cannot;
    if (row.pass == lastpass && row.row_num > h.last) break;
    r = Spng().spng_decode_scanline(s.ctx, s.scanline.get(), s.scanlinelen);
    if (r != 0 && r != SPNG_EOI) return cannot;
    if (rgb && HeldTriples(h, row.row_num, s.scanline.get(), true)) {
      // Area means take a line of triples as it is.
    } else if (uint8_t* to = HeldLine(h, row.row_num)) {
      const auto pass = static_cast<std::size_t>(row.pass);
      if (rgb)
        SampleRgb(h, s.scanline.get(), to);
      else if (interlaced)
        SampleFormat<true>(s, h, in.background, in.kernel, PASSX[pass], PASSXSTEP[pass],
                           s.scanline.get(), to);
      else
        SampleFormat<false>(s, h, in.background, in.kernel, 0, 0, s.scanline.get(), to);
      HeldDone(h, row.row_num);
    }
    if (r == SPNG_EOI) break;
  }
  while (r != SPNG_EOI) {
    r = Spng().spng_decode_scanline(s.ctx, s.scanline.get(), s.scanlinelen);
    if (r != 0 && r != SPNG_EOI) return cannot;
  }
  // The chunks after the image data may be kept too (a text, say).
  const int chunks = Spng().spng_decode_chunks(s.ctx);
  if (chunks == SPNG_EMEM) return s.TooLarge(iname, s.memory.refused);
  if (chunks != 0) return cannot;
  return {};
}

// The held lines' plan: an interlaced picture's lines come in parts, one a
// pass.
Failure Plan(InputReader& in, const InputPicture& pic, const Crop& crop, const LineSelection& sel,
             LineForm& form, const char* iname) {
  in.held.partial = State(in).ihdr.interlace_method != 0;
  return PlanHeld(in, pic, crop, sel, form, iname);
}

}  // namespace

extern const Decoder PNG_DECODER{.recognise = Recognise,
                                 .header = ReadHeader,
                                 .report = Report,
                                 .check = Check,
                                 .plan = Plan,
                                 .start = Start,
                                 .next = NextHeld,
                                 .load = LibraryLoaded<SpngEntries>};

#endif
