// What the palette path's lane kernels are given (DitherLaneJob) and the
// kernels themselves: up to 4 (SSE2), 8 (AVX2) or 32 (AVX-512BW) output
// lines at once, one in each 32-bit lane of a register (of two, for
// AVX-512). How they work:
// convert/dither_lanes_kernel.h; how the pass feeds them:
// convert/dither_lanes.h. This header includes nothing but the standard
// integer types, as the kernels' files may include nothing else (see
// convert/lanes_kernel.h for why).
#pragma once
#include <cstddef>
#include <cstdint>

// The most lines made at once: the 32-bit lanes of two AVX-512 registers.
constexpr std::size_t DITHERLANES = 32;
// Line i of a group runs lag * i columns behind line 0 (a lag of 3 at the
// most): every per-line row (a line's working values, the carried errors)
// has this much room before column 0 and after the last column, which is
// more than a lane ever reads outside its line (93 columns before, 95
// after, with 32 lanes).
constexpr std::size_t DITHERSLACK = 128;

// How often a group made beside others says how far it has come.
constexpr std::size_t DITHERSYNC = 64;

// The places a share can go to, as slots: dy 0 with dx +1, +2 (slots 0,
// 1); dy 1 with dx -2 to +2 (slots 2 to 6); dy 2 with dx -2 to +2 (slots 7
// to 11). A method's shape is the set of its slots, bit s for slot s.
constexpr std::size_t DITHERSLOTS = 12;
constexpr int SlotDx(std::size_t s) {
  return s < 2 ? static_cast<int>(s) + 1 : s < 7 ? static_cast<int>(s) - 4 : static_cast<int>(s) - 9;
}
constexpr int SlotDy(std::size_t s) { return s < 2 ? 0 : s < 7 ? 1 : 2; }
// The slot of (dx, dy); DITHERSLOTS where there is none.
constexpr std::size_t SlotOf(int dx, int dy) {
  for (std::size_t s = 0; s < DITHERSLOTS; ++s)
    if (SlotDx(s) == dx && SlotDy(s) == dy) return s;
  return DITHERSLOTS;
}

// The shapes the lanes are built for: every method's but the sixteen
// colours' rule shares its shape with one of these (Rgbi's is
// false-floyd-steinberg's, stucki's jarvis's, sierra2's burkes's).
constexpr uint32_t DITHERSHAPES[] = {
    0x039,  // floyd-steinberg: (+1, 0); (-1, 1), (0, 1), (+1, 1)
    0x031,  // false-floyd-steinberg, rgbi: (+1, 0); (0, 1), (+1, 1)
    0xFFF,  // jarvis, stucki: two on the line, five on each of the next two
    0x07F,  // burkes, sierra2: two on the line, five on the next
    0x77F,  // sierra: the same and (-1, 2), (0, 2), (+1, 2)
    0x019,  // sierra-lite: (+1, 0); (-1, 1), (0, 1)
    0x23B,  // atkinson: (+1, 0), (+2, 0); (-1, 1), (0, 1), (+1, 1); (0, 2)
};

// How far a shape's shares reach back (the most -dx) and forward (the most
// dx) on line dy, 0 where none does.
constexpr int ShapeBack(uint32_t shape, int dy) {
  int b = 0;
  for (std::size_t s = 0; s < DITHERSLOTS; ++s)
    if ((shape >> s & 1u) != 0 && SlotDy(s) == dy && -SlotDx(s) > b) b = -SlotDx(s);
  return b;
}
constexpr int ShapeFore(uint32_t shape, int dy) {
  int f = 0;
  for (std::size_t s = 0; s < DITHERSLOTS; ++s)
    if ((shape >> s & 1u) != 0 && SlotDy(s) == dy && SlotDx(s) > f) f = SlotDx(s);
  return f;
}
// The columns each line runs behind the line below it: one more than the
// shares to the next line reach back, so that every share a pixel receives
// from the line below was made at an earlier step.
constexpr std::size_t ShapeLag(uint32_t shape) {
  return static_cast<std::size_t>(ShapeBack(shape, 1)) + 1u;
}

// One group's work, 1 to the kernel's lane count of lines. All but the
// last block are the run's, set once.
struct DitherLaneJob {
  uint32_t shape;  // the method's slots; 0 for the ordered methods and none
  bool ordered;    // Bayer offsets before matching (with shape 0)
  bool grey;       // every usable match colour a grey: the nearest by levels
  bool wide;       // distances of linear light, which need their common part
  std::size_t width;  // columns per line
  std::size_t lag;    // ShapeLag(shape), or 0 where nothing is diffused
  int32_t top;        // the clamp's top, 255 or 4095
  int32_t weight[3];  // of the distances
  int32_t weight2[3];  // twice those
  // The places the nearest is chosen among: the usable entries, or (grey)
  // the distinct grey levels, ascending. Per place: K and A of the distance
  // (K - 2^31 where wide), the threshold between a level and the next (T,
  // grey), its match colour per component (mp) and its index (ep).
  std::size_t places;
  std::size_t bucket;  // places padded to 2, 8 or 16 (0: not padded)
  const int32_t* K;
  const int32_t* A[3];
  const int32_t* T;
  const int32_t* mp[3];
  const int32_t* ep;
  // The error: |e| = (|c - m| * smagic) >> 20; each share (|e| * M) >> shift
  // with the sign of e, flipped where flip is -1, per slot and component.
  int32_t smagic;
  int32_t shift;
  int32_t M[DITHERSLOTS][3];
  int32_t flip[DITHERSLOTS][3];
  // Ordered: the matrix's size and the offsets, [component][row][column]
  // of 8 x 8.
  uint16_t bayer;
  const int16_t* offset;
  // The lines' working values as the lanes take them: at step t, a row of
  // DITHERLANES values per component (red, green, blue), lane i's at
  // stage[(3 * t + c) * DITHERLANES + i], which is column t - lag * i of
  // its line (kept only for the line's columns).
  const int16_t* stage;
  // The errors the line after the group receives (U, column x at U[c][x])
  // and what the line after that receives from the group's last line
  // (W), readable and writable DITHERSLACK columns either side.
  int32_t* U[3];
  int32_t* W[3];
  // The index each lane chose at every step, a row of DITHERLANES bytes per
  // step (those of the kernel's lanes written).
  uint8_t* out;
  bool flips;  // a share of a negative weight (the sixteen colours' shares)

  // Where a group is made beside the groups above and below it on other
  // threads: every DITHERSYNC steps and at the end the diffusing kernel
  // calls sync with the columns of U and W it has made for the next group
  // (all of U's and W's before that column), and the columns of them it
  // will read before it calls again (past the width: all of them); sync
  // returns once the group above has made those. nullptr: alone.
  void (*sync)(const DitherLaneJob& job, std::size_t made, std::size_t need);
  void* owner;  // sync's

  std::size_t n;     // lines
  uint16_t orow;     // the first's output line
};

void DitherLanesSse2(const DitherLaneJob& job);
void DitherLanesAvx2(const DitherLaneJob& job);
void DitherLanesAvx512(const DitherLaneJob& job);

// Where the processor has AVX2: the first w pixels of 3 bytes (blue,
// green, red) at bgr as three rows of 16-bit values, 16 pixels at a time;
// returns how many it made (the rest are left to the caller).
std::size_t DitherSplitAvx2(const uint8_t* bgr, std::size_t w, int16_t* red, int16_t* green,
                            int16_t* blue);
