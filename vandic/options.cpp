// Option parsing and the texts of the command line.
#include "vandic/options.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "convert/pass.h"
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

bool SetFill(CommandLine& cl, const char*) {
  cl.settings.fill = true;
  return true;
}

bool SetResample(CommandLine& cl, const char* value) {
  const std::string_view v = value;
  if (v != "point" && v != "area") return false;
  cl.settings.area = v == "area";
  return true;
}

// --rotate=90|180|270: quarter turns clockwise.
bool SetRotate(CommandLine& cl, const char* value) {
  const std::string_view v = value;
  if (v != "90" && v != "180" && v != "270") return false;
  cl.settings.rotate = v == "90" ? 1 : v == "180" ? 2 : 3;
  return true;
}

bool SetNoAutoOrient(CommandLine& cl, const char*) {
  cl.settings.autoorient = false;
  return true;
}

bool SetStretch(CommandLine& cl, const char*) {
  cl.settings.stretch = true;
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

// A value of plain decimal digits, 1 to 65535, and nothing else, into n.
bool OneTo65535(const char* value, uint16_t& n) {
  uint32_t v = 0;
  const char* p = value;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10u + static_cast<uint32_t>(*p - '0');
    if (v > UINT16_MAX) return false;  // before it can wrap
  }
  if (p == value || *p != '\0' || v == 0) return false;
  n = static_cast<uint16_t>(v);
  return true;
}

// --max-memory=MIB: 1 to 65535.
bool SetMaxMemory(CommandLine& cl, const char* value) {
  return OneTo65535(value, cl.settings.maxmemory);
}

// --max-width=N: 1 to 65535 columns.
bool SetMaxWidth(CommandLine& cl, const char* value) {
  return OneTo65535(value, cl.settings.maxwidth);
}

// --threads=N: 1 to MAXPASSTHREADS.
bool SetThreads(CommandLine& cl, const char* value) {
  uint16_t n = 0;
  if (!OneTo65535(value, n) || n > MAXPASSTHREADS) return false;
  cl.settings.threads = n;
  return true;
}
static_assert(MAXPASSTHREADS == 64);  // the option's words

// --- The palette options (vandic/colours.h) ---------------------------

// --palette=NAME|FILE and --match=NAME|FILE: the preset, or the palette
// file, read here; one that cannot be opened or read is the option's
// mistake, one that is not a palette the run's failure (SettlePalettes).
bool ReadPalette(const char* value, const char*& name, Palette& p, PaletteResult& read) {
  Palette got;
  const PaletteResult r = LoadPalette(value, got);
  if (r.fault == PaletteFault::CannotRead) return false;
  name = value;
  p = got;
  read = r;
  return true;
}
bool SetPalette(CommandLine& cl, const char* value) {
  ColourSettings& c = cl.settings.colours;
  return ReadPalette(value, c.palettename, c.palette, c.paletteread);
}
bool SetMatch(CommandLine& cl, const char* value) {
  ColourSettings& c = cl.settings.colours;
  return ReadPalette(value, c.matchname, c.match, c.matchread);
}

bool SetDither(CommandLine& cl, const char* value) {
  ColourSettings& c = cl.settings.colours;
  if (!MethodNamed(value, c.method)) return false;
  c.methodgiven = true;
  return true;
}

bool SetSpace(CommandLine& cl, const char* value) {
  ColourSettings& c = cl.settings.colours;
  const std::string_view v = value;
  if (v != "srgb" && v != "linear") return false;
  c.space = v == "srgb" ? Space::Srgb : Space::Linear;
  c.spacegiven = true;
  return true;
}

// 0 to 100 in plain decimal: one to three digits and nothing else.
bool SetStrength(CommandLine& cl, const char* value) {
  unsigned v = 0, digits = 0;
  for (; *value >= '0' && *value <= '9' && digits < 4; ++value, ++digits)
    v = v * 10 + static_cast<unsigned>(*value - '0');
  if (digits == 0 || digits > 3 || *value != '\0' || v > 100) return false;
  ColourSettings& c = cl.settings.colours;
  c.strength = static_cast<uint8_t>(v);
  c.strengthgiven = true;
  return true;
}

