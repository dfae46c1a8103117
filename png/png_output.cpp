// PNG written through libspng: a palette picture of the shape's colours at
// its bits per pixel, with the chunks IHDR, PLTE, IDAT and IEND and no
// other. A PNG's lines run top line first and the pass makes them bottom
// line first, so the packed lines are held until the last one is made and
// the file is written at the close. A build without libspng keeps the row,
// which refuses the layout.
#include "picture/encoder.h"
#include "png/png.h"

// A palette picture's bit depths.
constexpr uint16_t PNGBITCOUNTS = BitCount(1) | BitCount(2) | BitCount(4) | BitCount(8);

#ifndef VANDIC_HAVE_PNG

extern const Encoder PNG_ENCODER{.name = "png",
                                 .extension = ".png",
                                 .bitcounts = PNGBITCOUNTS,
                                 .report = nullptr,
                                 .header = nullptr,
                                 .line = nullptr,
                                 .finish = nullptr,
                                 .absent = Fault::PngNotWritten};

#else

#include "png/libspng.h"

#include <cstring>
#include <new>

#include "png/png_deflate.h"

namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { Spng().spng_ctx_free(ctx); }
};

// The lines held until the last is made: linelen bytes each (the line's
// pixels without the padding the pass adds), top line first, one block
// for the run (at most 65535 by 65535 bytes, 4 GiB at 8 bits).
struct PackedLines final : EncoderState {
  std::unique_ptr<uint8_t[]> bytes;
  std::size_t linelen = 0;
  uint16_t made = 0;  // lines taken so far, from the bottom
};

PackedLines& State(OutputWriter& w) { return static_cast<PackedLines&>(*w.state); }

void Report(std::FILE* out, const char* oname, const OutputShape& s) {
  std::fprintf(out,
               "output picture for %s:\n"
               "   format       PNG\n"
               "   width        %u\n"
               "   height       %u\n"
               "   bit depth    %u\n"
               "   colour type  3\n\n",
               oname ? oname : "(null)", unsigned{s.width}, unsigned{s.height}, unsigned{s.bits});
}

// Nothing is written yet: the block for every line is set aside, once
// (where there is no room for it, std::bad_alloc: the run's failure).
bool Header(OutputWriter& w) {
  auto h = std::make_unique<PackedLines>();
  h->linelen = (std::size_t{w.shape.width} * w.shape.bits + 7) / 8;
  // Every byte is written by a line before the block is read, so it is not
  // cleared: its pages cost nothing until a line reaches them.
  h->bytes.reset(new uint8_t[h->linelen * w.shape.height]);
  w.state = std::move(h);
  return true;
}

// The pass's line, bottom line first, into its place counted from the top;
// the padding past the last pixel's byte is dropped.
bool Line(OutputWriter& w, const uint8_t* line) {
  PackedLines& h = State(w);
  const uint16_t height = w.shape.height;
  if (h.made >= height) return false;
  std::memcpy(&h.bytes[(height - 1u - h.made) * h.linelen], line, h.linelen);
  ++h.made;
  return true;
}

// The whole file, through the output stream (so a failed write is seen as
// for the other layouts, and the close is checked by the face).
bool Finish(OutputWriter& w) {
  PackedLines& h = State(w);
  const OutputShape& s = w.shape;
  if (h.made != s.height) return false;
  const std::unique_ptr<spng_ctx, ContextFree> ctx(Spng().spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw std::bad_alloc();
  spng_ihdr ihdr{};
  ihdr.width = s.width;
  ihdr.height = s.height;
  ihdr.bit_depth = static_cast<uint8_t>(s.bits);
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  ihdr.interlace_method = SPNG_INTERLACE_NONE;
  spng_plte plte{};
  plte.n_entries = static_cast<uint32_t>(s.colours.size());
  for (std::size_t i = 0; i < s.colours.size(); ++i) {
    plte.entries[i].red = s.colours[i].red;
    plte.entries[i].green = s.colours[i].green;
    plte.entries[i].blue = s.colours[i].blue;
  }
  spng_ctx* c = ctx.get();
  const bool done =
      Spng().spng_set_option(c, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE) == 0 &&
      Spng().spng_set_option(c, SPNG_IMG_COMPRESSION_LEVEL, PNGDEFLATE.level) == 0 &&
      Spng().spng_set_option(c, SPNG_IMG_WINDOW_BITS, PNGDEFLATE.windowbits) == 0 &&
      Spng().spng_set_option(c, SPNG_IMG_MEM_LEVEL, PNGDEFLATE.memlevel) == 0 &&
      Spng().spng_set_option(c, SPNG_IMG_COMPRESSION_STRATEGY, PNGDEFLATE.strategy) == 0 &&
      Spng().spng_set_png_file(c, w.fpo.get()) == 0 && Spng().spng_set_ihdr(c, &ihdr) == 0 &&
      Spng().spng_set_plte(c, &plte) == 0 &&
      Spng().spng_encode_image(c, h.bytes.get(), h.linelen * s.height, SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) == 0;
  h.bytes.reset();
  return done;
}

}  // namespace

extern const Encoder PNG_ENCODER{.name = "png",
                                 .extension = ".png",
                                 .bitcounts = PNGBITCOUNTS,
                                 .report = Report,
                                 .header = Header,
                                 .line = Line,
                                 .finish = Finish,
                                 .load = LibraryLoaded<SpngEntries>};

#endif
