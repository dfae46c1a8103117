// The raw layout written: the indices packed at the bits per pixel, the
// leftmost in the most significant bits, each line padded with 0 bits to a
// whole byte, the top line first, and nothing else: no header, no colour
// table. The pass makes the lines bottom line first, so they are held
// until the last one is made and the file is written at the close; a run
// that fails before then writes nothing (and its temporary goes, as every
// layout's does).
#include <cstring>
#include <memory>
#include <new>

#include "raw/raw.h"

namespace {

// The lines held: linelen bytes each (the line's pixels without the
// padding the pass adds), top line first, one block for the run (at most
// 65535 by 65535 bytes, 4 GiB, at 8 bits).
struct RawLines final : EncoderState {
  std::unique_ptr<uint8_t[]> bytes;
  uint16_t made = 0;  // lines taken so far, from the bottom
};

RawLines& State(OutputWriter& w) { return static_cast<RawLines&>(*w.state); }

// The bytes of a line: width indices of bits each, to a whole byte.
std::size_t RawLineLength(const OutputShape& s) {
  return (std::size_t{s.width} * s.bits + 7u) / 8u;
}

void Report(std::FILE* out, const char* oname, const OutputShape& s) {
  std::fprintf(out,
               "output picture for %s:\n"
               "   format       raw\n"
               "   width        %u\n"
               "   height       %u\n"
               "   bit depth    %u\n"
               "   size         %zu\n\n",
               oname ? oname : "(null)", unsigned{s.width}, unsigned{s.height}, unsigned{s.bits},
               RawLineLength(s) * s.height);
}

// Nothing is written yet: the block for every line is set aside, once.
// Every byte is written by a line before the block is read, so it is not
// cleared.
bool Header(OutputWriter& w) {
  auto h = std::make_unique<RawLines>();
  h->bytes.reset(new (std::nothrow) uint8_t[RawLineLength(w.shape) * w.shape.height]);
  if (h->bytes == nullptr) return false;
  w.state = std::move(h);
  return true;
}

// The pass's line, bottom line first, into its place counted from the top.
bool Line(OutputWriter& w, const uint8_t* line) {
  RawLines& h = State(w);
  const uint16_t height = w.shape.height;
  if (h.made >= height) return false;
  const std::size_t len = RawLineLength(w.shape);
  std::memcpy(&h.bytes[(height - 1u - h.made) * len], line, len);
  ++h.made;
  return true;
}

bool Finish(OutputWriter& w) {
  RawLines& h = State(w);
  const OutputShape& s = w.shape;
  if (h.made != s.height) return false;
  const std::size_t size = RawLineLength(s) * s.height;
  const bool done = std::fwrite(h.bytes.get(), 1, size, w.fpo.get()) == size;
  h.bytes.reset();
  return done;
}

}  // namespace

extern const Encoder RAW_ENCODER{"raw",
                                 ".raw",
                                 BitCount(1) | BitCount(2) | BitCount(4) | BitCount(8),
                                 Report,
                                 Header,
                                 Line,
                                 Finish};
