// libFuzzer target: one whole run of the tool, in this process, per input.
// The fuzz bytes give the option words (see fuzz_input.h), the input file
// and where the output goes. Besides the sanitizers, every run is checked
// for the things a run must never do: end with a status other than 0, 1 or
// 255, write a file whose length differs from its header's dwSize, or
// create an output when it only inspects. Each command line is first run as
// an inspection, whose output header says how long the file would be;
// conversions that would write more than kMaxOutputBytes are left at that,
// to keep every run short. The first byte also chooses the pass's kernel.
// A command line that asks for a batch runs one over inputs, a directory
// and a list of the target's own, at a small size (RunBatchOnce).
//
//   run_fuzzer -max_total_time=60 corpus/
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "vandic/options.h"
#include "vandic/tool.h"
#include "vandic/status.h"

namespace {

// The longest output a fuzzed conversion may write (the default 640 by 480
// does not fit; 640 by 200 does). A conversion's work is bounded by its
// output, at most two pixels per byte, so this keeps every run short: a
// command line and header that ask for more are run as an inspection only.
constexpr uint32_t kMaxOutputBytes = 64u << 10;

std::string g_dir, g_in, g_out, g_missing, g_batch, g_list;
std::FILE* g_null = nullptr;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "run_fuzzer: %s\n", what);
  std::abort();
}

// A batch (--out-dir), run on argv's option words: its inputs are ours
// (the input, a missing file and the input again), and so are its
// directory and list, whatever the fuzz bytes named (the words were
// rewritten before); its outputs are at most 64 by 64, as the sizes given
// last win. Checked: status 0 or 1, no temporary file left.
void RunBatchOnce(std::vector<const char*> argv, int argi) {
  argv.resize(static_cast<std::size_t>(argi));
  for (const char* word : {"-w", "64", "-h", "64"}) argv.push_back(word);
  for (const std::string* name : {&g_in, &g_missing, &g_in}) argv.push_back(name->c_str());
  auto state = std::make_unique<RunState>();
  const Outcome o = Run(*state, static_cast<int>(argv.size()), argv.data(), g_null);
  const int status = Finish(o, g_null, g_null);
  std::fflush(g_null);
  if (status != 0 && status != 1) Fail("unexpected exit status of a batch");
  for (const auto& e : std::filesystem::directory_iterator(g_batch))
    if (const std::string name = e.path().filename().string();
        name.starts_with(".vandic-") && name.ends_with(".tmp"))
      Fail("a batch left a temporary file");
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(g_batch)) std::filesystem::remove(e, ec);
}

