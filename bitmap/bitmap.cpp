// The header record packed and unpacked, the header of an output's shape,
// and the two header reports.
#include "bitmap/bitmap.h"

#include "picture/bytes.h"

// Offsets follow the file layout; nothing depends on how the compiler lays
// out BitmapHeader.
HeaderBytes PackHeader(const BitmapHeader& h) {
  // The puts below cover all 26 bytes without a gap: 2 + 4 + 2 + 2 + 4 make the 14-byte file
  // header, then 4 + 2 + 2 + 2 + 2 the 12 bytes from cbFix on. A field moved here must move in
  // UnpackHeader too.
  HeaderBytes b{};
  put_le16(&b[0], h.wType);
  put_le32(&b[2], h.dwSize);
  // The hotspots are the only signed fields; they go out as their 16-bit pattern, so -1 becomes FF
  // FF.
  put_le16(&b[6], asu16(h.xHotspot));
  put_le16(&b[8], asu16(h.yHotspot));
  put_le32(&b[10], h.dwBitsOffset);
  put_le32(&b[14], h.cbFix);
  put_le16(&b[18], h.bmWidth);
  put_le16(&b[20], h.bmHeight);
  put_le16(&b[22], h.bmPlanes);
  put_le16(&b[24], h.bmBitcount);
  return b;
}

// Reads each field at the offset PackHeader writes it to, so packing the result gives the same 26
// bytes back. No value is checked here: a wrong type or bit count comes through as it stands in
// the file.
BitmapHeader UnpackHeader(const HeaderBytes& b) {
  BitmapHeader h{};
  h.wType = get_le16(&b[0]);
  h.dwSize = get_le32(&b[2]);
  h.xHotspot = as16(get_le16(&b[6]));
  h.yHotspot = as16(get_le16(&b[8]));
  h.dwBitsOffset = get_le32(&b[10]);
  h.cbFix = get_le32(&b[14]);
  h.bmWidth = get_le16(&b[18]);
  h.bmHeight = get_le16(&b[20]);
  h.bmPlanes = get_le16(&b[22]);
  h.bmBitcount = get_le16(&b[24]);
  return h;
}

// For 640 by 480 at 4 bits with cbFix 12 and 3-byte entries, dwBitsOffset is 14 + 12 + 3 * 16 = 74
// and dwSize is 74 + 320 * 480 = 153674.
BitmapHeader OutputHeader(const OutputShape& s, uint32_t cbFix, uint32_t entrysize) {
  BitmapHeader h{TYPEBM, 0, 0, 0, 0, cbFix, s.width, s.height, 1, s.bits};
  // Must be set before dwSize, which adds the lines to it. The 14 is the file header's length,
  // which cbFix does not count.
  h.dwBitsOffset = 14 + cbFix + entrysize * TableEntries(s);
  // At most 14 + 124 + 4 * 256 + 512 * 65535 bytes, well inside 32 bits.
  h.dwSize = h.dwBitsOffset + PassLineLength(s) * s.height;
  return h;
}

void ReportInputHeader(std::FILE* out, const char* iname, const BitmapHeader& bmIn,
                       uint16_t ilinelen) {
  // The 16-bit fields pass through as16 because %d would otherwise show a width of 40000 as it is,
  // not as -25536; the hotspots are signed already.
  std::fprintf(out,
               "input bitmap structure for %s:\n"
               "   wType        %X\n"
               "   dwSize       %ld\n"
               "   xHotspot     %d\n"
               "   yHotspot     %d\n"
               "   dwBitsOffset %ld\n"
               "   cbFix        %ld\n"
               "   bmWidth      %d\n"
               "   bmHeight     %d\n"
               "   bmPlanes     %d\n"
               "   bmBitcount   %d\n"
               "   line length  %d\n\n",
               iname, unsigned{bmIn.wType}, asl32(bmIn.dwSize), bmIn.xHotspot, bmIn.yHotspot,
               asl32(bmIn.dwBitsOffset), asl32(bmIn.cbFix), as16(bmIn.bmWidth),
               as16(bmIn.bmHeight), as16(bmIn.bmPlanes), as16(bmIn.bmBitcount), as16(ilinelen));
}

void ReportOutputHeader(std::FILE* out, const char* oname, const BitmapHeader& BMOUT,
                        uint16_t olinelen) {
  // A null oname is replaced before the call, since passing a null pointer to %s is undefined.
  std::fprintf(out,
               "output bitmap structure for %s:\n"
               "   dwSize       %ld\n"
               "   dwBitsOffset %ld\n"
               "   bmWidth      %d\n"
               "   bmHeight     %d\n"
               "   bmPlanes     %d\n"
               "   bmBitcount   %d\n"
               "   line length  %d\n\n",
               oname ? oname : "(null)", asl32(BMOUT.dwSize), asl32(BMOUT.dwBitsOffset),
               as16(BMOUT.bmWidth), as16(BMOUT.bmHeight), as16(BMOUT.bmPlanes),
               as16(BMOUT.bmBitcount), as16(olinelen));
}
