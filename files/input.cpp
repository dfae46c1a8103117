// The reader's face: the table of kinds, opening the input, knowing its
// kind by its first bytes, and handing every later call to that kind's
// decoder.
#include "files/input.h"

#include <array>
#include <cerrno>

#include "bitmap/bitmap.h"
#include "files/refused.h"
#include "gif/gif.h"
#include "picture/held.h"
#include "jpeg/jpeg.h"
#include "memory/memory.h"
#include "png/png.h"
#include "pnm/pnm.h"
#include "webp/webp.h"

namespace {

// In the order they are tried; the last takes every file. The kinds read
// come first, then the kinds only refused, which may look further into the
// file (picture/decoder.h), then the bitmap.
const Decoder* const DECODERS[] = {
    &PNG_DECODER,
    &JPEG_DECODER,
    &GIF_DECODER,
    &WEBP_DECODER,
    &PNM_DECODER,
    &TIFF_REFUSED,
    &HEIF_REFUSED,
    &AVIF_REFUSED,
    &PDF_REFUSED,
    &SVG_REFUSED,
    &BITMAP_DECODER,
};

// A failure to read, with the reason the system gave where a read of the
// stream failed (the end of the file has none).
Failure Reasoned(const InputReader& in, Failure f) {
  std::FILE* fp = in.fpi.get();
  if (f.fault == Fault::CannotRead && f.error == 0 && fp != nullptr && std::ferror(fp) != 0)
    f.error = errno;
  return f;
}

}  // namespace

Failure OpenInput(InputReader& in, InputPicture& pic, const char* iname,
                  const ColorTriple& background, Kernel kernel, std::size_t maxmemory) {
  in.background = background;
  in.kernel = kernel;
  in.maxmemory = maxmemory;
  in.decoding = 0;
  in.held.partial = false;
  in.held.planned = false;
  in.state.reset();
  pic = InputPicture{};
  if (in.memory != nullptr) {
    in.fpi.reset();
    in.decoder = &MEMORY_DECODER;
    in.decoder->header(in, pic, nullptr, 0);
    return {};
  }
  in.fpi.reset(std::fopen(iname, "rb"));
  if (!in.fpi) return {Fault::CannotOpen, iname, errno};
  std::FILE* f = in.fpi.get();
  std::setvbuf(f, in.ibuf.data(), _IOFBF, in.ibuf.size());
  // Read as far as each row looks, up to the end of the file.
  std::array<uint8_t, LOOK> first{};
  std::size_t n = 0;
  for (const Decoder* d : DECODERS) {
    if (n < d->look && std::feof(f) == 0)
      n += std::fread(first.data() + n, 1, d->look - n, f);
    if (std::ferror(f) != 0) return {Fault::CannotRead, iname, errno};
    if (d->recognise(first.data(), n)) {
      in.decoder = d;
      break;
    }
  }
  if (in.decoder->absent != Fault::None) return {in.decoder->absent, iname};
  if (in.decoder->load != nullptr)
    if (Failure missing = in.decoder->load()) {
      missing.name = iname;
      return missing;
    }
  if (!in.decoder->header(in, pic, first.data(), n))
    return Reasoned(in, {Fault::CannotRead, iname});
  return {};
}

void ReportInput(std::FILE* out, const InputReader& in, const char* iname) {
  in.decoder->report(out, iname, in);
}

Failure CheckInput(InputReader& in, InputPicture& pic, const char* iname) {
  return Reasoned(in, in.decoder->check(in, pic, iname));
}

Failure PlanLines(InputReader& in, const InputPicture& pic, const Crop& crop,
                  const LineSelection& sel, LineForm& form, const char* iname) {
  return Reasoned(in, in.decoder->plan(in, pic, crop, sel, form, iname));
}

Failure StartLines(InputReader& in, const InputPicture& pic, LineBuffers& lb, const char* iname) {
  const Failure f = Reasoned(in, in.decoder->start(in, pic, lb, iname));
  if (!f) FinishHeld(in.held);
  return f;
}

bool NextLine(InputReader& in, const InputPicture& pic, LineBuffers& lb) {
  return in.decoder->next(in, pic, lb);
}

Failure ReadFailure(const InputReader& in, const char* iname) {
  return Reasoned(in, {Fault::CannotRead, iname});
}

void CloseInput(InputReader& in) {
  if (in.fpi) std::fclose(in.fpi.release());
}
