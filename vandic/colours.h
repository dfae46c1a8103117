// The colours a run writes and the rules that choose them, settled from
// the palette options: the sixteen colours under their own rules (the
// default path, as the tool has always run), or a palette, its match
// colours and a method (the palette path, convert/dither.h); and the bits
// per pixel of the output.
#pragma once
#include <cstdint>

#include "convert/dither.h"
#include "convert/palette.h"
#include "picture/encoder.h"
#include "picture/fault.h"
#include "vandic/options.h"

// What reading the palette files met, before anything is reported: "palette
// file not understood" (with its line), "a palette has 2 to 256 colours"
// or "the match colours are not one for each palette entry", naming the
// file; none where the palettes are good. The match colours are then
// checked against the palette, an entry unused in either unused in both
// (CheckMatch).
Failure SettlePalettes(ColourSettings& c);

// The table written: the palette given, or the sixteen colours.
const Palette& PaletteOf(const ColourSettings& c);

// The bits per pixel of an output of the layout: --bits, or the fewest the
// layout offers that hold every entry of the palette; 0 where --bits asks
// for fewer than the palette needs or for a count the layout lacks (a
// mistake of --bits), or where the layout has too few.
uint16_t OutputBits(const ColourSettings& c, const Encoder& layout);

// A run's colours, once settled.
struct ColourPlan {
  // The sixteen colours under their own rules: the rgbi palette under the
  // rgbi method, with none of --match, --space, --strength and
  // --serpentine. Otherwise the palette path, under rules.
  bool rgbi = true;
  const Palette* palette = nullptr;  // the table written
  DitherRules rules;                 // rules.match: --match's, or the palette
  uint16_t bits = 4;
};
ColourPlan PlanColours(const ColourSettings& c, const Encoder& layout);
