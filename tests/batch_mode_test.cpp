// The batch mode (--out-dir) through the built binary: the output names,
// the list (its lines, their order whatever the jobs, the closing line),
// the statuses, every failure a batch can meet, the outputs against single
// runs, what a failed input and a stopped batch leave behind, the list
// files, the shards and resuming with --skip-existing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures.h"
#ifdef VANDIC_HAVE_JPEG
#include "tests/jpeg_picture.h"
#endif

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Card;
using fixtures::LongPicture;
using fixtures::MakeBitmap;
using fixtures::MakeLongBitmap;
using fixtures::Picture;
using fixtures::Put32;
using fixtures::Quoted;
using fixtures::Result;
using fixtures::RunBinary;
using fixtures::TempDir;

const std::string VANDIC = VANDIC_EXE;

// Runs a bash command line in dir, with the tool on the path.
Result Shell(const TempDir& dir, const std::string& command) {
  const std::string bin = fs::path(VANDIC).parent_path().string();
  return RunBinary(dir, {"-c", "PATH='" + bin + "':\"$PATH\"\n" + command}, "/bin/bash");
}

// A word for the shell, whatever it holds.
std::string ShellWord(const std::string& word) {
  std::string q = "'";
  for (const char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// What a single run with options makes of input in dir.
Bytes Single(const TempDir& dir, std::vector<std::string> options, const std::string& input) {
  options.push_back(input);
  options.push_back(".single.bmp");
  const Result r = RunBinary(dir, options);
  EXPECT_EQ(r.status, 0) << input << ": " << r.out;
  Bytes b = dir.Read(".single.bmp");
  fs::remove(dir.path() / ".single.bmp");
  return b;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The names in directory d, sorted.
std::vector<std::string> Names(const fs::path& d) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The list's line for an input: status, input, output, message.
std::string Line(const std::string& status, const std::string& input, const std::string& output,
                 const std::string& message = "") {
  return status + "\t" + input + "\t" + output + "\t" + message + "\n";
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A picture of the card's colours in the 40-byte layout.
LongPicture LongCard(uint16_t bitcount, int32_t width, int32_t height, uint32_t compression = 0) {
  LongPicture p;
  p.bitcount = bitcount;
  p.width = width;
  p.height = height;
  p.compression = compression;
  p.pixel = [](int x, int y) { return static_cast<uint32_t>(x * 0x030507 + y * 0x0B0D11); };
  return p;
}

TEST(BatchMode, OutputNamesFollowTheNamingRule) {
  struct Case {
    const char* dir;
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"out", "a.jpg", "out/a.bmp"},
      {"out", "b.BMP", "out/b.bmp"},  // any case
      {"out", "c", "out/c.bmp"},
      {"out", ".x", "out/.x.bmp"},  // a "." first is no extension's
      {"out", "d.tar.gz", "out/d.tar.bmp"},
      {"out", "e.", "out/e.bmp"},
      {"out", "in.d/f", "out/f.bmp"},  // nor one in a directory's name
      {"out", "in.d/.g.png", "out/.g.bmp"},
      {"out/", "h.bmp", "out/h.bmp"},
      {"./out//", "i.bmp", "./out//i.bmp"},  // the directory as given
      {"out", "./in.d/../j k.bmp", "out/j k.bmp"},
  };
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  fs::create_directories(dir.path() / "in.d");
  const Bytes card = MakeBitmap(Card(8, 9, 5));
  for (const Case& c : cases) dir.Write(fs::path(c.input).lexically_normal().string(), card);
  const Bytes single = Single(dir, {}, "c");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " " + c.input);
    const Result r = RunBinary(dir, {std::string("--out-dir=") + c.dir, c.input});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Line("ok", c.input, c.output) + "1 converted, 0 skipped, 0 failed\n");
    EXPECT_EQ(dir.Read(c.output), single);
    fs::remove(dir.path() / c.output);
  }
}

