// Crop and scale geometry: settling the crop rectangle and the output size
// against the input, their report, and the two steppers that pick the input
// line and column of every output line and column. Scaling picks pixels; it
// never averages.
#pragma once
#include <cstdint>
#include <cstdio>

#include "picture/picture.h"

// Warnings raised while settling, in the order they print.
enum GeometryWarning : unsigned {
  WARN_CROPLEFT = 1u << 0,
  WARN_CROPRIGHT = 1u << 1,
  WARN_CROPBOTTOM = 1u << 2,
  WARN_CROPTOP = 1u << 3,
  WARN_WIDTH = 1u << 4,
};

// What the size requests are: the output's size (Size), a box the crop's
// shape fills as far as it can (Fit, --fit: FitBox), or a box the crop is
// cut to the shape of and then fills (Fill, --fill: FillBox).
enum class BoxRule : uint8_t { Size, Fit, Fill };

// Corrects the crop requests against the input's size, inW by inH (the
// upright picture's), and settles the output size in outW and outH, which
// hold the size requests. Returns the warnings raised. Under Fit and Fill a
// request of 0 is the crop's size on that side, under Size the input's; a
// width above maxW (--max-width, at least 1), asked for or so taken, is
// maxW, with its warning, before any box is fitted or filled.
unsigned SettleGeometry(uint16_t inW, uint16_t inH, Crop& crop, uint16_t& outW, uint16_t& outH,
                        BoxRule box = BoxRule::Size, uint16_t maxW = DEFAULTMAXWIDTH);

// The output size of a crop cw by ch in a box of W by H, each of which is
// the crop's size where it is 0: the whole width where the crop is at
// least as wide as the box in shape, outW = W and outH = (ch * W + cw / 2)
// / cw; otherwise outH = H and outW = (cw * H + ch / 2) / ch; never less
// than 1, in 64 bits. A crop with no columns keeps the box.
void FitBox(uint16_t cw, uint16_t ch, uint16_t& W, uint16_t& H);

// Cuts a settled crop to the shape of a box of W by H (neither 0) around
// its centre, in 64 bits: where cw * H > ch * W its width becomes
// max(1, floor(ch * W / H)) and (cw - that) / 2 columns are dropped on the
// left (the odd one, if any, on the right); otherwise its height becomes
// max(1, floor(cw * H / W)) and (ch - that) / 2 lines are dropped at the
// bottom (the odd one at the top). The output is then W by H.
void FillBox(Crop& crop, uint16_t W, uint16_t H);

// Prints the warnings raised, one line each, in their order.
void ReportWarnings(std::FILE* out, unsigned warnings);
// Prints the crop rectangle and output size lines.
void ReportGeometry(std::FILE* out, const Crop& crop, uint16_t outW, uint16_t outH);

// Vertical stepper. The accumulator is 32 bits wide, so output line k takes
// input line cropbot + floor(k * cropheight / outH) for every size.
struct RowStepper {
  int32_t hratio = 0;
  uint16_t irow = 0;  // the input line last read
  uint16_t orow = 0;  // the output line being made
};

// Starts at output line 0, before input line cropbot is read.
void StartRows(RowStepper& rs, const Crop& crop, uint16_t outH);
// Steps to the input line of output line orow; returns how many input lines
// must be read (in order) to have it in the buffer. irow counts them.
inline uint32_t AdvanceRow(RowStepper& rs, uint16_t cropheight, uint16_t outH) {
  rs.hratio += cropheight;
  uint32_t reads = 0;
  while (rs.hratio >= outH) {
    ++reads;
    rs.hratio -= outH;
  }
  rs.irow = wrapu16(rs.irow + reads);
  return reads;
}

// Horizontal stepper, restarted for every output line.
struct ColStepper {
  int32_t wratio = 0;
  uint16_t icol = 0;  // the input column of output column ocol
  uint16_t ocol = 0;
};

// Starts at output column 0, left of input column cropleft.
void StartCols(ColStepper& cs, const Crop& crop, uint16_t outW);
// Steps to the input column of output column ocol and returns it; never
// right of cropright.
inline uint16_t AdvanceCol(ColStepper& cs, uint16_t cropwidth, uint16_t outW) {
  cs.wratio += cropwidth;
  while (cs.wratio >= outW) {
    cs.icol = wrapu16(cs.icol + 1u);
    cs.wratio -= outW;
  }
  return cs.icol;
}

// The lines and columns the two steppers take, for a settled crop and
// output size, as one record.
void SelectLines(const Crop& crop, uint16_t outW, uint16_t outH, LineSelection& sel);
