// The run's colours settled from the palette options.
#include "vandic/colours.h"

#include <string_view>

namespace {

Fault FaultOf(PaletteFault f) {
  switch (f) {
    case PaletteFault::NotUnderstood: return Fault::PaletteNotUnderstood;
    case PaletteFault::BadCount: return Fault::PaletteCount;
    case PaletteFault::NotOnePerEntry: return Fault::MatchNotOnePerEntry;
    case PaletteFault::None:
    case PaletteFault::CannotRead: break;  // the option's mistake, found as it was read
  }
  return Fault::None;
}

Failure FailureOf(const PaletteResult& r, const char* name) {
  return {.fault = FaultOf(r.fault), .name = name, .line = r.line};
}

}  // namespace

// The palette's own fault is reported before the match's, and CheckMatch runs last because it
// compares two palettes that must both have been read well.
Failure SettlePalettes(ColourSettings& c) {
  if (c.palettename != nullptr && c.paletteread) return FailureOf(c.paletteread, c.palettename);
  if (c.matchname == nullptr) return {};
  if (c.matchread) return FailureOf(c.matchread, c.matchname);
  // Without --palette the match colours are checked against the sixteen rgbi entries.
  return FailureOf(CheckMatch(PaletteOf(c), c.match), c.matchname);
}

const Palette& PaletteOf(const ColourSettings& c) {
  return c.palettename != nullptr ? c.palette : *PresetPalette("rgbi");
}

uint16_t OutputBits(const ColourSettings& c, const Encoder& layout) {
  const uint16_t count = PaletteOf(c).count;
  for (const unsigned bits : {1u, 2u, 4u, 8u}) {
    // Counts rise, so the first that passes is the fewest: 16 entries skip 1 and 2 (2 and 4
    // colours) and take 4.
    if ((layout.bitcounts & BitCount(bits)) == 0 || (1u << bits) < count) continue;
    // With 16 entries, --bits=8 passes over 4 and returns 8; --bits=2 never gets here and ends as
    // 0.
    if (c.bits == 0 || c.bits == bits) return static_cast<uint16_t>(bits);
  }
  return 0;
}

ColourPlan PlanColours(const ColourSettings& c, const Encoder& layout) {
  ColourPlan plan;
  // The plan points into c, here and for the match colours, so c must outlive it.
  plan.palette = &PaletteOf(c);
  // A preset's name is the preset, never a file of that name.
  const bool rgbipalette = c.palettename == nullptr || std::string_view(c.palettename) == "rgbi";
  plan.rules.method = c.methodgiven ? c.method : rgbipalette ? Method::Rgbi : Method::FloydSteinberg;
  // The options count by being given, not by value: --strength=100 also leaves the rgbi path.
  plan.rgbi = rgbipalette && plan.rules.method == Method::Rgbi && c.matchname == nullptr &&
              !c.spacegiven && !c.strengthgiven && !c.serpentine;
  plan.rules.match = c.matchname != nullptr ? &c.match : plan.palette;
  plan.rules.space = c.space;
  plan.rules.strength = c.strength;
  plan.rules.serpentine = c.serpentine;
  plan.bits = OutputBits(c, layout);
  return plan;
}
