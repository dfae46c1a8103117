// The 40-byte Windows layout written, as firmware loaders and embedded
// libraries read it ("BMP3"): the 14-byte file header, the 40-byte
// information header, the colour table as 4-byte entries, then the same
// lines as the 26-byte layout, bottom line first.
#include <array>

#include "bitmap/bitmap.h"
#include "picture/bytes.h"

namespace {

constexpr uint32_t INFOSIZE = 40;
constexpr uint32_t ENTRYSIZE = 4;
constexpr uint32_t PIXELSPERMETRE = 2835;  // 72 dots per inch

void Report(std::FILE* out, const char* oname, const OutputShape& s) {
  const BitmapHeader BMOUT = OutputHeader(s, INFOSIZE, ENTRYSIZE);
  ReportOutputHeader(out, oname, BMOUT, static_cast<uint16_t>(PassLineLength(s)));
}

// Field by field at the offsets of the layout.
bool Header(OutputWriter& w) {
  const OutputShape& s = w.shape;
  const BitmapHeader h = OutputHeader(s, INFOSIZE, ENTRYSIZE);
  std::array<uint8_t, 14 + INFOSIZE + ENTRYSIZE * 256> b{};
  put_le16(&b[0], TYPEBM);
  put_le32(&b[2], h.dwSize);
  // Bytes 6 to 9: the two reserved fields, 0.
  put_le32(&b[10], h.dwBitsOffset);
  put_le32(&b[14], INFOSIZE);
  put_le32(&b[18], s.width);
  put_le32(&b[22], s.height);  // positive: bottom line first
  put_le16(&b[26], 1);         // planes
  put_le16(&b[28], s.bits);
  // Bytes 30 to 33: compression 0, none.
  put_le32(&b[34], PassLineLength(s) * s.height);
  put_le32(&b[38], PIXELSPERMETRE);
  put_le32(&b[42], PIXELSPERMETRE);
  put_le32(&b[46], TableEntries(s));  // colours used
  // Bytes 50 to 53: colours important, 0 (all of them).
  for (std::size_t i = 0; i < s.colours.size(); ++i) {
    b[54 + ENTRYSIZE * i] = s.colours[i].blue;
    b[55 + ENTRYSIZE * i] = s.colours[i].green;
    b[56 + ENTRYSIZE * i] = s.colours[i].red;
  }
  return std::fwrite(b.data(), h.dwBitsOffset, 1, w.fpo.get()) == 1;
}

}  // namespace

extern const Encoder WINDOWS_ENCODER{"windows", ".bmp", BitCount(1) | BitCount(4) | BitCount(8),
                                     Report,    Header, WriteLineAsIs,
                                     NothingToFinish};