bool SetSerpentine(CommandLine& cl, const char*) {
  cl.settings.colours.serpentine = true;
  return true;
}

// 1, 2, 4 or 8. Whether the layout and the palette take it is settled
// once both are known (BitsFit).
bool SetBits(CommandLine& cl, const char* value) {
  const std::string_view v = value;
  if (v != "1" && v != "2" && v != "4" && v != "8") return false;
  cl.settings.colours.bits = static_cast<uint16_t>(v[0] - '0');
  cl.settings.colours.bitsvalue = value;
  return true;
}

bool SetPreview(CommandLine& cl, const char*) {
  cl.settings.colours.preview = true;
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

// The names of the table of layouts (files/output.h), in its order.
std::vector<std::string_view> LayoutNames() {
  std::vector<std::string_view> names;
  for (const Encoder* e : Layouts()) names.emplace_back(e->name);
  return names;
}

// The words of --jobs and --shard name the most they take.
static_assert(MAXCOUNT == 4096);

// The names of the dither methods (convert/dither.h), in their order.
std::vector<std::string_view> MethodNames() {
  std::vector<std::string_view> names;
  for (const MethodName& m : METHODNAMES) names.emplace_back(m.name);
  return names;
}

// A row's field after its help: the runs it is for.
constexpr LongOption::Runs ANYRUN = LongOption::Runs::Any, BATCHONLY = LongOption::Runs::Batch,
                           SINGLEONLY = LongOption::Runs::Single;

// The long options, one row each, in the order --help lists them: the
// name, what --help shows after its "=" and the values in words (none for
// a switch), its set function, its help text, and the runs it is for (a
// batch only: a mistake without --out-dir; a single run only: a mistake
// with it). --help prints each option in a column of 27 and its text
// after a blank, at the 31st column; a line may not pass the 80th.
constexpr LongOption LONGOPTIONS[] = {
    {"format", "LAYOUT", nullptr, SetFormat, "a layout named below (core, or as the name ends)",
     ANYRUN, LayoutNames},
    {"fit", nullptr, nullptr, SetFit, "keep the crop's shape inside the -w by -h box"},
    {"fill", nullptr, nullptr, SetFill, "cover the -w by -h box: the crop cut to its shape"},
    {"resample", "point|area", "point or area", SetResample,
     "pick a pixel (point) or take the mean (area)"},
    {"rotate", "90|180|270", "90, 180 or 270", SetRotate,
     "turn the upright picture clockwise"},
    {"no-auto-orient", nullptr, nullptr, SetNoAutoOrient,
     "keep a photo as stored, not as its EXIF stands"},
    {"palette", "NAME|FILE", "a preset name or a palette file", SetPalette,
     "colours: a preset named below, or a palette file"},
    {"match", "NAME|FILE", "a preset name or a palette file", SetMatch,
     "colours pixels are matched to (default: palette's)"},
    {"dither", "METHOD", nullptr, SetDither, "a method named below (rgbi, or floyd-steinberg)",
     ANYRUN, MethodNames},
    {"space", "srgb|linear", "srgb or linear", SetSpace,
     "match in sRGB values (default) or in linear light"},
    {"strength", "N", "a number from 0 to 100", SetStrength,
     "the share of each error passed on, 0 to 100 (100)"},
    {"serpentine", nullptr, nullptr, SetSerpentine, "every second line right to left"},
    {"bits", "N", "1, 2, 4 or 8, enough for the palette, that the layout offers", SetBits,
     "bits per pixel, 1, 2, 4 or 8 (default: the fewest)"},
    {"stretch", nullptr, nullptr, SetStretch,
     "map black and white to the darkest and lightest"},
    {"preview", nullptr, nullptr, SetPreview, "show the picture on the terminal at the end",
     SINGLEONLY},
    {"background", "R,G,B", "three numbers from 0 to 255 as R,G,B", SetBackground,
     "colour under transparent pixels (255,255,255)"},
    {"max-memory", "MIB", "a number from 1 to 65535", SetMaxMemory,
     "most MiB reading a picture may hold (512)"},
    {"max-width", "N", "a number from 1 to 65535", SetMaxWidth,
     "widest output; a wider request becomes N (1024)"},
    {"threads", "N", "a number from 1 to 64", SetThreads,
     "make a large output's lines on N threads (4)"},
    {"quiet", nullptr, nullptr, SetQuiet, "print warnings and failure messages only"},
    {"sync", nullptr, nullptr, SetSync, "make each output durable (fsync) before ending"},
    {"out-dir", "DIR", "a directory", SetOutDir, "a batch: convert every file named into DIR"},
    {"files-from", "LIST", "a file name, or - for standard input", SetFilesFrom,
     "batch: more names from LIST, one a line (-: stdin)", BATCHONLY},
    {"null", nullptr, nullptr, SetNull, "batch: the names in LIST end in NUL bytes", BATCHONLY},
    {"jobs", "N", "a number from 1 to 4096", SetJobs,
     "batch: N at once (default: one per processor)", BATCHONLY},
    {"shard", "I/N", "I/N with I below N, N at most 4096", SetShard,
     "batch: only the inputs I, I + N, I + 2N, ...", BATCHONLY},
    {"skip-existing", nullptr, nullptr, SetSkipExisting,
     "batch: leave an input whose output is a file alone", BATCHONLY},
    {"help", nullptr, nullptr, SetHelp, "print this text"},
    {"version", nullptr, nullptr, SetVersion, "print the version"},
};

const LongOption* Find(std::string_view name) {
  for (const LongOption& o : LONGOPTIONS)
    if (name == o.name) return &o;
  return nullptr;
}

// A long option word: its row's set with its value, or the mistake; row
// is the option's row where it has one.
Mistake TakeLongOption(const char* word, CommandLine& cl, const LongOption*& row) {
  const char* name = word + 2;
  const char* eq = std::strchr(name, '=');
  const std::string_view n(name, eq != nullptr ? static_cast<std::size_t>(eq - name)
                                               : std::strlen(name));
  row = Find(n);
  if (row == nullptr) return {Mistake::Kind::Unknown, word, NearestOption(n)};
  if (eq == nullptr) {
    if (Valued(*row)) return {Mistake::Kind::NoValue, word, row};
    row->set(cl, nullptr);
    return {};
  }
  const char* value = eq + 1;
  if (!Valued(*row)) return {Mistake::Kind::BadValue, word, row, value};
  if (row->set(cl, value)) return {};
  // An empty value the option refuses is no value at all.
  return {*value == '\0' ? Mistake::Kind::NoValue : Mistake::Kind::BadValue, word, row, value};
}

// One word of option letters, at argv[argi]: each letter takes its values
// from the arguments after the word, in turn; a lone "-" has no letters
// and is passed over. False for an unknown letter or too few values left.
bool TakeLetters(int argc, const char* const* argv, CommandLine& cl, int& argi) {
  Parameters& p = cl.params;
  Crop& crop = cl.crop;
  BitmapHeader& BMOUT = cl.BMOUT;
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
  return true;
}

// The edits that turn a into b: insertions, deletions, changes and swaps
// of two neighbours, no part edited twice (the optimal string alignment
// distance).
std::size_t Edits(std::string_view a, std::string_view b) {
  // Three rows of the table: the one being filled and the two above it.
  std::vector<std::size_t> above2(b.size() + 1), above(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) above[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = above[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above[j] + 1, row[j - 1] + 1, change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], above2[j - 2] + 1);
    }
    std::swap(above2, above);
    std::swap(above, row);
  }
  return above[b.size()];
}

