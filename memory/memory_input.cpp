// The decoder of pixels in memory: rows of grey, grey and alpha, RGB or
// RGBA bytes, top row first, read where they lie. The lines the output
// takes are sampled to the output width as the held lines of the kinds
// decoded from the top are (picture/held.h), but straight from the rows,
// when the pass asks for each: nothing is held or copied beforehand.
// Alpha is laid over the background, as every kind does.
#include <cstring>

#include "memory/memory.h"
#include "picture/held.h"
#include "picture/over.h"

namespace {

struct MemoryState final : DecoderState {
  PixelsInMemory px;
  const LineSelection* sel = nullptr;
  // The output's columns are input columns one after another, from the
  // first one on.
  bool contiguous = false;
  uint32_t next = 0;  // the line, counted from the bottom, the pass reads next
};

MemoryState& State(InputReader& in) { return static_cast<MemoryState&>(*in.state); }
const MemoryState& State(const InputReader& in) { return static_cast<const MemoryState&>(*in.state); }

// Memory is never known by its first bytes: the reader's face takes this
// row where its input is memory.
bool Recognise(const uint8_t*, std::size_t) { return false; }

bool ReadHeader(InputReader& in, InputPicture& pic, const uint8_t*, std::size_t) {
  auto s = std::make_unique<MemoryState>();
  s->px = *in.memory;
  pic.width = s->px.width;
  pic.height = s->px.height;
  in.state = std::move(s);
  return true;
}

const char* Format(int channels) {
  switch (channels) {
    case 1: return "grey";
    case 2: return "grey and alpha";
    case 3: return "RGB";
    default: return "RGBA";
  }
}

void Report(std::FILE* out, const char* iname, const InputReader& in) {
  const PixelsInMemory& px = State(in).px;
  std::fprintf(out,
               "input picture for %s:\n   format       %s\n   width        %u\n"
               "   height       %u\n\n",
               iname, Format(px.channels), unsigned{px.width}, unsigned{px.height});
}

Failure Check(InputReader& in, InputPicture& pic, const char* iname) {
  const PixelsInMemory& px = State(in).px;
  if (px.top == nullptr || px.channels < 1 || px.channels > 4) return {Fault::BadPixels, iname};
  if (pic.width == 0 || pic.height == 0) return {Fault::NoPixels, iname};
  if (pic.width > 65535) return {Fault::TooWide, iname};
  if (pic.height > 65535) return {Fault::TooTall, iname};
  return {};
}

// The pass takes the lines as a 24-bit picture outW wide whose crop is all
// of it, as it takes held lines, starting at the crop's bottom line.
Failure Plan(InputReader& in, const InputPicture&, const Crop& crop, const LineSelection& sel,
             LineForm& form, const char*) {
  MemoryState& s = State(in);
  s.sel = &sel;
  s.next = asu16(crop.cropbot);
  s.contiguous = true;
  for (std::size_t x = 1; x < sel.outW; ++x)
    s.contiguous = s.contiguous && sel.columns[x] == sel.columns[x - 1] + 1u;
  form = HeldForm(crop, sel.outW);
  return {};
}

Failure Start(InputReader&, const InputPicture&, LineBuffers&, const char*) { return {}; }

// Row as the blue-green-red triples of the output's columns at to, each
// laid over bg where it has alpha. Every byte read lies in the row.
void SampleRow(const MemoryState& s, [[maybe_unused]] Kernel kernel, const uint8_t* row,
               ColorTriple bg, uint8_t* to) {
  const uint16_t* cols = s.sel->columns.data();
  const std::size_t w = s.sel->outW;
  switch (s.px.channels) {
    case 1:
      for (std::size_t x = 0; x < w; ++x, to += 3) to[0] = to[1] = to[2] = row[cols[x]];
      return;
    case 2:
      GatherOver(
          w,
          [=](std::size_t x, uint8_t* p) {
            const uint8_t* q = row + 2 * std::size_t{cols[x]};
            p[0] = p[1] = p[2] = q[0];
            p[3] = q[1];
          },
          Order::Rgba, bg, kernel, to);
      return;
    case 3: {
      std::size_t x = 0;
      if (s.contiguous) {
        const uint8_t* from = row + 3 * std::size_t{cols[0]};
        if (Allows(kernel, Kernel::Avx2)) x = SwapTriples(from, w, to);
        for (; x < w; ++x) {
          to[3 * x] = from[3 * x + 2];
          to[3 * x + 1] = from[3 * x + 1];
          to[3 * x + 2] = from[3 * x];
        }
        return;
      }
      for (; x < w; ++x, to += 3) {
        const uint8_t* p = row + 3 * std::size_t{cols[x]};
        to[0] = p[2];
        to[1] = p[1];
        to[2] = p[0];
      }
      return;
    }
    default:
      // Contiguous columns are laid over as they lie in the row.
      if (s.contiguous) {
        OverLine(row + 4 * std::size_t{cols[0]}, w, Order::Rgba, bg, to, kernel);
        return;
      }
      GatherOver(
          w, [=](std::size_t x, uint8_t* p) { std::memcpy(p, row + 4 * std::size_t{cols[x]}, 4); },
          Order::Rgba, bg, kernel, to);
      return;
  }
}

// The pass's next line: the row sampled into iline24 where the output
// takes it; nothing where it does not. Never fails.
bool Next(InputReader& in, const InputPicture& pic, LineBuffers& lb) {
  MemoryState& s = State(in);
  const uint32_t line = s.next++;
  if (line >= pic.height || !Taken(*s.sel, line)) return true;
  const std::ptrdiff_t down = static_cast<std::ptrdiff_t>(pic.height - 1 - line);
  SampleRow(s, in.kernel, s.px.top + down * s.px.stride, in.background, lb.iline24.data());
  return true;
}

}  // namespace

extern const Decoder MEMORY_DECODER{Recognise, ReadHeader, Report, Check, Plan, Start, Next};
