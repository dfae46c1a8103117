// What a single run leaves at its output's name, through the built binary:
// a temporary file beside the output, renamed over it once whole and
// closed, so that a failure, a signal or a file size limit leaves the name
// as it was; where a temporary file cannot stand in, the output written in
// place; the file's permission bits and owner kept, its links followed;
// the refusals before the pass; --sync; a failed allocation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Card;
using fixtures::MakeBitmap;
using fixtures::Quoted;
using fixtures::Result;
using fixtures::TempDir;
using fixtures::Temporaries;

// Runs a bash command line in dir, with the tool as $V; its standard error
// goes to the file err.
Result Shell(const TempDir& dir, const std::string& command) {
  return fixtures::RunBinary(dir, {"-c", "V='" VANDIC_EXE "'\n{\n" + command + "\n} 2>err"},
                             "/bin/bash");
}

// The command with the size of every case of a table after its "$V".
std::string Sized(std::string command) {
  return command.insert(command.find("$V") + 2, " -w 8 -h 10");
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string Said(const TempDir& dir) {
  const Bytes b = dir.Read("err");
  return std::string(b.begin(), b.end());
}

// The temporary files left anywhere under dir.
std::vector<std::string> AnyTemporaries(const TempDir& dir) {
  std::vector<std::string> left = Temporaries(dir.path());
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (!e.is_symlink() && e.is_directory())
      for (const std::string& t : Temporaries(e.path())) left.push_back(t);
  return left;
}

// Whether chattr works here (it does not on tmpfs or overlay file systems).
bool CanMakeImmutable(const TempDir& dir) {
  dir.Write("probe", {});
  const bool can = std::system(("chattr +i '" + (dir / "probe") + "' 2>/dev/null").c_str()) == 0;
  if (can && std::system(("chattr -i '" + (dir / "probe") + "'").c_str()) != 0) std::abort();
  fs::remove(dir.path() / "probe");
  return can;
}

const Bytes OLDER = Text("an older picture");

// Dithered noise: even its PNG is larger than the output stream's buffer.
uint32_t Noise(int x, int y) {
  uint32_t v = static_cast<uint32_t>(x * 7919 + y * 104729);
  v ^= v >> 13;
  return v * 0x9E3779B1u >> 8;
}

// A run that fails once its output exists, in each layout, over each kind
// of name a temporary file stands in for: the name keeps what it had
// (nothing, or the older file, or the file a link leads to) and no
// temporary file is left; the run prints and ends as it always has.
TEST(Output, AFailedRunLeavesTheOutputsNameAsItWas) {
  const Bytes card = MakeBitmap(Card(24, 45, 30));
  const Bytes cut(card.begin(), card.begin() + 26 + 136 * 12 + 50);  // 12 lines and a part
  const Bytes noise = MakeBitmap(fixtures::Picture{24, 1024, 300, Noise});
  struct Failing {
    const char* what;
    std::string command;  // $O is the output's name, $F the --format option
    int status;
    std::string ends;  // standard output's last bytes
    std::string said;  // standard error
  };
  const std::vector<Failing> failures{
      {"the input ends early", "$V $F -h 30 cut.bmp \"$O\"", 1,
       "line 10 (10)\rcannot read file: cut.bmp\n", ""},
      // Written past the limit, SIGXFSZ ignored: the write fails.
      {"a write fails", "trap '' XFSZ; ulimit -f 8; $V $F -w 1024 -h 300 noise.bmp \"$O\"", 1,
       "\rcannot write file: $O\n", "vandic: $O: File too large\n"},
  };
  struct Name {
    const char* what;
    std::string oname;
    std::string setup;  // a shell command run first
    std::string keeps;  // the file that must keep OLDER, where there is one
  };
  const std::vector<Name> names{
      {"a new file", "new.out", "", ""},
      {"an older file", "old.out", "printf 'an older picture' >old.out", "old.out"},
      {"a link to an older file", "link.out",
       "mkdir -p sub && printf 'an older picture' >sub/target && ln -s sub/target link.out",
       "sub/target"},
      {"a dangling link", "dangling.out", "mkdir -p sub && ln -sf sub/nothing dangling.out", ""},
  };
  for (const char* format : {"--format=core", "--format=windows", "--format=png"}) {
    if (std::string(format) == "--format=png" && !fixtures::WRITES_PNG) continue;
    for (const Failing& f : failures)
      for (const Name& n : names) {
        SCOPED_TRACE(testing::Message() << format << ", " << f.what << ", " << n.what);
        TempDir dir;
        dir.Write("cut.bmp", cut);
        dir.Write("noise.bmp", noise);
        const auto named = [&](std::string s) {
          for (std::size_t at; (at = s.find("$O")) != std::string::npos;) s.replace(at, 2, n.oname);
          return s;
        };
        const Result r = Shell(dir, n.setup + "\nO=" + n.oname + " F=" + format + "\n" + f.command);
        EXPECT_EQ(r.status, f.status);
        EXPECT_TRUE(r.out.ends_with(named(f.ends))) << Quoted(r.out.substr(r.out.size() - 60));
        EXPECT_EQ(Said(dir), named(f.said));
        if (n.keeps.empty()) {
          EXPECT_FALSE(fs::exists(dir.path() / n.oname));
        } else {
          EXPECT_EQ(dir.Read(n.keeps), OLDER);
        }
        if (n.oname.find("link") != std::string::npos || n.oname.find("dangling") == 0) {
          EXPECT_TRUE(fs::is_symlink(dir.path() / n.oname));
        }
        EXPECT_EQ(AnyTemporaries(dir), std::vector<std::string>{});
      }
  }
}

// Where the output goes, and what it takes over: for each kind of name,
// the file a run writes, what is left at the name and beside it, and the
// file's permission bits and owner. A temporary file in the output's
// directory stands in for a regular file (or for none); it is written in
// place where it is not a regular file, has other hard links, is named
// under /dev/ or /proc/, or lives in a directory where no file can be
// made. A directory, and a file the run may not write, are refused before
// the pass.
TEST(Output, WhereTheOutputIsWrittenAndWhatItKeeps) {
  TempDir probe;
  const bool immutable = CanMakeImmutable(probe);
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    std::string setup;      // run first
    std::string command;    // $V converts in.bmp
    int status;
    std::string ends;       // standard output's last bytes
    std::string said;       // standard error
    std::string check;      // a shell test run after: it must succeed
    bool needsimmutable = false;
    bool needsroot = false;  // to run as another user
  };
  const std::string done = "line 9 (5)\r";
  const std::string header = "   line length  4\n\n";  // the end of the output report
  const std::vector<Case> cases{
      {"a new file: 0666 less the umask", "umask 027", "$V in.bmp out.bmp", 0, done, "",
       "cmp out.bmp want.bmp && [ \"$(stat -c %a out.bmp)\" = 640 ]"},
      {"an older file keeps its bits", "printf old >out.bmp && chmod 4604 out.bmp && umask 077",
       "$V in.bmp out.bmp", 0, done, "",
       "cmp out.bmp want.bmp && [ \"$(stat -c %a out.bmp)\" = 4604 ]"},
      {"a link in another directory: its file replaced, the link kept",
       "mkdir a b && printf old >b/target && chmod 600 b/target && ln -s ../b/target a/link.bmp",
       "$V in.bmp a/link.bmp", 0, done, "",
       "[ -L a/link.bmp ] && cmp b/target want.bmp && [ \"$(stat -c %a b/target)\" = 600 ]"},
      {"a link to a link", "mkdir a && printf old >a/t && ln -s t a/l1 && ln -s a/l1 l2",
       "$V in.bmp l2", 0, done, "", "[ -L l2 ] && [ -L a/l1 ] && cmp a/t want.bmp"},
      {"a dangling link: its file made", "mkdir a && ln -s a/made.bmp link.bmp",
       "$V in.bmp link.bmp", 0, done, "", "[ -L link.bmp ] && cmp a/made.bmp want.bmp"},
      {"a link that loops: written as open would, refused", "ln -s loop.bmp loop.bmp",
       "$V in.bmp loop.bmp", 1, header + "cannot create file: loop.bmp\n",
       "vandic: loop.bmp: Too many levels of symbolic links\n", "[ -L loop.bmp ]"},
      {"hard links: written in place, every name the same picture",
       "printf old >out.bmp && ln out.bmp other.bmp", "$V in.bmp out.bmp", 0, done, "",
       "cmp out.bmp want.bmp && cmp other.bmp want.bmp && [ \"$(stat -c %h out.bmp)\" = 2 ]"},
      {"a FIFO: written in place", "mkfifo fifo && { cat fifo >got & }",
       "$V in.bmp fifo; s=$?; wait; exit $s", 0, done, "", "[ -p fifo ] && cmp got want.bmp"},
      {"/dev/null", "", "$V in.bmp /dev/null", 0, done, "", "[ -c /dev/null ]"},
      {"/dev/fd/3: the file the shell opened, in place", "printf old >three.bmp",
       "$V in.bmp /dev/fd/3 3<>three.bmp", 0, done, "", "cmp three.bmp want.bmp"},
      {"a full device", "", "$V in.bmp /dev/full", 255, done,
       "vandic: /dev/full: No space left on device\n", "true"},
      {"a directory: refused before the pass", "mkdir out.bmp", "$V in.bmp out.bmp", 1,
       header + "cannot create file: out.bmp\n", "vandic: out.bmp: Is a directory\n",
       "[ -d out.bmp ]"},
      {"a missing directory", "", "$V in.bmp none/out.bmp", 1,
       header + "cannot create file: none/out.bmp\n",
       "vandic: none/out.bmp: No such file or directory\n", "[ ! -e none ]"},
      {"an immutable file: refused before the pass", "printf old >out.bmp && chattr +i out.bmp",
       "$V in.bmp out.bmp; s=$?; chattr -i out.bmp; exit $s", 1,
       header + "cannot create file: out.bmp\n", "vandic: out.bmp: Operation not permitted\n",
       "[ \"$(cat out.bmp)\" = old ]", true},
      {"a directory where no file can be made: written in place",
       "mkdir d && printf old >d/out.bmp && ln -s d/out.bmp link.bmp && chattr +i d",
       "$V in.bmp link.bmp; s=$?; chattr -i d; exit $s", 0, done, "",
       "cmp d/out.bmp want.bmp && [ -L link.bmp ]", true},
      {"and a new file there: refused", "mkdir d && chattr +i d",
       "$V in.bmp d/out.bmp; s=$?; chattr -i d; exit $s", 1,
       header + "cannot create file: d/out.bmp\n", "vandic: d/out.bmp: Operation not permitted\n",
       "[ ! -e d/out.bmp ]", true},
      {"another user's file in a sticky directory: written in place, not replaced",
       "chmod 755 . && mkdir -m 1777 t && printf old >t/out.bmp && chown 1234:1234 t/out.bmp &&"
       " chmod 666 t/out.bmp",
       "setpriv --reuid=65534 --regid=65534 --clear-groups $V in.bmp t/out.bmp", 0, done, "",
       "cmp t/out.bmp want.bmp && [ \"$(stat -c '%u %a' t/out.bmp)\" = '1234 666' ]", false, true},
      // A report that cannot be written does not stop the picture.
      {"standard output full: the picture still takes its name", "printf old >out.bmp",
       "$V in.bmp out.bmp >/dev/full", 1, "", "cannot write standard output\n",
       "cmp out.bmp want.bmp"},
      {"--sync", "printf old >out.bmp", "$V --sync in.bmp out.bmp", 0, done, "",
       "cmp out.bmp want.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsimmutable && !immutable) {
      std::printf("skipped (chattr cannot make files immutable here): %s\n", c.what);
      continue;
    }
    if (c.needsroot && (!root || std::system("command -v setpriv >/dev/null") != 0)) {
      std::printf("skipped (not root, or no setpriv): %s\n", c.what);
      continue;
    }
    TempDir dir;
    const Bytes in = MakeBitmap(Card(24, 8, 6));
    dir.Write("in.bmp", in);
    const Result want = fixtures::RunBinary(dir, {"-w", "8", "-h", "10", "in.bmp", "want.bmp"});
    ASSERT_EQ(want.status, 0);
    const Result r = Shell(dir, c.setup + "\n" + Sized(c.command));
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.ends_with(c.ends)) << Quoted(r.out.substr(r.out.size() - 60));
    EXPECT_EQ(Said(dir), c.said);
    EXPECT_EQ(Shell(dir, c.check).status, 0) << c.check;
    EXPECT_EQ(AnyTemporaries(dir), std::vector<std::string>{});
  }
  // The owner and group of a file the process may give them: root here.
  if (!root) GTEST_SKIP() << "not root: a file of another owner cannot be made";
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(24, 8, 6)));
  const Result r = Shell(dir, "printf old >out.bmp && chown 1234:5678 out.bmp && chmod 640 out.bmp"
                              " && $V in.bmp out.bmp >/dev/null && stat -c '%u %g %a' out.bmp >&2");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Said(dir), "1234 5678 640\n");
}

