// The command line: option words, value conversion, the mistakes of the
// command line, the parameter report and the usage and help texts.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/bitmap.h"
#include "convert/dither.h"
#include "convert/geometry.h"
#include "convert/palette.h"
#include "convert/quantise.h"
#include "picture/decoder.h"
#include "picture/encoder.h"

// Reads a value as the tool always has: blanks and tabs skipped (nothing
// else), one optional sign, decimal digits up to the first other character,
// accumulated in 32 bits without an overflow check; the low 16 bits are kept
// as a signed value. Text without digits is 0.
int16_t ConvertValue(const char* s);

// The most --jobs and --shard take, and the most conversions a batch runs
// at once.
constexpr uint16_t MAXCOUNT = 4096;

// What the batch options set (vandic/batch.h). A count of 0 is one not
// given.
struct BatchSettings {
  const char* outdir = nullptr;     // --out-dir=DIR: a batch, into DIR
  const char* filesfrom = nullptr;  // --files-from=LIST: more input names
  bool null = false;                // --null: LIST's names end in NUL bytes
  bool skipexisting = false;        // --skip-existing
  uint16_t jobs = 0;                // --jobs=N
  uint16_t shard = 0;               // --shard=I/N: I and N
  uint16_t shards = 0;
  bool operator==(const BatchSettings&) const = default;
};

// What the palette options set. A run given none of --palette, --match,
// --dither, --space, --strength and --serpentine keeps the sixteen
// colours' rules; vandic/colours.h settles the rest.
struct ColourSettings {
  // --palette and --match as given (nullptr: not given) and as read: a
  // preset, or a palette file read as the option is read, with what
  // reading it met (a file that cannot be read is the option's mistake).
  const char* palettename = nullptr;
  const char* matchname = nullptr;
  Palette palette, match;
  PaletteResult paletteread, matchread;
  bool methodgiven = false;  // --dither
  Method method = Method::Rgbi;
  bool spacegiven = false;  // --space
  Space space = Space::Srgb;
  bool strengthgiven = false;  // --strength
  uint8_t strength = 100;
  bool serpentine = false;  // --serpentine
  uint16_t bits = 0;        // --bits: 1, 2, 4 or 8; 0: the fewest the layout offers
  const char* bitsvalue = nullptr;  // --bits's value as given
  bool preview = false;     // --preview
};

// The threads that make a large output's lines where --threads is not
// given.
constexpr uint16_t DEFAULTTHREADS = 4;

// What the long options set, each in a field of its own.
struct Settings {
  // --format: a row of the table of layouts (files/output.h), or none
  // given: the first of them.
  const Encoder* format = nullptr;
  bool fit = false;    // --fit: the size requests are a box
  bool fill = false;   // --fill: a box the crop is cut to the shape of
  bool area = false;   // --resample=area: each output pixel the mean of its spans
  bool autoorient = true;  // without --no-auto-orient: a photo turned as its EXIF says
  uint8_t rotate = 0;      // --rotate: quarter turns clockwise after that
  bool stretch = false;    // --stretch: components into the palette's dark-to-light range
  bool quiet = false;  // --quiet: no reports, no progress
  bool sync = false;   // --sync: each output made durable before it counts as written
  // --help or --version, whichever came first: the run prints that and
  // does nothing else.
  enum class Info : uint8_t { None, Help, Version };
  Info info = Info::None;
  ColorTriple background{0xFF, 0xFF, 0xFF};  // --background: under transparent pixels
  uint16_t maxmemory = MAXMEMORY;  // --max-memory: MiB reading a picture may hold
  uint16_t maxwidth = DEFAULTMAXWIDTH;  // --max-width: the widest output before a correction
  // --threads: the most threads that make a large output's lines; 0: not
  // given, DEFAULTTHREADS in a single run, 1 in a batch, whose conversions
  // already run side by side.
  uint16_t threads = 0;
  ColourSettings colours;
  BatchSettings batch;
};

// The layout the settings ask for: --format's, or the first of the table.
const Encoder& Layout(const Settings& s);
// The most threads that make a large output's lines: --threads's, or
// DEFAULTTHREADS in a single run and 1 in a batch.
uint16_t PassThreads(const Settings& s);
// The layout an output name asks for where --format is not given: the
// first of the table whose batch extension ends the name, in any case
// ("out.PNG", "out.raw"); nullptr where none does, or for no name.
const Encoder* LayoutOfName(const char* oname);

