// Writing the output file: the writer's face. The run settles and reports
// the output header, creates the file, writes its header and table, one
// line at a time, and closes it; a run that fails once the file exists
// abandons it. Each layout the tool writes is a writer of its own behind
// this face (bitmap/encoder.h). A batch's outputs are made as temporary
// files and take their names only once whole (CommitOutput).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/fault.h"

// The layouts written. The output's name decides nothing.
enum class OutputLayout : uint8_t {
  Core,     // the 26-byte header, the 16-entry table, 4-bit lines bottom line first
  Windows,  // the 14-byte file header and 40-byte information header, then as Core
  Png,      // a 4-bit palette PNG, top line first (bitmap/out_png.cpp, with libspng)
};

// The lines of a layout that stores them top line first, held until the
// last is made: (width + 1) / 2 bytes each, top line first, one block for
// the run (at most 512 by 65535 bytes, 32 MiB).
struct PackedLines {
  std::unique_ptr<uint8_t[]> bytes;
  std::size_t linelen = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t made = 0;  // lines taken so far, from the bottom
};

struct OutputWriter {
  OutputLayout layout = OutputLayout::Core;  // as SettleOutput was given it
  // Where the file is made: at its name (nullptr), or as a new file in this
  // directory named ".vandic-tmp-" and a part of its own, which
  // CommitOutput gives the output's name. Every message names the output.
  const char* tempdir = nullptr;
  std::string temp;  // that file's path while it exists; empty otherwise
  FilePtr fpo;
  const char* oname = nullptr;  // the name it was created as
  PackedLines packed;
  // 64 KB: fewer, larger writes (a 4 KB buffer cost the tallest outputs a
  // third of their time). Left uninitialised: only stdio reads it.
  std::array<char, 1 << 16> obuf;
};

// Whether this build writes the layout: "PNG pictures are not written by
// this build" where it was built without libspng.
Failure CheckOutputLayout(OutputLayout layout);
// The extension a batch gives the outputs of a layout this build writes:
// ".bmp", or ".png".
const char* OutputExtension(OutputLayout layout);
// Readies w for the layout written, which this build writes, and sets the
// rest of BMOUT's fields for its settled size (bmWidth by bmHeight), and
// olinelen, the length of each line the pass makes.
void SettleOutput(OutputWriter& w, OutputLayout layout, BitmapHeader& BMOUT, uint16_t& olinelen);
// The output report; a missing output name prints as "(null)".
void ReportOutput(std::FILE* out, const OutputWriter& w, const char* oname,
                  const BitmapHeader& BMOUT, uint16_t olinelen);
// Creates (or truncates) the output, or makes the temporary file with the
// permissions the output would get (0666 less the umask): "cannot create
// file", and no stream, when that fails.
Failure CreateOutput(OutputWriter& w, const char* oname);
// Writes what comes before the lines, or readies the writer for them:
// "cannot write file".
Failure WriteOutputHeader(OutputWriter& w, const BitmapHeader& BMOUT);
// Takes one line of olinelen bytes, the next from the bottom; false when
// writing it fails.
bool WriteOutputLine(OutputWriter& w, const uint8_t* line, uint16_t olinelen);
// Once the lines are written, or the run's failure f stopped them: where
// there is none, finishes and closes the output, "cannot write file" when
// what a layout writes at the end cannot be written, "cannot close" (no
// message, status 255) when the last flush or the close fails; where there
// is a failure, abandons the output. Returns that failure; f alone where
// the output was never created.
Failure EndOutput(OutputWriter& w, Failure f);
// What a run that fails once the output exists leaves of it: the bitmap
// layouts keep the lines written so far; a PNG, written only at the close,
// is removed where it is a regular file (a device or a pipe is left alone);
// a temporary file is removed, whatever the layout.
void AbandonOutput(OutputWriter& w);
// Once the output is closed, renames a temporary file to the output's name
// (replacing what has that name, a symbolic link itself rather than its
// target): "cannot create file", the temporary removed, when that fails.
// Nothing to do for an output made at its name.
Failure CommitOutput(OutputWriter& w);