// --sync: the file is synced before its close, and its directory once the
// file has taken its name, in a single run and in a batch; nothing is
// synced without it. Seen through strace, where it can run (without the
// leak checks of a sanitizer build).
TEST(Output, SyncMakesTheFileAndItsDirectoryDurable) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(24, 8, 6)));
  dir.Write("two.bmp", MakeBitmap(Card(8, 8, 6)));
  if (Shell(dir, "strace -o /dev/null true").status != 0) GTEST_SKIP() << "strace cannot run here";
  struct Case {
    std::string command;
    int syncs;
  };
  const Case cases[] = {
      {"$V in.bmp out.bmp", 0},
      {"$V --sync in.bmp out.bmp", 2},
      {"$V --sync in.bmp /dev/null", 0},  // a device has nothing to keep, nor a directory entry
      {"mkdir -p d && $V --sync --out-dir=d in.bmp two.bmp", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // LeakSanitizer cannot work under strace, and stops the run.
    const std::string traced =
        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -e "
        "trace=fsync,fdatasync -o trace ";
    std::string command = Sized(c.command);
    command.insert(command.find("$V"), traced);
    ASSERT_EQ(Shell(dir, command + " >/dev/null").status, 0);
    const Bytes trace = dir.Read("trace");
    const std::string text(trace.begin(), trace.end());
    int syncs = 0;
    for (std::size_t at = 0; (at = text.find("sync(", at)) != std::string::npos; ++at) ++syncs;
    EXPECT_EQ(syncs, c.syncs) << text;
  }
  EXPECT_EQ(dir.Read("out.bmp"), dir.Read("d/in.bmp"));
}

