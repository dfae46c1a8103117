// The program entry: the one place the process ends, but for the signals
// that end it (vandic/streams.h).
#include <cstdio>

#include "vandic/tool.h"
#include "vandic/streams.h"

int main(int argc, char** argv) {
  OpenClosedStandardStreams();
  IgnoreBrokenPipes();
  RemoveTemporariesOnSignals();
  // Static, not on the stack: the run's buffers are larger than some
  // systems' whole stack. They are left uninitialised, so they stay the
  // zeroed pages static storage starts with, costing nothing until the run
  // touches them.
  static RunState run;
  const Outcome o = Run(run, argc, argv, stdout);
  return CloseReports(Finish(o, stdout, stderr), stdout, stderr);
}
