// The EXIF orientation, read byte by byte from the TIFF structure.
#include "picture/exif.h"

namespace {

// A field of the block in its byte order.
struct Reader {
  const uint8_t* data;
  std::size_t n;
  bool little;
  uint32_t u16(std::size_t at) const {
    return little ? uint32_t{data[at]} | uint32_t{data[at + 1]} << 8
                  : uint32_t{data[at]} << 8 | data[at + 1];
  }
  uint32_t u32(std::size_t at) const {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  }
};

constexpr uint32_t ORIENTATION = 0x0112;
constexpr uint32_t BYTE = 1, SHORT = 3, LONG = 4;

}  // namespace

unsigned ExifOrientation(const uint8_t* data, std::size_t n) {
  constexpr uint8_t PREFIX[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (n >= 6) {
    bool prefixed = true;
    for (std::size_t i = 0; i < 6; ++i) prefixed = prefixed && data[i] == PREFIX[i];
    if (prefixed) {
      data += 6;
      n -= 6;
    }
  }
  if (n < 8) return 1;
  Reader r{data, n, data[0] == 'I'};
  if (!((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')) ||
      r.u16(2) != 42)
    return 1;
  const uint32_t ifd = r.u32(4);
  if (ifd > n - 2) return 1;
  const uint32_t entries = r.u16(ifd);
  for (uint32_t k = 0; k < entries; ++k) {
    const std::size_t at = std::size_t{ifd} + 2 + 12 * std::size_t{k};
    if (at + 12 > n) return 1;  // the directory runs past the block
    if (r.u16(at) != ORIENTATION) continue;
    const uint32_t type = r.u16(at + 2), count = r.u32(at + 4);
    if (count != 1) return 1;
    // One value lies in the entry itself, at its start.
    const uint32_t v = type == SHORT ? r.u16(at + 8)
                       : type == LONG ? r.u32(at + 8)
                       : type == BYTE ? uint32_t{data[at + 8]}
                                      : 0;
    return v >= 1 && v <= 8 ? v : 1;
  }
  return 1;
}
