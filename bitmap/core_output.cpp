// The 26-byte layout written: the header, the colour table (3-byte
// entries), then the lines as the pass makes them, bottom line first.
#include <array>

#include "bitmap/bitmap.h"

namespace {

constexpr uint32_t CBFIX = 12;
constexpr uint32_t ENTRYSIZE = 3;

void Report(std::FILE* out, const char* oname, const OutputShape& s) {
  const BitmapHeader BMOUT = OutputHeader(s, CBFIX, ENTRYSIZE);
  ReportOutputHeader(out, oname, BMOUT, static_cast<uint16_t>(PassLineLength(s)));
}

// The 26 header bytes, then the table.
bool Header(OutputWriter& w) {
  const OutputShape& s = w.shape;
  const HeaderBytes header = PackHeader(OutputHeader(s, CBFIX, ENTRYSIZE));
  std::array<uint8_t, ENTRYSIZE * 256> table{};
  for (std::size_t i = 0; i < s.colours.size(); ++i) {
    table[ENTRYSIZE * i] = s.colours[i].blue;
    table[ENTRYSIZE * i + 1] = s.colours[i].green;
    table[ENTRYSIZE * i + 2] = s.colours[i].red;
  }
  return std::fwrite(header.data(), header.size(), 1, w.fpo.get()) == 1 &&
         std::fwrite(table.data(), ENTRYSIZE * TableEntries(s), 1, w.fpo.get()) == 1;
}

}  // namespace

// 4 or 8 bits: what the layout's readers take (the tool's own among them).
extern const Encoder CORE_ENCODER{"core",        ".bmp",          BitCount(4) | BitCount(8),
                                  Report,        Header,          WriteLineAsIs,
                                  NothingToFinish};
