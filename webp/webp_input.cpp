// The WebP decoder, through libwebp: lossy (with or without an alpha
// chunk) and lossless, and of an animation its first frame, at its offset
// on the canvas, whose size is the picture's. The first frame is decoded
// as libwebp's animation decoder decodes it (which is how Pillow reads a
// WebP): the frame alone, by the library's default decoding, on a canvas
// left transparent around it; alpha, and the canvas outside the frame, are
// laid over the background. The whole file is read into memory, as the
// library's demuxer takes it; the frame is decoded incrementally into a
// picture of its own, as the library decodes nothing narrower, and its
// rows are sampled into the held lines as they are done, the decoding
// stopping after the lowest line the output takes. The file, that picture
// and what the library holds beside it (a lossless frame is decoded whole
// once more inside it) must fit in the reader's memory cap. An EXIF chunk's
// orientation turns the picture upright, as a JPEG's and a PNG's do. A
// build without libwebp knows a WebP by its first bytes and refuses it.
#include <algorithm>
#include <cstring>

#include "picture/bytes.h"
#include "picture/decoder.h"
#include "picture/exif.h"
#include "picture/held.h"
#include "picture/over.h"
#include "webp/webp.h"

namespace {

bool Recognise(const uint8_t* first, std::size_t n) {
  return n >= 12 && std::memcmp(first, "RIFF", 4) == 0 && std::memcmp(first + 8, "WEBP", 4) == 0;
}

}  // namespace

#ifndef VANDIC_HAVE_WEBP

extern const Decoder WEBP_DECODER{.recognise = Recognise, .absent = Fault::WebpNotBuilt};

#else

#include "webp/libwebp.h"

#include <memory>

namespace {

struct Free {
  void operator()(uint8_t* p) const { std::free(p); }
};

struct WebpState final : DecoderState {
  // The file, whole (or its first bytes alone, where it is beyond the cap).
  std::unique_ptr<uint8_t[], Free> data;
  std::size_t size = 0;
  bool overcap = false;  // the file alone is more than the reader may hold
  WebPDemuxer* demux = nullptr;
  WebPIterator frame{};  // the first frame
  bool framed = false;
  uint32_t width = 0, height = 0;  // the canvas
  bool alpha = false, animated = false;
  int format = 0;  // 1 lossy, 2 lossless, 0 not known
  unsigned orientation = 1;  // its EXIF chunk's
  // The frame's decoded picture, RGB or, with alpha, RGBA, and its decoder.
  std::size_t bpp = 3;
  std::unique_ptr<uint8_t[], Free> picture;
  WebPIDecoder* idec = nullptr;

