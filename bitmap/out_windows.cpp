// The 40-byte Windows layout written, as firmware loaders and embedded
// libraries read it ("BMP3"): the 14-byte file header, the 40-byte
// information header, the 16 colours as 4-byte entries, then the same
// lines as the 26-byte layout, bottom line first.
#include <array>

#include "bitmap/bytes.h"
#include "bitmap/encoder.h"

namespace {

constexpr uint32_t INFOSIZE = 40;
constexpr uint32_t COLOURS = static_cast<uint32_t>(COLORSOUT.size());
constexpr uint32_t WINBITSOFFSET = 14 + INFOSIZE + 4 * COLOURS;  // 118
constexpr uint32_t PIXELSPERMETRE = 2835;  // 72 dots per inch

// Field by field at the offsets of the layout.
bool Header(OutputWriter& w, const BitmapHeader& BMOUT) {
  std::array<uint8_t, WINBITSOFFSET> b{};
  put_le16(&b[0], TYPEBM);
  put_le32(&b[2], BMOUT.dwSize);
  // Bytes 6 to 9: the two reserved fields, 0.
  put_le32(&b[10], WINBITSOFFSET);
  put_le32(&b[14], INFOSIZE);
  put_le32(&b[18], BMOUT.bmWidth);
  put_le32(&b[22], BMOUT.bmHeight);  // positive: bottom line first
  put_le16(&b[26], 1);               // planes
  put_le16(&b[28], BMOUT.bmBitcount);
  // Bytes 30 to 33: compression 0, none.
  put_le32(&b[34], uint32_t{LineLength(BMOUT.bmWidth, BMOUT.bmBitcount)} * BMOUT.bmHeight);
  put_le32(&b[38], PIXELSPERMETRE);
  put_le32(&b[42], PIXELSPERMETRE);
  put_le32(&b[46], COLOURS);  // colours used
  // Bytes 50 to 53: colours important, 0 (all of them).
  for (std::size_t i = 0; i < COLORSOUT.size(); ++i) {
    b[54 + 4 * i] = COLORSOUT[i].blue;
    b[55 + 4 * i] = COLORSOUT[i].green;
    b[56 + 4 * i] = COLORSOUT[i].red;
  }
  return std::fwrite(b.data(), b.size(), 1, w.fpo.get()) == 1;
}

}  // namespace

const Encoder WINDOWS_ENCODER{INFOSIZE, WINBITSOFFSET, ".bmp",          ReportOutputHeader,
                              Header,   WriteLineAsIs, NothingToFinish, KeepWritten};
