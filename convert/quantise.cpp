// The quantiser. Every sum, difference and product is reduced to 16 bits
// before it is divided or stored, and every division truncates toward zero,
// so the results are those of 16-bit two's-complement arithmetic exactly.
#include "convert/quantise.h"

#include "convert/geometry.h"

int16_t ScaleComponent(const Parameters& p, std::size_t clr, uint8_t s) {
  return div16(mul16(s, p.MULT[clr]), 16);
}

uint8_t ColourIndex(const Parameters& p, const Triple16& v) {
  unsigned palinx = 0;
  unsigned intens = 0;
  unsigned lointens = 0;
  for (std::size_t clr = 0; clr < 3; ++clr) {
    // The component done last lands in bit 2, so red ends in bit 0.
    palinx >>= 1u;
    if (v[clr] >= p.LOTHRESH[clr]) {
      palinx |= 4u;
      if (v[clr] >= p.HITHRESH[clr]) intens = 8;
    } else if (v[clr] >= p.GRAYTHRESH) {
      ++lointens;
    }
  }
  palinx |= intens;
  // Intensity needs a colour bit, so 8 comes only from here.
  if (palinx == 0 && lointens == 3) palinx = 8;
  return static_cast<uint8_t>(palinx);
}

int16_t DiagonalShare(const Parameters& p, std::size_t clr, int16_t errx) {
  return p.PROPX[clr] != 0 ? div16(mul16(errx, p.PROPZ[clr]), p.PROPX[clr])
                           : mul16(errx, p.PROPZ[clr]);
}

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
