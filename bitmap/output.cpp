// The writer's face: the output stream, and every call handed to the
// encoder of the layout written.
#include "bitmap/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "bitmap/encoder.h"

namespace {

// Opens a new file in w.tempdir for writing, named ".vandic-tmp-", the
// process id and a count: another batch's file (one that was killed
// leaves them behind, and a process id comes round again) is never
// opened, as O_EXCL refuses a name that exists, and the next count is
// tried. The count is shared by every writer of the process, so its
// writers seldom meet. -1 when no file can be made.
int OpenTemporary(OutputWriter& w) {
  static std::atomic<unsigned long> count{0};
  const std::string dir = w.tempdir;
  const std::string stem = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + ".vandic-tmp-" +
                           std::to_string(getpid()) + "-";
  for (int tries = 0; tries < 100; ++tries) {
    w.temp = stem + std::to_string(count++);
    // 0666: the permissions fopen gives a new file, less the umask.
    const int fd = open(w.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) w.temp.clear();
      return fd;
    }
  }
  w.temp.clear();
  return -1;
}

// One row per OutputLayout, in its order; none where this build lacks the
// library a layout needs.
const Encoder* const ENCODERS[] = {
    &CORE_ENCODER,
    &WINDOWS_ENCODER,
#ifdef VANDIC_HAVE_PNG
    &PNG_ENCODER,
#else
    nullptr,
#endif
};

const Encoder& Of(OutputLayout layout) { return *ENCODERS[static_cast<std::size_t>(layout)]; }
const Encoder& Of(const OutputWriter& w) { return Of(w.layout); }

}  // namespace

Failure CheckOutputLayout(OutputLayout layout) {
  if (ENCODERS[static_cast<std::size_t>(layout)] == nullptr) return {Fault::NoPngWriter};
  return {};
}

const char* OutputExtension(OutputLayout layout) { return Of(layout).extension; }

void SettleOutput(OutputWriter& w, OutputLayout layout, BitmapHeader& BMOUT, uint16_t& olinelen) {
  w.layout = layout;
  BMOUT.cbFix = Of(w).cbFix;
  BMOUT.dwBitsOffset = Of(w).dwBitsOffset;
  SetOutputSize(BMOUT, BMOUT.bmWidth, BMOUT.bmHeight);
  olinelen = LineLength(BMOUT.bmWidth, BMOUT.bmBitcount);
}

void ReportOutput(std::FILE* out, const OutputWriter& w, const char* oname,
                  const BitmapHeader& BMOUT, uint16_t olinelen) {
  Of(w).report(out, oname, BMOUT, olinelen);
}

Failure CreateOutput(OutputWriter& w, const char* oname) {
  w.oname = oname;
  if (w.tempdir == nullptr) {
    w.fpo.reset(std::fopen(oname, "wb"));
  } else {
    const int fd = OpenTemporary(w);
    w.fpo.reset(fd >= 0 ? fdopen(fd, "wb") : nullptr);
    if (fd >= 0 && !w.fpo) {
      close(fd);
      std::remove(w.temp.c_str());
      w.temp.clear();
    }
  }
  if (!w.fpo) return {Fault::CannotCreate, oname};
  std::setvbuf(w.fpo.get(), w.obuf.data(), _IOFBF, w.obuf.size());
  return {};
}

Failure WriteOutputHeader(OutputWriter& w, const BitmapHeader& BMOUT) {
  if (!Of(w).header(w, BMOUT)) return {Fault::CannotWrite, w.oname};
  return {};
}

bool WriteOutputLine(OutputWriter& w, const uint8_t* line, uint16_t olinelen) {
  return Of(w).line(w, line, olinelen);
}

Failure EndOutput(OutputWriter& w, Failure f) {
  if (!w.fpo) return f;  // never created
  if (!f && !Of(w).finish(w)) f = {Fault::CannotWrite, w.oname};
  if (!f && std::fclose(w.fpo.release()) != 0) f = {Fault::CannotClose};
  if (f) AbandonOutput(w);
  return f;
}

void AbandonOutput(OutputWriter& w) {
  // A temporary file goes whole, whatever the layout: the layout's own
  // abandon, which deals with a file at the output's name, is not for it.
  if (w.temp.empty()) {
    Of(w).abandon(w);
    return;
  }
  w.fpo.reset();
  std::remove(w.temp.c_str());
  w.temp.clear();
}

Failure CommitOutput(OutputWriter& w) {
  if (w.temp.empty()) return {};
  if (std::rename(w.temp.c_str(), w.oname) != 0) {
    AbandonOutput(w);
    return {Fault::CannotCreate, w.oname};
  }
  w.temp.clear();
  return {};
}
