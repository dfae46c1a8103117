// Test fixtures: input bitmaps built byte by byte (with their own
// little-endian pushes, not the tool's header packer), temporary
// directories, and two ways to run the tool: in-process and as the built
// binary.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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

#include "vandic/run.h"
#include "vandic/status.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;
using Bgr = std::array<uint8_t, 3>;  // a table entry in file order

// Whether this build writes PNG (it was built with libspng).
#ifdef VANDIC_HAVE_PNG
inline constexpr bool WRITES_PNG = true;
#else
inline constexpr bool WRITES_PNG = false;
#endif

inline void Push16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
inline void Push32(Bytes& b, uint32_t v) {
  Push16(b, v & 0xFFFF);
  Push16(b, v >> 16);
}

// The 16 output colours as an input table: each entry quantises to its own
// index with no error, so an output pixel shows exactly which input pixel
// it came from.
inline std::vector<Bgr> OutputColours() {
  return {{0, 0, 0},       {0, 0, 0x80},    {0, 0x80, 0},       {0, 0x80, 0x80},
          {0x80, 0, 0},    {0x80, 0, 0x80}, {0x80, 0x80, 0},    {0x80, 0x80, 0x80},
          {0x20, 0x20, 0x20}, {0, 0, 0xFF}, {0, 0xFF, 0},       {0, 0xFF, 0xFF},
          {0xFF, 0, 0},    {0xFF, 0, 0xFF}, {0xFF, 0xFF, 0},    {0xFF, 0xFF, 0xFF}};
}

struct Picture {
  uint16_t bitcount = 8;
  uint16_t width = 0;
  uint16_t height = 0;
  // Pixel at column x of line y (line 0 is the first in the file, the
  // bottom): a table index for 4 and 8 bits, 0xRRGGBB for 24 bits.
  std::function<uint32_t(int x, int y)> pixel = [](int, int) { return 0u; };
  std::vector<Bgr> table;  // padded with black to the full table size
};

