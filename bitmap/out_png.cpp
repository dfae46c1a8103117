// PNG written through libspng: a 4-bit palette picture of the 16 colours,
// with the chunks IHDR, PLTE, IDAT and IEND and no other. A PNG's lines run
// top line first and the pass makes them bottom line first, so the packed
// lines are held until the last one is made and the file is written at the
// close; a run that fails before then removes the file.
#include <spng.h>

#include <cstring>
#include <filesystem>
#include <new>

#include "bitmap/encoder.h"
#include "bitmap/png_deflate.h"

namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

void Report(std::FILE* out, const char* oname, const BitmapHeader& BMOUT, uint16_t) {
  std::fprintf(out,
               "output picture for %s:\n"
               "   format       PNG\n"
               "   width        %u\n"
               "   height       %u\n"
               "   bit depth    4\n"
               "   colour type  3\n\n",
               oname ? oname : "(null)", unsigned{BMOUT.bmWidth}, unsigned{BMOUT.bmHeight});
}

// Nothing is written yet: the block for every line is set aside, once.
bool Header(OutputWriter& w, const BitmapHeader& BMOUT) {
  PackedLines& h = w.packed;
  h.linelen = (std::size_t{BMOUT.bmWidth} + 1) / 2;
  h.width = BMOUT.bmWidth;
  h.height = BMOUT.bmHeight;
  h.made = 0;
  // Every byte is written by a line before the block is read, so it is not
  // cleared: its pages cost nothing until a line reaches them.
  h.bytes.reset(new (std::nothrow) uint8_t[h.linelen * h.height]);
  return h.bytes != nullptr;
}

// The pass's line, bottom line first, into its place counted from the top;
// the padding past the last pixel's byte is dropped.
bool Line(OutputWriter& w, const uint8_t* line, uint16_t) {
  PackedLines& h = w.packed;
  if (h.made >= h.height) return false;
  std::memcpy(&h.bytes[(h.height - 1u - h.made) * h.linelen], line, h.linelen);
  ++h.made;
  return true;
}

// The whole file, through the output stream (so a failed write is seen as
// for the other layouts, and the close is checked by the face).
bool Finish(OutputWriter& w) {
  PackedLines& h = w.packed;
  if (h.made != h.height) return false;
  const std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return false;
  spng_ihdr ihdr{};
  ihdr.width = h.width;
  ihdr.height = h.height;
  ihdr.bit_depth = 4;
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  ihdr.interlace_method = SPNG_INTERLACE_NONE;
  spng_plte plte{};
  plte.n_entries = static_cast<uint32_t>(COLORSOUT.size());
  for (std::size_t i = 0; i < COLORSOUT.size(); ++i) {
    plte.entries[i].red = COLORSOUT[i].red;
    plte.entries[i].green = COLORSOUT[i].green;
    plte.entries[i].blue = COLORSOUT[i].blue;
  }
  spng_ctx* c = ctx.get();
  const bool done =
      spng_set_option(c, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE) == 0 &&
      spng_set_option(c, SPNG_IMG_COMPRESSION_LEVEL, PNGDEFLATE.level) == 0 &&
      spng_set_option(c, SPNG_IMG_WINDOW_BITS, PNGDEFLATE.windowbits) == 0 &&
      spng_set_option(c, SPNG_IMG_MEM_LEVEL, PNGDEFLATE.memlevel) == 0 &&
      spng_set_option(c, SPNG_IMG_COMPRESSION_STRATEGY, PNGDEFLATE.strategy) == 0 &&
      spng_set_png_file(c, w.fpo.get()) == 0 && spng_set_ihdr(c, &ihdr) == 0 &&
      spng_set_plte(c, &plte) == 0 &&
      spng_encode_image(c, h.bytes.get(), h.linelen * h.height, SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) == 0;
  h.bytes.reset();
  return done;
}

void Abandon(OutputWriter& w) {
  w.fpo.reset();  // closed, unless the close was tried
  w.packed.bytes.reset();
  std::error_code ec;
  if (w.oname != nullptr && std::filesystem::is_regular_file(w.oname, ec)) std::remove(w.oname);
}

}  // namespace

const Encoder PNG_ENCODER{12, OUTBITSOFFSET, ".png", Report, Header, Line, Finish, Abandon};
