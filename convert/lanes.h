// The lanes of the pass: the kernels that make up to 8 (SSE2) or 16
// (AVX2) output lines at once, one in each 16-bit lane of a register, and
// what they are given (LaneJob). How they work: convert/lanes_kernel.h.
#pragma once
#include <cstddef>
#include <cstdint>

// The lines of a group and the per-line arrays.
constexpr std::size_t GROUP = 16;  // the most lines made at once
// Line i of a group runs i columns behind line 0, so its lane reads up to
// GROUP - 1 entries before and after a line: per-line arrays have this much
// room on either side.
constexpr std::size_t SLACK = GROUP;

// Where the lanes take their sources from: the scaled colours (4 int16 per
// column, red, green, blue, 0); for 24-bit pixels the multipliers leave as
// they are, the input lines themselves, their columns one to one with the
// output's (Raw) or by a column map (RawMapped); for 4 and 8 bits, the
// table index of every output column and the scaled colours of the table's
// entries (Indexed).
enum class LaneSource : uint8_t { Scaled, Raw, RawMapped, Indexed };
// How the diagonal share of the previous pixel's e is taken: zeff * e,
// through a reciprocal of PROPX, or from a table over every e.
enum class LaneDiagonal : uint8_t { Linear, Reciprocal, Table };

// One group's work, 1 to the kernel's lane count of lines. All but the
// lines' pointers and n are the run's, set once.
struct LaneJob {
  // The rules' parameters, red, green, blue (the run's own tables):
  // LOTHRESH, HITHRESH, GRAYTHRESH, PROPX, PROPY, PROPZ; what the diagonal
  // share takes besides (see LaneDiagonal): zeff, or the magic number and
  // shift of PROPX, or the table, the share for e at diag[c][e + 2048].
  const int16_t *lo, *hi, *gray, *propx, *propy, *propz;
  int16_t zeff[3], magic[3];
  int shift;
  const int16_t* diag[3];
  LaneSource source;
  LaneDiagonal diagonal;
  std::size_t width;  // columns per line
  const uint8_t* colours;  // Indexed: the scaled colour of each table entry, 8 bytes each
  int16_t* erry[3];  // column x at erry[c][x], readable to width + 2 * SLACK
  uint8_t* steps;    // (width + 2 * SLACK) rows of one index byte per lane

  std::size_t n;  // lines
  // Lane i's source at step t, which is its line's column t - i (from
  // -SLACK to width + SLACK): the 8 bytes at src[i] + 8t (Scaled); the 3
  // bytes, blue, green, red, at src[i] + 3t (Raw) or src[i] + map[i][t]
  // (RawMapped), with one more byte readable; the 8 bytes at colours + 8 *
  // src[i][t] (Indexed).
  const uint8_t* src[GROUP];
  const uint32_t* map[GROUP];
  uint8_t* pal[GROUP];  // line i's indices, column x at pal[i][x], x from -SLACK
};

// The kernels: the SSE2 one makes up to 8 lines, the AVX2 one up to 16.
void LanesSse2(const LaneJob& job);
void LanesAvx2(const LaneJob& job);
