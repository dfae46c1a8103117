// The face every layout written shows: the output's shape, which the run
// settles and each layout turns into a header of its own, the writer's
// state, and the row of functions each layout supplies (files/output.cpp
// calls them). A new layout is a file of its own in the room of its kind
// (its row, `extern const Encoder NAME_ENCODER{...}`, declared in the
// kind's header), its row in the table of layouts (files/output.cpp), its
// source in CMakeLists.txt, where a build may leave it out its refusal's
// message (picture/fault.h, vandic/status.cpp), and its entries in the
// manual page (vandic.1); --format, its help line and its mistakes take the
// names from the table.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "picture/fault.h"
#include "picture/picture.h"

struct Encoder;

// A bit count n in an Encoder's bitcounts.
constexpr uint16_t BitCount(unsigned n) { return static_cast<uint16_t>(1u << n); }

// What is written: the size, the bits per pixel of the indices the pass
// makes (1, 2, 4 or 8), the colour table written (index k is entry k, at
// most 2^bits entries) and the layout.
struct OutputShape {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t bits = 4;
  std::span<const ColorTriple> colours;
  const Encoder* layout = nullptr;
};

// The bytes of each line the pass hands over: width indices of bits each,
// the leftmost in the high bits of the first byte, then zero bits and
// bytes up to a multiple of 4 bytes (as the bitmap layouts store a line).
constexpr uint32_t PassLineLength(const OutputShape& s) {
  return static_cast<uint32_t>(PaddedLineBytes(s.width, s.bits));
}

// A layout's own state while a file is written (the PNG writer's held
// lines, say), freed with the writer.
class EncoderState {
 public:
  EncoderState() = default;
  EncoderState(const EncoderState&) = delete;
  EncoderState& operator=(const EncoderState&) = delete;
  virtual ~EncoderState() = default;
};

struct OutputWriter {
  OutputShape shape;     // as SettleOutput was given it
  uint32_t linelen = 0;  // PassLineLength of it: the bytes of every line taken
  // How the file is made (files/output.h): a batch's in this directory,
  // unnamed or under a temporary name, to take the output's name once
  // whole; a single run's where the output's name leads (nullptr).
  const char* tempdir = nullptr;
  bool sync = false;   // --sync: the file and its directory made durable
  std::string temp;    // the temporary file's path while it exists; empty otherwise
  std::string target;  // the name the temporary file takes once whole
  std::size_t slot = 0;  // the temporary's place among the process's (files/output.cpp)
  int unnamed = -1;    // a batch's unnamed file, until it is linked to target
  int error = 0;       // the system's reason (errno) for the first failed write
  FilePtr fpo;
  const char* oname = nullptr;  // the output's name, as every message gives it
  std::unique_ptr<EncoderState> state;
  // 64 KB: fewer, larger writes (a 4 KB buffer cost the tallest outputs a
  // third of their time). Left uninitialised: only stdio reads it.
  std::array<char, 1 << 16> obuf;
};

// A layout's row. The writer's face (files/output.h) calls report before
// the file exists, then header, line for every line from the bottom up,
// and finish before the close. What a failed run leaves is the face's
// business, not the layout's.
struct Encoder {
  const char* name;       // as --format names it
  const char* extension;  // of a batch's outputs
  // The bits per pixel it writes, BitCount(n) for each n (1 to 8): a run
  // takes the fewest that hold its palette, or more where --bits asks.
  uint16_t bitcounts;
  void (*report)(std::FILE* out, const char* oname, const OutputShape& shape);
  bool (*header)(OutputWriter& w);
  bool (*line)(OutputWriter& w, const uint8_t* line);
  bool (*finish)(OutputWriter& w);
  // A layout this build leaves out keeps its row, with no functions, only
  // this refusal, which names the layout.
  Fault absent = Fault::None;
  // A layout written through a shared library loads it when a run first
  // asks for the layout, as a kind read does (picture/decoder.h).
  Failure (*load)() = nullptr;
};

// For the layouts written line by line, bottom line first: each line as it
// comes, and nothing left for the close.
inline bool WriteLineAsIs(OutputWriter& w, const uint8_t* line) {
  return std::fwrite(line, w.linelen, 1, w.fpo.get()) == 1;
}
inline bool NothingToFinish(OutputWriter&) { return true; }
