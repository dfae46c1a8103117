// The handle behind include/vandic/vandic.h's vandic, for the library
// (lib/vandic.cpp) and its tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "picture/decoder.h"
#include "vandic/run.h"
#include "vandic/vandic.h"

// Where the text of one of the command's standard streams goes: appended
// to held, or handed to a writer; and while also is set, appended to it too.
struct TextSink {
  std::string* held = nullptr;
  vandic_writer write = nullptr;
  void* user = nullptr;
  std::string* also = nullptr;
};

// A handle: the options as the words of a command line (each kept where
// it is, as what they set points into them), read as the command line
// reads them into the command line of a file's conversion and into that
// of pixels' (which starts from -w 0 -h 0: the picture's own size), a run
// state of its own (allocated once, as large as the command's), the
// picture in memory being converted and what the last call said.
struct vandic {
  std::deque<std::string> words;
  CommandLine forfiles, forpixels;
  std::unique_ptr<RunState> run;
  PixelsInMemory pixels;
  bool shaped = false;     // a picture in memory was inspected: its output's shape is settled
  bool inspected = false;  // and its conversion may follow
  std::unique_ptr<uint8_t[]> own;  // the handle's own indices
  std::size_t ownsize = 0;
  bool converted = false;  // into them
  std::string report, message, reason;
  int status = 0;
  // The command's standard output and standard error: streams of the
  // handle's own into the report (or to the writer) and the reason.
  TextSink out{&report}, err{&reason};
  std::FILE* outstream = nullptr;
  std::FILE* errstream = nullptr;

  vandic() = default;
  vandic(const vandic&) = delete;
  vandic& operator=(const vandic&) = delete;
  ~vandic() {
    if (outstream != nullptr) std::fclose(outstream);
    if (errstream != nullptr) std::fclose(errstream);
  }
};
