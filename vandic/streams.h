// The process's standard streams, as the run shares them with its files,
// the signals that end it, and which files two names are: the few POSIX
// calls the tool makes beside stdio.
#pragma once
#include <cstdio>

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that
// neither the input nor the output is given the number of a standard stream
// (the reports would then be written into the picture). Call it before
// anything else is opened.
void OpenClosedStandardStreams();

// A reader of the reports or of a piped picture that goes away makes the
// write fail (EPIPE) instead of ending the process, so the run goes on and
// reports the failure as it reports any other.
void IgnoreBrokenPipes();

// SIGINT, SIGTERM, SIGHUP and SIGXFSZ (a file grown past ulimit -f) end
// the process as they always have, with the signal's status, once its
// temporary files are removed (files/output.h). A signal ignored when the
// tool starts (as nohup ignores SIGHUP) stays ignored. A batch puts its own
// handlers in place of the first three while it runs (vandic/batch.h).
void RemoveTemporariesOnSignals();

// True when the output name refers to the input file itself (the same
// name, another path, a hard or a symbolic link): opening it for writing
// would destroy the input before it is read. Both must exist and be
// regular files or directories (devices, FIFOs and sockets never count),
// with the same device and inode.
bool SameFile(const char* iname, const char* oname);

// True when name is the file, pipe, FIFO or socket that stream writes to
// (the same device and inode). A character device never counts: a run may
// write its picture to /dev/null or a terminal beside its reports. False
// when either cannot be examined, as for a stream that has no descriptor.
bool WritesToStream(const char* name, std::FILE* stream);

// True when stream writes to a terminal.
bool IsTerminal(std::FILE* stream);
