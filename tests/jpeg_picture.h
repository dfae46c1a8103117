// Test JPEG files, written from known samples by libjpeg's compressor (a
// JPEG cannot be written by hand as a PNG can), and decoded back with the
// library's default settings, the pixels Pillow and djpeg give: the
// reference the tool's reader is held to. Only in builds with libjpeg.
#pragma once
#ifdef VANDIC_HAVE_JPEG
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

#include "tests/pictures.h"

namespace fixtures {

struct JpegPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  J_COLOR_SPACE space = JCS_RGB;  // what the samples are: JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
  bool progressive = false;
  int quality = 90;
  unsigned restart = 0;  // restart markers every this many MCU rows
  // Sample c of the pixel at column x of row y, counted from the top.
  std::function<uint8_t(uint32_t x, uint32_t y, unsigned c)> sample =
      [](uint32_t, uint32_t, unsigned) { return uint8_t{0}; };
  // APP1 segments after the header, in order (ExifSegment in
  // tests/pictures.h, or an XMP packet).
  std::vector<Bytes> app1;
};

inline Bytes MakeJpeg(const JpegPicture& p) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = p.width;
  c.image_height = p.height;
  c.in_color_space = p.space;
  c.input_components = p.space == JCS_GRAYSCALE ? 1 : p.space == JCS_CMYK ? 4 : 3;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, p.quality, TRUE);
  c.restart_in_rows = static_cast<int>(p.restart);
  if (p.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  for (const Bytes& m : p.app1)
    jpeg_write_marker(&c, JPEG_APP0 + 1, m.data(), static_cast<unsigned>(m.size()));
  const auto n = static_cast<unsigned>(c.input_components);
  std::vector<JSAMPLE> row(std::size_t{p.width} * n);
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x)
      for (unsigned k = 0; k < n; ++k) row[std::size_t{x} * n + k] = p.sample(x, y, k);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes b(mem, mem + size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return b;
}

// The picture a JPEG decodes to with the library's defaults, as 0xRRGGBB,
// rows from the top.
inline std::vector<std::vector<uint32_t>> DecodeJpeg(const Bytes& file) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  if (d.jpeg_color_space != JCS_GRAYSCALE) d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  const auto n = static_cast<unsigned>(d.output_components);
  std::vector<JSAMPLE> row(std::size_t{d.output_width} * n);
  std::vector<std::vector<uint32_t>> rows;
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    std::vector<uint32_t>& out = rows.emplace_back(d.output_width);
    for (std::size_t x = 0; x < out.size(); ++x) {
      const JSAMPLE* px = &row[x * n];
      out[x] = n == 1 ? uint32_t{px[0]} * 0x010101u
                      : uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return rows;
}

}  // namespace fixtures
#endif
