// The entries of libwebp and of its demuxer, libwebpdemux (a library of its
// own), that the WebP reader calls, one a line in each: a call of another
// is a line here (the tool is not linked to either, so a call past these
// tables does not link). The headers' WebPGetFeatures and WebPDemux are
// inline functions that call WebPGetFeaturesInternal and WebPDemuxInternal
// with the headers' ABI versions: the reader makes the same calls through
// the tables. Loaded when a WebP is first read (picture/library.h).
#pragma once
#include <webp/decode.h>
#include <webp/demux.h>

#include "picture/library.h"

#define VANDIC_WEBP_ENTRIES(X) \
  X(WebPGetFeaturesInternal)   \
  X(WebPINewRGB)               \
  X(WebPIUpdate)               \
  X(WebPIDecGetRGB)            \
  X(WebPIDelete)

#define VANDIC_WEBPDEMUX_ENTRIES(X) \
  X(WebPDemuxInternal)              \
  X(WebPDemuxGetI)                  \
  X(WebPDemuxGetFrame)              \
  X(WebPDemuxReleaseIterator)       \
  X(WebPDemuxGetChunk)              \
  X(WebPDemuxReleaseChunkIterator)  \
  X(WebPDemuxDelete)

struct WebpEntries {
  static constexpr const char* SONAME = VANDIC_SONAME_WEBP;
  VANDIC_WEBP_ENTRIES(VANDIC_ENTRY)
  void Resolve(Library& library) { VANDIC_WEBP_ENTRIES(VANDIC_RESOLVE) }
};
struct WebpDemuxEntries {
  static constexpr const char* SONAME = VANDIC_SONAME_WEBPDEMUX;
  VANDIC_WEBPDEMUX_ENTRIES(VANDIC_ENTRY)
  void Resolve(Library& library) { VANDIC_WEBPDEMUX_ENTRIES(VANDIC_RESOLVE) }
};
inline const WebpEntries& Webp() { return Entries<WebpEntries>(); }
inline const WebpDemuxEntries& WebpDemux() { return Entries<WebpDemuxEntries>(); }
