// The entries of libjpeg the JPEG reader calls, one a line: a call of
// another is a line here (the tool is not linked to the library, so a call
// past this table does not link). The header's jpeg_create_decompress is a
// macro that calls jpeg_CreateDecompress with the header's version and
// record size: the reader makes the same call through the table. Loaded
// when a JPEG is first read (picture/library.h).
#pragma once
#include <cstdio>  // jpeglib.h needs FILE declared before it

#include <jpeglib.h>

#include "picture/library.h"

#define VANDIC_JPEG_ENTRIES(X) \
  X(jpeg_std_error)            \
  X(jpeg_CreateDecompress)     \
  X(jpeg_destroy_decompress)   \
  X(jpeg_read_header)          \
  X(jpeg_set_marker_processor) \
  X(jpeg_has_multiple_scans)   \
  X(jpeg_start_decompress)     \
  X(jpeg_consume_input)        \
  X(jpeg_start_output)         \
  X(jpeg_read_scanlines)       \
  X(jpeg_skip_scanlines)       \
  X(jpeg_finish_decompress)    \
  X(jpeg_resync_to_restart)

struct JpegEntries {
  static constexpr const char* SONAME = VANDIC_SONAME_JPEG;
  VANDIC_JPEG_ENTRIES(VANDIC_ENTRY)
  void Resolve(Library& library) { VANDIC_JPEG_ENTRIES(VANDIC_RESOLVE) }
};
inline const JpegEntries& Jpeg() { return Entries<JpegEntries>(); }
