// Option parsing and the texts of the command line.
#include "vandic/options.h"

#include <cstring>

#include "files/output.h"

namespace {

constexpr const char* CLRNAME[3] = {"RED", "GRN", "BLU"};

// How many values an option letter takes; 0 for a letter the tool does not know.
int ValueCount(char letter) {
  switch (letter) {
    case 'h': case 'w': case 'l': case 'b': case 'r': case 't':
      return 1;
    case 'L': case 'H': case 'I': case 'R': case 'G': case 'B':
      return 3;
    default:
      return 0;
  }
}

// The layouts the table of layouts names.
bool SetFormat(CommandLine& cl, const char* value) {
  const Encoder* layout = LayoutNamed(value);
  if (layout == nullptr) return false;
  cl.settings.format = layout;
  return true;
}

bool SetFit(CommandLine& cl, const char*) {
  cl.settings.fit = true;
  return true;
}

bool SetQuiet(CommandLine& cl, const char*) {
  cl.settings.quiet = true;
  return true;
}

bool SetSync(CommandLine& cl, const char*) {
  cl.settings.sync = true;
  return true;
}

// --help and --version: the first one given is the one that acts.
bool SetInfo(CommandLine& cl, Settings::Info info) {
  if (cl.settings.info == Settings::Info::None) cl.settings.info = info;
  return true;
}
bool SetHelp(CommandLine& cl, const char*) { return SetInfo(cl, Settings::Info::Help); }
bool SetVersion(CommandLine& cl, const char*) { return SetInfo(cl, Settings::Info::Version); }

// --background=R,G,B: three numbers of one to three decimal digits, each
// at most 255, and nothing else.
bool SetBackground(CommandLine& cl, const char* value) {
  std::array<uint8_t, 3> rgb{};
  for (std::size_t k = 0; k < rgb.size(); ++k) {
    unsigned v = 0, digits = 0;
    for (; *value >= '0' && *value <= '9' && digits < 4; ++value, ++digits)
      v = v * 10 + static_cast<unsigned>(*value - '0');
    if (digits == 0 || digits > 3 || v > 255) return false;
    rgb[k] = static_cast<uint8_t>(v);
    if (*value++ != (k + 1 < rgb.size() ? ',' : '\0')) return false;
  }
  cl.settings.background = {rgb[2], rgb[1], rgb[0]};
  return true;
}

// --- The batch options (vandic/batch.h) ---------------------------------

// A count as the batch options take it, the text from s to end: plain
// decimal digits and nothing else, at least lo and at most MAXCOUNT.
bool TakeCount(const char* s, const char* end, uint16_t lo, uint16_t& n) {
  uint32_t v = 0;
  for (const char* p = s; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10u + static_cast<uint32_t>(*p - '0');
    if (v > MAXCOUNT) return false;  // before it can wrap
  }
  if (s == end || v < lo) return false;
  n = static_cast<uint16_t>(v);
  return true;
}

bool SetOutDir(CommandLine& cl, const char* v) {
  cl.settings.batch.outdir = v;
  return true;
}
bool SetFilesFrom(CommandLine& cl, const char* v) {
  cl.settings.batch.filesfrom = v;
  return true;
}
bool SetNull(CommandLine& cl, const char*) {
  cl.settings.batch.null = true;
  return true;
}
bool SetSkipExisting(CommandLine& cl, const char*) {
  cl.settings.batch.skipexisting = true;
  return true;
}
bool SetJobs(CommandLine& cl, const char* v) {
  return TakeCount(v, v + std::strlen(v), 1, cl.settings.batch.jobs);
}
// I/N, I below N.
bool SetShard(CommandLine& cl, const char* v) {
  const char* slash = std::strchr(v, '/');
  uint16_t shard = 0, shards = 0;
  if (slash == nullptr || !TakeCount(v, slash, 0, shard) ||
      !TakeCount(slash + 1, slash + 1 + std::strlen(slash + 1), 1, shards) || shard >= shards)
    return false;
  cl.settings.batch.shard = shard;
  cl.settings.batch.shards = shards;
  return true;
}

// The long options, one row each, in the order --help lists them. Each
// help line is printed after two blanks, its text aligned at the 31st
// column.
constexpr LongOption LONGOPTIONS[] = {
    // The names of the table of layouts (files/output.cpp), in its order.
    {"format", true, SetFormat,
     "--format=core|windows|png   output layout: 26-byte or 40-byte bitmap, or PNG"},
    {"fit", false, SetFit,
     "--fit                       keep the crop's shape inside the -w by -h box"},
    {"background", true, SetBackground,
     "--background=R,G,B          colour under transparent pixels (255,255,255)"},
    {"quiet", false, SetQuiet,
     "--quiet                     print warnings and failure messages only"},
    {"sync", false, SetSync,
     "--sync                      make each output durable (fsync) before ending"},
    {"out-dir", true, SetOutDir,
     "--out-dir=DIR               a batch: convert every file named into DIR"},
    {"files-from", true, SetFilesFrom,
     "--files-from=LIST           batch: more names from LIST, one a line (-: stdin)"},
    {"null", false, SetNull,
     "--null                      batch: the names in LIST end in NUL bytes"},
    {"jobs", true, SetJobs,
     "--jobs=N                    batch: N at once (default: one per processor)"},
    {"shard", true, SetShard,
     "--shard=I/N                 batch: only the inputs I, I + N, I + 2N, ..."},
    {"skip-existing", false, SetSkipExisting,
     "--skip-existing             batch: leave an input whose output exists alone"},
    {"help", false, SetHelp,
     "--help                      print this text"},
    {"version", false, SetVersion,
     "--version                   print the version"},
};

// A long option word, after its "--": its row's set with its value.
bool TakeLongOption(const char* word, CommandLine& cl) {
  const char* eq = std::strchr(word, '=');
  const std::size_t len = eq != nullptr ? static_cast<std::size_t>(eq - word) : std::strlen(word);
  for (const LongOption& o : LONGOPTIONS) {
    if (std::strlen(o.name) != len || std::strncmp(o.name, word, len) != 0) continue;
    if (o.valued != (eq != nullptr)) return false;
    return o.set(cl, eq != nullptr ? eq + 1 : nullptr);
  }
  return false;
}

}  // namespace

