// The face every kind of file read shows: the picture record a decoder
// fills, the form its lines reach the pass in, the reader's state, and the
// row of functions each kind supplies (files/input.cpp calls them). A new
// kind is a room of its own beside bitmap/: its reader's file (its state, a
// struct derived from DecoderState, and its row, `extern const Decoder
// NAME_DECODER{...}`) and the header that declares its rows (png/png.h,
// say); then its row in the table of kinds (files/input.cpp), its source
// in CMakeLists.txt, the messages of its faults (picture/fault.h,
// vandic/status.cpp), its name in the kinds --help lists (vandic/options.cpp)
// and its entries in the manual page (vandic.1).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "picture/fault.h"
#include "picture/kernel.h"
#include "picture/orientation.h"
#include "picture/picture.h"

// One input picture, as every kind gives it: its size, which the crop and
// the output size are settled against (at most 65535 either way once its
// checks pass), and the colour table its 4- and 8-bit lines index.
struct InputPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  ColorTable ColorsIn{};
  // The EXIF orientation the file records (picture/exif.h), 1 to 8: 1 where
  // it records none, or its kind has no EXIF. A decoder that reads EXIF
  // sets it with the header.
  uint8_t orientation = 1;
};

// How the pixels the output takes are made from the picture's, where the
// run asks for more than picking them as stored: the picture turned to
// stand upright (the crop and the steppers count in the upright picture),
// the mean of the source pixels of each output pixel's spans instead of
// the one picked (--resample=area; only where the output is smaller than
// the crop on a side), and each source component mapped (--stretch)
// before anything else. The run sets it before the lines are planned; any
// of them holds the lines (picture/held.h), whatever the kind.
struct Making {
  Orientation turn;
  bool area = false;
  const ComponentMap* stretch = nullptr;  // none: as stored
};
inline bool Made(const Making& m) { return m.turn != UPRIGHT || m.area || m.stretch != nullptr; }

struct HeldArea;  // the sums of --resample=area: picture/held.cpp
struct HeldAreaFree {
  void operator()(HeldArea* a) const;
};

// How the lines reach the pass: bits per pixel (24: blue-green-red triples
// in iline24; 8: a table index per byte of iline8; 4: two per byte), and
// the crop whose columns the pass takes from each line.
struct LineForm {
  uint16_t bitcount = 24;
  Crop crop;
};

// The lines the output takes, held where the input can only be decoded
// from its top line down (a PNG, a JPEG, a top-down bitmap from a pipe),
// or where they are made (Making): decoded once, before the pass, each
// stored line taken sampled at the stored columns taken at 3 bytes a pixel
// (blue, green, red, laid over the background), and given to the pass
// bottom line first as the upright picture's lines, outW wide
// (picture/held.h). A decoder reads only the stored selection here: which
// stored lines are taken (rows), and the columns to sample of each.
struct HeldLines {
  const LineSelection* sel = nullptr;  // the upright lines and columns the output takes
  Making making;
  uint32_t width = 0, height = 0;  // the stored picture's size
  uint32_t uprightheight = 0;      // the upright picture's lines
  uint32_t last = 0;  // the lowest stored line taken, counted from the top: decoding ends there
  uint32_t ncolumns = 0;   // the stored columns each line is sampled at (columns)
  std::size_t stride = 0;  // 3 * ncolumns
  uint32_t taken = 0;      // how many stored lines are taken
  // Set by a decoder before planning: its lines come in parts (an
  // interlaced PNG's passes), so that a line is whole only at the end.
  bool partial = false;
  bool planned = false;  // the reading holds its lines
  // The columns sampled are consecutive and the run's kernel allows AVX2:
  // SampleRgb moves them in its lanes.
  bool lanes = false;
  uint32_t next = 0;  // the upright line, counted from the bottom, the pass reads next
  uint32_t rank = 0;  // how many upright lines taken it has read
  const uint8_t* read = nullptr;  // the held line it gets, if taken and not made
  // The stored lines taken, the lowest first, stride bytes each
  // (picture/held.cpp allocates them); with area means, a line to sample
  // into, or all of them where a decoder gives them in parts (partial).
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], Free> lines;
  std::unique_ptr<HeldArea, HeldAreaFree> area;
  // The small fields above share a page; the tables below are touched
  // only as far as a picture uses them. The stored lines taken, counted
  // from the bottom, and the columns each is sampled at (HeldColumns).
  std::array<uint64_t, 65536 / 64> rows;
  std::array<uint16_t, 65536> columns;
  // How many lines are taken below each 64 of rows.
  std::array<uint32_t, 65536 / 64> below;
  // A picture turned on its side: the held line, among those taken, of
  // the stored line each output column takes.
  std::array<uint32_t, MAXWIDTH> rowrank;
};

// A decoder's own state: its header's fields as its report shows them, a
// library's handle, its buffers. Freed with the reader, never copied, so
// that a handle is freed once.
class DecoderState {
 public:
  DecoderState() = default;
  DecoderState(const DecoderState&) = delete;
  DecoderState& operator=(const DecoderState&) = delete;
  virtual ~DecoderState() = default;
};

