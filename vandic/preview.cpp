// The preview's cells: summed as the lines come, printed at the end.
#include "vandic/preview.h"

#include <sys/ioctl.h>
#include <unistd.h>

uint16_t TerminalColumns(std::FILE* out) {
  const int fd = fileno(out);
  winsize ws{};
  if (fd < 0 || !isatty(fd) || ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return 80;
  return ws.ws_col;
}

namespace {

// The group (or half cell) of line (or column) t counted from the top (or
// the left), of n in all shown in k: the one that starts at floor(i * n /
// k) or before t and ends after it.
uint32_t GroupOf(uint32_t t, uint32_t n, uint32_t k) { return ((t + 1u) * k - 1u) / n; }

// The means of the group summed into its cells, and the sums cleared.
void EndGroup(Preview& p) {
  for (std::size_t j = 0; j < p.cols; ++j) {
    std::array<uint32_t, 4>& s = p.sums[j];
    const uint32_t n = s[3];
    const auto mean = [n](uint32_t sum) { return static_cast<uint8_t>((sum + n / 2u) / n); };
    if (n != 0) p.cells[std::size_t{p.group} * p.cols + j] = {mean(s[2]), mean(s[1]), mean(s[0])};
    s = {};
  }
}

}  // namespace

void StartPreview(Preview& p, uint16_t width, uint16_t height, uint16_t bits, const Palette& shown,
                  uint16_t cols) {
  p.width = width;
  p.height = height;
  p.bits = bits;
  p.shown = &shown;
  p.cols = cols < width ? cols : width;
  // A picture of no column has no cell to show.
  p.halfrows = width == 0 ? 0 : GroupOf(height - 1u, width, p.cols) + 1u;
  for (uint32_t x = 0; x < width; ++x) p.cellof[x] = static_cast<uint16_t>(GroupOf(x, width, p.cols));
  p.group = p.halfrows - 1u;  // the bottom line's, which comes first
  p.sums.assign(p.cols, {});
  p.cells.assign(std::size_t{p.halfrows} * p.cols, {});
}

void PreviewLine(Preview& p, const uint8_t* line, uint16_t orow) {
  if (p.cols == 0) return;
  const uint32_t group = GroupOf(p.height - 1u - orow, p.width, p.cols);
  if (group != p.group) {
    EndGroup(p);
    p.group = group;
  }
  const unsigned bits = p.bits, mask = (1u << bits) - 1u;
  for (uint32_t x = 0; x < p.width; ++x) {
    const uint32_t bit = x * bits;
    const unsigned index = (unsigned{line[bit / 8u]} >> (8u - bits - bit % 8u)) & mask;
    const ColorTriple& c = p.shown->colours[index];
    std::array<uint32_t, 4>& s = p.sums[p.cellof[x]];
    s[0] += c.red;
    s[1] += c.green;
    s[2] += c.blue;
    ++s[3];
  }
}

void PrintPreview(std::FILE* out, Preview& p) {
  EndGroup(p);  // the top one
  for (uint32_t g = 0; g < p.halfrows; g += 2) {
    for (std::size_t j = 0; j < p.cols; ++j) {
      const ColorTriple& up = p.cells[std::size_t{g} * p.cols + j];
      std::fprintf(out, "\x1b[38;2;%u;%u;%um", unsigned{up.red}, unsigned{up.green}, unsigned{up.blue});
      if (g + 1 < p.halfrows) {
        const ColorTriple& down = p.cells[std::size_t{g + 1} * p.cols + j];
        std::fprintf(out, "\x1b[48;2;%u;%u;%um", unsigned{down.red}, unsigned{down.green},
                     unsigned{down.blue});
      } else {
        std::fputs("\x1b[49m", out);
      }
      std::fputs("\xE2\x96\x80", out);  // U+2580 in UTF-8
    }
    std::fputs("\x1b[0m\n", out);
  }
}
