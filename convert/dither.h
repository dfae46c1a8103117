// The palette path: every pixel matched to the nearest usable entry of a
// palette, in sRGB values or in linear light, and the difference passed on
// by a method's table of shares (error diffusion) or offset by a Bayer
// matrix beforehand (ordered dithering). Each rule is stated once here,
// and DitherLine, the plain kernel of this path, applies them line after
// line, as QuantiseLine (convert/quantise.h) applies the sixteen-colour
// rules. The pass runs one path or the other for a whole run.
//
// Per pixel and component: s is the source component scaled by MULT as
// the quantiser scales it and clamped to 0..255; the working value is s
// (srgb) or LINEAR[s] (linear); v is the working value plus the error that
// has reached the pixel, or plus the Bayer offset of its place; c is v
// clamped to 0..255 or 0..4095. The entry chosen is the usable k of least
// sum of weight * (c - m_k)^2 (ties to the lowest k), m_k its match colour
// in the same space. The error is e = trunc((c - m_k) * strength / 100);
// each neighbour (dx, dy) of the method receives trunc(e * weight /
// divisor), each share from e alone, and shares that fall off the line's
// columns or past the last line are dropped. Line orow 0 is the bottom
// line, made first; dy counts up from it. With serpentine the odd lines
// run right to left and each share goes to x - dx.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "convert/palette.h"
#include "convert/quantise.h"
#include "picture/picture.h"

// How the differences are passed on: the sixteen-colour rule's shares
// (Rgbi: PROPX to the next pixel, PROPY above, PROPZ above and to the
// right, in sixteenths, per component), a table of shares, a Bayer matrix
// of 2, 4 or 8, or not at all.
enum class Method : uint8_t {
  Rgbi,
  FloydSteinberg,
  FalseFloydSteinberg,
  Jarvis,
  Stucki,
  Burkes,
  Sierra,
  Sierra2,
  SierraLite,
  Atkinson,
  Bayer2,
  Bayer4,
  Bayer8,
  None,
};

// The methods by name, in the order --help lists them.
struct MethodName {
  const char* name;
  Method method;
};
extern const std::array<MethodName, 14> METHODNAMES;
// The method of that name; false where there is none.
bool MethodNamed(std::string_view name, Method& m);

// Where colours are compared: sRGB values, 0 to 255, or linear light, 0 to
// 4095.
enum class Space : uint8_t { Srgb, Linear };

// The linear-light value of every 8-bit sRGB value: L[s] = floor(4095 *
// f(s / 255) + 1/2), f(u) = u / 12.92 for u <= 0.04045, else ((u + 0.055) /
// 1.055)^2.4, in double precision; written out, so that every machine has
// the same table whatever its pow (the tests compute it again).
extern const std::array<uint16_t, 256> LINEAR;

// The weights of the components, red, green, blue, in the distances and
// the brightness of a colour: 299, 587, 114 in sRGB values, 54, 183, 19 in
// linear light.
std::array<uint32_t, 3> SpaceWeights(Space space);

// The darkest and the lightest usable colour of match: the entries of
// least and of greatest brightness, the sum of each weight times the
// component in the working space (sRGB values or LINEAR), the first of
// those as dark or as light.
void DarkestLightest(const Palette& match, Space space, ColorTriple& dark, ColorTriple& light);

// --stretch: every source component c mapped into the range from dark to
// light, b + (c * (w - b) + 127) / 255 for b and w that component of dark
// and of light, the quotient rounded down (so that where w is below b the
// same rounding holds: 0 goes to b and 255 to w either way).
ComponentMap StretchMap(ColorTriple dark, ColorTriple light);

// What a run asks of the palette path.
struct DitherRules {
  const Palette* match = nullptr;  // compared with, entry for entry; unused: never chosen
  Method method = Method::FloydSteinberg;
  Space space = Space::Srgb;
  uint8_t strength = 100;  // 0 to 100
  bool serpentine = false;
};

// A neighbour of a method's table: where the share goes and its weight per
// component (the same for all three but in the Rgbi method).
struct Share {
  int8_t dx, dy;
  std::array<int32_t, 3> weight;
};
// The most neighbours a method has (Jarvis and Stucki) and the farthest a
// share reaches, left and right (2) and up (2).
constexpr std::size_t MAXSHARES = 12;
constexpr std::size_t REACH = 2;

// What a run's pixels are matched and passed on by, built once per run
// (StartDither) from the rules and the parameters.
struct DitherTables {
  // The working value of every source byte, per component: LINEAR or not
  // of ScaleComponent clamped to 0..255.
  std::array<std::array<int16_t, 256>, 3> work;
  int32_t top;                       // the clamp's top: 255 or 4095
  std::array<uint32_t, 3> weight;    // of the distances: 299, 587, 114 or 54, 183, 19
  uint16_t usable;                   // entries that can be chosen
  std::array<uint8_t, 256> entry;    // their indices, ascending
  std::array<std::array<int32_t, 3>, 256> m;  // their match colours, in the working space
  // Diffusion: the neighbours and the divisor per component (none for the
  // ordered methods and none).
  std::size_t nshares;
  std::array<Share, MAXSHARES> shares;
  std::array<int32_t, 3> divisor;
  int32_t strength;
  bool serpentine;  // only where the method diffuses
  // Ordered: the matrix's size (0 where the method is not ordered) and the
  // offset of every place in it, per component: offset[c][row][col].
  uint16_t n;
  std::array<std::array<std::array<int16_t, 8>, 8>, 3> offset;
};

// The errors that have reached the lines still to come: line orow + dy at
// ring row (orow + dy) % 3, column x at REACH + x, so that shares off the
// line's ends land in the margins, which nothing reads. The ring rows lie
// one after another, each the run's width and margins long (row), so that
// a run touches what its width takes. Cleared once per run; each ring row
// is cleared again before the line it serves is the farthest one a share
// reaches.
constexpr std::size_t RINGROWS = REACH + 1;
struct DitherState {
  std::array<std::array<int32_t, 3>, RINGROWS * (MAXWIDTH + 2 * REACH)> err;
  std::size_t row;  // width + 2 * REACH
  // The working value of every output column of the line being made.
  std::array<std::array<int16_t, 3>, MAXWIDTH> src;
};

// Builds the tables and clears the errors for a run of width columns (the
// columns past it, and their margins, are left as they are).
void StartDither(DitherTables& t, DitherState& ds, const DitherRules& rules, const Parameters& p,
                 uint16_t width);

// The usable entry of least weighted distance from c, the first of them
// where several are as near, as its place among the usable ones (its index
// is entry[place]).
uint8_t Nearest(const DitherTables& t, const std::array<int32_t, 3>& c);

// The plain kernel of the palette path: output line orow (of outH; outW
// columns, the width the run's StartDither was given) from the input line
// in lb, as one index a column into
// index: the column stepper over the crop's columns, SourcePixel, the
// working values, and the rules above.
void DitherLine(const DitherTables& t, DitherState& ds, const ColorTable& ColorsIn,
                uint16_t bitcount, const Crop& crop, uint16_t outW, uint16_t orow,
                const LineBuffers& lb, uint8_t* index);