// The file as a writer of the 26-byte-header layout would write it.
inline Bytes MakeBitmap(const Picture& p) {
  const size_t entries = p.bitcount == 4 ? 16 : p.bitcount == 8 ? 256 : 0;
  const size_t linelen = (size_t{p.width} * p.bitcount + 31) / 32 * 4;
  const uint32_t offset = static_cast<uint32_t>(26 + 3 * entries);
  Bytes b;
  Push16(b, 0x4D42);
  Push32(b, static_cast<uint32_t>(offset + linelen * p.height));
  Push16(b, 0);
  Push16(b, 0);
  Push32(b, offset);
  Push32(b, 12);
  Push16(b, p.width);
  Push16(b, p.height);
  Push16(b, 1);
  Push16(b, p.bitcount);
  for (size_t i = 0; i < entries; ++i) {
    const Bgr t = i < p.table.size() ? p.table[i] : Bgr{0, 0, 0};
    b.insert(b.end(), t.begin(), t.end());
  }
  for (int y = 0; y < p.height; ++y) {
    Bytes line(linelen, 0);
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = p.pixel(x, y);
      const size_t xs = static_cast<size_t>(x);
      if (p.bitcount == 24) {
        line[3 * xs] = static_cast<uint8_t>(v & 0xFF);
        line[3 * xs + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        line[3 * xs + 2] = static_cast<uint8_t>((v >> 16) & 0xFF);
      } else if (p.bitcount == 8) {
        line[xs] = static_cast<uint8_t>(v);
      } else if (p.bitcount == 4) {
        line[xs / 2] = static_cast<uint8_t>(line[xs / 2] | ((x % 2 ? v : v << 4) & 0xFF));
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// A card of the 16 output colours laid out so that no two neighbours are
// alike: each colour quantises to itself without error, so every output
// pixel tells which input pixel it came from (CardIndex of its column and
// line).
inline uint32_t CardIndex(int x, int y) { return static_cast<uint32_t>(x * 5 + y * 3) % 16; }

inline Picture Card(uint16_t bitcount, uint16_t w, uint16_t h) {
  Picture p{bitcount, w, h, CardIndex, OutputColours()};
  if (bitcount == 24)
    p.pixel = [](int x, int y) {
      const Bgr c = OutputColours()[CardIndex(x, y)];
      return uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
    };
  return p;
}

// A picture in one of the longer layouts other programs write (cbFix 40,
// 52, 56, 108, 124, and 64 for OS/2 2.x), laid out field by field as they
// write it.
struct LongPicture {
  uint32_t cbFix = 40;
  uint16_t bitcount = 24;
  int32_t width = 0;
  int32_t height = 0;  // negative: lines stored top line first
  uint32_t compression = 0;
  // Red, green, blue, alpha; written with compression 3 and 6, inside the
  // header from 52 bytes on, after a 40-byte one (three, or four for 6).
  std::array<uint32_t, 4> masks{};
  uint32_t colorsused = 0;
  std::vector<Bgr> table;  // the entries written, 4 bytes each
  // Pixel at column x of line y, counted from the bottom whatever the order:
  // a table index for 1, 4 and 8 bits, 0xRRGGBB for 24, the pixel word as
  // stored for 16 and 32.
  std::function<uint32_t(int x, int y)> pixel = [](int, int) { return 0u; };
  uint32_t gap = 0;  // bytes of 0xEE between the table and the lines
  uint16_t planes = 1;
};

inline size_t LongLineLength(const LongPicture& p) {
  return (static_cast<size_t>(p.width) * p.bitcount + 31) / 32 * 4;
}
inline int AbsHeight(const LongPicture& p) { return p.height < 0 ? -p.height : p.height; }

inline Bytes MakeLongBitmap(const LongPicture& p) {
  const bool fields = p.compression == 3 || p.compression == 6;
  const size_t after = p.cbFix == 40 && fields ? (p.compression == 6 ? 16 : 12) : 0;
  const size_t linelen = LongLineLength(p);
  const int lines = AbsHeight(p);
  const uint32_t offset =
      static_cast<uint32_t>(14 + p.cbFix + after + 4 * p.table.size() + p.gap);
  Bytes b;
  Push16(b, 0x4D42);
  Push32(b, static_cast<uint32_t>(offset + linelen * static_cast<size_t>(lines)));
  Push32(b, 0);
  Push32(b, offset);
  Push32(b, p.cbFix);
  Push32(b, static_cast<uint32_t>(p.width));
  Push32(b, static_cast<uint32_t>(p.height));
  Push16(b, p.planes);
  Push16(b, p.bitcount);
  Push32(b, p.compression);
  Push32(b, static_cast<uint32_t>(linelen * static_cast<size_t>(lines)));  // image size
  Push32(b, 2835);  // 72 dots per inch, both ways
  Push32(b, 2835);
  Push32(b, p.colorsused);
  Push32(b, 0);  // colours important
  if (p.cbFix == 64) {
    b.resize(14 + 64, 0);  // units, recording, rendering, sizes, encoding: all 0
  } else if (p.cbFix >= 52) {
    for (size_t c = 0; c < (p.cbFix >= 56 ? 4u : 3u); ++c) Push32(b, fields ? p.masks[c] : 0);
    if (p.cbFix >= 108) {
      Push32(b, 0x73524742);  // "sRGB"
      b.resize(14 + 108, 0);  // end points and gamma
    }
    if (p.cbFix == 124) {
      Push32(b, 4);  // intent
      b.resize(14 + 124, 0);  // profile offset and size, reserved
    }
  }
  for (size_t c = 0; c < after / 4; ++c) Push32(b, p.masks[c]);
  for (const Bgr& t : p.table) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
  }
  b.insert(b.end(), p.gap, 0xEE);
  for (int r = 0; r < lines; ++r) {
    const int y = p.height < 0 ? lines - 1 - r : r;
    Bytes line(linelen, 0);
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = p.pixel(x, y);
      const size_t xs = static_cast<size_t>(x);
      switch (p.bitcount) {
        case 1: line[xs / 8] = static_cast<uint8_t>(line[xs / 8] | (v & 1u) << (7 - xs % 8)); break;
        case 4: line[xs / 2] = static_cast<uint8_t>(line[xs / 2] | ((x % 2 ? v : v << 4) & 0xFF)); break;
        case 8: line[xs] = static_cast<uint8_t>(v); break;
        default:  // 16, 24 and 32 bits; other counts take the low bytes of v
          for (size_t k = 0; k < p.bitcount / 8u && k < 4; ++k)
            line[p.bitcount / 8u * xs + k] = static_cast<uint8_t>(v >> (8 * k));
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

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

struct Result {
  std::string out;  // everything printed, byte for byte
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
  Result r;
  {
    auto run = std::make_unique<RunState>();  // too large for some stacks
    if (setup) setup(*run);
    const Outcome o = Run(*run, static_cast<int>(argv.size() - 1), argv.data(), out);
    if (after) after(*run);
    r.stop = o.stop;
    r.fault = o.failure.fault;
    r.status = Finish(o, out);
  }
  std::fclose(out);
  r.out.assign(text, size);
  std::free(text);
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