std::span<const LongOption> LongOptions() { return LONGOPTIONS; }

const Encoder& Layout(const Settings& s) {
  return s.format != nullptr ? *s.format : *Layouts().front();
}

bool BatchOptionsFit(const Settings& s) {
  // Each batch option sets its field to a value other than the one it starts with.
  return s.batch.outdir != nullptr || s.batch == BatchSettings{};
}

int16_t ConvertValue(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  uint32_t n = 0;  // unsigned: long digit strings wrap, they never overflow
  for (; *s >= '0' && *s <= '9'; ++s) n = n * 10u + static_cast<uint32_t>(*s - '0');
  return as16(wrapu16(neg ? 0u - n : n));
}

bool ParseOptions(int argc, const char* const* argv, CommandLine& cl, int& argi) {
  Parameters& p = cl.params;
  Crop& crop = cl.crop;
  BitmapHeader& BMOUT = cl.BMOUT;
  argi = 1;
  while (argi < argc && argv[argi][0] == '-') {
    if (argv[argi][1] == '-') {
      if (!TakeLongOption(argv[argi++] + 2, cl)) return false;
      continue;
    }
    // Each letter of the word takes its values from the arguments after the
    // word, in turn; a lone "-" has no letters and is passed over.
    for (const char* pCmd = argv[argi++] + 1; *pCmd != '\0'; ++pCmd) {
      const int count = ValueCount(*pCmd);
      if (count == 0 || argc - argi < count) return false;
      int16_t val[3] = {};
      for (int k = 0; k < count; ++k) val[k] = ConvertValue(argv[argi++]);
      switch (*pCmd) {
        case 'h': BMOUT.bmHeight = asu16(val[0]); break;
        case 'w': BMOUT.bmWidth = asu16(val[0]); break;
        case 'l': crop.cropleft = val[0]; break;
        case 'b': crop.cropbot = val[0]; break;
        case 'r': crop.cropright = val[0]; break;
        case 't': crop.croptop = val[0]; break;
        case 'L': p.LOTHRESH = {val[0], val[1], val[2]}; break;
        case 'H': p.HITHRESH = {val[0], val[1], val[2]}; break;
        case 'I': p.MULT = {val[0], val[1], val[2]}; break;
        default: {  // 'R', 'G', 'B': the three shares of one component
          const std::size_t clr = *pCmd == 'R' ? 0 : *pCmd == 'G' ? 1 : 2;
          p.PROPX[clr] = val[0];
          p.PROPY[clr] = val[1];
          p.PROPZ[clr] = val[2];
        }
      }
    }
  }
  return true;
}

void ReportParameters(std::FILE* out, const Parameters& p) {
  for (std::size_t clr = 0; clr < 3; ++clr)
    std::fprintf(out,
                 "%s:\n    thresholds = LO:%3d HI:%3d\n"
                 "    propogation X:%2d/16 Y:%2d/16 Z:%2d/16\n    Mult = %d/16\n",
                 CLRNAME[clr], p.LOTHRESH[clr], p.HITHRESH[clr], p.PROPX[clr], p.PROPY[clr],
                 p.PROPZ[clr], p.MULT[clr]);
  std::fputs("\n", out);
}

void Usage(std::FILE* out) {
  std::fputs(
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
      "        propogation factors in 16ths (z = diagonal)\n",
      out);
}

void Help(std::FILE* out) {
  Usage(out);
  for (const LongOption& o : LONGOPTIONS) std::fprintf(out, "  %s\n", o.help);
}

void Version(std::FILE* out) { std::fputs("vandic " VANDIC_VERSION "\n", out); }
