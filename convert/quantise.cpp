// The quantiser. Every sum, difference and product is reduced to 16 bits
// before it is divided or stored, and every division truncates toward zero,
// so the results are those of 16-bit two's-complement arithmetic exactly.
#include "convert/quantise.h"

uint8_t QuantisePixel(const Parameters& p, ErrorState& es, const ColorTriple& src,
                      uint16_t ocol) {
  Triple16& below = es.erry[ocol];
  Triple16 v{};
  unsigned palinx = 0;
  unsigned intens = 0;
  unsigned lointens = 0;
  for (std::size_t clr = 0; clr < 3; ++clr) {
    // The component done last lands in bit 2, so red ends in bit 0.
    palinx >>= 1u;
    const int16_t s = Component(src, clr);
    v[clr] = div16(mul16(s, p.MULT[clr]), 16);
    // below[clr] is what the line before left for this column.
    v[clr] = add16(v[clr], add16(below[clr], es.errx[clr]));
    const int16_t vv = v[clr];
    if (vv >= p.LOTHRESH[clr]) {
      palinx |= 4u;
      if (vv >= p.HITHRESH[clr]) intens = 8;
    } else if (vv >= p.GRAYTHRESH) {
      ++lointens;
    }
  }
  palinx |= intens;
  // Intensity needs a colour bit, so 8 comes only from here.
  if (palinx == 0 && lointens == 3) palinx = 8;

  for (std::size_t clr = 0; clr < 3; ++clr) {
    const int16_t out = Component(COLORSOUT[palinx], clr);
    const int16_t e = div16(sub16(v[clr], out), 16);
    // errx still holds PROPX times the previous pixel's e: rescaling it by
    // PROPZ / PROPX gives the diagonal share of that pixel.
    const int16_t d = p.PROPX[clr] != 0
                          ? div16(mul16(es.errx[clr], p.PROPZ[clr]), p.PROPX[clr])
                          : mul16(es.errx[clr], p.PROPZ[clr]);
    below[clr] = add16(mul16(p.PROPY[clr], e), d);
    es.errx[clr] = mul16(p.PROPX[clr], e);
  }
  return static_cast<uint8_t>(palinx);
}
