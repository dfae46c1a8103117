// Test fixtures: the test pictures (tests/pictures.h), temporary
// directories, and two ways to run the tool: in-process and as the built
// binary.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/pictures.h"
#include "vandic/tool.h"
#include "vandic/status.h"

namespace fixtures {

// Whether text is what pattern spells out, character for character, where
// each "…" in the pattern stands for any run of characters (a stretch of
// progress lines, or the reports before the part a case is about).
inline bool Matches(const std::string& text, const std::string& pattern) {
  const std::string any = "…";
  std::vector<std::string> pieces;
  for (size_t from = 0;;) {
    const size_t at = pattern.find(any, from);
    pieces.push_back(pattern.substr(from, at == std::string::npos ? at : at - from));
    if (at == std::string::npos) break;
    from = at + any.size();
  }
  if (pieces.size() == 1) return text == pattern;
  if (!text.starts_with(pieces.front()) || !text.ends_with(pieces.back()) ||
      pieces.front().size() + pieces.back().size() > text.size())
    return false;
  size_t at = pieces.front().size();
  const size_t end = text.size() - pieces.back().size();
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    at = text.find(pieces[i], at);
    if (at == std::string::npos || at + pieces[i].size() > end) return false;
    at += pieces[i].size();
  }
  return true;
}

// Text as a C++ string literal, for a failure message that can be pasted
// into a table.
inline std::string Quoted(const std::string& text) {
  std::string q = "\"";
  for (const char c : text) {
    if (c == '\n') q += "\\n\"\n\"";
    else if (c == '\r') q += "\\r";
    else if (c == '"' || c == '\\') q += std::string("\\") + c;
    else q += c;
  }
  return q + "\"";
}

// A fresh directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vandic-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream f(path_ / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Read(const std::string& name) const {
    std::ifstream f(path_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};

// Makes name in dir an empty file with a second hard link (name and
// ".link"), so that a run writes it in place, as every file of several
// links is written: what a failed run wrote stays there.
inline void HardLinked(const TempDir& dir, const std::string& name) {
  dir.Write(name, {});
  std::filesystem::create_hard_link(dir.path() / name, dir.path() / (name + ".link"));
}

// The temporary files left in directory d (a run leaves none unless it is
// killed), sorted.
inline std::vector<std::string> Temporaries(const std::filesystem::path& d) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(d)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".vandic-") && name.ends_with(".tmp")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Result {
  std::string out;  // everything printed, byte for byte
  std::string err;  // what went to standard error (in-process runs only)
  int status = -1;
  Stop stop = Stop::Usage;    // how the run ended (in-process runs only)
  Fault fault = Fault::None;  // and what failed
};

// Runs the built binary in dir with args (argv[0] excluded), no standard
// input, and collects its standard output and exit status.
inline Result RunBinary(const TempDir& dir, const std::vector<std::string>& args,
                        const char* exe = VANDIC_EXE) {
  int pipefd[2];
  if (pipe(pipefd) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe, argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  Result r;
  char buf[4096];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;)
    r.out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return r;
}

// Runs the tool in this process, as main does, with names taken relative to
// dir; what it prints is collected in memory. setup, if given, sees the
// fresh run state before the run (to choose a kernel, say), after sees it
// once the run has ended.
inline Result RunInProcess(const TempDir& dir, const std::vector<std::string>& args,
                           const std::function<void(RunState&)>& setup = {},
                           const std::function<void(const RunState&)>& after = {}) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::vector<const char*> argv{"vandic"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  char* errtext = nullptr;
  size_t errsize = 0;
  std::FILE* err = open_memstream(&errtext, &errsize);
  Result r;
  {
    auto run = std::make_unique<RunState>();  // too large for some stacks
    if (setup) setup(*run);
    const Outcome o = Run(*run, static_cast<int>(argv.size() - 1), argv.data(), out);
    if (after) after(*run);
    r.stop = o.stop;
    r.fault = o.failure.fault;
    r.status = Finish(o, out, err);
  }
  std::fclose(out);
  std::fclose(err);
  r.out.assign(text, size);
  r.err.assign(errtext, errsize);
  std::free(text);
  std::free(errtext);
  std::filesystem::current_path(before);
  return r;
}

// What print writes to its stream, byte for byte.
inline std::string Printed(const std::function<void(std::FILE*)>& print) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  print(out);
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

// Whether this build reads PNG and JPEG, and writes PNG (libspng does
// both): tests of a kind it leaves out skip, saying why, where they need
// its library.
#ifdef VANDIC_HAVE_PNG
inline constexpr bool READS_PNG = true;
#else
inline constexpr bool READS_PNG = false;
#endif
inline constexpr bool WRITES_PNG = READS_PNG;
#ifdef VANDIC_HAVE_JPEG
inline constexpr bool READS_JPEG = true;
#else
inline constexpr bool READS_JPEG = false;
#endif
#ifdef VANDIC_HAVE_GIF
inline constexpr bool READS_GIF = true;
#else
inline constexpr bool READS_GIF = false;
#endif
#define SKIP_WITHOUT_PNG()                                                          \
  if (!fixtures::READS_PNG) GTEST_SKIP() << "this build reads and writes no PNG (libspng " \
                                            "left out)"
#define SKIP_WITHOUT_JPEG()                                                        \
  if (!fixtures::READS_JPEG) GTEST_SKIP() << "this build reads no JPEG (libjpeg " \
                                             "left out)"

// Files may grow to limit bytes while it lives; a write past them fails
// (EFBIG) instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit now = old_;
    now.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &now);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*handler_)(int) = SIG_DFL;
};

// What the tool prints first, with the initial parameters.
inline const std::string DEFAULT_PARAMETERS =
    "RED:\n    thresholds = LO: 64 HI:192\n    propogation X: 6/16 Y: 6/16 Z: 4/16\n"
    "    Mult = 16/16\n"
    "GRN:\n    thresholds = LO: 64 HI:192\n    propogation X: 6/16 Y: 6/16 Z: 4/16\n"
    "    Mult = 16/16\n"
    "BLU:\n    thresholds = LO: 64 HI:192\n    propogation X: 6/16 Y: 6/16 Z: 4/16\n"
    "    Mult = 16/16\n"
    "\n";

inline const std::string USAGE =
    "usage: vandic [options] <inputfile> <outputfile>\n"
    "  converts 4, 8 or 24 bits-per-pixel device-independent\n"
    "  bitmaps to 4 bpp (16-colors) using error propogation\n"
    "options:\n"
    "    -h <height>     desired output bitmap height\n"
    "    -w <width>      desired output bitmap width\n"
    "    -l <left>       left start point in input bitmap\n"
    "    -b <bottom>     bottom start point in input bitmap\n"
    "    -r <right>      right end point in input bitmap\n"
    "    -t <top>        top end point in input bitmap\n"
    "    -L <r> <g> <b>  low thresholds for ALL colors\n"
    "    -H <r> <g> <b>  high thresholds for ALL colors\n"
    "    -I <r> <g> <b>  intensity multipliers in 16ths\n"
    "    -R <x> <y> <z>  RED propogation\n"
    "    -G <x> <y> <z>  GRN propogation\n"
    "    -B <x> <y> <z>  BLU propogation\n"
    "        propogation factors in 16ths (z = diagonal)\n";

}  // namespace fixtures
