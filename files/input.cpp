// The reader's face: the table of kinds, opening the input, knowing its
// kind by its first bytes, and handing every later call to that kind's
// decoder.
#include "files/input.h"

#include <array>

#include "bitmap/bitmap.h"
#include "gif/gif.h"
#include "jpeg/jpeg.h"
#include "png/png.h"
#include "pnm/pnm.h"
#include "webp/webp.h"

namespace {

// In the order they are tried; the last takes every file.
const Decoder* const DECODERS[] = {&PNG_DECODER, &JPEG_DECODER, &GIF_DECODER, &WEBP_DECODER,
                                   &PNM_DECODER, &BITMAP_DECODER};

}  // namespace

Failure OpenInput(InputReader& in, InputPicture& pic, const char* iname,
                  const ColorTriple& background, Kernel kernel) {
  in.background = background;
  in.kernel = kernel;
  in.state.reset();
  pic = InputPicture{};
  in.fpi.reset(std::fopen(iname, "rb"));
  if (!in.fpi) return {Fault::CannotOpen, iname};
  std::setvbuf(in.fpi.get(), in.ibuf.data(), _IOFBF, in.ibuf.size());
  std::array<uint8_t, FIRSTBYTES> first{};
  const std::size_t n = std::fread(first.data(), 1, first.size(), in.fpi.get());
  for (const Decoder* d : DECODERS)
    if (d->recognise(first.data(), n)) {
      in.decoder = d;
      break;
    }
  if (in.decoder->absent != Fault::None) return {in.decoder->absent, iname};
  if (!in.decoder->header(in, pic, first.data(), n)) return {Fault::CannotRead, iname};
  return {};
}

void ReportInput(std::FILE* out, const InputReader& in, const char* iname) {
  in.decoder->report(out, iname, in);
}

Failure CheckInput(InputReader& in, InputPicture& pic, const char* iname) {
  return in.decoder->check(in, pic, iname);
}

Failure PlanLines(InputReader& in, const InputPicture& pic, const Crop& crop,
                  const LineSelection& sel, LineForm& form, const char* iname) {
  return in.decoder->plan(in, pic, crop, sel, form, iname);
}

Failure StartLines(InputReader& in, const InputPicture& pic, LineBuffers& lb, const char* iname) {
  return in.decoder->start(in, pic, lb, iname);
}

bool NextLine(InputReader& in, const InputPicture& pic, LineBuffers& lb) {
  return in.decoder->next(in, pic, lb);
}

void CloseInput(InputReader& in) { std::fclose(in.fpi.release()); }
