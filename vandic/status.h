// How a run ends: a value carried back to main, which alone turns it into a
// message and an exit status.
#pragma once
#include <cstdint>
#include <cstdio>

enum class Stop : uint8_t {
  Done,           // conversion written, output closed
  Inspected,      // reports printed; with no output name nothing is written
  Usage,          // bad option, missing value or missing input name
  CannotOpen,     // input
  CannotRead,     // input: short header, table or line, failed seek
  NotBitmap,      // input: wType is not "BM"
  Compressed,     // input: compression other than none or bit fields
  BadBitcount,    // 26-byte layout: not 4, 8 or 24
  BadLongBitcount,  // longer layouts: not 1, 4, 8, 16, 24 or 32
  WidthTooLarge,
  HeightZero,
  HeightTooLarge,
  SameFile,       // the output name is the input file itself
  SameAsStdout,   // the output name is the file or pipe standard output writes to
  FromPipe,       // input cannot seek, and its lines cannot be read forward
  CannotCreate,   // output
  CannotWrite,    // output
  CannotClose,    // output: final flush or close failed
};

struct Outcome {
  Stop stop = Stop::Done;
  const char* name = nullptr;  // the file the message names, if any
};

// Prints the outcome's message, if it has one, and returns the exit status.
int Finish(const Outcome& o, std::FILE* out);

// Closes the reports' stream once everything is printed and returns the
// exit status. A report that could not be written (a full device, a reader
// that went away) is a failure: "cannot write standard output" goes to err,
// the one message that does, and a run that had succeeded ends with status
// 1; a run that had failed keeps its status.
int CloseReports(int status, std::FILE* out, std::FILE* err);
