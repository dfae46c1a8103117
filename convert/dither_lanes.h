// The palette path in the pass's lanes: up to 16 output lines made at once
// by the lane kernels of convert/dither_lanes_kernel.h, byte for byte as
// DitherLine (convert/dither.h) makes them one after another. The pass
// (convert/pass.cpp) starts them for a run where the rules allow, holds
// each line's working values here as it is taken, and hands the lines'
// indices on once a group is made. Serpentine runs take the plain kernel:
// their lines do not run the same way.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/dither.h"
#include "convert/dither_lanes_job.h"
#include "picture/kernel.h"
#include "picture/picture.h"

// The steps of a group of width columns, at most: the width and, as lanes
// are behind one another and the last must go on until it has passed
// every share on, less than DITHERSLACK more; 16 more for the transposes
// of its rows.
constexpr std::size_t DitherSteps(std::size_t width) { return width + 2 * DITHERSLACK; }

// Where the arrays of columns of a run of width columns lie in the lanes'
// room, one after another, each from a multiple of 64 bytes, so that the
// pages a run touches follow its width, not the widest (see DitherLanes):
// the column map, U and W, then the first group's arrays (DitherGroupRoom);
// the rows of the lines' working values (int16) and of their indices
// (bytes) are linerow and indexrow long, those of U and W (int32) urow.
struct DitherGroupRoom {
  std::size_t lines, stage, out, index, size;
};
struct DitherRoom {
  std::size_t linerow, indexrow, urow;
  std::size_t colmap, U, W, group, size;
};
constexpr std::size_t DitherRounded(std::size_t bytes) { return (bytes + 63u) / 64u * 64u; }
constexpr std::size_t DitherLineRow(std::size_t width) {
  return DitherRounded(2 * (DitherSteps(width) + 16)) / 2;
}
constexpr std::size_t DitherIndexRow(std::size_t width) { return DitherRounded(DitherSteps(width) + 16); }
constexpr DitherGroupRoom DitherGroupRoomFor(std::size_t width) {
  const std::size_t steps = DitherSteps(width);
  DitherGroupRoom g{};
  g.lines = 0;
  g.stage = g.lines + 2 * 3 * DITHERLANES * DitherLineRow(width);
  g.out = g.stage + DitherRounded(2 * 3 * DITHERLANES * (steps + 16));
  g.index = g.out + DitherRounded(DITHERLANES * (steps + 16));
  g.size = g.index + DITHERLANES * DitherIndexRow(width);
  return g;
}
constexpr DitherRoom DitherRoomFor(std::size_t width) {
  const std::size_t steps = DitherSteps(width);
  DitherRoom r{};
  r.linerow = DitherLineRow(width);
  r.indexrow = DitherIndexRow(width);
  r.urow = DitherRounded(4 * steps) / 4;
  r.colmap = 0;
  r.U = r.colmap + DitherRounded(2 * width);
  r.W = r.U + 4 * 3 * r.urow;
  r.group = r.W + 4 * 3 * r.urow;
  r.size = r.group + DitherGroupRoomFor(width).size;
  return r;
}

// A group of lines in the making, with its arrays (as DitherGroupRoomFor
// lays them out): the working values of each line, per component, line
// i's component c at lines + (3 * i + c) * linerow, column x at
// DITHERSLACK + x; as the lanes take them (the stage of DitherLaneJob);
// the lanes' indices at every step (out); and each line's indices, line
// i's at index + i * indexrow, column x at DITHERSLACK + x. The lines
// held: n of them, line i made for input line irows[i], the first output
// line orow.
struct DitherGroup {
  int16_t* lines;
  int16_t* stage;
  uint8_t* out;
  uint8_t* index;
  std::size_t n;
  uint16_t orow;
  std::array<uint16_t, DITHERLANES> irows;
  // The lines' bytes held as they are, for MakeDitherLines to take as the
  // working values (where a thread makes the group, so that the run's
  // thread only copies them; HoldsBytes), rather than the values.
  bool held;
  DitherLaneJob job;  // the run's, with the group's arrays and lines
};

