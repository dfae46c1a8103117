// Why a run fails: every fault the readers, the writers and the run can
// meet, as a value carried up to main (vandic/status.cpp gives each its
// message).
#pragma once
#include <cstdint>

enum class Fault : uint8_t {
  None,
  CannotOpen,       // input
  CannotRead,       // input: short header, table or line, failed seek
  NotBitmap,        // input: not a kind the tool reads
  TiffNotRead,      // input: known by its first bytes as a kind never read
  HeifNotRead,
  AvifNotRead,
  PdfNotRead,
  SvgNotRead,
  PngNotBuilt,      // input: a PNG, and this build reads none
  JpegNotBuilt,     // input: a JPEG, and this build reads none
  GifNotBuilt,      // input: a GIF, and this build reads none
  WebpNotBuilt,     // input: a WebP, and this build reads none
  LibraryNotLoaded, // input: the library its kind is read through cannot be loaded
  Cmyk,             // input: a CMYK or YCCK JPEG
  Compressed,       // input: a bitmap compression the tool does not read (a PNG or
                    // JPEG inside a bitmap, run lengths at another bit count or top
                    // line first, bit fields outside 16 and 32 bits)
  BadBitcount,      // 26-byte layout: not 4, 8 or 24
  BadLongBitcount,  // longer layouts: not 1, 4, 8, 16, 24 or 32
  WidthTooLarge,
  HeightZero,
  HeightTooLarge,
  TooLarge,         // input: its decoder and held lines would need more than the
                    // memory cap (--max-memory), or than the system gives
  TooWide,          // input of a kind other than the bitmap: wider than 65535 pixels
  TooTall,          // input of a kind other than the bitmap: taller than 65535 lines
  TooWideJpeg,      // a JPEG wider than libjpeg reads (65500 pixels)
  TooTallJpeg,      // a JPEG taller than libjpeg reads (65500 lines)
  SameFile,         // the output name is the input file itself
  SameAsStdout,     // the output name is the file or pipe standard output writes to
  FromPipe,         // input cannot seek, and its lines cannot be read forward
  CannotCreate,     // output
  CannotWrite,      // output
  CannotClose,      // output: final flush or close failed
  PngNotWritten,    // --format=png, and this build writes none
  WriterNotLoaded,  // the library the layout is written through cannot be loaded
  // The palette options, before anything is reported:
  PaletteNotUnderstood,  // a palette file's line that is not a colour (Failure::line)
  PaletteCount,          // a palette file of fewer than 2 or more than 256 colours
  MatchNotOnePerEntry,   // --match's colours are not one for each palette entry
  NoMemory,         // an allocation failed: the input cannot be converted
  // Pixels in memory (the library's conversions, memory/memory.h):
  BadPixels,        // no pixels, or not 1 to 4 bytes each
  NoPixels,         // a width or a height of 0, or no picture inspected
  // A batch (vandic/batch.h):
  CannotUseDir,     // the output directory is missing or not a directory
  UsedTwice,        // an earlier input of the list has the same output name
  ReplacesInput,    // the output would be another input of the list
  CannotName,       // a name the batch list cannot show: a tab or a newline in it
};

// A fault, the file its message names, if it names one, the reason the
// system gave (errno), if it gave one, and the line of the file it is
// about, if it is about one. A picture too large to read within the memory
// cap also carries about what it needs and the cap, in MiB (needs is 0
// where the cap is not why); a library not loaded, its soname and the
// loader's words for why (picture/library.h).
struct Failure {
  Fault fault = Fault::None;
  const char* name = nullptr;
  int error = 0;
  uint32_t needs = 0;
  uint32_t limit = 0;
  uint32_t line = 0;
  const char* library = nullptr;
  const char* reason = nullptr;
  explicit operator bool() const { return fault != Fault::None; }
};