// Everything the command line sets: the parameter tables, the crop
// requests, the size requests (bmWidth and bmHeight of BMOUT) and the long
// options' settings.
struct CommandLine {
  Parameters params;
  Crop crop;
  BitmapHeader BMOUT = INITIAL_BMOUT;
  Settings settings;
};

// A long option: an option word "--name" (a switch) or "--name=value" (a
// valued option), its row alone saying everything about it: what it sets,
// what --help and its mistakes say of it. A new option is one row of
// LONGOPTIONS (vandic/options.cpp), its set function and its entries in
// the manual page.
struct LongOption {
  const char* name;
  // What follows the "=" in --help ("DIR"); nullptr for a switch (unless
  // names gives the values).
  const char* value;
  // The values it takes, in words, for "--name takes WORDS, not VALUE"
  // ("a number from 1 to 4096").
  const char* takes;
  // Stores what it sets (value is nullptr for a switch); false for a value
  // the option does not take.
  bool (*set)(CommandLine& cl, const char* value);
  const char* help;    // what --help says of it, after the option
  // The runs it is for: a batch only (a mistake without --out-dir) or a
  // single run only (a mistake with it).
  enum class Runs : uint8_t { Any, Batch, Single };
  Runs runs = Runs::Any;
  // For a value that names a row of a table: the names, in the table's
  // order. They make the value ("a|b|c") and the words ("a, b or c"),
  // which the row then leaves out.
  std::vector<std::string_view> (*names)() = nullptr;
};

// Every long option, in the order the help text lists them.
std::span<const LongOption> LongOptions();
// The row of the option of that name, which the table has.
const LongOption& OptionNamed(std::string_view name);

// Whether the option takes a value after "=".
bool Valued(const LongOption& o);
// The values it takes, in words: "no value" for a switch.
std::string Takes(const LongOption& o);

// A mistake on the command line, found before anything is read or
// written; vandic/status.cpp says what it is.
struct Mistake {
  enum class Kind : uint8_t {
    None,
    Letters,      // an unknown option letter, or too few values for one: the usage text
    Unknown,      // a long option the tool does not have (or "--" alone)
    BadValue,     // a value the option does not take (a switch given any)
    NoValue,      // a valued option without its value, or with an empty one it refuses
    NeedsOutDir,  // a batch option without --out-dir
    NotInBatch,   // a single run's option with --out-dir
    AfterNames,   // an option word after the first file name
    Together,     // an option given with another it cannot be used with (other)
    CommandOnly,  // an option of the command line's alone (--out-dir) given to the library
  };
  Kind kind = Kind::None;
  const char* word = nullptr;          // the word as given (all but Letters, NeedsOutDir)
  const LongOption* option = nullptr;  // its row; for Unknown the nearest one, if any
  const char* value = nullptr;         // what follows its "=", where it has one
  const LongOption* other = nullptr;   // Together: the option given first
  explicit operator bool() const { return kind != Kind::None; }
};

// Reads the command line into cl: the option words that precede the file
// names, then the names. A word that begins with "--" is a long option; any
// other word's letters each take their values from the arguments after the
// word, in turn, and a value is never read as an option. On success argi
// is the position of the first name (argc if none is left). The first
// mistake, before anything is reported: a faulty option word (in the order
// given; --fit and --fill together are a fault of the later one), then a batch option without --out-dir, then a word after the
// first name that is an option word (OptionAfterNames).
Mistake ReadCommandLine(int argc, const char* const* argv, CommandLine& cl, int& argi);

// The mistake of a --bits that the layout does not offer or the palette
// does not fit in (found once the layout is known).
Mistake BitsRefused(const ColourSettings& c);

// Whether a word after the first file name is an option given too late:
// "-" and option letters that take values ("-w", "-lrbt"), or any word
// that begins with "--". A file of such a name is given as "./-w".
bool OptionAfterNames(const char* word);

// The long option nearest to name (the word after its "--", up to any
// "="): the first of the table at the fewest edits, where that is at most
// two; nullptr otherwise. An edit is an insertion, a deletion, a change of
// a letter or the swap of two neighbours (the optimal string alignment
// distance, a restricted Damerau-Levenshtein distance).
const LongOption* NearestOption(std::string_view name);

// Prints the thresholds, shares and multiplier of each component, then an
// empty line.
void ReportParameters(std::FILE* out, const Parameters& p);

// Prints the usage text of the letters. Ending the run is left to the
// caller.
void Usage(std::FILE* out);

// Prints the help text: the two forms of the command line, what the tool
// reads and writes, every option letter and long option, a line each, and
// the exit statuses.
void Help(std::FILE* out);

// Prints the tool's name and version.
void Version(std::FILE* out);