// A folder of good inputs and of one input for every failure a batch of
// files can meet (standard output and write failures are the next test's),
// with several jobs: the list line by line in input order, the status, the
// outputs those of single runs made with the permissions of the umask,
// the older files of failed inputs kept, a link replaced by the file, and
// no temporary file left.
TEST(BatchMode, EveryFailureHasItsLineAndLeavesNothing) {
  const auto sigpipe = std::signal(SIGPIPE, SIG_IGN);  // for the pipe's writer
  TempDir dir;
  const std::vector<std::string> options{"-l", "20", "-b", "5", "-w", "12", "-h", "10"};
  const Bytes g8 = MakeBitmap(Card(8, 40, 6));
  Bytes tall = MakeLongBitmap(LongCard(24, 1, 1));
  Put32(tall, 22, 70000);
  Bytes wide = MakeLongBitmap(LongCard(24, 1, 1));
  Put32(wide, 18, 65536);
  // Lines that start inside the header: no pipe reaches them.
  Bytes early = MakeLongBitmap(LongCard(24, 5, 3));
  Put32(early, 10, 20);
  Bytes gif(40, 0);
  for (const char c : std::string("GIF89a")) gif.push_back(static_cast<uint8_t>(c));
  std::rotate(gif.begin(), gif.end() - 6, gif.end());
  const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0,   0,   13,  'I',
                  'H',  'D', 'R', 0,    0,    0,    3,    0, 0, 0,   2,   8,   6,
                  0,    0,   0, 0x7D, 0xD6, 0xB3, 0x2E};
  dir.Write("g24.bmp", MakeBitmap(Card(24, 9, 4)));  // crop left and bottom outside it
  dir.Write("g8.bmp", g8);
  dir.Write("g4.bmp", MakeBitmap(Card(4, 21, 7)));
  dir.Write("glong.bmp", MakeLongBitmap(LongCard(32, 25, -9)));
  dir.Write("link.bmp", MakeBitmap(Card(24, 30, 8)));
  dir.Write("short.bmp", Bytes(g8.begin(), g8.end() - 50));
  dir.Write("png.bmp", png);
  dir.Write("gif.bmp", gif);
  dir.Write("jpeg.bmp", MakeLongBitmap(LongCard(8, 4, 2, 4)));  // a JPEG inside a bitmap
  dir.Write("two.bmp", MakeLongBitmap(LongCard(2, 4, 2)));
  dir.Write("one.bmp", MakeBitmap(Picture{1, 8, 2}));
  dir.Write("wide.bmp", wide);
  dir.Write("flat.bmp", MakeBitmap(Picture{24, 8, 0}));
  dir.Write("tall.bmp", tall);
  dir.Write("dirout.bmp", g8);
  dir.Write("g8.jpg", g8);
  dir.Write("tab\t.bmp", g8);
  dir.Write("new\nline.bmp", g8);
  dir.Write("target.bmp", Text("the link's target"));

  const std::vector<std::string> inputs{
      "g24.bmp",   "missing.bmp", "g8.bmp",   "short.bmp",  "png.bmp",      "gif.bmp",
      "jpeg.bmp",
      "two.bmp",   "one.bmp",     "wide.bmp", "flat.bmp",   "tall.bmp",     "out/self.bmp",
      "fifo.bmp",  "g4.bmp",      "dirout.bmp", "g8.jpg",   "tab\t.bmp",    "new\nline.bmp",
      "glong.bmp", "link.bmp"};
  const std::string list =
      Line("ok", "g24.bmp", "out/g24.bmp", "invalid crop left; invalid crop bottom") +
      Line("failed", "missing.bmp", "out/missing.bmp", "cannot open file: missing.bmp (No such file or directory)") +
      Line("ok", "g8.bmp", "out/g8.bmp") +
      Line("failed", "short.bmp", "out/short.bmp", "cannot read file: short.bmp") +
      Line("failed", "png.bmp", "out/png.bmp",
           fixtures::READS_PNG ? "cannot read file: png.bmp"
                               : "PNG pictures are not read by this build: png.bmp") +
      Line("failed", "gif.bmp", "out/gif.bmp",
           fixtures::READS_GIF ? "cannot read file: gif.bmp"
                               : "GIF pictures are not read by this build: gif.bmp") +
      Line("failed", "jpeg.bmp", "out/jpeg.bmp", "compressed bitmaps are not read: jpeg.bmp") +
      Line("failed", "two.bmp", "out/two.bmp", "bmBitcount must be 32, 24, 16, 8, 4 or 1") +
      Line("failed", "one.bmp", "out/one.bmp", "bmBitcount must be 24 or 8 or 4") +
      Line("failed", "wide.bmp", "out/wide.bmp", "bmWidth too large") +
      Line("failed", "flat.bmp", "out/flat.bmp", "bmHeight must not be 0") +
      Line("failed", "tall.bmp", "out/tall.bmp", "bmHeight too large") +
      Line("failed", "out/self.bmp", "out/self.bmp",
           "input and output are the same file: out/self.bmp") +
      Line("failed", "fifo.bmp", "out/fifo.bmp", "cannot read this bitmap from a pipe: fifo.bmp") +
      Line("ok", "g4.bmp", "out/g4.bmp") +
      Line("failed", "dirout.bmp", "out/dirout.bmp",
           "cannot create file: out/dirout.bmp (Is a directory)") +
      Line("failed", "g8.jpg", "out/g8.bmp", "output name used twice in this batch: out/g8.bmp") +
      Line("failed", "tab\\t.bmp", "out/tab\\t.bmp", "cannot name this file in the batch list") +
      Line("failed", "new\\nline.bmp", "out/new\\nline.bmp",
           "cannot name this file in the batch list") +
      Line("ok", "glong.bmp", "out/glong.bmp") + Line("ok", "link.bmp", "out/link.bmp") +
      "5 converted, 0 skipped, 16 failed\n";
  std::map<std::string, Bytes> want;
  for (const char* good : {"g24", "g8", "g4", "glong", "link"})
    want[good + std::string(".bmp")] = Single(dir, options, good + std::string(".bmp"));
  const Bytes older = Text("an older file");

  for (const std::vector<std::string>& jobs :
       std::vector<std::vector<std::string>>{{"--jobs=1"}, {"--jobs=4"}, {}}) {
    SCOPED_TRACE(jobs.empty() ? "default jobs" : jobs[0]);
    fs::remove_all(dir.path() / "out");
    fs::create_directories(dir.path() / "out" / "dirout.bmp");
    dir.Write("out/self.bmp", g8);
    dir.Write("out/missing.bmp", older);
    dir.Write("out/short.bmp", older);
    fs::create_symlink("../target.bmp", dir.path() / "out" / "link.bmp");
    fs::remove(dir.path() / "fifo.bmp");
    ASSERT_EQ(mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
    // The writer waits for the batch to open the FIFO, 30 s at most.
    std::thread feeder([&] {
      for (int k = 0; k < 3000; ++k) {
        const int fd = open((dir / "fifo.bmp").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          if (write(fd, early.data(), early.size()) < 0) {}  // the run may close its end first
          close(fd);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    std::string command = "umask 027 && exec vandic --out-dir=out";
    for (const std::string& a : With(With(jobs, options), inputs)) command += " " + ShellWord(a);
    const Result r = Shell(dir, command);
    feeder.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, list) << Quoted(r.out);
    EXPECT_EQ(Names(dir.path() / "out"),
              (std::vector<std::string>{"dirout.bmp", "g24.bmp", "g4.bmp", "g8.bmp", "glong.bmp",
                                        "link.bmp", "missing.bmp", "self.bmp", "short.bmp"}));
    for (const auto& [name, bytes] : want) {
      SCOPED_TRACE(name);
      const fs::path p = dir.path() / "out" / name;
      EXPECT_EQ(dir.Read("out/" + name), bytes);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p)));
      EXPECT_EQ(fs::status(p).permissions(), fs::perms(0640));
    }
    EXPECT_EQ(dir.Read("target.bmp"), Text("the link's target"));
    EXPECT_EQ(dir.Read("out/missing.bmp"), older);
    EXPECT_EQ(dir.Read("out/short.bmp"), older);
    EXPECT_EQ(dir.Read("out/self.bmp"), g8);
  }
  std::signal(SIGPIPE, sigpipe);
}

