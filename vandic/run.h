// One run of the tool, from the command line to the closed output: the run's
// whole state in one plain record, the inspection and the conversion pass.
#pragma once
#include <array>
#include <cstdio>
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/input.h"
#include "convert/fastpass.h"
#include "convert/geometry.h"
#include "convert/quantise.h"
#include "vandic/status.h"

// Closes a stream left open when a run ends early. A run that completes
// closes its streams itself, so that a failed close is seen.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Everything a run holds, from start to end; a fresh one for every run.
struct RunState {
  Parameters params;
  Crop crop;
  BitmapHeader bmIn{};
  InputPicture pic;  // the input's layout, as its lines are read
  BitmapHeader BMOUT = INITIAL_BMOUT;  // bmWidth, bmHeight: the size requests
  ColorTable ColorsIn{};
  LineBuffers lines;
  LineReader reader;
  RowStepper rows;
  FastPass fast;  // the pass: per-run tables, error state and the lines it holds
  const char* iname = nullptr;
  const char* oname = nullptr;  // absent: inspect only
  // The streams' buffers, declared before the streams so that they outlive
  // them: 64 KB, as a 4 KB one cost the tallest outputs a third of their time.
  std::array<char, 1 << 16> ibuf, obuf;  // left uninitialised: only stdio reads them
  FilePtr fpi;
  FilePtr fpo;
};

// Runs the tool on argv (argv[0] is the program name), printing reports,
// warnings and progress to out. Returns how the run ended; Finish prints its
// message and gives the status.
Outcome Run(RunState& r, int argc, const char* const* argv, std::FILE* out);

// From opening the input to the output header report. Returns Inspected when
// the conversion can go ahead.
Outcome Inspect(RunState& r, std::FILE* out);

// Writes the output file; r is as Inspect left it, with an output name.
Outcome Convert(RunState& r, std::FILE* out);
