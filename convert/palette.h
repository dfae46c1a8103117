// Palettes: the colours a picture is reduced to, by preset name or from a
// palette file, and the match colours its pixels are compared with (a
// panel's measured colours, entry for entry with the palette). A palette is
// a plain record of fixed size; reading one prints nothing and ends
// nothing: every outcome is a value the caller words.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "picture/picture.h"  // ColorTriple: the one line naming its header

constexpr uint16_t MINPALETTE = 2;    // entries of a palette, at least
constexpr uint16_t MAXPALETTE = 256;  // and at most

// Entry k is what index k of the output stands for. An unused entry is
// never chosen and is written black, so that a panel's own codes can be
// the indices even where it skips one.
struct Palette {
  uint16_t count = 0;                      // 2 to 256 entries
  std::array<ColorTriple, 256> colours{};  // entry k; an unused entry is black
  std::array<bool, 256> unused{};          // never chosen, written black
};

// Why a palette was not taken.
enum class PaletteFault : uint8_t {
  None,
  CannotRead,      // neither a preset nor a file that opens and reads
  NotUnderstood,   // "palette file not understood: %s, line %d"
  BadCount,        // "a palette has 2 to 256 colours: %s"
  NotOnePerEntry,  // "the match colours are not one for each palette entry: %s"
};

struct PaletteResult {
  PaletteFault fault = PaletteFault::None;
  uint32_t line = 0;  // NotUnderstood: the first line that is not a colour, from 1
  explicit operator bool() const { return fault != PaletteFault::None; }
};

// The presets, in the order --help lists them. rgbi is COLORSOUT, the
// sixteen colours of the 16-colour rule, in their order: the default
// palette. spectra6 and spectra6-measured leave entry 4 unused, so that
// the indices are the panels' codes 0, 1, 2, 3, 5, 6. spectra6-measured is
// one panel's colours measured under neutral light, meant for --match
// beside spectra6; it is a preset like the others, and --palette takes it
// too (its colours are then the table written), so that a name means the
// same preset, and a file of that name is ./NAME, under both options.
struct PalettePreset {
  const char* name;
  Palette palette;
};
extern const std::array<PalettePreset, 9> PALETTEPRESETS;

// The preset of that name, or nullptr.
const Palette* PresetPalette(std::string_view name);

// The palette that --palette=NAME or --match=NAME stands for: the preset
// of that name, or else the palette file of that name. A file that cannot
// be opened or read is CannotRead; the caller words that one as the long
// option's own mistake. On a fault p is left as it was.
PaletteResult LoadPalette(const char* name, Palette& p);

// A palette file, known by its content:
// - a GIMP palette: the first line "GIMP Palette"; then "Name:" and
//   "Columns:" lines before the first colour, "#" lines anywhere, and one
//   colour a line as "R G B" in decimal (0 to 255, blanks or tabs between
//   and before them), a name after them optional; the name "unused" marks
//   the entry unused;
// - a JASC palette: the lines "JASC-PAL", "0100", the count of colours,
//   then that many "R G B" lines and nothing else; a count that is not
//   the number of colour lines is a fault of line 3, the count's;
// - anything else is one colour a line, "RRGGBB" or "#RRGGBB" in hex
//   digits of either case, or "-" for an unused entry.
// In every kind, lines may end in CR LF, blanks and tabs around a line are
// ignored and blank lines are passed over (they are counted in the line
// numbers). A file with no line that is not blank is not understood at
// line 1. A line of more than MAXPALETTELINE bytes before its line feed
// (a CR counted), or a line past MAXPALETTELINES, is not understood there,
// so a huge file is refused after a few megabytes, never read to its end. A palette needs 2 to 256 entries, at least two of
// them in use (BadCount); a file that is not understood is that, whatever
// its count.
constexpr uint32_t MAXPALETTELINE = 1024;
constexpr uint32_t MAXPALETTELINES = 4096;
PaletteResult ReadPaletteFile(const char* path, Palette& p);

// The same for the whole text of a file.
PaletteResult ParsePalette(std::string_view text, Palette& p);

// Checks the match colours against the palette: the same number of
// entries, or NotOnePerEntry. An entry unused in either is unused in the
// match (nothing is compared with a colour that is not there, and nothing
// is chosen that the palette cannot write), and its match colour black;
// the palette itself keeps its colours for the table written. Fewer than
// two entries left in use is NotOnePerEntry too. The matcher reads only
// the match; with no --match it is the palette itself, and nothing needs
// checking.
PaletteResult CheckMatch(const Palette& palette, Palette& match);
