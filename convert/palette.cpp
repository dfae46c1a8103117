// Palettes by preset name or from a palette file. Reading a file is done
// once per run, before any pixel, so it may take its time and its strings.
#include "convert/palette.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "convert/quantise.h"

namespace {

// An entry of a preset as 0xRRGGBB, or UNUSEDENTRY.
constexpr uint32_t UNUSEDENTRY = 0xFFFFFFFFu;

constexpr ColorTriple Rgb(uint32_t rrggbb) {
  return {static_cast<uint8_t>(rrggbb & 0xFFu), static_cast<uint8_t>((rrggbb >> 8u) & 0xFFu),
          static_cast<uint8_t>((rrggbb >> 16u) & 0xFFu)};
}

template <std::size_t N>
constexpr Palette Preset(const std::array<uint32_t, N>& entries) {
  static_assert(N >= MINPALETTE && N <= MAXPALETTE);
  Palette p;
  p.count = static_cast<uint16_t>(N);
  for (std::size_t k = 0; k < N; ++k) {
    p.unused[k] = entries[k] == UNUSEDENTRY;
    p.colours[k] = p.unused[k] ? ColorTriple{0, 0, 0} : Rgb(entries[k]);
  }
  return p;
}

constexpr Palette RgbiPreset() {
  Palette p;
  p.count = static_cast<uint16_t>(COLORSOUT.size());
  for (std::size_t k = 0; k < COLORSOUT.size(); ++k) p.colours[k] = COLORSOUT[k];
  return p;
}

constexpr Palette GreyPreset(uint16_t levels) {
  Palette p;
  p.count = levels;
  for (uint16_t k = 0; k < levels; ++k) {
    const auto v = static_cast<uint8_t>(255u * k / (levels - 1u));
    p.colours[k] = {v, v, v};
  }
  return p;
}

}  // namespace

constexpr std::array<PalettePreset, 9> PALETTEPRESETS{{
    {"rgbi", RgbiPreset()},
    {"grey16", GreyPreset(16)},
    {"grey4", GreyPreset(4)},
    {"bw", Preset(std::array<uint32_t, 2>{0x000000, 0xFFFFFF})},
    {"bwr", Preset(std::array<uint32_t, 3>{0x000000, 0xFFFFFF, 0xFF0000})},
    {"acep7", Preset(std::array<uint32_t, 7>{0x000000, 0xFFFFFF, 0x00FF00, 0x0000FF, 0xFF0000,
                                             0xFFFF00, 0xFF8000})},
    {"spectra6", Preset(std::array<uint32_t, 7>{0x000000, 0xFFFFFF, 0xFFFF00, 0xFF0000,
                                                UNUSEDENTRY, 0x0000FF, 0x00FF00})},
    // The 16-colour text modes' colours, from the levels 00, 55, AA, FF,
    // with brown's green at 55.
    {"ega", Preset(std::array<uint32_t, 16>{0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000,
                                            0xAA00AA, 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF,
                                            0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55,
                                            0xFFFFFF})},
    {"spectra6-measured",
     Preset(std::array<uint32_t, 7>{0x020202, 0xB3B6AB, 0xC9B800, 0x750A00, UNUSEDENTRY,
                                    0x002F6B, 0x214528})},
}};

const Palette* PresetPalette(std::string_view name) {
  for (const PalettePreset& preset : PALETTEPRESETS)
    if (name == preset.name) return &preset.palette;
  return nullptr;
}

PaletteResult LoadPalette(const char* name, Palette& p) {
  if (const Palette* preset = PresetPalette(name)) {
    p = *preset;
    return {};
  }
  return ReadPaletteFile(name, p);
}

PaletteResult ReadPaletteFile(const char* path, Palette& p) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return {PaletteFault::CannotRead, 0};
  // Enough for MAXPALETTELINES lines of MAXPALETTELINE bytes and one byte
  // more: a longer file has a line too long or too many before its end,
  // and is refused at that line without reading the rest.
  constexpr std::size_t CAP = std::size_t{MAXPALETTELINES} * (MAXPALETTELINE + 2u) + 1u;
  std::string text;
  char chunk[4096];
  bool failed = false;
  while (text.size() < CAP) {
    const std::size_t want = std::min(sizeof chunk, CAP - text.size());
    const std::size_t got = std::fread(chunk, 1, want, f);
    text.append(chunk, got);
    if (got < want) {
      failed = std::ferror(f) != 0;  // a directory reads as an error here
      break;
    }
  }
  std::fclose(f);
  if (failed) return {PaletteFault::CannotRead, 0};
  return ParsePalette(text, p);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal component at the start of s, 0 to 255, ending at a blank or
// the end; s is left after it.
bool TakeComponent(std::string_view& s, uint8_t& v) {
  std::size_t n = 0;
  unsigned value = 0;
  for (; n < s.size() && s[n] >= '0' && s[n] <= '9'; ++n) {
    value = value * 10u + static_cast<unsigned>(s[n] - '0');
    if (value > 255u) return false;
  }
  if (n == 0 || (n < s.size() && !IsBlank(s[n]))) return false;
  v = static_cast<uint8_t>(value);
  s.remove_prefix(n);
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return true;
}