struct Decoder;

// The cap on what reading a picture holds, by default, in MiB: what the
// libraries were allowed (256 MiB) and the most lines held at the default
// widest output (1024 by 65535 at 3 bytes a pixel, 192 MiB) fit in it
// together.
constexpr uint16_t MAXMEMORY = 512;

// Bytes as whole MiB, rounded up, as the figures of the memory cap are
// given.
inline uint32_t MiB(std::size_t bytes) {
  return static_cast<uint32_t>((bytes + (std::size_t{1} << 20) - 1) >> 20);
}

// How many first bytes a row of the table of kinds looks at to know its
// files: FIRSTBYTES for every kind read (the longest signature, WebP's:
// "RIFF", its size, "WEBP"); a kind only refused may look at up
// to LOOK, the shortest bitmap header, which the bitmap, tried last, takes
// over from them.
constexpr std::size_t FIRSTBYTES = 12;
constexpr std::size_t LOOK = 26;

// A picture in memory rather than in a file (the library's conversions of
// pixels, memory/memory.h): width by height pixels of channels bytes each
// (1 grey, 2 grey and alpha, 3 red, green and blue, 4 and alpha), the top
// row first, stride bytes from the start of a row to the start of the
// next (negative where the rows run upwards in memory).
struct PixelsInMemory {
  const uint8_t* top = nullptr;  // the top row
  uint32_t width = 0;
  uint32_t height = 0;
  std::ptrdiff_t stride = 0;
  int channels = 3;
};

// Reading one input: the stream (with its buffer), the decoder of its kind
// and its state.
struct InputReader {
  // Where set, the input is these pixels, which OpenInput takes instead of
  // opening a file: no stream, the memory's own decoder.
  const PixelsInMemory* memory = nullptr;
  // Where a picture has alpha, each pixel is laid over this colour
  // (Composite), as OpenInput is given it.
  ColorTriple background{0xFF, 0xFF, 0xFF};
  // The pass's kernel: a decoder's own SIMD paths take only the
  // instructions it allows.
  Kernel kernel = Kernel::Plain;
  // The most reading one picture may hold: the decoder's memory (a
  // library's buffers, the chunks it keeps) and the held lines together
  // (--max-memory). A picture that needs more is refused.
  std::size_t maxmemory = std::size_t{MAXMEMORY} << 20;
  // About what the decoder holds until the picture is read, once its
  // checks have passed: the held lines may take the rest of maxmemory.
  std::size_t decoding = 0;
  FilePtr fpi;
  const Decoder* decoder = nullptr;
  // How the lines are made, set by the run before they are planned.
  Making making;
  std::unique_ptr<DecoderState> state;
  HeldLines held;
  // 64 KB, as larger blocks cost the tallest pictures less time. Left
  // uninitialised: only stdio reads it. Last, so that the fields above
  // share a page.
  std::array<char, 1 << 16> ibuf;
};

// A kind's row. The reader's face (files/input.h) calls these in order:
// header, report, check, plan, start, then next for every line.
struct Decoder {
  // Whether the file's first bytes (n of them, n < look only for a
  // shorter file) are this kind's.
  bool (*recognise)(const uint8_t* first, std::size_t n) = nullptr;
  // Reads the header, the first n bytes of which are read already, into
  // pic and a state of its own in in.state: false on a short read or a
  // faulty header (its fault is "cannot read file").
  bool (*header)(InputReader& in, InputPicture& pic, const uint8_t* first, std::size_t n) = nullptr;
  void (*report)(std::FILE* out, const char* iname, const InputReader& in) = nullptr;
  // The kind's checks, in their order, reading what they need (a colour
  // table, say): the first that fails, or none.
  Failure (*check)(InputReader& in, InputPicture& pic, const char* iname) = nullptr;
  Failure (*plan)(InputReader& in, const InputPicture& pic, const Crop& crop,
                  const LineSelection& sel, LineForm& form, const char* iname) = nullptr;
  Failure (*start)(InputReader& in, const InputPicture& pic, LineBuffers& lb,
                   const char* iname) = nullptr;
  bool (*next)(InputReader& in, const InputPicture& pic, LineBuffers& lb) = nullptr;
  // A kind this build leaves out, or the tool never reads, is known by its
  // first bytes all the same: its row has no functions, only this refusal,
  // which names the kind and is given once the kind is known.
  Fault absent = Fault::None;
  // The first bytes recognise is given: more than FIRSTBYTES only in a row
  // that only refuses, which the rows that read come before (all but the
  // bitmap, which takes up to LOOK).
  std::size_t look = FIRSTBYTES;
  // A kind read through shared libraries loads them when it is first met,
  // before its header is read (picture/library.h): none where they are
  // there, the failure otherwise. nullptr where the kind needs none.
  Failure (*load)() = nullptr;
};
