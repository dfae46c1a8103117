// One run of the tool, from the command line to the closed output: the run's
// whole state in one plain record, the inspection and the conversion. The
// tool's entry that reads the command line first is vandic/tool.h.
#pragma once
#include <cstdio>

#include "convert/pass.h"
#include "files/input.h"
#include "files/output.h"
#include "picture/picture.h"
#include "vandic/colours.h"
#include "vandic/options.h"
#include "vandic/preview.h"
#include "vandic/status.h"

class OutputLines;  // vandic/writer.h

// Everything a run holds, from start to end; a fresh one for every run.
// The small fields come first, sharing a page, and the large buffers
// after them, each touched only as far as a run uses it.
struct RunState {
  CommandLine cl;      // BMOUT there: the size requests, then the settled size
  InputPicture pic;    // the input, as its header and table describe it
  ColourPlan colours;   // its colours and their rules, settled with it
  PassChoice choice;   // the kernel: the fastest unless the tests choose
  // Whether a thread of its own writes the output: where it is large
  // (BySize), unless a batch (never) or the tests choose.
  enum class Writer : uint8_t { BySize, Direct, Thread } writer = Writer::BySize;
  PassPtr pass;        // allocated once the output is created
  // Where set, the conversion's lines go there instead of to an output
  // file (the library's conversions into memory); no preview is made.
  OutputLines* sink = nullptr;
  const char* iname = nullptr;
  const char* oname = nullptr;  // absent: inspect only
  bool progressed = false;      // a progress line was printed
  ComponentMap stretch;  // --stretch: each source component's value in the palette's range
  Preview preview;      // --preview: the cells shown after the run
  OutputWriter output;  // the output's shape there, once settled
  InputReader input;   // reading the input
  LineSelection sel;   // the input lines and columns the output takes
  LineBuffers lines;   // its line being converted, and the output line
};

// The run once the command line is read into r.cl: the parameter report
// (unless quiet), then names[0] inspected and, where names[1] is given,
// converted into it (count names in all; further ones are ignored). With
// --preview the conversion is made (in memory alone where no names[1] is
// given) and shown at the end.
Outcome RunSingle(RunState& r, const char* const* names, int count, std::FILE* out);

// From opening the input to the output header report: the first failure,
// or none when the conversion can go ahead. Warnings go to out, the reports
// to reports (none where it is nullptr).
Failure Inspect(RunState& r, std::FILE* out, std::FILE* reports);

// Readies r, which may have run before, for another run (of a batch, or of
// a library handle): the command line cl and the two names, and nothing an
// earlier run left; the pass it allocated is kept.
void StartAgain(RunState& r, const CommandLine& cl, const char* iname, const char* oname);

// The failure f of a run of input iname, where it is for want of memory (a
// system call's ENOMEM, as that of a stream that could not be opened),
// as such: "not enough memory to convert". A std::bad_alloc thrown by the
// run is the same failure.
Failure ForWantOfMemory(const Failure& f, const char* iname);

// Writes the output file; r is as Inspect left it, with an output name
// (or, with --preview, without one: the conversion made in memory alone;
// or without one, to r.sink).
// The progress lines go to reports (none where it is nullptr); out is the
// stream the reports would go to, which the output must not be. A
// temporary file that stands in for the output takes its name only when
// CommitOutput (files/output.h) is called on r.output.
Failure Convert(RunState& r, std::FILE* out, std::FILE* reports);