// "a", "a or b", "a, b or c".
std::string Listed(const std::vector<std::string_view>& names, std::string_view comma,
                   std::string_view last) {
  std::string s;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) s += k + 1 < names.size() ? comma : last;
    s += names[k];
  }
  return s;
}

// What --help shows of the option: "--name", or "--name=VALUE".
std::string Shown(const LongOption& o) {
  std::string s = std::string("--") + o.name;
  if (!Valued(o)) return s;
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) of
  // a string inserted in front of another.
  s += '=';
  s += o.value != nullptr ? std::string(o.value) : Listed(o.names(), "|", "|");
  return s;
}

}  // namespace

std::span<const LongOption> LongOptions() { return LONGOPTIONS; }

const LongOption& OptionNamed(std::string_view name) { return *Find(name); }

bool Valued(const LongOption& o) { return o.value != nullptr || o.names != nullptr; }

std::string Takes(const LongOption& o) {
  if (!Valued(o)) return "no value";
  return o.names != nullptr ? Listed(o.names(), ", ", " or ") : o.takes;
}

const LongOption* NearestOption(std::string_view name) {
  const LongOption* nearest = nullptr;
  std::size_t fewest = 3;  // more than two edits: none
  for (const LongOption& o : LONGOPTIONS) {
    const std::string_view n = o.name;
    // Each edit changes the length by one at most.
    if (name.size() > n.size() + 2 || n.size() > name.size() + 2) continue;
    const std::size_t edits = Edits(name, n);
    if (edits < fewest) {
      fewest = edits;
      nearest = &o;
    }
  }
  return nearest;
}

