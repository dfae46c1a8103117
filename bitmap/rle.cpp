// Decoding run-length coded lines. The codes come in pairs of bytes: a
// count and a value (an encoded run: count pixels of the value, or for 4
// bits of its two nibbles in turn, the high one first), or 0 and a code: 0
// end of line, 1 end of picture, 2 a delta (two more bytes: right, then
// up), 3 to 255 an absolute run of that many pixels, stored as they are and
// padded to a multiple of 2 bytes.
#include "bitmap/rle.h"

#include <algorithm>
#include <cstring>

namespace {

// Makes n bytes (at most the window's size) readable from r.at, reading
// forward as much of the file as the window holds: false when the file
// ends first.
bool Need(RleLines& r, std::FILE* f, uint32_t n) {
  while (r.got - r.at < n) {
    const uint32_t left = r.got - r.at;
    std::memmove(r.window.data(), r.window.data() + r.at, left);
    r.at = 0;
    r.got = left;
    const std::size_t more = std::fread(r.window.data() + left, 1, r.window.size() - left, f);
    if (more == 0) return false;
    r.got += static_cast<uint32_t>(more);
  }
  return true;
}

// Line n's pixels, in line from now on: every pixel unset (entry 0) until a
// code sets it.
void Hold(RleLines& r, uint32_t n, uint8_t* line) {
  if (r.holding && r.held == n) return;
  std::memset(line, 0, r.width);
  r.held = n;
  r.holding = true;
}

// The pixels of a run from column x on, as far as the line goes (the rest
// is cut); only line n's are kept, the lines below it are dropped.
// put(at, k) writes the run's first k pixels at at.
template <typename Put>
void Run(RleLines& r, uint32_t n, uint8_t* line, uint32_t count, Put put) {
  const uint32_t from = r.x, to = std::min(r.x + count, r.width);
  if (from >= to) return;
  if (r.y == n) {
    Hold(r, n, line);
    put(line + from, to - from);
  }
  r.x = to;
  r.full = to == r.width;
}

}  // namespace

void StartRle(RleLines& r, uint16_t bits, uint32_t width, uint32_t height) {
  r.bits = bits;
  r.width = width;
  r.height = height;
  r.y = r.x = 0;
  r.full = r.end = r.pad = r.holding = false;
  r.at = r.got = 0;
}

bool RleLine(RleLines& r, std::FILE* f, uint32_t n, uint8_t* line) {
  // Until line n is read: its last pixel set, or the codes past it.
  while (!r.end && r.y <= n && !(r.y == n && r.full)) {
    // The padding byte is read only with the code after it: a line whose
    // last pixel an absolute run sets is read without it.
    const uint32_t skip = r.pad ? 1 : 0;
    if (!Need(r, f, skip + 2)) return false;
    const uint8_t count = r.window[r.at + skip], code = r.window[r.at + skip + 1];
    r.at += skip + 2;
    r.pad = false;
    if (count > 0) {  // an encoded run
      if (r.bits == 8) {
        Run(r, n, line, count, [code](uint8_t* at, uint32_t k) { std::memset(at, code, k); });
      } else {
        const uint8_t hi = static_cast<uint8_t>(code >> 4u), lo = code & 0x0Fu;
        Run(r, n, line, count, [hi, lo](uint8_t* at, uint32_t k) {
          for (uint32_t i = 0; i < k; ++i) at[i] = i % 2u ? lo : hi;
        });
      }
      continue;
    }
    switch (code) {
      case 0:  // end of line
        ++r.y;
        r.x = 0;
        r.full = false;
        break;
      case 1: r.end = true; break;  // end of picture
      case 2: {  // delta
        if (!Need(r, f, 2)) return false;
        const uint8_t dx = r.window[r.at], dy = r.window[r.at + 1];
        r.at += 2;
        // Past the last line the picture ends; past the end of a line,
        // what follows on it is cut.
        if (uint64_t{r.y} + dy >= r.height) {
          r.end = true;
          break;
        }
        if (dy > 0) {
          r.y += dy;
          r.full = false;
        }
        r.x = std::min(r.x + dx, r.width);
        break;
      }
      default: {  // an absolute run
        const uint32_t bytes = r.bits == 8 ? code : (code + 1u) / 2u;
        if (!Need(r, f, bytes)) return false;
        const uint8_t* p = &r.window[r.at];
        if (r.bits == 8) {
          Run(r, n, line, code, [p](uint8_t* at, uint32_t k) { std::memcpy(at, p, k); });
        } else {
          Run(r, n, line, code, [p](uint8_t* at, uint32_t k) {
            for (uint32_t i = 0; i < k; ++i)
              at[i] = static_cast<uint8_t>(i % 2u ? p[i / 2u] & 0x0Fu : p[i / 2u] >> 4u);
          });
        }
        r.at += bytes;
        r.pad = bytes % 2u != 0;
        break;
      }
    }
  }
  Hold(r, n, line);
  return true;
}
