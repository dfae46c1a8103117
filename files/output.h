// Writing the output file: the writer's face, and the table of layouts
// written. The run settles the output's shape and has it reported, creates
// the file, writes what comes before the lines, one line at a time, and
// closes it; a run that fails once the file exists abandons it. Each layout
// is an encoder of its own behind this face (picture/encoder.h). A batch's
// outputs are made as temporary files and take their names only once whole
// (CommitOutput).
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "picture/encoder.h"
#include "picture/fault.h"

// Every layout, in the order --format's help names them; the first is the
// one written where none is asked for.
std::span<const Encoder* const> Layouts();
// The layout --format calls name, or nullptr.
const Encoder* LayoutNamed(std::string_view name);
// Whether this build writes the layout: its refusal where it was built
// without the library the layout needs, or the failure where that library
// cannot be loaded (which it is here, once for the process).
Failure CheckLayout(const Encoder& layout);

// Readies w for shape, whose layout this build writes.
void SettleOutput(OutputWriter& w, const OutputShape& shape);
// The output report; a missing output name prints as "(null)".
void ReportOutput(std::FILE* out, const OutputWriter& w, const char* oname);
// Creates (or truncates) the output, or makes the temporary file with the
// permissions the output would get (0666 less the umask): "cannot create
// file", and no stream, when that fails.
Failure CreateOutput(OutputWriter& w, const char* oname);
// Writes what comes before the lines, or readies the writer for them:
// "cannot write file".
Failure WriteOutputHeader(OutputWriter& w);
// Takes one line of w.linelen bytes, the next from the bottom; false when
// writing it fails.
bool WriteOutputLine(OutputWriter& w, const uint8_t* line);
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