// "R G B" and what follows them (a GIMP entry's name) in rest.
bool TakeDecimalColour(std::string_view s, ColorTriple& c, std::string_view& rest) {
  uint8_t r = 0, g = 0, b = 0;
  if (!TakeComponent(s, r) || !TakeComponent(s, g) || !TakeComponent(s, b)) return false;
  c = {b, g, r};
  rest = s;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "RRGGBB" or "#RRGGBB".
bool TakeHexColour(std::string_view s, ColorTriple& c) {
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6) return false;
  uint32_t v = 0;
  for (const char ch : s) {
    const int d = HexDigit(ch);
    if (d < 0) return false;
    v = (v << 4u) | static_cast<uint32_t>(d);
  }
  c = Rgb(v);
  return true;
}

// The palette being read, entry by entry. Past MAXPALETTE entries only the
// count goes on, for the fault.
struct Entries {
  Palette p;
  uint32_t count = 0;
  void Add(const ColorTriple& c, bool unused) {
    if (count < MAXPALETTE) {
      p.unused[count] = unused;
      p.colours[count] = unused ? ColorTriple{0, 0, 0} : c;
    }
    ++count;
  }
};

enum class Kind { Gimp, Jasc, Hex };

}  // namespace

PaletteResult ParsePalette(std::string_view text, Palette& p) {
  Entries e;
  Kind kind = Kind::Hex;
  bool colourseen = false;  // GIMP: the header lines are over
  uint32_t jasccount = 0;   // JASC: the count its line 3 gives
  bool anything = false;    // a line that is not blank
  uint32_t line = 0;
  while (!text.empty()) {
    ++line;
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line > MAXPALETTELINES || raw.size() > MAXPALETTELINE)
      return {PaletteFault::NotUnderstood, line};
    const std::string_view s = Trimmed(raw);
    if (line == 1) {
      if (s == "GIMP Palette") kind = Kind::Gimp;
      if (s == "JASC-PAL") kind = Kind::Jasc;
      if (kind != Kind::Hex) {
        anything = true;
        continue;
      }
    }
    // A JASC file's version and count lines are where they are, never blank.
    if (kind == Kind::Jasc && line == 2) {
      if (s != "0100") return {PaletteFault::NotUnderstood, line};
      continue;
    }
    if (kind == Kind::Jasc && line == 3) {
      // At most five digits: a larger count cannot match the lines.
      if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string_view::npos)
        return {PaletteFault::NotUnderstood, line};
      for (const char ch : s) jasccount = jasccount * 10u + static_cast<uint32_t>(ch - '0');
      continue;
    }
    if (s.empty()) continue;
    anything = true;
    ColorTriple c{};
    std::string_view name;
    switch (kind) {
      case Kind::Gimp:
        if (s.front() == '#') continue;
        if (!colourseen && (s.starts_with("Name:") || s.starts_with("Columns:"))) continue;
        if (!TakeDecimalColour(s, c, name)) return {PaletteFault::NotUnderstood, line};
        colourseen = true;
        e.Add(c, name == "unused");
        break;
      case Kind::Jasc:
        if (!TakeDecimalColour(s, c, name) || !name.empty())
          return {PaletteFault::NotUnderstood, line};
        e.Add(c, false);
        break;
      case Kind::Hex:
        if (s == "-") {
          e.Add(c, true);
        } else {
          if (!TakeHexColour(s, c)) return {PaletteFault::NotUnderstood, line};
          e.Add(c, false);
        }
        break;
    }
  }
  if (!anything) return {PaletteFault::NotUnderstood, 1};
  // A JASC file that ends before its count line fails at the line missing.
  if (kind == Kind::Jasc && (line < 3 || jasccount != e.count))
    return {PaletteFault::NotUnderstood, std::min(line + 1u, 3u)};
  unsigned inuse = 0;
  for (uint32_t k = 0; k < e.count && k < MAXPALETTE; ++k) inuse += e.p.unused[k] ? 0u : 1u;
  if (e.count < MINPALETTE || e.count > MAXPALETTE || inuse < 2)
    return {PaletteFault::BadCount, 0};
  e.p.count = static_cast<uint16_t>(e.count);
  p = e.p;
  return {};
}

PaletteResult CheckMatch(const Palette& palette, Palette& match) {
  if (palette.count != match.count) return {PaletteFault::NotOnePerEntry, 0};
  Palette m = match;
  unsigned inuse = 0;
  for (std::size_t k = 0; k < m.count; ++k) {
    if (palette.unused[k]) {
      m.unused[k] = true;
      m.colours[k] = {0, 0, 0};
    }
    inuse += m.unused[k] ? 0u : 1u;
  }
  if (inuse < 2) return {PaletteFault::NotOnePerEntry, 0};
  match = m;
  return {};
}
