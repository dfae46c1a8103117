// The program entry: the one place the process ends.
#include <cstdio>

#include "vandic/run.h"

int main(int argc, char** argv) {
  RunState run;
  const Outcome o = Run(run, argc, argv, stdout);
  return Finish(o, stdout);
}
