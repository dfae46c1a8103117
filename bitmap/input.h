// Reading an input picture: the reader's face. The run opens the input,
// has its report printed and its checks run, plans and starts its lines for
// a crop, and takes them one at a time in the form the pass takes; which
// kind of file it is, and how its lines are stored, stay behind this face.
// Each kind is a decoder of its own (bitmap/decoder.h).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/fault.h"
#include "bitmap/rle.h"

// The kinds of file read, known by their first bytes.
enum class InputKind : uint8_t {
  CoreBitmap,  // the 26-byte layout, or any file that is not one of the others
  LongBitmap,  // a bitmap with one of the longer information headers
  Png,
  Jpeg,
};

// What the report of a PNG or a JPEG shows: the values of its header (for
// a PNG those of IHDR), each in full.
struct PictureHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;       // PNG: bits per sample, or per palette index
  uint32_t colourtype = 0;  // PNG: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  uint32_t interlace = 0;   // PNG: 0 none, 1 Adam7
  uint32_t components = 0;  // JPEG
  uint32_t progressive = 0;  // JPEG: 1 or 0
};

// One input picture: what its report prints, what the checks read, what
// the pass takes.
struct InputPicture {
  InputKind kind = InputKind::CoreBitmap;
  // The first 26 bytes' fields as the bitmap report shows them; in a longer
  // layout bmWidth, bmHeight (of the absolute height), bmPlanes and
  // bmBitcount are the low 16 bits of the wider fields. bmBitcount is the
  // bits per pixel of the file. Of a PNG or a JPEG only bmWidth and
  // bmHeight are set: its size.
  BitmapHeader bmIn{};
  uint16_t ilinelen = 0;  // the line length the report shows
  uint32_t linelen = 0;   // the length of each line as stored (uncompressed)
  int32_t width = 0;      // a bitmap's; in the 26-byte layout its 16-bit field
  int32_t height = 0;     // negative: lines stored top line first
  uint32_t compression = 0;
  uint32_t colorsused = 0;
  // Red, green and blue (16 and 32 bits), and alpha, 0 where the file has
  // no alpha mask: pixels are laid over the background only where it has.
  std::array<uint32_t, 4> masks{};
  ColorTable ColorsIn{};
  PictureHeader header;  // PNG and JPEG
};

// The input's size as the crop and the output size are settled against.
inline uint16_t InputWidth(const InputPicture& pic) { return pic.bmIn.bmWidth; }
inline uint16_t InputHeight(const InputPicture& pic) { return pic.bmIn.bmHeight; }

// How the lines reach the pass: bits per pixel (24: blue-green-red triples
// in iline24; 8: a table index per byte of iline8; 4: two per byte), and
// the crop whose columns the pass takes from each line.
struct LineForm {
  uint16_t bitcount = 24;
  Crop crop;
};

// The state of reading a bitmap's lines (bitmap/bmp_input.cpp). Every
// field is set before it is read (ReadHeader, PlanLines, StartLines), the
// buffers by the reads that fill them, so they are left uninitialised: a
// page of them costs nothing until a read touches it.
struct BitmapLines {
  bool seekable = true;
  bool held = false;      // top-down from a pipe: read forward into the held lines
  uint32_t first = 0;     // offset of the first line of the crop, bottom-up files
  uint32_t consumed = 0;  // bytes the header and table reads took from the file
  uint32_t next = 0;      // the line (from the bottom) read next
  // 16 and 32 bits: per component, red, green, blue, the mask and its
  // shift, and the 8-bit value of every v when the span is at most 12 bits.
  // Where every mask is one whole byte of the pixel, its 8-bit values are
  // the bytes themselves (Bytes); where every span is at most 12 bits, the
  // tables give them (Tables); otherwise the rule (Rule).
  struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
  };
  std::array<Channel, 3> channels{};
  enum class Decode : uint8_t { Bytes, Tables, Rule };
  Decode decode = Decode::Rule;
  // Only the entries each span can index are set (StartLines), and only
  // those are read. The fourth is alpha's, where its span is at most 12.
  std::array<std::array<uint8_t, 1u << 12>, 4> scale;
  // Alpha's mask and shift: where the mask is not 0, each pixel is laid
  // over the background.
  Channel alphachannel{};
  // Top-down files: lines [blockfirst, blockfirst + blocklines) as stored,
  // so line blockfirst comes last. Read backwards a block of about 64 KB
  // at a time (one line where a line is longer), one seek each; only whole
  // lines read into it are used.
  uint32_t blockfirst = 0, blocklines = 0;
  std::array<uint8_t, 4u * (MAXINWIDTH + 1)> block;
  // A bottom-up line as stored, for the bit counts decoded before the pass
  // takes them (1, 16 and 32; at most 32 bits by 65535 pixels, 256 KB).
  std::array<uint8_t, 4u * (MAXINWIDTH + 1)> stored;
  // Run-length coded files: where the codes have got to.
  RleLines rle;
};

