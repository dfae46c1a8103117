// The yardstick of the picture rows of the benchmark: the library's bare
// decode of the file, every row from the top, as the tool asks the library
// for them (libspng: progressive, as stored; libjpeg: scanlines of RGB or
// grey, a file of several scans in buffered-image mode, every scan read
// first; giflib: the first image's rows; libwebp: the whole file read and
// demuxed, the first frame decoded to RGB or RGBA in one call), or for a
// raw PPM of maxval 255 its rows read, through the same stdio stream
// buffer, and nothing else: no sampling, no pass, no output.
//
//   decode <picture.png|.jpg|.gif|.webp|.ppm>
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
#ifdef VANDIC_HAVE_GIF
#include <gif_lib.h>
#endif
#ifdef VANDIC_HAVE_WEBP
#include <webp/decode.h>
#include <webp/demux.h>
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

#ifdef VANDIC_HAVE_GIF
int ReadGif(GifFileType* g, GifByteType* to, int n) {
  return static_cast<int>(std::fread(to, 1, static_cast<std::size_t>(n),
                                     static_cast<std::FILE*>(g->UserData)));
}

int DecodeGif(std::FILE* f) {
  int error = 0;
  GifFileType* g = DGifOpen(f, ReadGif, &error);
  if (g == nullptr) return 1;
  int status = 1;
  for (GifRecordType type; DGifGetRecordType(g, &type) == GIF_OK;) {
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(g, &code, &block) == GIF_ERROR) break;
      while (block != nullptr)
        if (DGifGetExtensionNext(g, &block) == GIF_ERROR) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(g) == GIF_ERROR) break;
    std::vector<GifPixelType> row(static_cast<std::size_t>(g->Image.Width));
    status = 0;
    for (int y = 0; y < g->Image.Height && status == 0; ++y)
      if (DGifGetLine(g, row.data(), g->Image.Width) == GIF_ERROR) status = 1;
    break;
  }
  DGifCloseFile(g, &error);
  return status;
}
#endif

#ifdef VANDIC_HAVE_WEBP
int DecodeWebp(std::FILE* f) {
  std::vector<uint8_t> file;
  uint8_t block[1 << 16];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
    file.insert(file.end(), block, block + n);
  const WebPData data{file.data(), file.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  WebPIterator it{};
  int status = 1;
  if (demux != nullptr && WebPDemuxGetFrame(demux, 1, &it)) {
    int w = 0, h = 0;
    uint8_t* px = it.has_alpha ? WebPDecodeRGBA(it.fragment.bytes, it.fragment.size, &w, &h)
                               : WebPDecodeRGB(it.fragment.bytes, it.fragment.size, &w, &h);
    status = px == nullptr;
    WebPFree(px);
    WebPDemuxReleaseIterator(&it);
  }
  WebPDemuxDelete(demux);
  return status;
}
#endif

// A raw PPM of maxval 255: its header, then its rows.
int DecodePpm(std::FILE* f) {
  unsigned w = 0, h = 0, maxval = 0;
  if (std::fscanf(f, "P6 %u %u %u", &w, &h, &maxval) != 3 || maxval != 255) return 1;
  std::fgetc(f);
  std::vector<uint8_t> row(3 * std::size_t{w});
  for (unsigned y = 0; y < h; ++y)
    if (std::fread(row.data(), row.size(), 1, f) != 1) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: decode <picture.png|.jpg|.gif|.webp|.ppm>\n", stderr);
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) return 1;
  static char buf[1 << 16];  // the tool's stream buffer
  std::setvbuf(f, buf, _IOFBF, sizeof buf);
  unsigned char first[3] = {};
  const std::size_t n = std::fread(first, 1, 3, f);
  std::rewind(f);
  // By the first bytes; a kind the build leaves out decodes nothing (status 2).
  const char kind = n < 3                                   ? '?'
                    : first[0] == 0xFF && first[1] == 0xD8 ? 'J'
                    : first[0] == 0x89                     ? 'N'
                    : first[0] == 'G'                      ? 'G'
                    : first[0] == 'R'                      ? 'W'
                    : first[0] == 'P'                      ? 'P'
                                                           : '?';
  int status = 2;
#ifdef VANDIC_HAVE_JPEG
  if (kind == 'J') status = DecodeJpeg(f);
#endif
#ifdef VANDIC_HAVE_PNG
  if (kind == 'N') status = DecodePng(f);
#endif
#ifdef VANDIC_HAVE_GIF
  if (kind == 'G') status = DecodeGif(f);
#endif
#ifdef VANDIC_HAVE_WEBP
  if (kind == 'W') status = DecodeWebp(f);
#endif
  if (kind == 'P') status = DecodePpm(f);
  std::fclose(f);
  return status;
}
