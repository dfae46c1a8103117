// The 26-byte layout written: the header, the fixed 16-entry table, then the
// 4-bit lines as the pass makes them, bottom line first.
#include "bitmap/encoder.h"

namespace {

bool Header(OutputWriter& w, const BitmapHeader& BMOUT) {
  return WriteHeaderAndTable(w.fpo.get(), BMOUT);
}

}  // namespace

const Encoder CORE_ENCODER{12,     OUTBITSOFFSET, ".bmp",          ReportOutputHeader,
                           Header, WriteLineAsIs, NothingToFinish, KeepWritten};