// The lines the output takes, held where the input can only be decoded
// from its top line down (a PNG, a JPEG, a top-down bitmap from a pipe):
// decoded once, before the pass, each line sampled to the output width at
// 3 bytes a pixel (blue, green, red, laid over the background), and given
// to the pass bottom line first (bitmap/held.h).
struct HeldLines {
  const LineSelection* sel = nullptr;
  uint32_t height = 0;  // the picture's lines
  uint32_t last = 0;    // the lowest line taken, counted from the top: decoding ends there
  std::size_t stride = 0;  // 3 * outW
  // The lines taken, the lowest first, stride bytes each (bitmap/held.cpp
  // allocates them).
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], Free> lines;
  // How many lines are taken below each 64 of sel->rows.
  std::array<uint32_t, 65536 / 64> below;
  uint32_t next = 0;            // the line, counted from the bottom, the pass reads next
  const uint8_t* read = nullptr;  // the held line it gets, if taken
};

// A decoder's own state beyond the bitmap's: a library's handle and its
// buffers (bitmap/png_input.cpp, bitmap/jpeg_input.cpp), freed with the
// reader. Never copied, so that a handle is freed once.
class DecoderState {
 public:
  DecoderState() = default;
  DecoderState(const DecoderState&) = delete;
  DecoderState& operator=(const DecoderState&) = delete;
  virtual ~DecoderState() = default;
};

struct Decoder;  // bitmap/decoder.h

// Reading one input: the stream (with its buffer), the decoder of its kind
// and the decoders' state.
struct InputReader {
  // Where a picture has alpha, each pixel is laid over this colour
  // (Composite), as OpenInput is given it.
  ColorTriple background{0xFF, 0xFF, 0xFF};
  FilePtr fpi;
  // 64 KB, as larger blocks cost the tallest pictures less time. Left
  // uninitialised: only stdio reads it.
  std::array<char, 1 << 16> ibuf;
  const Decoder* decoder = nullptr;
  BitmapLines bmp;
  HeldLines held;
  std::unique_ptr<DecoderState> library;
};

// Opens iname, reads its first bytes to know its kind, and reads its
// header into pic: "cannot open file", "cannot read file" (a short or
// faulty header) or, for a kind this build leaves out, its refusal, when
// that fails. Pixels with alpha will be laid over background. Nothing is
// printed.
Failure OpenInput(InputReader& in, InputPicture& pic, const char* iname,
                  const ColorTriple& background);
// The input report of the kind read.
void ReportInput(std::FILE* out, const InputReader& in, const InputPicture& pic,
                 const char* iname);
// The checks, in their order, reading what they need (the colour table):
// the first that fails, or none.
Failure CheckInput(InputReader& in, InputPicture& pic, const char* iname);
// Plans reading the lines of the crop, of which the output takes those sel
// names: where they start, whether they can be reached (a pipe reads
// forward only), in which form the pass gets them, and, where they must be
// decoded from the top, room to hold them. Call after the checks, before
// the output is created; "cannot read this bitmap from a pipe" where they
// cannot be reached, "picture too large to read" where there is no room.
// sel must outlive the reading.
Failure PlanLines(InputReader& in, const InputPicture& pic, const Crop& crop,
                  const LineSelection& sel, LineForm& form, const char* iname);
// Positions the input at the first line of the crop (once the output
// header is written) and readies lb for its lines; where they are held,
// decodes them all: "cannot read file" on a failed seek, a short read or
// faulty data.
Failure StartLines(InputReader& in, const InputPicture& pic, LineBuffers& lb, const char* iname);
// Reads the next line (from the bottom of the crop up) into lb in the
// planned form. False on a short read.
bool NextLine(InputReader& in, const InputPicture& pic, LineBuffers& lb);
// Closes the input once every line is read.
void CloseInput(InputReader& in);

// --- The block reads of the bitmap decoder, for its tests ------------------
// Each is one fread of one block, so a short block (or a block of length 0)
// counts as a failure.
// Reads 16 (4 bits) or 256 (8 bits) triples into ColorsIn; false on a short read.
bool ReadColorTable(std::FILE* f, uint16_t bitcount, ColorTable& ColorsIn);
// Reads ilinelen bytes as stored into iline24 (24 bits) or iline8 (4 and 8
// bits); false on a short read or a line longer than its buffer.
bool ReadStoredLine(std::FILE* f, uint16_t bitcount, LineBuffers& lb);
// One component of a 16- or 32-bit pixel: v = (pixel AND mask) shifted
// right past the mask's trailing zeros, scaled from the mask's span of n
// bits (lowest to highest set bit) to 8 bits as (v * 255 + (2^n - 1) / 2)
// / (2^n - 1) in 64 bits; 0 for a mask of 0.
uint8_t MaskedComponent(uint32_t pixel, uint32_t mask);
