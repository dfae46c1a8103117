// The lanes of the pass: the kernels that make up to 8 (SSE2, NEON), 16
// (AVX2) or 32 (AVX-512BW) output lines at once, one in each 16-bit lane of a
// register, and what they are given (LaneJob). How they work:
// convert/lanes_kernel.h.
#pragma once
#include <cstddef>
#include <cstdint>

// The lines of a group and the per-line arrays.
constexpr std::size_t GROUP = 32;  // the most lines made at once
// Line i of a group runs i columns behind line 0, so its lane reads up to
// GROUP - 1 entries before and after a line: per-line arrays have this much
// room on either side.
constexpr std::size_t SLACK = GROUP;
// The kernels that take their sources in blocks of steps read up to this
// many steps past the group's last one: the sources have that much more
// room after the line.
constexpr std::size_t BLOCK = 64;

// How often a group made beside others says how far it has come.
constexpr std::size_t SYNC = 64;

// Where the lanes' sources come from. For 24-bit pixels and colour tables
// the multipliers leave as they are, the sources are blue, green and red
// bytes, 3 per output column: the input line itself, its columns one to
// one with the output's (Raw); or made as each line is loaded, the input
// columns gathered through the column map (RawMapped), or the table
// colour of each output column's index (Indexed, 4 and 8 bits). Otherwise
// the scaled colours, 4 int16 per column, red, green, blue, 0 (Scaled).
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
  int16_t* erry[3];  // column x at erry[c][x], readable to width + 2 * SLACK
  uint8_t* steps;    // (width + 2 * SLACK) rows of one index byte per lane

  // Where a group is made beside the groups above and below it on other
  // threads: every SYNC steps and at the end the kernel calls sync with the
  // columns of erry it has made for the next group, and the columns of the
  // group above's erry it will read before it calls again (past the width:
  // all of them); sync returns once those are there. nullptr: alone.
  void (*sync)(const LaneJob& job, std::size_t made, std::size_t need);
  void* owner;  // sync's

  std::size_t n;  // lines
  // Lane i's source at step t, which is its line's column t - i (from
  // -SLACK to width + SLACK, and BLOCK more for bytes): the 8 bytes at
  // src[i] + 8t (Scaled), or the 3 bytes, blue, green, red, at src[i] + 3t,
  // with one more byte readable (the others).
  const uint8_t* src[GROUP];
  uint8_t* pal[GROUP];  // line i's indices, column x at pal[i][x], x from -SLACK
};

// The kernels: the SSE2 one makes up to 8 lines, the AVX2 one up to 16, the
// AVX-512BW one up to 32, and on AArch64 the NEON one up to 8.
void LanesSse2(const LaneJob& job);
void LanesAvx2(const LaneJob& job);
void LanesAvx512(const LaneJob& job);
void LanesNeon(const LaneJob& job);

// Indexed sources where the processor has AVX-512VBMI as well: the colour
// of output column x is entry index[col[x]] of the table (planes: the 256
// blue bytes, then the green, then the red), 3 bytes at out + 3x. Makes the
// columns 64 at a time while their input columns lie within 64 of each
// other, up to w; returns how many it made. index holds indices bytes.
std::size_t IndexedAvx512(const uint8_t* index, std::size_t indices, const uint16_t* col,
                          std::size_t w, const uint8_t* planes, uint8_t* out);
