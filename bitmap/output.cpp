// The writer's face: the output stream, and every call handed to the
// encoder of the layout written.
#include "bitmap/output.h"

#include "bitmap/encoder.h"

namespace {

// One row per OutputLayout, in its order; none where this build lacks the
// library a layout needs.
const Encoder* const ENCODERS[] = {
    &CORE_ENCODER,
    &WINDOWS_ENCODER,
#ifdef VANDIC_HAVE_PNG
    &PNG_ENCODER,
#else
    nullptr,
#endif
};

const Encoder& Of(const OutputWriter& w) { return *ENCODERS[static_cast<std::size_t>(w.layout)]; }

}  // namespace

Failure CheckOutputLayout(const OutputWriter& w) {
  if (ENCODERS[static_cast<std::size_t>(w.layout)] == nullptr) return {Fault::NoPngWriter};
  return {};
}

void SettleOutput(const OutputWriter& w, BitmapHeader& BMOUT, uint16_t outW, uint16_t outH,
                  uint16_t& olinelen) {
  Of(w).settle(BMOUT, outW, outH, olinelen);
}

void ReportOutput(std::FILE* out, const OutputWriter& w, const char* oname,
                  const BitmapHeader& BMOUT, uint16_t olinelen) {
  Of(w).report(out, oname, BMOUT, olinelen);
}

Failure CreateOutput(OutputWriter& w, const char* oname) {
  w.oname = oname;
  w.fpo.reset(std::fopen(oname, "wb"));
  if (!w.fpo) return {Fault::CannotCreate, oname};
  std::setvbuf(w.fpo.get(), w.obuf.data(), _IOFBF, w.obuf.size());
  return {};
}

Failure WriteOutputHeader(OutputWriter& w, const BitmapHeader& BMOUT, const char* oname) {
  if (!Of(w).header(w, BMOUT)) return {Fault::CannotWrite, oname};
  return {};
}

bool WriteOutputLine(OutputWriter& w, const uint8_t* line, uint16_t olinelen) {
  return Of(w).line(w, line, olinelen);
}

Failure CloseOutput(OutputWriter& w) {
  if (!Of(w).finish(w)) return {Fault::CannotWrite, w.oname};
  if (std::fclose(w.fpo.release()) != 0) return {Fault::CannotClose};
  return {};
}

void AbandonOutput(OutputWriter& w) { Of(w).abandon(w); }
