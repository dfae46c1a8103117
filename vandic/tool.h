// The tool below main: the command line read, then --help or --version, a
// batch (vandic/batch.h) or a single run (vandic/run.h).
#pragma once
#include <cstdio>

#include "vandic/run.h"

// Runs the tool on argv (argv[0] is the program name), printing reports,
// warnings and progress to out. Returns how the run ended; Finish prints its
// message and gives the status.
Outcome Run(RunState& r, int argc, const char* const* argv, std::FILE* out);
// The same once the command line is read into r.cl, over the count file
// names after its options (the library's runs of the command).
Outcome RunAsked(RunState& r, const char* const* names, int count, std::FILE* out);
