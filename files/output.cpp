// The writer's face: the table of layouts, the output stream, and every
// call handed to the encoder of the layout written.
#include "files/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "bitmap/bitmap.h"
#include "png/png.h"
#include "raw/raw.h"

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

// In the order --format's help names them; the first is the default.
const Encoder* const ENCODERS[] = {&CORE_ENCODER, &WINDOWS_ENCODER, &PNG_ENCODER, &RAW_ENCODER};

const Encoder& Of(const OutputWriter& w) { return *w.shape.layout; }

}  // namespace

std::span<const Encoder* const> Layouts() { return ENCODERS; }

const Encoder* LayoutNamed(std::string_view name) {
  for (const Encoder* e : ENCODERS)
    if (name == e->name) return e;
  return nullptr;
}

Failure CheckLayout(const Encoder& layout) {
  if (layout.absent != Fault::None || layout.load == nullptr) return {layout.absent};
  Failure f = layout.load();
  if (f) f.fault = Fault::WriterNotLoaded;
  return f;
}

void SettleOutput(OutputWriter& w, const OutputShape& shape) {
  w.shape = shape;
  w.linelen = PassLineLength(shape);
}

void ReportOutput(std::FILE* out, const OutputWriter& w, const char* oname) {
  Of(w).report(out, oname, w.shape);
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

Failure WriteOutputHeader(OutputWriter& w) {
  if (!Of(w).header(w)) return {Fault::CannotWrite, w.oname};
  return {};
}

bool WriteOutputLine(OutputWriter& w, const uint8_t* line) { return Of(w).line(w, line); }

Failure EndOutput(OutputWriter& w, Failure f) {
  if (!w.fpo) return f;  // never created
  if (!f && !Of(w).finish(w)) f = {Fault::CannotWrite, w.oname};
  if (!f && std::fclose(w.fpo.release()) != 0) f = {Fault::CannotClose};
  if (f) AbandonOutput(w);
  w.state.reset();
  return f;
}

void AbandonOutput(OutputWriter& w) {
  // A temporary file goes whole, whatever the layout: the layout's own
  // abandon, which deals with a file at the output's name, is not for it.
  if (w.temp.empty()) {
    Of(w).abandon(w);
  } else {
    w.fpo.reset();
    std::remove(w.temp.c_str());
    w.temp.clear();
  }
  w.state.reset();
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
