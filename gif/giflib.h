// The entries of giflib the GIF reader calls, one a line: a call of
// another is a line here (the tool is not linked to the library, so a call
// past this table does not link). Loaded when a GIF is first read
// (picture/library.h).
#pragma once
#include <gif_lib.h>

#include "picture/library.h"

#define VANDIC_GIF_ENTRIES(X) \
  X(DGifOpen)                 \
  X(DGifCloseFile)            \
  X(DGifGetRecordType)        \
  X(DGifGetExtension)         \
  X(DGifGetExtensionNext)     \
  X(DGifExtensionToGCB)       \
  X(DGifGetImageDesc)         \
  X(DGifGetLine)

struct GifEntries {
  static constexpr const char* SONAME = VANDIC_SONAME_GIF;
  VANDIC_GIF_ENTRIES(VANDIC_ENTRY)
  void Resolve(Library& library) { VANDIC_GIF_ENTRIES(VANDIC_RESOLVE) }
};
inline const GifEntries& Gif() { return Entries<GifEntries>(); }
