/* A C program (C11) using the shared library through its header alone, as
 * a caller in another language would: it writes a 24-bit bitmap of a
 * picture of its own, converts the picture's pixels in memory and the
 * bitmap as a file under the same options, and finds the same indices; a
 * mistake and a failure come in the command's words. Prints what differs
 * and exits 1, or exits 0.
 *   c_api_test DIR   (a directory to write its files in) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vandic/vandic.h"

enum { W = 50, H = 30 };

static int failures = 0;

static void expect(int ok, const char *what) {
  if (!ok) {
    printf("not so: %s\n", what);
    ++failures;
  }
}

static void put16(FILE *f, unsigned v) {
  fputc((int)(v & 0xFFu), f);
  fputc((int)(v >> 8 & 0xFFu), f);
}

/* The picture as a bitmap of the 26-byte layout, 24 bits, lines from the
 * bottom, each padded to 4 bytes. */
static int write_bitmap(const char *name, const uint8_t *rgb) {
  FILE *f = fopen(name, "wb");
  if (f == NULL) return 0;
  const unsigned line = (3u * W + 3u) / 4u * 4u;
  const unsigned size = 26u + line * H;
  put16(f, 0x4D42);
  put16(f, size & 0xFFFFu);
  put16(f, size >> 16);
  put16(f, 0);
  put16(f, 0);
  put16(f, 26);
  put16(f, 0);
  put16(f, 12);
  put16(f, 0);
  put16(f, W);
  put16(f, H);
  put16(f, 1);
  put16(f, 24);
  for (int y = H - 1; y >= 0; --y) {
    for (int x = 0; x < W; ++x) {
      const uint8_t *p = rgb + 3 * (W * y + x);
      fputc(p[2], f);
      fputc(p[1], f);
      fputc(p[0], f);
    }
    for (unsigned k = 3u * W; k < line; ++k) fputc(0, f);
  }
  return fclose(f) == 0;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    printf("usage: c_api_test DIR\n");
    return 2;
  }
  char bmp[4096], raw[4096];
  snprintf(bmp, sizeof bmp, "%s/c_api_test.bmp", argv[1]);
  snprintf(raw, sizeof raw, "%s/c_api_test.raw", argv[1]);

  static uint8_t rgb[3 * W * H];
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t *p = rgb + 3 * (W * y + x);
      p[0] = (uint8_t)(5 * x + y);
      p[1] = (uint8_t)(8 * y);
      p[2] = (uint8_t)(255 - 3 * x - 2 * y);
    }
  expect(write_bitmap(bmp, rgb), "the bitmap is written");

  vandic *v = vandic_new();
  expect(v != NULL, "a handle");
  if (v == NULL) return 1;
  expect(strcmp(vandic_version(), "") != 0, "a version");
  expect(vandic_option(v, "palette", "acep7") == VANDIC_OK, "--palette=acep7");
  expect(vandic_option(v, "dither", "atkinson") == VANDIC_OK, "--dither=atkinson");
  expect(vandic_option(v, "serpentine", NULL) == VANDIC_OK, "--serpentine");
  expect(vandic_option(v, "I", "20 16 16") == VANDIC_OK, "-I 20 16 16");

  /* The pixels in memory, into the handle's own indices. */
  expect(vandic_inspect_pixels(v, rgb, W, H, 3 * W, 3) == VANDIC_OK, "the pixels are inspected");
  expect(vandic_width(v) == W && vandic_height(v) == H, "the picture's own size");
  uint8_t colours[768];
  expect(vandic_colours(v, colours) == 7, "seven colours");
  expect(colours[3] == 255 && colours[4] == 255 && colours[5] == 255, "the second is white");
  expect(vandic_convert_pixels(v, NULL, 0) == VANDIC_OK, "the pixels are converted");
  static uint8_t indices[W * H];
  const uint8_t *own = vandic_indices(v);
  expect(own != NULL, "the handle's indices");
  if (own != NULL) memcpy(indices, own, sizeof indices);

  /* The file, as the command converts it at its own size into the indices
   * alone, a byte each. */
  expect(vandic_option(v, "w", "0") == VANDIC_OK && vandic_option(v, "h", "0") == VANDIC_OK &&
             vandic_option(v, "bits", "8") == VANDIC_OK,
         "-w 0 -h 0 --bits=8");
  expect(vandic_convert_file(v, bmp, raw) == VANDIC_OK, "the file is converted");
  expect(strstr(vandic_report(v), "output picture for ") != NULL, "the report");
  static uint8_t written[W * H + 1];
  FILE *f = fopen(raw, "rb");
  const size_t n = f != NULL ? fread(written, 1, sizeof written, f) : 0;
  if (f != NULL) fclose(f);
  expect(n == sizeof indices, "the raw file holds a byte a pixel");
  expect(memcmp(indices, written, sizeof indices) == 0, "the file's indices are the pixels'");

  /* A mistake, and a failure, in the command's words. */
  expect(vandic_option(v, "palete", "acep7") == VANDIC_MISTAKE, "--palete is a mistake");
  expect(strcmp(vandic_message(v),
                "unknown option: --palete=acep7 (did you mean --palette?)\n"
                "Try 'vandic --help'.") == 0,
         "the mistake's message");
  expect(vandic_convert_file(v, "no such file.bmp", raw) == VANDIC_FAILURE, "a missing file fails");
  expect(strcmp(vandic_message(v), "cannot open file: no such file.bmp") == 0, "the failure's message");
  expect(strstr(vandic_reason(v), "vandic: no such file.bmp: ") == vandic_reason(v), "its reason");
  expect(vandic_status(v) == 1, "status 1");

  vandic_free(v);
  remove(bmp);
  remove(raw);
  return failures == 0 ? 0 : 1;
}