Mistake BitsRefused(const ColourSettings& c) {
  return {Mistake::Kind::BadValue, nullptr, &OptionNamed("bits"), c.bitsvalue};
}

bool OptionAfterNames(const char* word) {
  if (word[0] != '-' || word[1] == '\0') return false;
  if (word[1] == '-') return true;
  for (const char* p = word + 1; *p != '\0'; ++p)
    if (ValueCount(*p) == 0) return false;
  return true;
}

const Encoder& Layout(const Settings& s) {
  return s.format != nullptr ? *s.format : *Layouts().front();
}

uint16_t PassThreads(const Settings& s) {
  if (s.threads != 0) return s.threads;
  return s.batch.outdir == nullptr ? DEFAULTTHREADS : uint16_t{1};
}

const Encoder* LayoutOfName(const char* oname) {
  if (oname == nullptr) return nullptr;
  const std::string_view name = oname;
  for (const Encoder* e : Layouts()) {
    const std::string_view ext = e->extension;
    if (name.size() >= ext.size() &&
        std::equal(ext.begin(), ext.end(), name.end() - static_cast<std::ptrdiff_t>(ext.size()),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                               std::tolower(static_cast<unsigned char>(b)); }))
      return e;
  }
  return nullptr;
}

int16_t ConvertValue(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  uint32_t n = 0;  // unsigned: long digit strings wrap, they never overflow
  for (; *s >= '0' && *s <= '9'; ++s) n = n * 10u + static_cast<uint32_t>(*s - '0');
  return as16(wrapu16(neg ? 0u - n : n));
}

