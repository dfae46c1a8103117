// The yardstick of the PNG and JPEG rows of the benchmark: the library's
// bare decode of the file, every row from the top, as the tool asks the
// library for them (libspng: progressive, as stored; libjpeg: scanlines of
// RGB or grey, a file of several scans in buffered-image mode, every scan
// read first), through the same stdio stream buffer, and nothing else: no
// sampling, no pass, no output.
//
//   decode <picture.png|picture.jpg>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef VANDIC_HAVE_PNG
#include <spng.h>
#endif
#ifdef VANDIC_HAVE_JPEG
#include <jpeglib.h>
#endif

namespace {

#ifdef VANDIC_HAVE_PNG
int ReadPng(spng_ctx*, void* user, void* dest, std::size_t length) {
  return std::fread(dest, length, 1, static_cast<std::FILE*>(user)) == 1 ? 0 : SPNG_IO_EOF;
}

int DecodePng(std::FILE* f) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_stream(ctx, ReadPng, f);
  spng_ihdr ihdr{};
  int r = spng_get_ihdr(ctx, &ihdr);
  std::size_t len = 0;
  if (r == 0) r = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE);
  if (r == 0) r = spng_decoded_image_size(ctx, SPNG_FMT_RAW, &len);
  // The widest scanline: the image's row.
  std::vector<uint8_t> row(r == 0 ? len / ihdr.height + 1 : 0);
  while (r == 0) r = spng_decode_scanline(ctx, row.data(), row.size());
  spng_ctx_free(ctx);
  return r == SPNG_EOI ? 0 : 1;
}
#endif

#ifdef VANDIC_HAVE_JPEG
struct Jump {
  jpeg_error_mgr err;
  std::jmp_buf jump;
};
[[noreturn]] void Exit(j_common_ptr c) { std::longjmp(reinterpret_cast<Jump*>(c->err)->jump, 1); }

int DecodeJpeg(std::FILE* f) {
  jpeg_decompress_struct c{};
  Jump e{};
  c.err = jpeg_std_error(&e.err);
  e.err.error_exit = Exit;
  if (setjmp(e.jump) != 0) {
    jpeg_destroy_decompress(&c);
    return 1;
  }
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  c.out_color_space = c.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  c.buffered_image = jpeg_has_multiple_scans(&c);
  jpeg_start_decompress(&c);
  if (c.buffered_image) {
    while (jpeg_consume_input(&c) != JPEG_REACHED_EOI) {
    }
    jpeg_start_output(&c, c.input_scan_number);
  }
  JSAMPARRAY row = c.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                       c.output_width * static_cast<JDIMENSION>(c.output_components), 1);
  while (c.output_scanline < c.output_height) jpeg_read_scanlines(&c, row, 1);
  jpeg_destroy_decompress(&c);
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: decode <picture.png|picture.jpg>\n", stderr);
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) return 1;
  static char buf[1 << 16];  // the tool's stream buffer
  std::setvbuf(f, buf, _IOFBF, sizeof buf);
  unsigned char first[3] = {};
  // Unused in a build with neither library, which decodes nothing (status 2).
  [[maybe_unused]] const bool jpeg =
      std::fread(first, 3, 1, f) == 1 && first[0] == 0xFF && first[1] == 0xD8;
  std::rewind(f);
  int status = 2;
#ifdef VANDIC_HAVE_JPEG
  if (jpeg) status = DecodeJpeg(f);
#endif
#ifdef VANDIC_HAVE_PNG
  if (!jpeg) status = DecodePng(f);
#endif
  std::fclose(f);
  return status;
}
