// libFuzzer target: one whole run of the tool, in this process, per input.
// The fuzz bytes give the option words (see fuzz_input.h), the input file
// and where the output goes. Besides the sanitizers, every run is checked
// for the things a run must never do: end with a status other than 0, 1 or
// 255, write a file whose length differs from its header's dwSize, or
// create an output when it only inspects. Conversions that would write more
// than kMaxOutputBytes are run as inspections, to keep every run short.
//
//   run_fuzzer -max_total_time=60 corpus/
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bytes.h"
#include "fuzz/fuzz_input.h"
#include "vandic/options.h"
#include "vandic/run.h"
#include "vandic/status.h"

namespace {

// The longest output a fuzzed conversion may write (the default 640 by 480
// does not fit; 640 by 200 does). A conversion's work is bounded by its
// output, at most two pixels per byte, so this keeps every run short: a
// command line and header that ask for more are run as an inspection only.
constexpr uint32_t kMaxOutputBytes = 64u << 10;

std::string g_dir, g_in, g_out, g_missing;
std::FILE* g_null = nullptr;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "run_fuzzer: %s\n", what);
  std::abort();
}

// The length of the output a run with these options would write for this
// file, worked out as the run does; 0 when its sizes alone stop the run
// (a file refused for another reason stops there whatever this says).
// Either layout: the longer ones' sizes are 32 bits wide, signed.
uint32_t OutputLength(Crop crop, BitmapHeader size, const uint8_t* file, std::size_t filesize) {
  if (filesize < HEADERSIZE) return 0;
  if (filesize < InfoHeaderSize(get_le32(file + 14))) return 0;
  BitmapHeader bmIn{};
  InputPicture pic;
  uint16_t ilinelen = 0;
  UnpackInputHeader(file, bmIn, pic, ilinelen);
  if (pic.longheader ? pic.width < 1 || pic.width > MAXWIDTH || pic.height == 0 ||
                           pic.height < -65535 || pic.height > 65535
                     : bmIn.bmWidth > MAXWIDTH || bmIn.bmHeight == 0)
    return 0;
  SettleGeometry(bmIn, crop, size);
  SetOutputSize(size, size.bmWidth, size.bmHeight);
  return size.dwSize;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vandic-fuzz-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) Fault("cannot make a temporary directory");
  g_dir = tmpl;
  g_in = g_dir + "/in.bmp";
  g_out = g_dir + "/out.bmp";
  g_missing = g_dir + "/missing/out.bmp";
  g_null = std::fopen("/dev/null", "w");
  if (g_null == nullptr) Fault("cannot open /dev/null");
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzinput::Decoded d = fuzzinput::Decode(data, size);

  std::FILE* f = std::fopen(g_in.c_str(), "wb");
  if (f == nullptr) Fault("cannot write the input file");
  if (d.filesize > 0) std::fwrite(d.file, d.filesize, 1, f);
  std::fclose(f);
  unlink(g_out.c_str());

  // The option words come from the fuzz bytes; the file names are always
  // ours. Where the options end is found as the run finds it, so no token is
  // ever taken for a file name and nothing is written outside g_dir. Words
  // the run refuses are passed alone: a letter short of values would take
  // names after them for its values.
  std::vector<const char*> argv{"vandic"};
  for (const std::string& t : d.tokens) argv.push_back(t.c_str());
  fuzzinput::OutputMode mode = d.mode;
  Parameters p;
  Crop crop;
  BitmapHeader request = INITIAL_BMOUT;
  int argi = 0;
  const bool named =
      ParseOptions(static_cast<int>(argv.size()), argv.data(), p, crop, request, argi);
  if (named) {
    argv.resize(static_cast<std::size_t>(argi));
    argv.push_back(g_in.c_str());
    if (mode == fuzzinput::kFile &&
        OutputLength(crop, request, d.file, d.filesize) > kMaxOutputBytes)
      mode = fuzzinput::kInspect;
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

  RunState run;
  const Outcome o = Run(run, static_cast<int>(argv.size()), argv.data(), g_null);
  const int status = Finish(o, g_null);
  std::fflush(g_null);

  if (status != 0 && status != 1 && status != 255) Fault("unexpected exit status");
  if (status == 255 && mode != fuzzinput::kFullDevice) Fault("close failed on a plain file");
  struct stat st {};
  const bool written = stat(g_out.c_str(), &st) == 0;
  if (mode != fuzzinput::kFile && written) Fault("an output file appeared");
  if (o.stop == Stop::Done && mode == fuzzinput::kFile) {
    if (!written) Fault("a completed run left no output file");
    if (static_cast<uint64_t>(st.st_size) != run.BMOUT.dwSize)
      Fault("output length differs from its dwSize");
    if (run.BMOUT.dwSize != OUTBITSOFFSET + uint32_t{run.lines.olinelen} * run.BMOUT.bmHeight)
      Fault("dwSize is not the header, the table and the lines");
  }
  if (o.stop == Stop::Inspected && mode != fuzzinput::kInspect)
    Fault("a run with an output name stopped after the inspection");
  if (!named && o.stop != Stop::Usage) Fault("refused option words did not end in the usage");
  return 0;
}