// How the first byte's kernel number reads.
Kernel KernelOf(uint8_t k) {
  constexpr Kernel kernels[] = {Kernel::Best, Kernel::Plain, Kernel::Sse2,
                                    Kernel::Avx2, Kernel::Avx512};
  return kernels[k % 5u];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vandic-fuzz-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) Fail("cannot make a temporary directory");
  g_dir = tmpl;
  g_in = g_dir + "/in.bmp";
  g_out = g_dir + "/out.bmp";
  g_missing = g_dir + "/missing/out.bmp";
  g_batch = g_dir + "/batch";
  g_list = g_dir + "/list";
  if (mkdir(g_batch.c_str(), 0700) != 0) Fail("cannot make the batch directory");
  std::FILE* list = std::fopen(g_list.c_str(), "w");
  if (list == nullptr) Fail("cannot write the batch list");
  std::fprintf(list, "%s\n\n%s\n", g_in.c_str(), g_missing.c_str());
  std::fclose(list);
  g_null = std::fopen("/dev/null", "w");
  if (g_null == nullptr) Fail("cannot open /dev/null");
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzinput::Decoded d = fuzzinput::Decode(data, size);

  std::FILE* f = std::fopen(g_in.c_str(), "wb");
  if (f == nullptr) Fail("cannot write the input file");
  if (d.filesize > 0) std::fwrite(d.file, d.filesize, 1, f);
  std::fclose(f);
  unlink(g_out.c_str());

  // The option words come from the fuzz bytes; the file names are always
  // ours. Where the options end is found as the run finds it, so no token is
  // ever taken for a file name and nothing is written outside g_dir. Words
  // the run refuses are passed alone: a letter short of values would take
  // names after them for its values.
  // A batch's directory and list are ours (a letter's value that reads so
  // stays a value of 0 either way).
  std::vector<std::string> tokens = d.tokens;
  for (std::string& t : tokens) {
    if (t.starts_with("--out-dir=")) t = "--out-dir=" + g_batch;
    else if (t.starts_with("--files-from=")) t = "--files-from=" + g_list;
  }
  // A palette that is no preset is a file of ours, written from the value,
  // each ';' a line feed ("--palette=#000000;-;FFFFFF").
  int palettes = 0;
  for (std::string& t : tokens)
    for (const std::string option : {"--palette=", "--match="}) {
      if (!t.starts_with(option) || PresetPalette(t.substr(option.size())) != nullptr) continue;
      std::string text = t.substr(option.size());
      for (char& ch : text) ch = ch == ';' ? '\n' : ch;
      const std::string path = g_dir + "/palette" + std::to_string(palettes++);
      std::FILE* p = std::fopen(path.c_str(), "wb");
      if (p == nullptr) Fail("cannot write a palette file");
      std::fwrite(text.data(), 1, text.size(), p);
      std::fclose(p);
      t = option + path;
    }
  std::vector<const char*> argv{"vandic"};
  for (const std::string& t : tokens) argv.push_back(t.c_str());
  fuzzinput::OutputMode mode = d.mode;
  CommandLine cl;
  int argi = 0;
  // Words after the names are dropped below, so an option among them is
  // no mistake of the run.
  const Mistake m = ReadCommandLine(static_cast<int>(argv.size()), argv.data(), cl, argi);
  const bool named = !m || m.kind == Mistake::Kind::AfterNames;
  if (named && cl.settings.batch.outdir != nullptr) {
    RunBatchOnce(argv, argi);
    return 0;
  }
  if (named) {
    argv.resize(static_cast<std::size_t>(argi));
    argv.push_back(g_in.c_str());
    // --preview converts without an output name too (in memory), so it is
    // let run only where the conversion is as small as those written; its
    // probe inspects alone.
    const bool preview = cl.settings.colours.preview;
    if (mode == fuzzinput::kFile || preview) {
      auto probe = std::make_unique<RunState>();
      bool small = false;
      if (!preview) {
        const Outcome o = Run(*probe, static_cast<int>(argv.size()), argv.data(), g_null);
        small = o.stop == Stop::Inspected;
      } else {
        probe->cl = cl;
        probe->iname = g_in.c_str();
        ColourSettings& c = probe->cl.settings.colours;
        small = !SettlePalettes(c) && OutputBits(c, Layout(probe->cl.settings)) != 0 &&
                !CheckLayout(Layout(probe->cl.settings)) && !Inspect(*probe, g_null, nullptr);
      }
      const OutputWriter& w = probe->output;
      small = small && uint64_t{w.linelen} * w.shape.height <= kMaxOutputBytes;
      if (!small && preview) return 0;
      if (!small) mode = fuzzinput::kInspect;
    }
  } else {
    mode = fuzzinput::kInspect;
  }
  switch (mode) {
    case fuzzinput::kInspect: break;
    case fuzzinput::kFile: argv.push_back(g_out.c_str()); break;
    case fuzzinput::kFullDevice: argv.push_back("/dev/full"); break;
    case fuzzinput::kSameFile: argv.push_back(g_in.c_str()); break;
    case fuzzinput::kMissingDir: argv.push_back(g_missing.c_str()); break;
  }

  auto state = std::make_unique<RunState>();
  RunState& run = *state;
  run.choice.kernel = KernelOf(d.kernel);
  const Outcome o = Run(run, static_cast<int>(argv.size()), argv.data(), g_null);
  const int status = Finish(o, g_null, g_null);
  std::fflush(g_null);

  if (status != 0 && status != 1 && status != 255) Fail("unexpected exit status");
  if (status == 255 && mode != fuzzinput::kFullDevice) Fail("close failed on a plain file");
  struct stat st {};
  const bool written = stat(g_out.c_str(), &st) == 0;
  if (mode != fuzzinput::kFile && written) Fail("an output file appeared");
  // The layouts that write nothing until the close, and remove a failed run's file.
  const bool png = run.output.shape.layout == LayoutNamed("png") ||
                   run.output.shape.layout == LayoutNamed("raw");
  const bool raw = run.output.shape.layout == LayoutNamed("raw");
  if (o.stop == Stop::Done && mode == fuzzinput::kFile) {
    if (!written) Fail("a completed run left no output file");
    if (raw) {
      const OutputShape& s = run.output.shape;
      if (static_cast<uint64_t>(st.st_size) != (uint64_t{s.width} * s.bits + 7) / 8 * s.height)
        Fail("a raw file is not its lines");
    } else if (png) {
      std::FILE* p = std::fopen(g_out.c_str(), "rb");
      unsigned char sig[8] = {};
      const bool read = p != nullptr && std::fread(sig, sizeof sig, 1, p) == 1;
      if (p != nullptr) std::fclose(p);
      if (!read || std::memcmp(sig, "\x89PNG\r\n\x1A\n", 8) != 0)
        Fail("a PNG run wrote no PNG signature");
    } else {
      // dwSize and dwBitsOffset, at bytes 2 and 10 of both bitmap layouts.
      std::FILE* p = std::fopen(g_out.c_str(), "rb");
      unsigned char h[14] = {};
      const bool read = p != nullptr && std::fread(h, sizeof h, 1, p) == 1;
      if (p != nullptr) std::fclose(p);
      if (!read) Fail("a bitmap run wrote no file header");
      const auto le32 = [&h](std::size_t at) {
        return uint32_t{h[at]} | uint32_t{h[at + 1]} << 8 | uint32_t{h[at + 2]} << 16 |
               uint32_t{h[at + 3]} << 24;
      };
      if (static_cast<uint64_t>(st.st_size) != le32(2)) Fail("output length differs from its dwSize");
      if (le32(2) != le32(10) + run.output.linelen * run.output.shape.height)
        Fail("dwSize is not the headers, the table and the lines");
    }
  }
  if (png && o.stop == Stop::Failed && written) Fail("a failed PNG run left its file");
  if (o.stop == Stop::Inspected && mode != fuzzinput::kInspect)
    Fail("a run with an output name stopped after the inspection");
  if (!named && o.stop != Stop::Mistake) Fail("refused option words did not end in a mistake");
  return 0;
}
