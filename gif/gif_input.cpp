// The GIF decoder, through giflib: the first image of the file, interlaced
// or not, at its offset on the logical screen, whose size is the picture's
// (an image reaching past the screen is cut at its edge). The screen
// outside the image, and the image's transparent index (the last graphic
// control block before it), are the background; an index past the colour
// table is black. Its rows are decoded one at a time, as stored (the four
// passes of an interlaced image in turn), into the held lines, and the
// decoding stops after the lowest line the output takes. What giflib holds
// for it (its code tables, the colour tables, one row) is far less than the
// reader's memory cap can be. A build without giflib knows a GIF by its
// signature and refuses it.
#include <algorithm>
#include <array>

#include "gif/gif.h"
#include "picture/decoder.h"
#include "picture/held.h"

namespace {

bool Recognise(const uint8_t* first, std::size_t n) {
  return n >= 6 && std::equal(first, first + 3, "GIF") &&
         (std::equal(first + 3, first + 6, "87a") || std::equal(first + 3, first + 6, "89a"));
}

}  // namespace

#ifndef VANDIC_HAVE_GIF

extern const Decoder GIF_DECODER{.recognise = Recognise, .absent = Fault::GifNotBuilt};

#else

#include "gif/giflib.h"

#include <memory>

namespace {

struct GifState final : DecoderState {
  GifFileType* gif = nullptr;
  std::FILE* f = nullptr;
  // The first bytes, read to know the kind, go to the library first.
  std::array<uint8_t, FIRSTBYTES> first{};
  std::size_t nfirst = 0, given = 0;
  int transparent = NO_TRANSPARENT_COLOR;  // the image's transparent index
  const ColorMapObject* map = nullptr;     // the image's colours, or the screen's
  // Every index as its colour: the background where transparent, black
  // past the table.
  std::array<ColorTriple, 256> table{};
  std::unique_ptr<GifPixelType[]> row;  // one row of the image, as indices

