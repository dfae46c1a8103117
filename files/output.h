// Writing the output file: the writer's face, and the table of layouts
// written. The run settles the output's shape and has it reported, creates
// the file, writes what comes before the lines, one line at a time, closes
// it and commits it; a run that fails once the file exists abandons it.
// Each layout is an encoder of its own behind this face
// (picture/encoder.h).
//
// An output is written to a temporary file beside the one it replaces,
// named ".vandic-PID-N.tmp", which takes the output's name only once it is
// whole and closed, so a failed or interrupted run leaves whatever had
// that name as it was. A single run writes in place, as a plain open
// would, where a temporary file cannot stand in: an output that is no
// regular file (a FIFO, a device), a name under /dev/ or /proc/, a file
// with more than one hard link, another user's writable file in a sticky
// directory (which it may write but not replace), and a writable file in a
// directory where no file can be made. A batch's outputs are always made
// in its directory: where nothing has the output's name, as an unnamed
// file (O_TMPFILE) linked to the name once whole, of which nothing is left
// when the process is killed; otherwise, or where the file system makes
// none, as temporary files.
#pragma once
#include <cstddef>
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
// Creates the output's file: a temporary one, or the output itself,
// truncated. A single run's temporary file stands beside the file the
// output's symbolic links lead to (the links are kept) and gets that
// file's permission bits and, where the process may set them, its owner
// and group; a new file, and every file of a batch, gets 0666 less the
// umask. "cannot create file", and no stream, when that fails, for an
// existing file the process may not write, and for a directory at the
// output's name.
Failure CreateOutput(OutputWriter& w, const char* oname);
// Writes what comes before the lines, or readies the writer for them:
// "cannot write file".
Failure WriteOutputHeader(OutputWriter& w);
// Takes one line of w.linelen bytes, the next from the bottom; false, the
// reason in w.error, when writing it fails.
bool WriteOutputLine(OutputWriter& w, const uint8_t* line);
// Once the lines are written, or the run's failure f stopped them: where
// there is none, finishes and closes the output (with w.sync, once the
// file is made durable), "cannot write file" when what a layout writes at
// the end cannot be written, "cannot close" (no message, status 255) when
// the last flush, the sync or the close fails; where there is a failure,
// abandons the output. Returns that failure; f alone where the output was
// never created.
Failure EndOutput(OutputWriter& w, Failure f);
// What a run that fails once the output exists leaves of it: a temporary
// file is closed and removed, whatever the layout; an output written in
// place keeps what was written.
void AbandonOutput(OutputWriter& w);
// Once the output is closed, gives a temporary or unnamed file its name
// (replacing the file there; in a batch a symbolic link itself rather
// than its target), and with w.sync makes the directory durable: "cannot
// create file", the file let go, when the rename or link fails; "cannot
// close" when the sync does. Nothing to do for an output written in place.
Failure CommitOutput(OutputWriter& w);

// The most temporary files the process holds at once: one per conversion
// running.
constexpr std::size_t MAXTEMPORARIES = 4096;
// Removes every temporary file the process holds, and lets it make no
// more: for a signal that ends the process, right before it ends. Safe in
// a signal handler; it waits while another thread makes, renames or
// removes one.
void RemoveTemporaries();
