// The kinds refused by their first bytes.
#include "files/refused.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

// Whether the n bytes at first hold text at offset at.
bool Has(const uint8_t* first, std::size_t n, std::size_t at, std::string_view text) {
  return n >= at + text.size() && std::memcmp(first + at, text.data(), text.size()) == 0;
}

bool Tiff(const uint8_t* first, std::size_t n) {
  return Has(first, n, 0, std::string_view("II*\0", 4)) ||
         Has(first, n, 0, std::string_view("MM\0*", 4));
}

// An ISO base media file whose first box, ftyp, names one of brands as
// its major brand.
bool Brand(const uint8_t* first, std::size_t n, std::initializer_list<std::string_view> brands) {
  if (!Has(first, n, 4, "ftyp")) return false;
  for (const std::string_view brand : brands)
    if (Has(first, n, 8, brand)) return true;
  return false;
}
bool Heif(const uint8_t* first, std::size_t n) {
  return Brand(first, n, {"heic", "heix", "mif1", "hevc"});
}
bool Avif(const uint8_t* first, std::size_t n) { return Brand(first, n, {"avif", "avis"}); }

bool Pdf(const uint8_t* first, std::size_t n) { return Has(first, n, 0, "%PDF-"); }

// Blanks (spaces, tabs, line ends), then the start of an SVG element or of
// an XML declaration, within the bytes looked at.
bool Svg(const uint8_t* first, std::size_t n) {
  std::size_t at = 0;
  while (at < n &&
         (first[at] == ' ' || first[at] == '\t' || first[at] == '\r' || first[at] == '\n'))
    ++at;
  return Has(first, n, at, "<svg") || Has(first, n, at, "<?xml");
}

}  // namespace

extern const Decoder TIFF_REFUSED{.recognise = Tiff, .absent = Fault::TiffNotRead};
extern const Decoder HEIF_REFUSED{.recognise = Heif, .absent = Fault::HeifNotRead, .look = 12};
extern const Decoder AVIF_REFUSED{.recognise = Avif, .absent = Fault::AvifNotRead, .look = 12};
extern const Decoder PDF_REFUSED{.recognise = Pdf, .absent = Fault::PdfNotRead};
extern const Decoder SVG_REFUSED{.recognise = Svg, .absent = Fault::SvgNotRead, .look = LOOK};
