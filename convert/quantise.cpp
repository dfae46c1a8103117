// The quantiser. Every sum, difference and product is reduced to 16 bits
// before it is divided or stored, and every division truncates toward zero,
// so the results are those of 16-bit two's-complement arithmetic exactly.
#include "convert/quantise.h"

#include "convert/geometry.h"

uint8_t QuantisePixel(const Parameters& p, ErrorState& es, const ColorTriple& src,
                      uint16_t ocol) {
  Triple16 v{};
  for (std::size_t clr = 0; clr < 3; ++clr) {
    // erry is what the line before left for this column.
    v[clr] = add16(ScaleComponent(p, clr, Component(src, clr)),
                   add16(es.erry[clr][ocol], es.errx[clr]));
  }
  const uint8_t palinx = ColourIndex(p, v);
  for (std::size_t clr = 0; clr < 3; ++clr) {
    const int16_t out = Component(COLORSOUT[palinx], clr);
    const int16_t e = div16(sub16(v[clr], out), 16);
    // errx still holds what the previous pixel left for this one.
    es.erry[clr][ocol] = add16(mul16(p.PROPY[clr], e), DiagonalShare(p, clr, es.errx[clr]));
    es.errx[clr] = mul16(p.PROPX[clr], e);
  }
  return palinx;
}

void QuantiseLine(const Parameters& p, ErrorState& es, const ColorTable& ColorsIn,
                  uint16_t bitcount, const Crop& crop, uint16_t outW, LineBuffers& lb) {
  StartErrorLine(es);
  ColStepper cols;
  const uint16_t cropwidth = asu16(crop.cropwidth);
  for (StartCols(cols, crop, outW); cols.ocol < outW; ++cols.ocol) {
    const uint16_t icol = AdvanceCol(cols, cropwidth, outW);
    const ColorTriple src = SourcePixel(lb, ColorsIn, bitcount, icol);
    StorePixel(lb, cols.ocol, QuantisePixel(p, es, src, cols.ocol));
  }
}