  ~WebpState() override {
    if (idec != nullptr) Webp().WebPIDelete(idec);
    if (framed) WebpDemux().WebPDemuxReleaseIterator(&frame);
    WebpDemux().WebPDemuxDelete(demux);
  }
};

WebpState& State(InputReader& in) { return static_cast<WebpState&>(*in.state); }
const WebpState& State(const InputReader& in) { return static_cast<const WebpState&>(*in.state); }

uint8_t* Allocate(std::size_t n) { return static_cast<uint8_t*>(std::malloc(n)); }

// Both libraries, the demuxer's first.
Failure Load() {
  if (Failure f = LibraryLoaded<WebpDemuxEntries>()) return f;
  return LibraryLoaded<WebpEntries>();
}

// The file, read whole (its length is in its RIFF header), demuxed, and
// its first frame found; false where the library finds a fault (a file cut
// short among them). A file beyond the memory cap is not read: what its
// first bytes say is kept for the report, and the checks refuse it.
bool ReadHeader(InputReader& in, InputPicture& pic, const uint8_t* first, std::size_t n) {
  auto owned = std::make_unique<WebpState>();
  WebpState& s = *owned;
  in.state = std::move(owned);
  const uint64_t length = uint64_t{get_le32(first + 4)} + 8;
  s.overcap = length > in.maxmemory;
  // Beyond the cap, the first bytes that give the canvas's size.
  const std::size_t want = s.overcap ? 64 : static_cast<std::size_t>(length);
  s.data.reset(Allocate(std::max(want, n)));
  if (!s.data) return false;
  std::copy(first, first + n, s.data.get());
  s.size = n + (want > n ? std::fread(s.data.get() + n, 1, want - n, in.fpi.get()) : 0);
  if (s.overcap) {
    WebPBitstreamFeatures f{};
    // What the header's WebPGetFeatures does.
    if (Webp().WebPGetFeaturesInternal(s.data.get(), s.size, &f, WEBP_DECODER_ABI_VERSION) !=
        VP8_STATUS_OK)
      return false;
    s.width = static_cast<uint32_t>(f.width);
    s.height = static_cast<uint32_t>(f.height);
    s.alpha = f.has_alpha != 0;
    s.animated = f.has_animation != 0;
    s.format = f.format;
  } else {
    const WebPData whole{s.data.get(), s.size};
    // What the header's WebPDemux does.
    s.demux = WebpDemux().WebPDemuxInternal(&whole, 0, nullptr, WEBP_DEMUX_ABI_VERSION);
    if (s.demux == nullptr) return false;
    s.framed = WebpDemux().WebPDemuxGetFrame(s.demux, 1, &s.frame) != 0;
    if (!s.framed || !s.frame.complete || s.frame.fragment.size < 4) return false;
    s.width = WebpDemux().WebPDemuxGetI(s.demux, WEBP_FF_CANVAS_WIDTH);
    s.height = WebpDemux().WebPDemuxGetI(s.demux, WEBP_FF_CANVAS_HEIGHT);
    s.alpha = s.frame.has_alpha != 0;
    s.animated = (WebpDemux().WebPDemuxGetI(s.demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
    s.format = std::memcmp(s.frame.fragment.bytes, "VP8L", 4) == 0 ? 2 : 1;
    WebPChunkIterator exif{};
    if (WebpDemux().WebPDemuxGetChunk(s.demux, "EXIF", 1, &exif) != 0)
      s.orientation = ExifOrientation(exif.chunk.bytes, exif.chunk.size);
    WebpDemux().WebPDemuxReleaseChunkIterator(&exif);
  }
  pic.width = s.width;
  pic.height = s.height;
  pic.orientation = static_cast<uint8_t>(s.orientation);
  return true;
}

void Report(std::FILE* out, const char* iname, const InputReader& in) {
  const WebpState& s = State(in);
  std::fprintf(out,
               "input picture for %s:\n   format       WebP\n   width        %u\n"
               "   height       %u\n   compression  %s\n   alpha        %u\n"
               "   animated     %u\n",
               iname, s.width, s.height,
               s.format == 2 ? "lossless" : s.format == 1 ? "lossy" : "unknown",
               s.alpha ? 1u : 0u, s.animated ? 1u : 0u);
  // The EXIF orientation, where it says the picture is turned.
  if (s.orientation != 1) std::fprintf(out, "   orientation  %u\n", s.orientation);
  std::fputs("\n", out);
}

// The sizes, then what the decoding holds: the file, the frame's picture
// and, at about the same size, what the library keeps (a lossless frame
// whole in 4 bytes a pixel, a lossy frame's alpha twice in 1), and a few
// hundred bytes a column of rows it caches.
Failure Check(InputReader& in, InputPicture& pic, const char* iname) {
  WebpState& s = State(in);
  if (pic.width > 65535) return {Fault::TooWide, iname};
  if (pic.height > 65535) return {Fault::TooTall, iname};
  if (s.overcap) return {Fault::TooLarge, iname};
  const auto fw = static_cast<uint64_t>(s.frame.width), fh = static_cast<uint64_t>(s.frame.height);
  s.bpp = s.alpha ? 4 : 3;
  const uint64_t picture = fw * fh * s.bpp;
  const uint64_t library = s.format == 2 ? fw * fh * 4 : s.alpha ? fw * fh * 2 : 0;
  if (s.size + picture + library + fw * 256 > in.maxmemory) return {Fault::TooLarge, iname};
  s.picture.reset(Allocate(static_cast<std::size_t>(picture) + 1));  // SampleRgb reads a byte past it
  if (!s.picture) return {Fault::TooLarge, iname};
  s.idec = Webp().WebPINewRGB(s.alpha ? MODE_RGBA : MODE_RGB, s.picture.get(),
                       static_cast<std::size_t>(picture), static_cast<int>(fw * s.bpp));
  if (s.idec == nullptr) return {Fault::TooLarge, iname};
  return {};
}

// Samples held line to from row of the frame, which starts at canvas
// column left: the canvas outside it is the background. With alpha, the
// pixels are laid over it a block at a time (GatherOver).
template <bool Alpha>
void SampleRow(const HeldLines& h, const uint8_t* row, uint32_t left, uint32_t width,
               ColorTriple bg, Kernel kernel, uint8_t* to) {
  const uint16_t* cols = HeldColumns(h);
  const std::size_t w = HeldWidth(h);
  if constexpr (Alpha) {
    const auto pixel = [=](std::size_t x, uint8_t* p) {
      const uint32_t k = cols[x] - left;  // wraps for the columns left of the frame
      if (k < width) {
        std::memcpy(p, row + std::size_t{k} * 4, 4);
      } else {  // the background, opaque
        p[0] = bg.red;
        p[1] = bg.green;
        p[2] = bg.blue;
        p[3] = 255;
      }
    };
    GatherOver(w, pixel, Order::Rgba, bg, kernel, to);
  } else {
    for (std::size_t x = 0; x < w; ++x, to += 3) {
      const uint32_t k = cols[x] - left;  // wraps for the columns left of the frame
      ColorTriple c = bg;
      if (k < width) {
        const uint8_t* p = row + std::size_t{k} * 3;
        c = {p[2], p[1], p[0]};
      }
      to[0] = c.blue;
      to[1] = c.green;
      to[2] = c.red;
    }
  }
}

// The canvas's lines from the top down, to the lowest the output takes:
// those above the frame the background; then the frame's, given to the
// library a block at a time, its rows sampled as they are done; then those
// below it the background again.
Failure Start(InputReader& in, const InputPicture& pic, LineBuffers&, const char* iname) {
  WebpState& s = State(in);
  HeldLines& h = in.held;
  const ColorTriple bg = in.background;
  const auto left = static_cast<uint32_t>(s.frame.x_offset);
  const auto top = static_cast<uint32_t>(s.frame.y_offset);
  const auto width = static_cast<uint32_t>(s.frame.width);
  const auto height = static_cast<uint32_t>(s.frame.height);
  const auto background = [&h, bg](uint32_t line) {
    if (uint8_t* to = HeldLine(h, line)) {
      FillLine(h, to, bg);
      HeldDone(h, line);
    }
  };
  for (uint32_t line = 0; line < top && line <= h.last; ++line) background(line);
  // The whole canvas's RGB, the common case, moved without a look at each
  // sample.
  const bool rgb = !s.alpha && left == 0 && width == pic.width;
  const std::size_t stride = std::size_t{width} * s.bpp;
  const uint8_t* bytes = s.frame.fragment.bytes;
  const std::size_t size = s.frame.fragment.size;
  constexpr std::size_t BLOCK = 1 << 16;
  uint32_t done = 0;  // the frame's rows sampled
  for (std::size_t given = 0; done < height && top + done <= h.last;) {
    given = std::min(size, given + BLOCK);
    const VP8StatusCode status = Webp().WebPIUpdate(s.idec, bytes, given);
    if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) return {Fault::CannotRead, iname};
    if (status == VP8_STATUS_SUSPENDED && given == size) return {Fault::CannotRead, iname};
    int last = 0;
    if (status == VP8_STATUS_OK) last = static_cast<int>(height);
    else if (Webp().WebPIDecGetRGB(s.idec, &last, nullptr, nullptr, nullptr) == nullptr) last = 0;
    const auto rows = static_cast<uint32_t>(std::clamp(last, 0, static_cast<int>(height)));
    for (; done < rows; ++done)
      if (uint8_t* to = HeldLine(h, top + done)) {
        const uint8_t* row = s.picture.get() + std::size_t{done} * stride;
        if (rgb)
          SampleRgb(h, row, to);
        else if (s.alpha)
          SampleRow<true>(h, row, left, width, bg, in.kernel, to);
        else
          SampleRow<false>(h, row, left, width, bg, in.kernel, to);
        HeldDone(h, top + done);
      }
  }
  for (uint32_t line = top + height; line < pic.height && line <= h.last; ++line) background(line);
  return {};
}

}  // namespace

extern const Decoder WEBP_DECODER{.recognise = Recognise,
                                  .header = ReadHeader,
                                  .report = Report,
                                  .check = Check,
                                  .plan = PlanHeld,
                                  .start = Start,
                                  .next = NextHeld,
                                  .load = Load};

#endif