// What a single run ends with and no other input of a folder gives: an
// output that is standard output's file (the list then goes there, and
// --skip-existing does not take the file the shell made for an output a
// batch made), and an output that cannot be written, in a line or at the
// close (status 255 and no message in a single run). The older file stays.
TEST(BatchMode, StandardOutputAndWriteFailures) {
  struct Case {
    const char* what;
    std::string command;
    const char* listfile;  // where the list goes; nullptr: standard output
    std::string list;
  };
  const std::string failed = "1 converted, 0 skipped, 1 failed\n";
  // A file size limit makes writes past it fail, SIGXFSZ ignored.
  const Case cases[] = {
      {"standard output", "exec vandic --out-dir=out s.bmp g.bmp > out/s.bmp", "out/s.bmp",
       Line("failed", "s.bmp", "out/s.bmp",
            "output is the same file as standard output: out/s.bmp") +
           Line("ok", "g.bmp", "out/g.bmp") + failed},
      {"standard output, skipping existing outputs",
       "exec vandic --out-dir=out --skip-existing s.bmp g.bmp > out/s.bmp", "out/s.bmp",
       Line("failed", "s.bmp", "out/s.bmp",
            "output is the same file as standard output: out/s.bmp") +
           Line("ok", "g.bmp", "out/g.bmp") + failed},
      {"a failed close", "trap '' XFSZ; ulimit -f 1; exec vandic --out-dir=out -w 100 -h 100 s.bmp",
       nullptr,
       Line("failed", "s.bmp", "out/s.bmp", "cannot write file: out/s.bmp (File too large)") +
           "0 converted, 0 skipped, 1 failed\n"},
      {"a failed line write", "trap '' XFSZ; ulimit -f 100; exec vandic --out-dir=out s.bmp", nullptr,
       Line("failed", "s.bmp", "out/s.bmp", "cannot write file: out/s.bmp (File too large)") +
           "0 converted, 0 skipped, 1 failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    dir.Write("s.bmp", MakeBitmap(Card(24, 30, 20)));
    dir.Write("g.bmp", MakeBitmap(Card(8, 30, 20)));
    if (c.listfile == nullptr) dir.Write("out/s.bmp", Text("an older file"));
    const Result r = Shell(dir, c.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.listfile == nullptr ? c.list : "") << Quoted(r.out);
    if (c.listfile != nullptr) {
      const Bytes printed = dir.Read(c.listfile);
      EXPECT_EQ(std::string(printed.begin(), printed.end()), c.list);
      EXPECT_EQ(dir.Read("out/g.bmp"), Single(dir, {}, "g.bmp"));
    } else {
      EXPECT_EQ(dir.Read("out/s.bmp"), Text("an older file"));
    }
    const std::vector<std::string> left =
        c.listfile ? std::vector<std::string>{"g.bmp", "s.bmp"} : std::vector<std::string>{"s.bmp"};
    EXPECT_EQ(Names(dir.path() / "out"), left);
  }
}

// Inputs of very different sizes, so that they end out of order: the list
// is the same, in input order, whatever the jobs, and every output is the
// single run's. With one job the same run state converts a wide input and
// then narrower ones.
TEST(BatchMode, ListInInputOrderWhateverTheJobs) {
  TempDir dir;
  std::vector<std::string> inputs;
  std::string list;
  for (int k = 0; k < 24; ++k) {
    const std::string name = "p" + std::to_string(k) + ".bmp";
    const uint16_t bits = k % 3 == 0 ? 24 : k % 3 == 1 ? 8 : 4;
    if (k % 4 == 0) {
      dir.Write(name, MakeBitmap(Card(24, 1024, 200)));
    } else if (k % 4 == 1) {
      LongPicture p = LongCard(k % 8 == 1 ? 32 : 16, 333, k % 8 == 1 ? -7 : 7);
      dir.Write(name, MakeLongBitmap(p));
    } else {
      dir.Write(name, MakeBitmap(Card(bits, static_cast<uint16_t>(7 + 2 * k), 3)));
    }
    inputs.push_back(name);
    list += Line("ok", name, "out/" + name);
  }
  list += "24 converted, 0 skipped, 0 failed\n";
  const std::vector<std::string> options{"-w", "0", "-h", "0"};
  std::vector<Bytes> want;
  for (const std::string& name : inputs) want.push_back(Single(dir, options, name));
  for (const char* jobs : {"--jobs=1", "--jobs=3", "--jobs=8", "--jobs=4096"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(dir.path() / "out");
    fs::create_directories(dir.path() / "out");
    const Result r = RunBinary(dir, With(With({"--out-dir=out", jobs}, options), inputs));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, list);
    for (size_t k = 0; k < inputs.size(); ++k)
      EXPECT_EQ(dir.Read("out/" + inputs[k]), want[k]) << inputs[k];
  }
}

// The names of a list file follow those of the command line, one a line
// (empty lines skipped, the last newline optional) or NUL-separated, from a
// file or standard input; they may have blanks, quotes and a leading "-".
// The output directory and the list are checked before any input is read:
// the FIFO given as an input has no writer, so opening it would hang.
TEST(BatchMode, ListFilesAndTheChecksBeforeAnyInput) {
  struct Case {
    const char* what;
    std::string command;  // after vandic --out-dir=…
    int status;
    std::string out;
  };
  const std::string names = "b c.bmp\\n\\n'q'.bmp\\n\\\"dq\\\".bmp\\n-dash.bmp\\nUP.BMP";
  const std::string listed = Line("ok", "first.bmp", "out/first.bmp") +
                             Line("ok", "b c.bmp", "out/b c.bmp") +
                             Line("ok", "'q'.bmp", "out/'q'.bmp") +
                             Line("ok", "\"dq\".bmp", "out/\"dq\".bmp") +
                             Line("ok", "-dash.bmp", "out/-dash.bmp") +
                             Line("ok", "UP.BMP", "out/UP.bmp") + "6 converted, 0 skipped, 0 failed\n";
  const Case cases[] = {
      {"a list file", "printf \"" + names + "\\n\" > list && vandic --out-dir=out --files-from=list first.bmp",
       0, listed},
      {"no newline at its end",
       "printf \"" + names + "\" > list && vandic --out-dir=out --files-from=list first.bmp", 0, listed},
      {"standard input", "printf \"" + names + "\\n\\n\" | vandic --out-dir=out --files-from=- first.bmp",
       0, listed},
      {"NUL-separated", "printf 'b c.bmp\\0\\0-dash.bmp\\0new\\nline.bmp\\0' | vandic --out-dir=out --null --files-from=-",
       1,
       Line("ok", "b c.bmp", "out/b c.bmp") + Line("ok", "-dash.bmp", "out/-dash.bmp") +
           Line("failed", "new\\nline.bmp", "out/new\\nline.bmp",
                "cannot name this file in the batch list") +
           "2 converted, 0 skipped, 1 failed\n"},
      {"an empty list", "vandic --out-dir=out --files-from=/dev/null", 0,
       "0 converted, 0 skipped, 0 failed\n"},
      {"CRLF line ends", "printf 'b c.bmp\\r\\n\\r\\nUP.BMP\\r\\n\\r' | vandic --out-dir=out --files-from=-",
       1,
       Line("ok", "b c.bmp", "out/b c.bmp") + Line("ok", "UP.BMP", "out/UP.bmp") +
           Line("failed", "\r", "out/\r.bmp", "cannot open file: \r (No such file or directory)") +
           "2 converted, 0 skipped, 1 failed\n"},
      // The system's reason on standard error, after the list's message.
      {"a missing list",
       "timeout 10 vandic --out-dir=out --files-from=nolist fifo 2>err; s=$?; cat err; exit $s", 1,
       "cannot open file: nolist\nvandic: nolist: No such file or directory\n"},
      {"a list that is a directory",
       "timeout 10 vandic --out-dir=out --files-from=out fifo 2>err; s=$?; cat err; exit $s", 1,
       "cannot read file: out\nvandic: out: Is a directory\n"},
      {"a missing output directory", "timeout 10 vandic --out-dir=nowhere --files-from=nolist fifo", 1,
       "cannot use output directory: nowhere\n"},
      {"an output directory that is a file", "timeout 10 vandic --out-dir=first.bmp fifo", 1,
       "cannot use output directory: first.bmp\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const Bytes card = MakeBitmap(Card(8, 11, 3));
    for (const char* name : {"first.bmp", "b c.bmp", "'q'.bmp", "\"dq\".bmp", "-dash.bmp", "UP.BMP"})
      dir.Write(name, card);
    const Result r = Shell(dir, c.command);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out) << Quoted(r.out);
    if (c.status == 0 && c.out == listed) {
      EXPECT_EQ(Names(dir.path() / "out"),
                (std::vector<std::string>{"\"dq\".bmp", "'q'.bmp", "-dash.bmp", "UP.bmp", "b c.bmp",
                                          "first.bmp"}));
    }
    if (c.out.starts_with("cannot")) {
      EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
    }
  }
}

// Shards 0/3, 1/3 and 2/3 of a list (command line, then list file) take the
// inputs at their positions: together the whole batch's lines exactly once,
// each in its shard's order, and an output name used twice fails in its
// shard though the earlier input is in another.
TEST(BatchMode, ShardsTogetherCoverTheListOnce) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  std::vector<std::string> names;
  for (int k = 0; k < 11; ++k) names.push_back("p" + std::to_string(k) + ".bmp");
  names[6] = "p2.jpg";  // the output of position 2 (shard 2) again, in shard 0
  std::string listfile;
  for (size_t k = 4; k < names.size(); ++k) listfile += names[k] + "\n";
  dir.Write("list", Text(listfile));
  for (size_t k = 0; k < names.size(); ++k)
    dir.Write(names[k], MakeBitmap(Card(24, static_cast<uint16_t>(5 + k), 4)));
  // The options, then the command line's four names.
  const auto args = [&](const std::vector<std::string>& options) {
    return With(With({"--out-dir=out", "--files-from=list"}, options),
                {names[0], names[1], names[2], names[3]});
  };
  std::vector<std::string> lines;
  for (size_t k = 0; k < names.size(); ++k)
    lines.push_back(k == 6 ? Line("failed", "p2.jpg", "out/p2.bmp",
                                  "output name used twice in this batch: out/p2.bmp")
                           : Line("ok", names[k], "out/p" + std::to_string(k) + ".bmp"));
  std::map<std::string, Bytes> whole;
  {
    const Result r = RunBinary(dir, args({}));
    std::string want;
    for (const std::string& l : lines) want += l;
    EXPECT_EQ(r.out, want + "10 converted, 0 skipped, 1 failed\n");
    for (const std::string& n : Names(dir.path() / "out")) whole[n] = dir.Read("out/" + n);
    fs::remove_all(dir.path() / "out");
    fs::create_directories(dir.path() / "out");
  }
  for (size_t shard = 0; shard < 3; ++shard) {
    SCOPED_TRACE(shard);
    const Result r = RunBinary(dir, args({"--shard=" + std::to_string(shard) + "/3"}));
    std::string want;
    size_t ok = 0, failed = 0;
    for (size_t k = shard; k < lines.size(); k += 3) {
      want += lines[k];
      (k == 6 ? failed : ok)++;
    }
    EXPECT_EQ(r.status, failed != 0 ? 1 : 0);
    EXPECT_EQ(r.out, want + std::to_string(ok) + " converted, 0 skipped, " +
                         std::to_string(failed) + " failed\n");
  }
  std::map<std::string, Bytes> shards;
  for (const std::string& n : Names(dir.path() / "out")) shards[n] = dir.Read("out/" + n);
  EXPECT_EQ(shards, whole);
}

