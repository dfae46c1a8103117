// The 26-byte layout written: the header, the fixed 16-entry table, then the
// 4-bit lines as the pass makes them, bottom line first.
#include "bitmap/encoder.h"

namespace {

void Settle(BitmapHeader& BMOUT, uint16_t outW, uint16_t outH, uint16_t& olinelen) {
  SetOutputSize(BMOUT, outW, outH);
  olinelen = LineLength(outW, BMOUT.bmBitcount);
}

bool Header(OutputWriter& w, const BitmapHeader& BMOUT) {
  return WriteHeaderAndTable(w.fpo.get(), BMOUT);
}

bool Line(OutputWriter& w, const uint8_t* line, uint16_t olinelen) {
  return std::fwrite(line, olinelen, 1, w.fpo.get()) == 1;
}

bool Finish(OutputWriter&) { return true; }

// A failed run leaves the lines written so far.
void Abandon(OutputWriter&) {}

}  // namespace

const Encoder CORE_ENCODER{Settle, ReportOutputHeader, Header, Line, Finish, Abandon};