Mistake ReadCommandLine(int argc, const char* const* argv, CommandLine& cl, int& argi) {
  const LongOption* batchonly = nullptr;   // the first batch option given
  const LongOption* singleonly = nullptr;  // and single-run option
  const LongOption* box = nullptr;         // --fit or --fill, whichever came first
  argi = 1;
  while (argi < argc && argv[argi][0] == '-') {
    if (argv[argi][1] != '-') {
      if (!TakeLetters(argc, argv, cl, argi)) return {Mistake::Kind::Letters};
      continue;
    }
    const LongOption* row = nullptr;
    const char* word = argv[argi];
    if (const Mistake m = TakeLongOption(argv[argi++], cl, row)) return m;
    if (row->set == SetFit || row->set == SetFill) {
      if (box != nullptr && box != row) return {Mistake::Kind::Together, word, row, nullptr, box};
      box = row;
    }
    if (row->runs == BATCHONLY && batchonly == nullptr) batchonly = row;
    if (row->runs == SINGLEONLY && singleonly == nullptr) singleonly = row;
  }
  if (batchonly != nullptr && cl.settings.batch.outdir == nullptr)
    return {Mistake::Kind::NeedsOutDir, nullptr, batchonly};
  if (singleonly != nullptr && cl.settings.batch.outdir != nullptr)
    return {Mistake::Kind::NotInBatch, nullptr, singleonly};
  for (int k = argi + 1; k < argc; ++k)
    if (OptionAfterNames(argv[k])) return {Mistake::Kind::AfterNames, argv[k]};
  return {};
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

namespace {

// A label and words after it, separated by blanks, in lines of at most 78
// columns, the later ones indented.
template <typename Names>
void PrintNames(std::FILE* out, const char* label, const Names& names, const char* after) {
  std::size_t column = std::strlen(label);
  std::fputs(label, out);
  const auto word = [&](const char* w) {
    const std::size_t n = std::strlen(w);
    if (column + 1 + n > 78) {
      std::fputs("\n   ", out);
      column = 3;
    }
    std::fprintf(out, " %s", w);
    column += 1 + n;
  };
  for (const auto& n : names) word(n.name);
  if (after != nullptr) word(after);
  std::fputs("\n", out);
}

}  // namespace

void Help(std::FILE* out) {
  std::fputs(
      "usage: vandic [options] <inputfile> [<outputfile>]\n"
      "       vandic [options] --out-dir=DIR [batch options] [<inputfile> ...]\n"
      "  reduces a BMP, PNG, JPEG, GIF, WebP or PNM picture (of an animation the\n"
      "  first frame), cropped and scaled, to 16 colours or a palette, passing\n"
      "  the error on, and writes it as a bitmap, PNG or raw indices; without\n"
      "  <outputfile> it prints the reports only and writes nothing\n"
      "options, before the file names:\n"
      "    -h <height>     output height (480; 0: the input's)\n"
      "    -w <width>      output width (640; 0: the input's; at most --max-width)\n"
      "    -l <left>       first input column of the crop (0)\n"
      "    -b <bottom>     first input line of the crop, from the bottom (0)\n"
      "    -r <right>      last input column of the crop (0: the right edge)\n"
      "    -t <top>        last input line of the crop (0: the top line)\n"
      "    -L <r> <g> <b>  low thresholds: at or above, a colour is on (64 64 64)\n"
      "    -H <r> <g> <b>  high thresholds: at or above, it is bright (192 192 192)\n"
      "    -I <r> <g> <b>  intensity multipliers in 16ths (16 16 16)\n"
      "    -R <x> <y> <z>  red error shares in 16ths: right, above, diagonal (6 6 4)\n"
      "    -G <x> <y> <z>  green error shares (6 6 4)\n"
      "    -B <x> <y> <z>  blue error shares (6 6 4)\n",
      out);
  for (const LongOption& o : LONGOPTIONS)
    std::fprintf(out, "  %-27s %s\n", Shown(o).c_str(), o.help);
  // What --format, --palette, --match and --dither take.
  std::fputs("layouts:", out);
  for (const Encoder* e : Layouts()) std::fprintf(out, " %s", e->name);
  std::fputs("\n", out);
  PrintNames(out, "palettes:", PALETTEPRESETS, nullptr);
  std::fputs("  or a file: a GIMP or JASC palette, or one RRGGBB a line (- unused)\n", out);
  PrintNames(out, "methods:", METHODNAMES, nullptr);
  std::fputs(
      "exit status: 0 written, inspected or this text printed; 1 a mistake or a\n"
      "  failure, which its message names; 255 the output could not be closed;\n"
      "  130 or 143 a batch stopped by SIGINT or SIGTERM\n",
      out);
}

void Version(std::FILE* out) { std::fputs("vandic " VANDIC_VERSION "\n", out); }
