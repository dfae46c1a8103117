// The 26-byte layout written: the header, the fixed 16-entry table, then the
// 4-bit lines as the pass makes them, bottom line first.
#include "bitmap/encoder.h"

namespace {

void Settle(BitmapHeader& BMOUT, uint16_t outW, uint16_t outH, uint16_t& olinelen) {
  BMOUT.cbFix = 12;
  BMOUT.dwBitsOffset = OUTBITSOFFSET;
  SetOutputSize(BMOUT, outW, outH);
  olinelen = LineLength(outW, BMOUT.bmBitcount);
}

bool Header(OutputWriter& w, const BitmapHeader& BMOUT) {
  return WriteHeaderAndTable(w.fpo.get(), BMOUT);
}

}  // namespace

const Encoder CORE_ENCODER{Settle,        ReportOutputHeader, Header, WriteLineAsIs,
                           NothingToFinish, KeepWritten};
