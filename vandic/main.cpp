// The program entry: the one place the process ends.
#include <cstdio>

#include "vandic/run.h"
#include "vandic/streams.h"

int main(int argc, char** argv) {
  OpenClosedStandardStreams();
  IgnoreBrokenPipes();
  // Static, not on the stack: the run's buffers are larger than some
  // systems' whole stack. Constant-initialised, so it starts as zeroed
  // pages that cost nothing until the run touches them.
  constinit static RunState run;
  const Outcome o = Run(run, argc, argv, stdout);
  return CloseReports(Finish(o, stdout), stdout, stderr);
}
