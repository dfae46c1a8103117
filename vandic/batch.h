// The batch, chosen by --out-dir: every input named is converted into one
// directory with the same options, several at once, each output made whole
// before it takes its name, and each input's outcome printed as one line of
// a list, in the order of the inputs.
#pragma once
#include <cstdio>

#include "vandic/run.h"

// Runs the batch r.cl asks for over the names after the options (count of
// them) and those of its --files-from list, printing the list to out. r is
// the run state of the first of the conversions run at once; each of the
// others gets its own. Fails before any input is read when the output
// directory is not one or the list cannot be read; ends with SomeFailed when
// an input failed, or Interrupted or Terminated when a signal stopped it.
Outcome RunBatch(RunState& r, const char* const* names, int count, std::FILE* out);