// SIGINT, SIGTERM and SIGHUP while the output is written (its input, a
// FIFO, stopped halfway), and SIGXFSZ under a file size limit: the
// temporary file is removed, the older file stays, and the run ends with
// the signal. A signal ignored when the run starts stays ignored.
TEST(Output, SignalsLeaveTheOutputsNameAsItWas) {
  const Bytes piped = MakeBitmap(Card(24, 64, 48));
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    dir.Write("out.bmp", OLDER);
    ASSERT_EQ(mkfifo((dir / "in.bmp").c_str(), 0600), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      execl(VANDIC_EXE, VANDIC_EXE, "-w", "64", "-h", "48", "in.bmp", "out.bmp", nullptr);
      _exit(127);
    }
    const int fd = open((dir / "in.bmp").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, piped.data(), piped.size() / 2), static_cast<ssize_t>(piped.size() / 2));
    for (int k = 0; k < 3000 && Temporaries(dir.path()).empty(); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Temporaries(dir.path()).size(), 1u);
    kill(pid, sig);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    close(fd);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << wstatus;
    EXPECT_EQ(dir.Read("out.bmp"), OLDER);
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
  }
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(24, 64, 48)));
  dir.Write("out.bmp", OLDER);
  // 128 + SIGXFSZ; with SIGHUP ignored (nohup), a SIGHUP changes nothing.
  Result r = Shell(dir, "ulimit -f 100; $V -w 1024 -h 1000 in.bmp out.bmp >/dev/null");
  EXPECT_EQ(r.status, 128 + SIGXFSZ);
  EXPECT_EQ(dir.Read("out.bmp"), OLDER);
  r = Shell(dir, "trap '' HUP; $V -w 1024 -h 1000 in.bmp out.bmp & p=$!; kill -HUP $p; wait $p");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.Read("out.bmp").size(), 74u + 512u * 1000u);
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
}

// A failed allocation is the run's failure, named, with no abort and no
// file left: under an address space limit, a PNG whose 32 MiB of held
// lines do not fit. A build with AddressSanitizer reserves more address
// space than any such limit, so there the case is left out.
TEST(Output, NotEnoughMemoryIsTheRunsFailure) {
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
  SKIP_WITHOUT_PNG();
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(24, 64, 48)));
  dir.Write("out.png", OLDER);
  const Result r =
      Shell(dir, "ulimit -v 30000; $V --format=png -w 1024 -h 65535 in.bmp out.png | tail -c 60");
  EXPECT_EQ(r.status, 0);  // tail's
  EXPECT_TRUE(r.out.ends_with("colour type  3\n\nnot enough memory to convert: in.bmp\n"))
      << Quoted(r.out);
  EXPECT_EQ(dir.Read("out.png"), OLDER);
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
  const Result status =
      Shell(dir, "ulimit -v 30000; $V --format=png -w 1024 -h 65535 in.bmp out.png >/dev/null");
  EXPECT_EQ(status.status, 1);
}

}  // namespace