// --skip-existing leaves an input alone whose output is a regular file
// already (or a link to one); anything else of that name (a dangling link,
// a directory, a FIFO) fails with "cannot create file". It comes after the
// name check, the check for names used twice and the check for outputs
// that would replace an input, before the single run's checks (a missing
// input whose output exists is skipped); but an output that is the
// input's own file is refused, as it is without the option.
TEST(BatchMode, SkipExistingInTheJudgingOrder) {
  TempDir dir;
  fs::create_directories(dir.path() / "out" / "adir.bmp");
  const Bytes card = MakeBitmap(Card(8, 10, 4));
  for (const char* name : {"a.bmp", "a.jpg", "dangle.bmp", "new.bmp", "x\ty.bmp", "x\ty.jpg",
                           "adir.bmp", "fifo.bmp", "linked.bmp", "in.png"})
    dir.Write(name, card);
  dir.Write("out/a.bmp", Text("not a picture"));
  dir.Write("out/gone.bmp", Text("made before"));
  fs::create_symlink("nowhere", dir.path() / "out" / "dangle.bmp");
  fs::create_symlink("a.bmp", dir.path() / "out" / "linked.bmp");
  ASSERT_EQ(mkfifo((dir / "out/fifo.bmp").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"--out-dir=out", "--skip-existing", "a.bmp", "gone.bmp", "dangle.bmp", "a.jpg", "new.bmp",
        "x\ty.bmp", "x\ty.jpg", "adir.bmp", "fifo.bmp", "linked.bmp"},
       1,
       Line("skipped", "a.bmp", "out/a.bmp") + Line("skipped", "gone.bmp", "out/gone.bmp") +
           Line("failed", "dangle.bmp", "out/dangle.bmp", "cannot create file: out/dangle.bmp") +
           Line("failed", "a.jpg", "out/a.bmp", "output name used twice in this batch: out/a.bmp") +
           Line("ok", "new.bmp", "out/new.bmp") +
           Line("failed", "x\\ty.bmp", "out/x\\ty.bmp", "cannot name this file in the batch list") +
           Line("failed", "x\\ty.jpg", "out/x\\ty.bmp", "cannot name this file in the batch list") +
           Line("failed", "adir.bmp", "out/adir.bmp",
                "cannot create file: out/adir.bmp (Is a directory)") +
           Line("failed", "fifo.bmp", "out/fifo.bmp", "cannot create file: out/fifo.bmp") +
           Line("skipped", "linked.bmp", "out/linked.bmp") + "1 converted, 3 skipped, 6 failed\n"},
      // All skipped: status 0.
      {{"--out-dir=out", "--skip-existing", "new.bmp", "a.bmp"}, 0,
       Line("skipped", "new.bmp", "out/new.bmp") + Line("skipped", "a.bmp", "out/a.bmp") +
           "0 converted, 2 skipped, 0 failed\n"},
      {{"--out-dir=.", "--skip-existing", "a.bmp"}, 1,
       Line("failed", "a.bmp", "./a.bmp", "input and output are the same file: ./a.bmp") +
           "0 converted, 0 skipped, 1 failed\n"},
      // An output that would be another input, before --skip-existing.
      {{"--out-dir=.", "--skip-existing", "a.jpg", "a.bmp"}, 1,
       Line("failed", "a.jpg", "./a.bmp", "output would replace an input of this batch: ./a.bmp") +
           Line("failed", "a.bmp", "./a.bmp", "output name used twice in this batch: ./a.bmp") +
           "0 converted, 0 skipped, 2 failed\n"},
  };
  for (const Case& c : cases) {
    const Result r = RunBinary(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out) << Quoted(r.out);
  }
  EXPECT_EQ(dir.Read("out/a.bmp"), Text("not a picture"));
  EXPECT_EQ(dir.Read("out/gone.bmp"), Text("made before"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "out" / "dangle.bmp"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "out" / "adir.bmp"));
  EXPECT_TRUE(fs::is_fifo(dir.path() / "out" / "fifo.bmp"));
  EXPECT_EQ(dir.Read("out/new.bmp"), Single(dir, {}, "new.bmp"));
  EXPECT_EQ(dir.Read("a.bmp"), card);
  EXPECT_EQ(dir.Read("a.jpg"), card);
}

