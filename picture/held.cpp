// Held lines: room for the lines the output takes, filled from the top
// line down by a decoder, handed to the pass from the bottom line up.
#include "picture/held.h"

#include <sys/mman.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Room for n bytes, left uninitialised: every byte of a held line is
// sampled before the pass reads it, and pages never written cost nothing.
// Megabytes of it go in huge pages where the system gives them on request,
// as every 4 KB page first touched would otherwise cost a fault (a third
// of the time the pass takes at 1024 by 1024); nullptr when there is none.
uint8_t* Room(std::size_t n) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t HUGE = std::size_t{2} << 20;
  if (n >= HUGE) {
    const std::size_t size = (n + HUGE - 1) / HUGE * HUGE;
    void* p = std::aligned_alloc(HUGE, size);
    if (p != nullptr) madvise(p, size, MADV_HUGEPAGE);  // a hint: without it, small pages
    return static_cast<uint8_t*>(p);
  }
#endif
  return static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n));
}

}  // namespace

Failure PlanHeld(InputReader& in, const InputPicture& pic, const Crop& crop,
                 const LineSelection& sel, LineForm& form, const char* iname) {
  HeldLines& h = in.held;
  const uint32_t height = pic.height;
  h.sel = &sel;
  h.height = height;
  h.stride = 3 * std::size_t{sel.outW};
  uint32_t taken = 0, lowest = UINT32_MAX;
  for (std::size_t i = 0; i < h.below.size(); ++i) {
    h.below[i] = taken;
    if (sel.rows[i] != 0 && lowest == UINT32_MAX)
      lowest = static_cast<uint32_t>(64 * i + static_cast<unsigned>(std::countr_zero(sel.rows[i])));
    taken += static_cast<uint32_t>(std::popcount(sel.rows[i]));
  }
  // The lowest line taken is the crop's bottom line, which output line 0
  // takes; decoding from the top ends with it.
  h.last = lowest < height ? height - 1 - lowest : 0;
  // Within the cap, with what the decoder holds.
  const std::size_t bytes = std::size_t{taken} * h.stride;
  const std::size_t needs = in.decoding + bytes;
  if (needs > in.maxmemory) return {Fault::TooLarge, iname, 0, MiB(needs), MiB(in.maxmemory)};
  h.lines.reset(Room(bytes));
  if (!h.lines) return {Fault::TooLarge, iname, ENOMEM};
  h.next = asu16(crop.cropbot);
  h.read = h.lines.get();
  // The held lines are outW wide, and the pass takes every column once.
  Crop columns = crop;
  columns.cropleft = 0;
  columns.cropright = wrap16(int32_t{sel.outW} - 1);
  columns.cropwidth = as16(sel.outW);
  form = {24, columns};
  return {};
}

uint8_t* HeldLine(HeldLines& h, uint32_t top) {
  if (top >= h.height) return nullptr;
  const uint32_t line = h.height - 1 - top;
  if (!Taken(*h.sel, line)) return nullptr;
  const uint64_t earlier = h.sel->rows[line / 64u] & ((uint64_t{1} << (line % 64u)) - 1u);
  const std::size_t rank = h.below[line / 64u] + static_cast<std::size_t>(std::popcount(earlier));
  return h.lines.get() + rank * h.stride;
}

bool NextHeld(InputReader& in, const InputPicture&, LineBuffers& lb) {
  HeldLines& h = in.held;
  const uint32_t line = h.next++;
  // The pass reads every line of the crop, in order; it gets those taken.
  if (line < h.height && Taken(*h.sel, line)) {
    std::memcpy(lb.iline24.data(), h.read, h.stride);
    h.read += h.stride;
  }
  return true;
}

void FillLine(const HeldLines& h, uint8_t* to, ColorTriple c) {
  const std::size_t w = HeldWidth(h);
  for (std::size_t x = 0; x < w; ++x, to += 3) {
    to[0] = c.blue;
    to[1] = c.green;
    to[2] = c.red;
  }
}

void SampleLine(const HeldLines& h, const LineBuffers& lb, const ColorTable& ColorsIn,
                uint16_t bitcount, uint8_t* to) {
  // In locals: the stores through to could otherwise alias the width.
  const uint16_t* cols = HeldColumns(h);
  const std::size_t w = HeldWidth(h);
  for (std::size_t x = 0; x < w; ++x, to += 3) {
    const ColorTriple c = SourcePixel(lb, ColorsIn, bitcount, cols[x]);
    to[0] = c.blue;
    to[1] = c.green;
    to[2] = c.red;
  }
}
