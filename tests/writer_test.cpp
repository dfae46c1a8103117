// A large output is written by a thread of its own while the pass goes on.
// At every point a conversion can fail (each case reaching its own, as the
// status and the last words of the run in its own thread show), the binary
// (which takes that thread for the outputs below) must end as a run that
// writes in its own thread: the same standard output, status and file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "vandic/writer.h"

namespace {

using fixtures::Bytes;
using fixtures::Quoted;
using fixtures::TempDir;

struct Ended {
  int status = -1;
  std::string out;
  bool written = false;
  Bytes file;
};

Ended Collect(const TempDir& dir, const fixtures::Result& r, const std::string& oname) {
  Ended e{r.status, r.out, false, {}};
  if (oname.front() != '/' && dir.Exists(oname)) {
    e.written = true;
    e.file = dir.Read(oname);
  }
  return e;
}

// In this process, the output written as writer says, files limited to
// limit bytes (0: no limit).
Ended InProcess(const TempDir& dir, std::vector<std::string> args, const std::string& oname,
                RunState::Writer writer, rlim_t limit) {
  args.push_back(oname);
  std::unique_ptr<fixtures::FileSizeLimit> cap;
  if (limit > 0) cap = std::make_unique<fixtures::FileSizeLimit>(limit);
  const fixtures::Result r =
      fixtures::RunInProcess(dir, args, [writer](RunState& run) { run.writer = writer; });
  cap.reset();
  return Collect(dir, r, oname);
}

// The binary, files limited to limit bytes (a multiple of 1024; 0: none).
Ended Binary(const TempDir& dir, const std::vector<std::string>& args, const std::string& oname,
             rlim_t limit) {
  std::string command = "trap '' XFSZ; ";
  if (limit > 0) command += "ulimit -f " + std::to_string(limit / 1024) + "; ";
  command += "exec '" VANDIC_EXE "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " '" + oname + "'";
  return Collect(dir, fixtures::RunBinary(dir, {"-c", command}, "/bin/bash"), oname);
}

TEST(Writer, EveryFailurePointEndsAsInTheRunsOwnThread) {
  // 1024 by 3000: 1.5 MB, written by the thread.
  const std::vector<std::string> tall{"-w", "1024", "-h", "3000"};
  ASSERT_GE(512u * 3000u, WRITERTHREAD);
  const Bytes card = fixtures::MakeBitmap(fixtures::Card(24, 64, 40));
  Bytes beyond = card;
  fixtures::Put32(beyond, 10, 1u << 30);  // the lines lie past the end
  struct Case {
    const char* what;
    Bytes input;
    const char* oname;
    rlim_t limit;
    int status;        // how the run in its own thread ends
    std::string ends;  // and what it prints last
  };
  const std::string done = "line 2990 (39)\rline 2999 (39)\r";
  const std::string cannot_read = "cannot read file: in\n";
  std::vector<Case> cases{
      {"whole", card, "out.bmp", 0, 0, done},
      {"cannot create: a missing directory", card, "missing/out.bmp", 0, 1,
       "\n\ncannot create file: missing/out.bmp\n"},
      {"a full device", card, "/dev/full", 0, 1, ")\rcannot write file: /dev/full\n"},
      {"a line's write fails at 100 KB", card, "out.bmp", 100 * 1024, 1,
       ")\rcannot write file: out.bmp\n"},
      {"a line's write fails at 1 MB", card, "out.bmp", 1024 * 1024, 1,
       ")\rcannot write file: out.bmp\n"},
      // The last write of a line flushes at 23 * 64 KB; the close's flush
      // goes past the limit.
      {"the close fails", card, "out.bmp", 23 * 65536 + 4096, 255, done},
      {"the input cut short", Bytes(card.begin(), card.begin() + 26 + 192 * 17 + 50), "out.bmp", 0,
       1, ")\r" + cannot_read},
      {"the lines past the input's end", beyond, "out.bmp", 0, 1, "\n\n" + cannot_read},
  };
  if (fixtures::READS_PNG) {
    fixtures::PngPicture p;
    p.width = 64;
    p.height = 40;
    p.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * 37 + y * 91 + c * 53) % 256; };
    p.idatsize = 100;
    const Bytes png = fixtures::MakePng(p);
    // Held lines, decoded from the top once the header is written.
    cases.push_back({"a PNG cut inside its image data", Bytes(png.begin(), png.end() - 300),
                     "out.bmp", 0, 1, "\n\n" + cannot_read});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("in", c.input);
    std::vector<std::string> args = tall;
    args.push_back("in");
    const Ended want = InProcess(dir, args, c.oname, RunState::Writer::Direct, c.limit);
    EXPECT_EQ(want.status, c.status);
    EXPECT_TRUE(want.out.ends_with(c.ends)) << Quoted(want.out.substr(want.out.size() - 80));
    const Ended thread = InProcess(dir, args, c.oname, RunState::Writer::Thread, c.limit);
    const Ended binary = Binary(dir, args, c.oname, c.limit);
    for (const Ended* got : {&thread, &binary}) {
      EXPECT_EQ(got->status, want.status);
      EXPECT_EQ(got->out, want.out) << Quoted(got->out);
      EXPECT_EQ(got->written, want.written);
      EXPECT_EQ(got->file, want.file);
    }
  }
}

}  // namespace