// An output that would be another input of the list, by the same name or
// the same file (a hard link, a symbolic link, another path), fails before
// any input is read and writes nothing, whichever comes first in the list
// and in every shard; an output that is the input's own file is the single
// run's refusal.
TEST(BatchMode, NoOutputReplacesAnInput) {
  TempDir dir;
  fs::create_directories(dir.path() / "sub");
  const Bytes card = MakeBitmap(Card(8, 10, 4));
  for (const char* name : {"photo.png", "photo.bmp", "sub/b.png", "k.jpg", "c.png", "d.png", "e.bmp"})
    dir.Write(name, card);
  fs::create_hard_link(dir.path() / "k.jpg", dir.path() / "sub" / "c.bmp");
  fs::create_symlink("../e.bmp", dir.path() / "sub" / "d.bmp");
  const std::string replaces = "output would replace an input of this batch: ";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      // The Why case: the PNG first, then the bitmap its output would be.
      {{"--out-dir=.", "photo.png", "photo.bmp"},
       Line("failed", "photo.png", "./photo.bmp", replaces + "./photo.bmp") +
           Line("failed", "photo.bmp", "./photo.bmp",
                "output name used twice in this batch: ./photo.bmp") +
           "0 converted, 0 skipped, 2 failed\n"},
      // The other way round, and by another path: the bitmap is its own
      // output (the single run's refusal), the PNG's output is used twice.
      {{"--out-dir=./", "./photo.bmp", "photo.png"},
       Line("failed", "./photo.bmp", "./photo.bmp",
            "input and output are the same file: ./photo.bmp") +
           Line("failed", "photo.png", "./photo.bmp",
                "output name used twice in this batch: ./photo.bmp") +
           "0 converted, 0 skipped, 2 failed\n"},
      // A missing input is still an input, by its name.
      {{"--out-dir=sub", "x.png", "sub/x.bmp"},
       Line("failed", "x.png", "sub/x.bmp", replaces + "sub/x.bmp") +
           Line("failed", "sub/x.bmp", "sub/x.bmp", "output name used twice in this batch: sub/x.bmp") +
           "0 converted, 0 skipped, 2 failed\n"},
      // The same file: a hard link, a symbolic link.
      {{"--out-dir=sub", "k.jpg", "c.png"},
       Line("ok", "k.jpg", "sub/k.bmp") + Line("failed", "c.png", "sub/c.bmp", replaces + "sub/c.bmp") +
           "1 converted, 0 skipped, 1 failed\n"},
      {{"--out-dir=sub", "--jobs=2", "d.png", "e.bmp", "sub/b.png"},
       Line("failed", "d.png", "sub/d.bmp", replaces + "sub/d.bmp") + Line("ok", "e.bmp", "sub/e.bmp") +
           Line("ok", "sub/b.png", "sub/b.bmp") + "2 converted, 0 skipped, 1 failed\n"},
      // Shards agree with the whole list: the second shard holds only the
      // input whose output is the first shard's input.
      {{"--out-dir=sub", "--shard=1/2", "k.jpg", "c.png"},
       Line("failed", "c.png", "sub/c.bmp", replaces + "sub/c.bmp") +
           "0 converted, 0 skipped, 1 failed\n"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += " " + a;
    SCOPED_TRACE(what);
    const Result r = RunBinary(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out) << Quoted(r.out);
    fs::remove(dir.path() / "sub" / "k.bmp");
    fs::remove(dir.path() / "sub" / "e.bmp");
    fs::remove(dir.path() / "sub" / "b.bmp");
    for (const char* name : {"photo.png", "photo.bmp", "sub/b.png", "k.jpg", "c.png", "d.png", "e.bmp"})
      EXPECT_EQ(dir.Read(name), card) << name;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "sub" / "d.bmp"));
    EXPECT_EQ(fs::hard_link_count(dir.path() / "k.jpg"), 2u);
    EXPECT_FALSE(dir.Exists("sub/x.bmp"));
    EXPECT_EQ(fixtures::Temporaries(dir.path()), std::vector<std::string>{});
  }
}

