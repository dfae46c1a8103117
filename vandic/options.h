// The command line: option words, value conversion, the parameter report and
// the usage text.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>

#include "bitmap/bitmap.h"
#include "convert/geometry.h"
#include "convert/quantise.h"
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

// What the long options set, each in a field of its own.
struct Settings {
  // --format: a row of the table of layouts (files/output.h), or none
  // given: the first of them.
  const Encoder* format = nullptr;
  bool fit = false;    // --fit: the size requests are a box
  bool quiet = false;  // --quiet: no reports, no progress
  bool sync = false;   // --sync: each output made durable before it counts as written
  // --help or --version, whichever came first: the run prints that and
  // does nothing else.
  enum class Info : uint8_t { None, Help, Version };
  Info info = Info::None;
  ColorTriple background{0xFF, 0xFF, 0xFF};  // --background: under transparent pixels
  BatchSettings batch;
};

// The layout the settings ask for: --format's, or the first of the table.
const Encoder& Layout(const Settings& s);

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
// valued option). set stores what it sets (value is nullptr for a switch)
// and is false for a value the option does not take.
struct LongOption {
  const char* name;
  bool valued;
  bool (*set)(CommandLine& cl, const char* value);
  const char* help;  // its line in the help text, after the usage text
};

// Every long option, in the order the help text lists them.
std::span<const LongOption> LongOptions();

// Reads the option words that precede the file names into cl. A word that
// begins with "--" is a long option; any other word's letters each take
// their values from the arguments after the word, in turn, and a value is
// never read as an option. On success argi is the position of the first
// argument that is not an option word (argc if none is left). False, before
// anything is reported, for an unknown letter, too few arguments left for a
// letter's values, or a long option that is unknown, given as "--" alone,
// abbreviated, given a value it does not take or missing its value.
bool ParseOptions(int argc, const char* const* argv, CommandLine& cl, int& argi);

// False when a batch-only option is given without --out-dir: the usage
// text, as for any other option word the tool does not take.
bool BatchOptionsFit(const Settings& s);

// Prints the thresholds, shares and multiplier of each component, then an
// empty line.
void ReportParameters(std::FILE* out, const Parameters& p);

// Prints the usage text. Ending the run is left to the caller.
void Usage(std::FILE* out);

// Prints the usage text, then each long option's help line.
void Help(std::FILE* out);

// Prints the tool's name and version.
void Version(std::FILE* out);
