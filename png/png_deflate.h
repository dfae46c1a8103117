// How the PNG writer compresses its lines: no filter on any line (the
// usual choice for palette pictures, and the dithered lines gain nothing
// from one) and zlib's settings below. bench/deflate.cpp times zlib alone
// on the same bytes with the same settings.
#pragma once

struct PngDeflate {
  int level;
  int windowbits;
  int memlevel;
  int strategy;  // zlib's Z_DEFAULT_STRATEGY (0)
};

constexpr PngDeflate PNGDEFLATE{6, 15, 8, 0};