// A run of the binary followed as it goes: its standard output read line by
// line, a signal sent to it, its status.
class Running {
 public:
  // cpus, when given, are the processors it may run on.
  Running(const TempDir& dir, const std::vector<std::string>& args,
          const cpu_set_t* cpus = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      if (cpus != nullptr && sched_setaffinity(0, sizeof *cpus, cpus) != 0) _exit(126);
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      std::vector<char*> argv{const_cast<char*>(VANDIC.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VANDIC.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ~Running() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) Wait();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // The next line with its newline, waiting at most 30 s; what there is at
  // the end.
  std::string NextLine() {
    std::string line;
    char c = 0;
    while (line.empty() || line.back() != '\n') {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 30000) != 1 || read(fd_, &c, 1) != 1) break;
      line += c;
    }
    return line;
  }
  std::string Rest() {
    std::string rest;
    for (std::string l; !(l = NextLine()).empty();) rest += l;
    return rest;
  }
  void Signal(int sig) const { kill(pid_, sig); }
  pid_t Pid() const { return pid_; }
  // How many of its threads wait in an open (as for a FIFO without a
  // writer), from /proc; threads of its own that a sanitizer adds are not
  // counted. Under an emulator (a cross build's tests) its threads are the
  // emulator's, which make the system calls of the machine it runs on.
  int WaitingInOpen() const {
#ifdef VANDIC_EMULATOR_SYS_OPENAT
    constexpr long SYS_OPEN = VANDIC_EMULATOR_SYS_OPENAT;
#else
    constexpr long SYS_OPEN = SYS_openat;
#endif
    int n = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
      std::ifstream syscall(task.path() / "syscall");
      long number = -1;
      if (syscall >> number && number == SYS_OPEN) ++n;
    }
    return n;
  }
  // How many outputs it is writing in directory d: its temporary files
  // there, and the unnamed files there it holds open, which /proc names
  // "#" and a number, " (deleted)" after.
  std::size_t UnderWay(const fs::path& d) const {
    std::set<std::string> unnamed;  // a file may be open more than once
    std::error_code ec;
    const fs::path in = fs::canonical(d, ec);
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
      const fs::path to = fs::read_symlink(fd.path(), ec);
      const std::string name = to.filename().string();
      if (!ec && to.parent_path() == in && name.starts_with('#') && name.ends_with(" (deleted)"))
        unnamed.insert(name);
    }
    return fixtures::Temporaries(d).size() + unnamed.size();
  }
  int Wait() {
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    pid_ = -1;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// Waits up to 30 s for ready to hold.
bool Eventually(const std::function<bool()>& ready) {
  for (int k = 0; k < 3000; ++k) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A batch stopped in the middle by SIGTERM, SIGINT or SIGHUP: one input, a FIFO,
// is half read, its output under way, when the signal comes, and the
// inputs after it are done but their lines wait for its. The batch starts
// nothing more, lets that output go (the FIFO's input is dropped
// even though it is then read to its end), keeps the lines it printed,
// prints no closing line and ends with 128 + the signal. Every output left
// is whole, and --skip-existing finishes the batch.
TEST(BatchMode, SignalsStopTheBatchAndSkipExistingFinishesIt) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    const std::vector<std::string> names{"a.bmp", "b.bmp", "fifo.bmp", "c.bmp", "d.bmp", "e.bmp"};
    const Bytes piped = MakeBitmap(Card(24, 64, 48));
    std::map<std::string, Bytes> want;
    for (size_t k = 0; k < names.size(); ++k) {
      dir.Write(names[k], k == 2 ? piped : MakeBitmap(Card(8, static_cast<uint16_t>(20 + k), 9)));
      want[names[k]] = Single(dir, {"-w", "64", "-h", "48"}, names[k]);
    }
    fs::remove(dir.path() / "fifo.bmp");
    ASSERT_EQ(mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
    {
      Running batch(dir, With({"--out-dir=out", "--jobs=2", "-w", "64", "-h", "48"}, names));
      EXPECT_EQ(batch.NextLine(), Line("ok", "a.bmp", "out/a.bmp"));
      EXPECT_EQ(batch.NextLine(), Line("ok", "b.bmp", "out/b.bmp"));
      const int fd = open((dir / "fifo.bmp").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      const size_t half = piped.size() / 2;
      ASSERT_EQ(write(fd, piped.data(), half), static_cast<ssize_t>(half));
      EXPECT_TRUE(Eventually([&] {
        return batch.UnderWay(dir.path() / "out") == 1 && dir.Exists("out/c.bmp") &&
               dir.Exists("out/d.bmp") &&
               dir.Exists("out/e.bmp");
      }));
      batch.Signal(sig);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_EQ(write(fd, piped.data() + half, piped.size() - half),
                static_cast<ssize_t>(piped.size() - half));
      close(fd);
      EXPECT_EQ(batch.Rest(), "");
      EXPECT_EQ(batch.Wait(), 128 + sig);
    }
    EXPECT_EQ(Names(dir.path() / "out"),
              (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"}));
    for (const std::string& name : Names(dir.path() / "out"))
      EXPECT_EQ(dir.Read("out/" + name), want[name]) << name;

    fs::remove(dir.path() / "fifo.bmp");
    dir.Write("fifo.bmp", piped);
    const Result r =
        RunBinary(dir, With({"--out-dir=out", "--skip-existing", "-w", "64", "-h", "48"}, names));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Line("skipped", "a.bmp", "out/a.bmp") + Line("skipped", "b.bmp", "out/b.bmp") +
                         Line("ok", "fifo.bmp", "out/fifo.bmp") +
                         Line("skipped", "c.bmp", "out/c.bmp") +
                         Line("skipped", "d.bmp", "out/d.bmp") +
                         Line("skipped", "e.bmp", "out/e.bmp") + "1 converted, 5 skipped, 0 failed\n");
    for (const std::string& name : names) EXPECT_EQ(dir.Read("out/" + name), want[name]) << name;
  }
}

// Whether a thread of process pid waits in a write to standard output, from
// /proc.
bool WritesToStandardOutput(pid_t pid) {
#ifdef VANDIC_EMULATOR_SYS_WRITE
  constexpr long WRITE = VANDIC_EMULATOR_SYS_WRITE;  // as WaitingInOpen says
#else
  constexpr long WRITE = SYS_write;
#endif
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream syscall(task.path() / "syscall");
    long number = -1;
    std::string fd;
    if (syscall >> number >> fd && number == WRITE && fd == "0x1") return true;
  }
  return false;
}

// A stopped batch that cannot wind down by itself, as its list is not read
// (a pipe nobody drains) or an input never comes (a FIFO whose writer
// stopped halfway), still ends soon after the signal: within a second,
// tested here with a generous limit. Its outputs under way are let go, no
// temporary file left, the outputs made before stay whole, and the status
// is 128 + the signal's.
TEST(BatchMode, AStoppedBatchEndsSoonWhateverBlocksIt) {
  struct Case {
    const char* what;
    int sig;
    bool listblocked;  // or an input stops halfway
  };
  const Case cases[] = {
      {"the list blocked, SIGTERM", SIGTERM, true},
      {"the list blocked, SIGHUP", SIGHUP, true},
      {"an input stopped halfway, SIGINT", SIGINT, false},
  };
  const Bytes card = MakeBitmap(Card(8, 8, 8));
  const Bytes piped = MakeBitmap(Card(24, 64, 48));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    // Long names: the lines of 400 inputs are more than a pipe holds.
    std::vector<std::string> names;
    for (int k = 0; k < 400; ++k) {
      names.push_back(std::string(200, 'n') + std::to_string(k) + ".bmp");
      dir.Write(names.back(), card);
    }
    int fifo = -1;
    if (!c.listblocked) {
      ASSERT_EQ(mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
      names.insert(names.begin() + 3, "fifo.bmp");
    }
    Running batch(dir, With({"--out-dir=out", "--jobs=2", "-w", "8", "-h", "8"}, names));
    if (c.listblocked) {
      ASSERT_TRUE(Eventually([&] { return WritesToStandardOutput(batch.Pid()); }));
    } else {
      fifo = open((dir / "fifo.bmp").c_str(), O_WRONLY);
      ASSERT_GE(fifo, 0);
      ASSERT_EQ(write(fifo, piped.data(), piped.size() / 2), static_cast<ssize_t>(piped.size() / 2));
      ASSERT_TRUE(Eventually([&] { return batch.UnderWay(dir.path() / "out") == 1; }));
    }
    const auto signalled = std::chrono::steady_clock::now();
    batch.Signal(c.sig);
    EXPECT_EQ(batch.Wait(), 128 + c.sig);
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_LT(took, std::chrono::seconds(10));
    if (fifo >= 0) close(fifo);
    EXPECT_EQ(fixtures::Temporaries(dir.path() / "out"), std::vector<std::string>{});
    const Bytes want = Single(dir, {"-w", "8", "-h", "8"}, names[0]);
    for (const std::string& name : Names(dir.path() / "out"))
      EXPECT_EQ(dir.Read("out/" + name), want) << name;
  }
}

// Whether directory d's file system makes unnamed files (O_TMPFILE), as a
// batch makes its new outputs there.
bool MakesUnnamedFiles(const fs::path& d) {
  const int fd = open(d.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// A batch killed (SIGKILL, which no program can catch) while it writes an
// output, a FIFO's, half read: the outputs made before are whole, and a
// file that had the output's name before stays as it was. A new output
// leaves nothing at all where the directory's file system makes unnamed
// files (else a temporary file); one that replaces a file leaves its
// temporary file, and the clean-up command removes what is left.
TEST(BatchMode, AKilledBatchLeavesNoHalfWrittenOutput) {
  const Bytes piped = MakeBitmap(Card(24, 64, 48));
  const Bytes older = Text("an older file");
  for (const bool replaces : {false, true}) {
    SCOPED_TRACE(replaces ? "over an older file" : "a new output");
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    dir.Write("a.bmp", MakeBitmap(Card(8, 20, 9)));
    const Bytes a = Single(dir, {"-w", "64", "-h", "48"}, "a.bmp");
    ASSERT_EQ(mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
    if (replaces) dir.Write("out/fifo.bmp", older);
    Running batch(dir, {"--out-dir=out", "--jobs=1", "-w", "64", "-h", "48", "a.bmp", "fifo.bmp"});
    EXPECT_EQ(batch.NextLine(), Line("ok", "a.bmp", "out/a.bmp"));
    const int fd = open((dir / "fifo.bmp").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, piped.data(), piped.size() / 2), static_cast<ssize_t>(piped.size() / 2));
    ASSERT_TRUE(Eventually([&] { return batch.UnderWay(dir.path() / "out") == 1; }));
    batch.Signal(SIGKILL);
    EXPECT_EQ(batch.Wait(), 128 + SIGKILL);
    close(fd);
    EXPECT_EQ(dir.Read("out/a.bmp"), a);
    if (replaces) {
      EXPECT_EQ(dir.Read("out/fifo.bmp"), older);
    }
    const std::vector<std::string> whole =
        replaces ? std::vector<std::string>{"a.bmp", "fifo.bmp"} : std::vector<std::string>{"a.bmp"};
    const std::vector<std::string> left = fixtures::Temporaries(dir.path() / "out");
    EXPECT_EQ(left.size(), replaces || !MakesUnnamedFiles(dir.path() / "out") ? 1u : 0u);
    EXPECT_EQ(Shell(dir, "find out -maxdepth 1 -name '.vandic-[0-9]*-[0-9]*.tmp' -delete").status, 0);
    EXPECT_EQ(Names(dir.path() / "out"), whole);
  }
}

// A file that comes to have an output's name while the output is written
// (another program wrote it there) is replaced by the whole output, as one
// that had the name before; no temporary file is left.
TEST(BatchMode, AFileMadeAtTheOutputsNameMeanwhileIsReplaced) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  const Bytes piped = MakeBitmap(Card(24, 64, 48));
  dir.Write("fifo.bmp", piped);
  const Bytes want = Single(dir, {"-w", "64", "-h", "48"}, "fifo.bmp");
  fs::remove(dir.path() / "fifo.bmp");
  ASSERT_EQ(mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
  Running batch(dir, {"--out-dir=out", "-w", "64", "-h", "48", "fifo.bmp"});
  const int fd = open((dir / "fifo.bmp").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const size_t half = piped.size() / 2;
  ASSERT_EQ(write(fd, piped.data(), half), static_cast<ssize_t>(half));
  ASSERT_TRUE(Eventually([&] { return batch.UnderWay(dir.path() / "out") == 1; }));
  dir.Write("out/fifo.bmp", Text("written meanwhile"));
  ASSERT_EQ(write(fd, piped.data() + half, piped.size() - half),
            static_cast<ssize_t>(piped.size() - half));
  close(fd);
  EXPECT_EQ(batch.Rest(), Line("ok", "fifo.bmp", "out/fifo.bmp") + "1 converted, 0 skipped, 0 failed\n");
  EXPECT_EQ(batch.Wait(), 0);
  EXPECT_EQ(dir.Read("out/fifo.bmp"), want);
  EXPECT_EQ(Names(dir.path() / "out"), std::vector<std::string>{"fifo.bmp"});
}

// A failed allocation is the input's failure and the batch goes on; too
// little room for all the jobs asked means fewer at once: never an abort,
// never a temporary file left. Under an address space limit, a PNG whose
// held lines do not fit fails for each input, named; a batch of 64 jobs
// ends with a line for every input (converted, or failed for want of
// memory), and --skip-existing without the limit finishes it. A build with
// AddressSanitizer reserves more address space than any such limit, so
// there the test is left out.
TEST(BatchMode, NotEnoughMemoryFailsAnInputNeverTheBatch) {
#ifdef VANDIC_EMULATED
  GTEST_SKIP() << "under an emulator the address space limit is the emulator's";
#endif
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
#endif
#endif
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  std::vector<std::string> names;
  std::string listed;
  for (int k = 0; k < 40; ++k) {
    names.push_back("p" + std::to_string(k) + ".bmp");
    dir.Write(names.back(), MakeBitmap(Card(8, 320, 200)));
    listed += " " + names.back();
  }
  if (fixtures::WRITES_PNG) {
    // The pass's room for the widest output is address space too, though
    // a run touches only what its width takes: the 250 MiB of lines the
    // PNG holds are more than the limit leaves.
    const Result r = Shell(dir, "ulimit -v 150000; exec vandic --out-dir=out --format=png "
                                "--max-width=8000 -w 8000 -h 65535 p0.bmp p1.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Line("failed", "p0.bmp", "out/p0.png", "not enough memory to convert: p0.bmp") +
                         Line("failed", "p1.bmp", "out/p1.png", "not enough memory to convert: p1.bmp") +
                         "0 converted, 0 skipped, 2 failed\n");
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
  }
  const Result r = Shell(dir, "ulimit -v 200000; exec vandic --out-dir=out --jobs=64" + listed);
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
  std::vector<std::string> lines;
  for (std::size_t from = 0, at; (at = r.out.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(r.out.substr(from, at + 1 - from));
  ASSERT_EQ(lines.size(), names.size() + 1) << Quoted(r.out);
  std::size_t converted = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string out = "out/" + names[k];
    if (lines[k].starts_with("ok")) ++converted;
    EXPECT_TRUE(lines[k] == Line("ok", names[k], out) ||
                lines[k] == Line("failed", names[k], out, "not enough memory to convert: " + names[k]))
        << Quoted(lines[k]);
  }
  EXPECT_EQ(lines.back(), std::to_string(converted) + " converted, 0 skipped, " +
                              std::to_string(names.size() - converted) + " failed\n");
  EXPECT_EQ(fixtures::Temporaries(dir.path() / "out"), std::vector<std::string>{});
  const Result rest = RunBinary(dir, With({"--out-dir=out", "--skip-existing"}, names));
  EXPECT_EQ(rest.status, 0);
  const Bytes want = Single(dir, {}, names[0]);
  for (const std::string& name : names) EXPECT_EQ(dir.Read("out/" + name), want) << name;
}

// Outputs wider than 1024 columns, one after another in a worker's pass
// (a wider one before a narrower and after it), for the sixteen colours
// and a palette: each the single run's.
TEST(BatchMode, WideOutputsInTurnAreTheSingleRuns) {
  TempDir dir;
  const std::vector<std::string> inputs{"a.bmp", "b.bmp", "c.bmp"};
  const uint16_t widths[] = {3000, 1400, 2600};
  for (std::size_t k = 0; k < inputs.size(); ++k)
    dir.Write(inputs[k], MakeBitmap(fixtures::Picture{24, widths[k], 5, [k](int x, int y) {
                                 uint32_t v = (static_cast<uint32_t>(x * 7919 + y * 104729) + static_cast<uint32_t>(k)) * 2654435761u;
                                 return (v ^ v >> 13) & 0xFFFFFFu;
                               }}));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--max-width=3000", "-w", "0", "-h", "0"},
        std::vector<std::string>{"--max-width=2800", "-w", "0", "-h", "0", "--palette=acep7"}}) {
    SCOPED_TRACE(options.back());
    fs::remove_all(dir.path() / "out");
    fs::create_directories(dir.path() / "out");
    const Result r = RunBinary(dir, With(With({"--out-dir=out", "--jobs=1"}, options), inputs));
    EXPECT_EQ(r.status, 0) << r.out;
    for (const std::string& name : inputs)
      EXPECT_EQ(dir.Read("out/" + name), Single(dir, options, name)) << name;
  }
}

// How many conversions run at once: by default one per processor the
// process may run on (its affinity, as taskset or a scheduler sets it), at
// most one per input; --jobs overrides it. Every input is a FIFO without a
// writer, so each conversion waits in its open, and the threads waiting
// there are counted.
TEST(BatchMode, JobsDefaultToTheProcessorsItMayRunOn) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  if (CPU_COUNT(&mine) < 3) GTEST_SKIP() << "fewer than 3 processors to run on";
  struct Case {
    int cpus;
    std::vector<std::string> jobs;
    int inputs;
    int threads;
  };
  const Case cases[] = {
      {1, {}, 3, 1}, {3, {}, 5, 3}, {3, {}, 2, 2}, {3, {"--jobs=2"}, 5, 2}, {1, {"--jobs=3"}, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cpus << " processors, " << c.inputs << " inputs "
                                    << (c.jobs.empty() ? "" : c.jobs[0]));
    TempDir dir;
    fs::create_directories(dir.path() / "out");
    std::vector<std::string> args{"--out-dir=out"};
    args.insert(args.end(), c.jobs.begin(), c.jobs.end());
    for (int k = 0; k < c.inputs; ++k) {
      const std::string name = "fifo" + std::to_string(k);
      ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
      args.push_back(name);
    }
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t cpu = 0, n = 0; n < static_cast<std::size_t>(c.cpus); ++cpu)
      if (CPU_ISSET(cpu, &mine)) {
        CPU_SET(cpu, &some);
        ++n;
      }
    Running batch(dir, args, &some);
    EXPECT_TRUE(Eventually([&] { return batch.WaitingInOpen() >= c.threads; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // and no more start
    EXPECT_EQ(batch.WaitingInOpen(), c.threads);
    batch.Signal(SIGKILL);
    EXPECT_EQ(batch.Wait(), 128 + SIGKILL);
  }
}

// Every kind of input one after another on the same run states, in each
// layout and with a background: each output is byte for byte the single
// run's, whichever input a run state read before.
TEST(BatchMode, EveryKindAndLayoutAsSingleRunsMakeThem) {
  TempDir dir;
  fixtures::PngPicture rgba;  // with alpha, so the background shows
  rgba.width = 37;
  rgba.height = 11;
  rgba.colourtype = 6;
  rgba.sample = [](uint32_t x, uint32_t y, unsigned c) {
    return (x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ c * 0xC2B2AE3Du) >> 24;
  };
  fixtures::RlePicture rle;
  rle.width = 23;
  rle.height = 9;
  rle.table = fixtures::OutputColours();
  rle.pixel = [](int x, int y) { return static_cast<uint32_t>(x / 3 + y * 5) % 16; };
  LongPicture alpha = LongCard(32, 19, -7, 3);  // top down, with an alpha mask
  alpha.cbFix = 56;
  alpha.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  alpha.pixel = [](int x, int y) { return static_cast<uint32_t>(x) * 0x11030507u + static_cast<uint32_t>(y) * 0x230B0D11u; };
  std::vector<std::pair<std::string, Bytes>> kinds{
      {"card.bmp", MakeBitmap(Card(24, 41, 13))},
      {"picture.png", fixtures::READS_PNG ? fixtures::MakePng(rgba) : Bytes{}},
      {"rle.bmp", fixtures::MakeRleBitmap(rle).bytes},
      {"alpha.bmp", MakeLongBitmap(alpha)},
      {"four.bmp", MakeBitmap(Card(4, 3000, 5))},
  };
#ifdef VANDIC_HAVE_JPEG
  fixtures::JpegPicture jpeg;
  jpeg.width = 45;
  jpeg.height = 14;
  jpeg.sample = [](uint32_t x, uint32_t y, unsigned c) {
    return static_cast<uint8_t>(x * 7 + y * 13 + c * 101);
  };
  kinds.emplace_back("photo.jpg", fixtures::MakeJpeg(jpeg));
#endif
  std::erase_if(kinds, [](const auto& k) { return k.second.empty(); });
  // Each kind twice, so that every run state meets another kind before it.
  std::vector<std::string> inputs;
  for (int round = 0; round < 2; ++round)
    for (const auto& [name, bytes] : kinds) {
      const std::string copy = std::to_string(round) + name;
      dir.Write(copy, bytes);
      inputs.push_back(copy);
    }
  const std::vector<std::vector<std::string>> optionsets{
      {"-w", "0", "-h", "0"},
      {"--format=windows", "--fit", "-w", "50", "-h", "50", "--background=0,128,255"},
      {"--format=png", "-l", "2", "-w", "31", "-h", "17"},
  };
  for (const std::vector<std::string>& options : optionsets) {
    if (options[0] == "--format=png" && !fixtures::WRITES_PNG) continue;
    const std::string ext = options[0] == "--format=png" ? ".png" : ".bmp";
    std::map<std::string, Bytes> want;
    for (const std::string& in : inputs) want[in] = Single(dir, options, in);
    for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
      SCOPED_TRACE(testing::Message() << options[0] << " " << jobs);
      fs::remove_all(dir.path() / "out");
      fs::create_directory(dir.path() / "out");
      const Result r = RunBinary(dir, With(With({"--out-dir=out", jobs}, options), inputs));
      EXPECT_EQ(r.status, 0) << r.out;
      for (const std::string& in : inputs) {
        const std::string stem = in.substr(0, in.rfind('.'));
        EXPECT_EQ(dir.Read("out/" + stem + ext), want[in]) << in;
      }
    }
  }
}

}  // namespace
