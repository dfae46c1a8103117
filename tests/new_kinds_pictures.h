// Test GIF and WebP files, written from known pixels by the libraries' own
// encoders (giflib's, libwebp's and its muxer's), as these kinds cannot be
// written by hand as a PNM can; and the pixels libwebp's default decoding
// gives back, the reference a WebP is held to (a lossy file's pixels are
// not the ones encoded). Each only in builds with its library.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/pictures.h"

#ifdef VANDIC_HAVE_GIF
#include <gif_lib.h>
#endif
#ifdef VANDIC_HAVE_WEBP
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>
#endif

namespace fixtures {

#ifdef VANDIC_HAVE_GIF

// A GIF of one image (or more: the later ones are plain copies of the
// first's size at the same place, with other indices), on a screen of its
// own size.
struct GifPicture {
  uint16_t screenwidth = 0, screenheight = 0;
  uint16_t left = 0, top = 0, width = 0, height = 0;
  bool interlace = false;
  std::vector<std::array<uint8_t, 3>> global;  // the screen's colours (red, green, blue), if any
  std::vector<std::array<uint8_t, 3>> local;   // the image's own, if any
  int transparent = -1;                        // the transparent index, in a control block
  int images = 1;
  // The index of the pixel at column x of row y of the image, counted from
  // the image's top left.
  std::function<uint8_t(uint32_t x, uint32_t y)> index = [](uint32_t, uint32_t) {
    return uint8_t{0};
  };
};

inline int GifWrite(GifFileType* g, const GifByteType* data, int n) {
  auto& out = *static_cast<Bytes*>(g->UserData);
  out.insert(out.end(), data, data + n);
  return n;
}

inline ColorMapObject* GifMap(const std::vector<std::array<uint8_t, 3>>& colours) {
  if (colours.empty()) return nullptr;
  std::vector<GifColorType> c;
  for (const auto& e : colours) c.push_back({e[0], e[1], e[2]});
  return GifMakeMapObject(static_cast<int>(c.size()), c.data());
}

inline Bytes MakeGif(const GifPicture& p) {
  Bytes out;
  int error = 0;
  GifFileType* g = EGifOpen(&out, GifWrite, &error);
  EGifSetGifVersion(g, true);
  ColorMapObject* global = GifMap(p.global);
  EGifPutScreenDesc(g, p.screenwidth, p.screenheight, 8, 0, global);
  for (int image = 0; image < p.images; ++image) {
    if (p.transparent >= 0) {
      GraphicsControlBlock gcb{};
      gcb.TransparentColor = p.transparent;
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    ColorMapObject* local = GifMap(p.local);
    EGifPutImageDesc(g, p.left, p.top, p.width, p.height, p.interlace, local);
    GifFreeMapObject(local);
    std::vector<GifPixelType> row(p.width);
    const auto put = [&](uint32_t y) {
      for (uint32_t x = 0; x < p.width; ++x)
        row[x] = static_cast<GifPixelType>(p.index(x, y) + image);
      EGifPutLine(g, row.data(), p.width);
    };
    if (p.interlace) {
      for (const auto& [start, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}})
        for (uint32_t y = start; y < p.height; y += step) put(y);
    } else {
      for (uint32_t y = 0; y < p.height; ++y) put(y);
    }
  }
  EGifCloseFile(g, &error);
  GifFreeMapObject(global);
  return out;
}

#endif

#ifdef VANDIC_HAVE_WEBP

// A WebP of width by height pixels, RGBA(x, y) giving each (red in the high
// byte, alpha in the low); lossless or lossy at quality 80, alpha kept
// where alpha is set.
struct WebpPicture {
  uint32_t width = 0, height = 0;
  bool lossless = false;
  bool alpha = false;
  std::function<uint32_t(uint32_t x, uint32_t y)> rgba = [](uint32_t, uint32_t) {
    return uint32_t{0xFF};
  };
};

inline Bytes MakeWebp(const WebpPicture& p) {
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint32_t v = p.rgba(x, y);
      px.insert(px.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                           static_cast<uint8_t>(v >> 8)});
      if (p.alpha) px.push_back(static_cast<uint8_t>(v));
    }
  uint8_t* mem = nullptr;
  const int w = static_cast<int>(p.width), h = static_cast<int>(p.height);
  const int stride = w * (p.alpha ? 4 : 3);
  const std::size_t size =
      p.lossless ? (p.alpha ? WebPEncodeLosslessRGBA(px.data(), w, h, stride, &mem)
                            : WebPEncodeLosslessRGB(px.data(), w, h, stride, &mem))
                 : (p.alpha ? WebPEncodeRGBA(px.data(), w, h, stride, 80, &mem)
                            : WebPEncodeRGB(px.data(), w, h, stride, 80, &mem));
  Bytes b(mem, mem + size);
  WebPFree(mem);
  return b;
}

// An animation on a canvas of width by height: each frame a still WebP
// (its bitstream) at its offset (even numbers, as the format stores them).
struct WebpFrame {
  Bytes still;
  int left = 0, top = 0;
};
inline Bytes MakeAnimation(uint32_t width, uint32_t height, const std::vector<WebpFrame>& frames) {
  WebPMux* mux = WebPMuxNew();
  for (const WebpFrame& f : frames) {
    WebPMuxFrameInfo info{};
    info.bitstream = {f.still.data(), f.still.size()};
    info.x_offset = f.left;
    info.y_offset = f.top;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_BLEND;
    WebPMuxPushFrame(mux, &info, 1);
  }
  WebPMuxAnimParams params{0, 0};
  WebPMuxSetAnimationParams(mux, &params);
  WebPMuxSetCanvasSize(mux, static_cast<int>(width), static_cast<int>(height));
  WebPData out{};
  WebPMuxAssemble(mux, &out);
  Bytes b(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  WebPMuxDelete(mux);
  return b;
}

// The RGBA pixels libwebp's default decoding gives of a still WebP, 4
// bytes a pixel, top row first.
inline std::vector<uint8_t> DecodeWebp(const Bytes& file) {
  int w = 0, h = 0;
  uint8_t* px = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
  std::vector<uint8_t> v(px, px + std::size_t(w) * std::size_t(h) * 4);
  WebPFree(px);
  return v;
}

#endif

}  // namespace fixtures