  ~GifState() override {
    int error = 0;
    if (gif != nullptr) Gif().DGifCloseFile(gif, &error);
  }
};

GifState& State(InputReader& in) { return static_cast<GifState&>(*in.state); }
const GifState& State(const InputReader& in) { return static_cast<const GifState&>(*in.state); }

// The library's reads: the first bytes again, then the stream.
int ReadBytes(GifFileType* gif, GifByteType* to, int length) {
  GifState& s = *static_cast<GifState*>(gif->UserData);
  auto left = static_cast<std::size_t>(std::max(length, 0));
  std::size_t n = 0;
  for (; n < left && s.given < s.nfirst; ++n) to[n] = s.first[s.given++];
  n += std::fread(to + n, 1, left - n, s.f);
  return static_cast<int>(n);
}

// The screen, and every record up to the first image's descriptor (the
// graphic control blocks give its transparent index): false where the
// library finds a fault, or the file has no image before its end.
bool ReadHeader(InputReader& in, InputPicture& pic, const uint8_t* first, std::size_t n) {
  auto owned = std::make_unique<GifState>();
  GifState& s = *owned;
  in.state = std::move(owned);
  std::copy(first, first + n, s.first.begin());
  s.nfirst = n;
  s.f = in.fpi.get();
  int error = 0;
  s.gif = Gif().DGifOpen(&s, ReadBytes, &error);
  if (s.gif == nullptr) return false;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (Gif().DGifGetRecordType(s.gif, &type) == GIF_ERROR) return false;
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type != EXTENSION_RECORD_TYPE) return false;  // the end, before any image
    int code = 0;
    GifByteType* block = nullptr;
    if (Gif().DGifGetExtension(s.gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
      GraphicsControlBlock gcb{};
      if (Gif().DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
        s.transparent = gcb.TransparentColor;
    }
    while (block != nullptr)
      if (Gif().DGifGetExtensionNext(s.gif, &block) == GIF_ERROR) return false;
  }
  if (Gif().DGifGetImageDesc(s.gif) == GIF_ERROR) return false;
  if (s.gif->SWidth <= 0 || s.gif->SHeight <= 0) return false;
  s.map = s.gif->Image.ColorMap != nullptr ? s.gif->Image.ColorMap : s.gif->SColorMap;
  pic.width = static_cast<uint32_t>(s.gif->SWidth);
  pic.height = static_cast<uint32_t>(s.gif->SHeight);
  return true;
}

void Report(std::FILE* out, const char* iname, const InputReader& in) {
  const GifState& s = State(in);
  const GifImageDesc& image = s.gif->Image;
  std::fprintf(out,
               "input picture for %s:\n   format       GIF\n   width        %d\n"
               "   height       %d\n   image left   %d\n   image top    %d\n"
               "   image width  %d\n   image height %d\n   interlace    %d\n"
               "   colours      %d\n",
               iname, s.gif->SWidth, s.gif->SHeight, image.Left, image.Top, image.Width,
               image.Height, image.Interlace ? 1 : 0, s.map != nullptr ? s.map->ColorCount : 0);
  if (s.transparent == NO_TRANSPARENT_COLOR)
    std::fputs("   transparent  none\n\n", out);
  else
    std::fprintf(out, "   transparent  %d\n\n", s.transparent);
}

// A GIF's sizes have 16 bits: no check of them. An image with no colour
// table, its own or the screen's, cannot be read.
Failure Check(InputReader& in, InputPicture&, const char* iname) {
  GifState& s = State(in);
  if (s.map == nullptr) return {Fault::CannotRead, iname};
  s.row.reset(new GifPixelType[static_cast<std::size_t>(s.gif->Image.Width) + 1]);
  return {};
}

// Samples held line to from an image row that starts at screen column
// left and holds width indices: a column outside it is the background.
void SampleRow(const GifState& s, const HeldLines& h, ColorTriple bg, uint32_t left,
               uint32_t width, uint8_t* to) {
  const uint16_t* cols = HeldColumns(h);
  const std::size_t w = HeldWidth(h);
  const GifPixelType* row = s.row.get();
  const ColorTriple* table = s.table.data();
  for (std::size_t x = 0; x < w; ++x, to += 3) {
    const uint32_t k = cols[x] - left;  // wraps for the columns left of the image
    const ColorTriple c = k < width ? table[row[k]] : bg;
    to[0] = c.blue;
    to[1] = c.green;
    to[2] = c.red;
  }
}

// Where the four passes of an interlaced image start, and their steps.
constexpr std::array<uint32_t, 4> PASSSTART{0, 4, 2, 1};
constexpr std::array<uint32_t, 4> PASSSTEP{8, 8, 4, 2};

// The screen's lines from the top down, to the lowest the output takes:
// those above the image the background, then the image's rows as stored
// (in an interlaced image, pass by pass, the last holding every row left:
// its lines come in parts), then those below it the background again.
Failure Start(InputReader& in, const InputPicture& pic, LineBuffers&, const char* iname) {
  GifState& s = State(in);
  HeldLines& h = in.held;
  const ColorTriple bg = in.background;
  const GifImageDesc& image = s.gif->Image;
  const ColorMapObject& map = *s.map;
  for (uint32_t i = 0; i < s.table.size(); ++i) {
    const GifColorType c = i < static_cast<uint32_t>(map.ColorCount) ? map.Colors[i] : GifColorType{};
    s.table[i] = static_cast<int>(i) == s.transparent ? bg : ColorTriple{c.Blue, c.Green, c.Red};
  }
  const auto left = static_cast<uint32_t>(image.Left), top = static_cast<uint32_t>(image.Top);
  const auto width = static_cast<uint32_t>(image.Width), height = static_cast<uint32_t>(image.Height);
  const auto background = [&h, bg](uint32_t line) {
    if (uint8_t* to = HeldLine(h, line)) {
      FillLine(h, to, bg);
      HeldDone(h, line);
    }
  };
  for (uint32_t line = 0; line < top && line <= h.last; ++line) background(line);
  const uint32_t passes = width == 0 ? 0 : image.Interlace ? 4 : 1;
  for (uint32_t pass = 0; pass < passes; ++pass) {
    const uint32_t start = image.Interlace ? PASSSTART[pass] : 0;
    const uint32_t step = image.Interlace ? PASSSTEP[pass] : 1;
    for (uint32_t r = start; r < height; r += step) {
      if (pass + 1 == passes && top + r > h.last) break;
      if (Gif().DGifGetLine(s.gif, s.row.get(), image.Width) == GIF_ERROR)
        return {Fault::CannotRead, iname};
      if (uint8_t* to = HeldLine(h, top + r)) {
        SampleRow(s, h, bg, left, width, to);
        HeldDone(h, top + r);
      }
    }
  }
  for (uint32_t line = top + height; line < pic.height && line <= h.last; ++line) background(line);
  return {};
}

// The held lines' plan: an interlaced image's lines come in parts, one a
// pass.
Failure Plan(InputReader& in, const InputPicture& pic, const Crop& crop, const LineSelection& sel,
             LineForm& form, const char* iname) {
  in.held.partial = State(in).gif->Image.Interlace;
  return PlanHeld(in, pic, crop, sel, form, iname);
}

}  // namespace

extern const Decoder GIF_DECODER{.recognise = Recognise,
                                 .header = ReadHeader,
                                 .report = Report,
                                 .check = Check,
                                 .plan = Plan,
                                 .start = Start,
                                 .next = NextHeld,
                                 .load = LibraryLoaded<GifEntries>};

#endif