struct DitherLanes {
  Kernel kernel;
  std::size_t lanes;  // of the kernel: 4, 8 or 16
  const DitherTables* t;
  const ColorTable* ColorsIn;
  uint16_t bitcount;
  uint16_t width;
  bool identity;  // every working value is its byte (sRGB, multipliers of 16)
  bool consecutive;  // the columns one to one with the input's
  bool split;        // and AVX2 to split them
  DitherLaneJob job;
  // The run's tables (DitherLaneJob) and the working colour of every
  // colour table entry.
  std::array<int32_t, 256> K, T, ep;
  std::array<std::array<int32_t, 256>, 3> A, mp;
  std::array<std::array<int16_t, 256>, 3> table;
  // The arrays of columns, in the room as DitherRoomFor lays them out for
  // the run (StartDitherLanes): the input column of every output column
  // (colmap[x]); the errors the lines after a group receive (U and W, the
  // job's); and the first group, where the run's thread makes the lines.
  std::size_t linerow, indexrow;
  uint16_t* colmap;
  DitherGroup first;
  alignas(16) std::array<uint8_t, DitherRoomFor(MAXWIDTH).size> room;
};

// The lines kernel k makes at once on the palette path: 4 (SSE2), 8 (AVX2)
// or 32 (AVX-512BW) where this build has those lanes and the processor
// runs them; 0 for any other kernel (NEON's among them), which leaves the
// path to its plain kernel.
std::size_t DitherLaneCount(Kernel k);

// Sets up the lanes of kernel k (Sse2, Avx2 or Avx512) for a run of the
// tables t (built by StartDither), its errors cleared; false where the run
// takes the plain kernel (serpentine, or no lanes in this build).
bool StartDitherLanes(DitherLanes& dl, const DitherTables& t, Kernel k, const ColorTable& ColorsIn,
                      uint16_t bitcount, const Crop& columns, uint16_t outW);

// Lays a group's arrays out at room (DitherGroupRoomFor.size bytes, from
// a multiple of 64) for the run the lanes were started for, no lines held.
void LayDitherGroup(const DitherLanes& dl, DitherGroup& g, uint8_t* room);

// Whether a group's lines can be held as their bytes (DitherGroup::held):
// 24-bit pixels, each working value its byte, the columns one to one.
bool HoldsBytes(const DitherLanes& dl);

// Takes the input line in lb, input line irow, as the next output line's
// source in group g (the first where none is given). Returns the number of
// lines it now holds; the group is full at dl.lanes.
std::size_t HoldDitherLine(const DitherLanes& dl, DitherGroup& g, const LineBuffers& lb, uint16_t irow);
inline std::size_t HoldDitherLine(DitherLanes& dl, const LineBuffers& lb, uint16_t irow) {
  return HoldDitherLine(dl, dl.first, lb, irow);
}

// Where a group is made beside the groups above and below it on other
// threads, the kernel's sync (DitherLaneJob) and its owner; nullptr: alone.
using DitherSync = void (*)(const DitherLaneJob& job, std::size_t made, std::size_t need);

// Makes the lines group g holds, the first of them output line orow (as
// set when its first line was held, where none is given): line i's
// indices at DitherIndices(dl, g, i), made for input line g.irows[i].
// Returns how many, and lets go of them.
std::size_t MakeDitherLines(const DitherLanes& dl, DitherGroup& g, DitherSync sync = nullptr,
                            void* owner = nullptr);
inline std::size_t MakeDitherLines(DitherLanes& dl, uint16_t orow) {
  dl.first.orow = orow;
  return MakeDitherLines(dl, dl.first);
}
inline const uint8_t* DitherIndices(const DitherLanes& dl, const DitherGroup& g, std::size_t i) {
  return g.index + i * dl.indexrow + DITHERSLACK;
}
inline const uint8_t* DitherIndices(const DitherLanes& dl, std::size_t i) {
  return DitherIndices(dl, dl.first, i);
}

// The share rules' quotient as the lanes take it (for the tests): the
// multiplier and shift of StartDitherLanes for weight w over divisor d,
// applied to e, |e| <= 4095; and the error's |e| for strength s from |c -
// m|.
int32_t LaneShare(int32_t e, int32_t w, int32_t d);
int32_t LaneStrength(int32_t d, int32_t strength);
