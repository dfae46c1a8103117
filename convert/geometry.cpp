// Crop and size settling, the crop and scale report, and the steppers.
#include "convert/geometry.h"

#include <algorithm>

unsigned SettleGeometry(uint16_t inW, uint16_t inH, Crop& crop, uint16_t& outW, uint16_t& outH,
                        BoxRule box, uint16_t maxW) {
  const bool fit = box != BoxRule::Size;
  unsigned warnings = 0;
  // Comparisons with the input size are unsigned, so a negative request
  // counts as too large. Left and bottom warn even for 0 (a width or height
  // of 0 has no valid column); right and top stay silent for their 0 default.
  if (asu16(crop.cropleft) >= inW) {
    warnings |= WARN_CROPLEFT;
    crop.cropleft = 0;
  }
  if (asu16(crop.cropright) >= inW ||
      asu16(crop.cropright) <= asu16(crop.cropleft)) {
    if (crop.cropright != 0) warnings |= WARN_CROPRIGHT;
    crop.cropright = wrap16(inW - 1);
  }
  if (asu16(crop.cropbot) >= inH) {
    warnings |= WARN_CROPBOTTOM;
    crop.cropbot = 0;
  }
  // Lines are compared unsigned too, so inputs taller than 32767 lines crop
  // like any other.
  if (asu16(crop.croptop) >= inH || asu16(crop.croptop) <= asu16(crop.cropbot)) {
    if (crop.croptop != 0) warnings |= WARN_CROPTOP;
    crop.croptop = wrap16(inH - 1);
  }
  crop.cropwidth = add16(sub16(crop.cropright, crop.cropleft), 1);
  crop.cropheight = add16(sub16(crop.croptop, crop.cropbot), 1);

  // A request of 0 takes the input's full size, not the crop's, and with
  // a box the crop's; a width above maxW (1024 unless --max-width says
  // otherwise), asked for or taken from a wider input or crop, becomes maxW.
  if (outW == 0) outW = fit ? asu16(crop.cropwidth) : inW;
  if (outH == 0) outH = fit ? asu16(crop.cropheight) : inH;
  if (outW > maxW) {
    warnings |= WARN_WIDTH;
    outW = maxW;
  }
  if (box == BoxRule::Fit) FitBox(asu16(crop.cropwidth), asu16(crop.cropheight), outW, outH);
  if (box == BoxRule::Fill && outW != 0 && outH != 0) FillBox(crop, outW, outH);
  return warnings;
}

void FillBox(Crop& crop, uint16_t W, uint16_t H) {
  const uint64_t cw = asu16(crop.cropwidth), ch = asu16(crop.cropheight);
  if (cw * H > ch * W) {
    const uint64_t width = std::max<uint64_t>(1, ch * W / H);  // below cw
    crop.cropleft = wrap16(asu16(crop.cropleft) + static_cast<int32_t>((cw - width) / 2));
    crop.cropwidth = wrap16(static_cast<int32_t>(width));
    crop.cropright = wrap16(asu16(crop.cropleft) + static_cast<int32_t>(width) - 1);
  } else {
    const uint64_t height = std::max<uint64_t>(1, cw * H / W);  // at most ch
    crop.cropbot = wrap16(asu16(crop.cropbot) + static_cast<int32_t>((ch - height) / 2));
    crop.cropheight = wrap16(static_cast<int32_t>(height));
    crop.croptop = wrap16(asu16(crop.cropbot) + static_cast<int32_t>(height) - 1);
  }
}

void FitBox(uint16_t cw, uint16_t ch, uint16_t& W, uint16_t& H) {
  if (W == 0) W = cw;
  if (H == 0) H = ch;
  if (cw == 0) return;
  // Each quotient stays within the side it is fitted to: ch * W <= cw * H
  // gives outH <= H, and the other way outW <= W.
  const uint64_t w = W, h = H;
  if (uint64_t{cw} * h >= uint64_t{ch} * w)
    H = static_cast<uint16_t>(std::max<uint64_t>(1, (uint64_t{ch} * w + cw / 2u) / cw));
  else
    W = static_cast<uint16_t>(std::max<uint64_t>(1, (uint64_t{cw} * h + ch / 2u) / ch));
}

void ReportWarnings(std::FILE* out, unsigned warnings) {
  if (warnings & WARN_CROPLEFT) std::fputs("invalid crop left\n", out);
  if (warnings & WARN_CROPRIGHT) std::fputs("invalid crop right\n", out);
  if (warnings & WARN_CROPBOTTOM) std::fputs("invalid crop bottom\n", out);
  if (warnings & WARN_CROPTOP) std::fputs("invalid crop top\n", out);
  if (warnings & WARN_WIDTH) std::fputs("desired width too large\n", out);
}

void ReportGeometry(std::FILE* out, const Crop& crop, uint16_t outW, uint16_t outH) {
  // The crop ratio divides the signed sizes, the output ratio the unsigned
  // ones; every "%4d" shows a 16-bit value as signed.
  std::fprintf(out, "crop rectangle: (%4d,%4d)-(%4d,%4d)  (X=%4d)/(Y=%4d) = %f\n",
               crop.cropleft, crop.cropbot, crop.cropright, crop.croptop, crop.cropwidth,
               crop.cropheight, static_cast<double>(crop.cropwidth) / crop.cropheight);
  std::fprintf(out, "                                 output: (X=%4d)/(Y=%4d) = %f\n\n",
               as16(outW), as16(outH), static_cast<double>(outW) / outH);
}

void StartRows(RowStepper& rs, const Crop& crop, uint16_t outH) {
  rs.hratio = int32_t{outH} - asu16(crop.cropheight);
  rs.irow = wrapu16(asu16(crop.cropbot) - 1u);
  rs.orow = 0;
}

void StartCols(ColStepper& cs, const Crop& crop, uint16_t outW) {
  cs.icol = wrapu16(asu16(crop.cropleft) - 1u);
  cs.wratio = int32_t{outW} - asu16(crop.cropwidth);
  cs.ocol = 0;
}

void SelectLines(const Crop& crop, uint16_t outW, uint16_t outH, LineSelection& sel) {
  sel.outW = outW;
  sel.outH = outH;
  ColStepper cs;
  for (StartCols(cs, crop, outW); cs.ocol < outW; ++cs.ocol)
    sel.columns[cs.ocol] = AdvanceCol(cs, asu16(crop.cropwidth), outW);
  sel.rows.fill(0);
  RowStepper rs;
  for (StartRows(rs, crop, outH); rs.orow < outH; ++rs.orow) {
    AdvanceRow(rs, asu16(crop.cropheight), outH);
    sel.rows[rs.irow / 64u] |= uint64_t{1} << (rs.irow % 64u);
  }
}
