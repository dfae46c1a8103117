// Writing the output file: the writer's face. The run settles and reports
// the output header, creates the file, writes its header and table, one
// line at a time, and closes it; a run that fails once the file exists
// abandons it. Each layout the tool writes is a writer of its own behind
// this face (bitmap/encoder.h).
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>

#include "bitmap/bitmap.h"
#include "bitmap/fault.h"

// The layouts written.
enum class OutputLayout : uint8_t {
  Core,  // the 26-byte header, the 16-entry table, 4-bit lines bottom line first
};

struct OutputWriter {
  OutputLayout layout = OutputLayout::Core;
  FilePtr fpo;
  // 64 KB: fewer, larger writes (a 4 KB buffer cost the tallest outputs a
  // third of their time).
  std::array<char, 1 << 16> obuf{};
};

// Sets BMOUT's size fields for the settled output size, outW by outH, and
// olinelen, the length of each line written.
void SettleOutput(const OutputWriter& w, BitmapHeader& BMOUT, uint16_t outW, uint16_t outH,
                  uint16_t& olinelen);
// The output report; a missing output name prints as "(null)".
void ReportOutput(std::FILE* out, const OutputWriter& w, const char* oname,
                  const BitmapHeader& BMOUT, uint16_t olinelen);
// Creates (or truncates) the output: "cannot create file".
Failure CreateOutput(OutputWriter& w, const char* oname);
// Writes what comes before the lines: "cannot write file".
Failure WriteOutputHeader(OutputWriter& w, const BitmapHeader& BMOUT, const char* oname);
// Writes one line of olinelen bytes; false when that fails.
bool WriteOutputLine(OutputWriter& w, const uint8_t* line, uint16_t olinelen);
// Finishes and closes the output: "cannot close" (no message, status 255)
// when the last flush or the close fails.
Failure CloseOutput(OutputWriter& w);
// What a run that fails once the output exists leaves of it: the layouts
// written line by line keep what was written.
void AbandonOutput(OutputWriter& w);
