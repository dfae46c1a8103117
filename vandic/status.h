// How a run ends: a value carried back to main, which alone turns it into a
// message and an exit status.
#pragma once
#include <cstdint>
#include <cstdio>

#include "picture/fault.h"
#include "vandic/options.h"

enum class Stop : uint8_t {
  Done,       // conversion written, output closed
  Inspected,  // no output name: reports printed, nothing written
  Usage,      // no input name: the usage text, after the parameter report
  Mistake,    // the command line is mistaken: the mistake says how
  Help,       // --help: the help text
  Version,    // --version
  Failed,     // the failure says why
  // A batch (vandic/batch.h), once its list is printed:
  SomeFailed,   // an input failed (status 1; its line says why)
  Interrupted,  // stopped by SIGINT (status 130)
  Terminated,   // stopped by SIGTERM (status 143)
  HungUp,       // stopped by SIGHUP (status 129)
};

struct Outcome {
  Stop stop = Stop::Done;
  Failure failure;  // what failed, when stop is Failed
  Mistake mistake;  // what is mistaken, when stop is Mistake
  // {stop, failure} leaves the mistake out.
  Outcome(Stop s = Stop::Done, const Failure& f = {}, const Mistake& m = {})
      : stop(s), failure(f), mistake(m) {}
};

inline Outcome Failed(const Failure& f) { return {Stop::Failed, f}; }
inline Outcome Mistaken(const Mistake& m) { return {Stop::Mistake, {}, m}; }

// Prints the outcome's message, if it has one, to out, and the reason the
// system gave for it, if it gave one, to err; returns the exit status.
int Finish(const Outcome& o, std::FILE* out, std::FILE* err);

// Prints what the mistake is: the usage text for the option letters; for
// the others one line, and for a long option a pointer to --help after
// it. Returns the exit status, 1.
int PrintMistake(std::FILE* out, const Mistake& m);

// Prints the failure's message, if it has one, with its newline, and
// returns the exit status it gives.
int PrintFailure(std::FILE* out, const Failure& f);

// The system's reason for a failure, where it gave one: "vandic: NAME:
// REASON" and a newline; for a library not loaded, "vandic: " and the
// loader's words; for a picture too large to read within the memory cap,
// what it needs and how to raise the cap; nothing otherwise.
void PrintReason(std::FILE* err, const Failure& f);

// Closes the reports' stream once everything is printed and returns the
// exit status. A report that could not be written (a full device, a reader
// that went away) is a failure: "cannot write standard output" goes to err,
// the one message that does, and a run that had succeeded ends with status
// 1; a run that had failed keeps its status.
int CloseReports(int status, std::FILE* out, std::FILE* err);
