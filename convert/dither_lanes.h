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

// The steps of a group, at most: the width and, as lanes are behind one
// another and the last must go on until it has passed every share on,
// less than DITHERSLACK more; 16 more for the transposes of its rows.
constexpr std::size_t DITHERSTEPS = MAXWIDTH + 2 * DITHERSLACK;

struct DitherLanes {
  Kernel kernel;
  std::size_t lanes;  // of the kernel: 4, 8 or 16
  const DitherTables* t;
  const ColorTable* ColorsIn;
  uint16_t bitcount;
  uint16_t width;
  bool identity;  // every working value is its byte (sRGB, multipliers of 16)
  bool split;     // the columns one to one with the input's, and AVX2 to split them
  DitherLaneJob job;
  // The run's tables (DitherLaneJob), the input column of every output
  // column, and the working colour of every colour table entry.
  std::array<int32_t, 256> K, T, ep;
  std::array<std::array<int32_t, 256>, 3> A, mp;
  std::array<uint16_t, MAXWIDTH> colmap;
  std::array<std::array<int16_t, 256>, 3> table;
  // The working values of each line of the group, per component, column
  // x at DITHERSLACK + x; as the lanes take them (the stage of
  // DitherLaneJob); the errors the lines after a group receive; the lanes'
  // indices at every step; and each line's indices, column x at
  // DITHERSLACK + x.
  std::array<std::array<std::array<int16_t, DITHERSTEPS + 16>, 3>, DITHERLANES> lines;
  std::array<int16_t, 3 * DITHERLANES * (DITHERSTEPS + 16)> stage;
  std::array<std::array<int32_t, DITHERSTEPS>, 3> U, W;
  std::array<uint8_t, DITHERLANES * (DITHERSTEPS + 16)> out;
  std::array<std::array<uint8_t, DITHERSTEPS + 16>, DITHERLANES> index;
  // The lines held: n of them, line i made for input line irows[i].
  std::size_t n;
  std::array<uint16_t, DITHERLANES> irows;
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

// Takes the input line in lb, input line irow, as the next output line's
// source. Returns the number of lines now held; the group is full at
// dl.lanes.
std::size_t HoldDitherLine(DitherLanes& dl, const LineBuffers& lb, uint16_t irow);

// Makes the lines held, the first of them output line orow: line i's
// indices at DitherIndices(dl, i), made for input line dl.irows[i].
// Returns how many, and lets go of them.
std::size_t MakeDitherLines(DitherLanes& dl, uint16_t orow);
inline const uint8_t* DitherIndices(const DitherLanes& dl, std::size_t i) {
  return dl.index[i].data() + DITHERSLACK;
}

// The share rules' quotient as the lanes take it (for the tests): the
// multiplier and shift of StartDitherLanes for weight w over divisor d,
// applied to e, |e| <= 4095; and the error's |e| for strength s from |c -
// m|.
int32_t LaneShare(int32_t e, int32_t w, int32_t d);
int32_t LaneStrength(int32_t d, int32_t strength);
