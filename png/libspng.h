// The entries of libspng the PNG reader and writer call, one a line: a call
// of another is a line here (the tool is not linked to the library, so a
// call past this table does not link). Loaded when a PNG is first read or
// written (picture/library.h).
#pragma once
#include <spng.h>

#include "picture/library.h"

#define VANDIC_SPNG_ENTRIES(X) \
  X(spng_ctx_new)              \
  X(spng_ctx_new2)             \
  X(spng_ctx_free)             \
  X(spng_set_png_stream)       \
  X(spng_set_png_file)         \
  X(spng_set_crc_action)       \
  X(spng_set_option)           \
  X(spng_get_ihdr)             \
  X(spng_get_plte)             \
  X(spng_get_trns)             \
  X(spng_get_exif)             \
  X(spng_decode_chunks)        \
  X(spng_decode_image)         \
  X(spng_get_row_info)         \
  X(spng_decode_scanline)      \
  X(spng_set_ihdr)             \
  X(spng_set_plte)             \
  X(spng_encode_image)

struct SpngEntries {
  static constexpr const char* SONAME = VANDIC_SONAME_SPNG;
  VANDIC_SPNG_ENTRIES(VANDIC_ENTRY)
  void Resolve(Library& library) { VANDIC_SPNG_ENTRIES(VANDIC_RESOLVE) }
};
inline const SpngEntries& Spng() { return Entries<SpngEntries>(); }
