// The JPEG decoder, through libjpeg's interface (libjpeg-turbo): baseline
// and progressive, YCbCr and grey, scanline by scanline with the library's
// default decoding into the held lines; the orientation of the first APP1
// segment that holds EXIF is read with the header. The library
// never prints: its fatal errors, and the warnings that mean pixels were
// lost, long-jump back to the one call into it that met them and become
// "cannot read file". A build without libjpeg knows a JPEG by its first
// bytes and refuses it.
#include <cstdio>

#include "jpeg/jpeg.h"
#include "picture/decoder.h"
#include "picture/exif.h"
#include "picture/held.h"

namespace {

bool Recognise(const uint8_t* first, std::size_t n) {
  return n >= 3 && first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF;
}

}  // namespace

#ifndef VANDIC_HAVE_JPEG

extern const Decoder JPEG_DECODER{.recognise = Recognise, .absent = Fault::JpegNotBuilt};

#else

#include "jpeg/libjpeg.h"
#include <jerror.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>

namespace {

struct JpegState final : DecoderState {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_source_mgr src{};
  std::jmp_buf jump{};
  int code = 0;  // the library's error or warning that ended the last call
  bool created = false;
  bool toobig = false;  // wider or taller than the library reads (its header is not read)
  long maxmemory = 0;  // the reader's cap, for the library
  std::FILE* f = nullptr;
  // The first bytes, read to know the kind, then the stream, a block at a
  // time.
  std::array<uint8_t, FIRSTBYTES> first{};
  std::size_t nfirst = 0;
  bool given = false;
  std::array<uint8_t, 1 << 16> buffer{};
  JSAMPARRAY row = nullptr;  // one output line, in the library's memory
  bool exif = false;  // an APP1 segment holding EXIF was met
  unsigned orientation = 1;
  std::unique_ptr<uint8_t[]> segment;  // room for one APP1 segment, once one is met

  ~JpegState() override {
    if (created) Jpeg().jpeg_destroy_decompress(&cinfo);
  }
};

JpegState& State(InputReader& in) { return static_cast<JpegState&>(*in.state); }
const JpegState& State(const InputReader& in) { return static_cast<const JpegState&>(*in.state); }
JpegState& State(j_common_ptr c) { return *static_cast<JpegState*>(c->client_data); }
JpegState& State(j_decompress_ptr c) { return *static_cast<JpegState*>(c->client_data); }

// The warnings that mean the data ended early or is corrupt, so that
// pixels are lost: each fails the reading. The others (an unknown JFIF
// revision or Adobe transform) are ignored.
bool LosesPixels(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:          // the file ends before its end marker
    case JWRN_HUFF_BAD_CODE:     // corrupt entropy-coded data
    case JWRN_ARITH_BAD_CODE:
    case JWRN_HIT_MARKER:        // a data segment ends early
    case JWRN_EXTRANEOUS_DATA:   // bytes where a marker should be
    case JWRN_MUST_RESYNC:       // a restart marker missing or out of order
    case JWRN_NOT_SEQUENTIAL:    // a scan a sequential file cannot have
    case JWRN_BOGUS_PROGRESSION: return true;  // a progressive scan out of order
    default: return false;
  }
}

[[noreturn]] void ErrorExit(j_common_ptr c) {
  JpegState& s = State(c);
  s.code = c->err->msg_code;
  std::longjmp(s.jump, 1);
}

void EmitMessage(j_common_ptr c, int level) {
  if (level < 0 && LosesPixels(c->err->msg_code)) ErrorExit(c);
}

void OutputMessage(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr c) {
  JpegState& s = State(c);
  if (!s.given) {
    s.given = true;
    s.src.next_input_byte = s.first.data();
    s.src.bytes_in_buffer = s.nfirst;
    if (s.nfirst > 0) return TRUE;
  }
  const std::size_t n = std::fread(s.buffer.data(), 1, s.buffer.size(), s.f);
  if (n == 0) {
    // The end of the file: a warning that fails the reading, as the
    // library's own sources give it.
    WARNMS(c, JWRN_JPEG_EOF);
    static constexpr JOCTET EOI[2] = {0xFF, JPEG_EOI};
    s.src.next_input_byte = EOI;
    s.src.bytes_in_buffer = 2;
    return TRUE;
  }
  s.src.next_input_byte = s.buffer.data();
  s.src.bytes_in_buffer = n;
  return TRUE;
}

void SkipInputData(j_decompress_ptr c, long count) {
  jpeg_source_mgr& src = State(c).src;
  if (count <= 0) return;
  auto left = static_cast<std::size_t>(count);
  while (left > src.bytes_in_buffer) {
    left -= src.bytes_in_buffer;
    FillInputBuffer(c);
  }
  src.next_input_byte += left;
  src.bytes_in_buffer -= left;
}

void TermSource(j_decompress_ptr) {}

// An APP1 segment, read through the source as the library reads markers:
// the first that begins with "Exif\0\0" gives the orientation; the others
// (XMP, say) are passed over. At most one segment, 65533 bytes, is held at
// a time, however many a file has.
boolean ReadApp1(j_decompress_ptr c) {
  JpegState& s = State(c);
  jpeg_source_mgr& src = s.src;
  const auto byte = [&]() -> uint8_t {
    if (src.bytes_in_buffer == 0) FillInputBuffer(c);
    --src.bytes_in_buffer;
    return *src.next_input_byte++;
  };
  const uint32_t high = byte();
  const uint32_t length = high << 8 | byte();
  if (length < 2) return TRUE;  // no room even for the length: nothing to read
  const uint32_t n = length - 2;
  if (s.exif) {
    SkipInputData(c, static_cast<long>(n));
    return TRUE;
  }
  // Held by the state, as a frame the library may long-jump out of holds
  // no C++ object.
  if (!s.segment) s.segment.reset(new uint8_t[65536]);
  uint8_t* data = s.segment.get();
  for (uint32_t i = 0; i < n; ++i) data[i] = byte();
  constexpr uint8_t EXIF[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (n >= 6 && std::equal(EXIF, EXIF + 6, data)) {
    s.exif = true;
    s.orientation = ExifOrientation(data, n);
  }
  return TRUE;
}

// Each call into the library runs in one of these frames, which error_exit
// and the warnings that lose pixels long-jump back to: they hold no C++
// object, only the library's record and plain values, and say how the
// calls ended by the library's code (0 when they ended well).

int Header(JpegState* s) {
  if (setjmp(s->jump) != 0) return s->code;
  s->created = true;
  // What the header's jpeg_create_decompress does.
  Jpeg().jpeg_CreateDecompress(&s->cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  // The most the library may allocate for the picture; one that needs more
  // (a large progressive one keeps every coefficient) is refused.
  s->cinfo.mem->max_memory_to_use = s->maxmemory;
  s->cinfo.src = &s->src;
  Jpeg().jpeg_set_marker_processor(&s->cinfo, JPEG_APP0 + 1, ReadApp1);
  Jpeg().jpeg_read_header(&s->cinfo, TRUE);
  return 0;
}

// Decompression started, before the output exists: the library allocates
// all it needs here. A file of several scans (progressive) is read in
// buffered-image mode, so that its scans are read only later.
int Begin(JpegState* s) {
  if (setjmp(s->jump) != 0) return s->code;
  jpeg_decompress_struct& c = s->cinfo;
  c.out_color_space = c.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  c.buffered_image = Jpeg().jpeg_has_multiple_scans(&c);
  Jpeg().jpeg_start_decompress(&c);
  // SampleRgb reads a byte past the line.
  s->row = c.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                               c.output_width * static_cast<JDIMENSION>(c.output_components) + 1,
                               1);
  return 0;
}

// Samples a decoded line (RGB or grey) into held line to.
void Sample(const JpegState& s, const HeldLines& h, uint8_t* to) {
  const uint16_t* cols = HeldColumns(h);
  const uint8_t* line = s.row[0];
  const std::size_t w = HeldWidth(h);
  if (s.cinfo.output_components == 1) {
    for (std::size_t x = 0; x < w; ++x, to += 3) to[0] = to[1] = to[2] = line[cols[x]];
    return;
  }
  SampleRgb(h, line, to);
}

// The lines from the top, down to the lowest the output takes. Every scan
// of a buffered file first, through its end marker, and then the picture
// they make, as the library's default decoding makes it. A file of one
// scan is read on through its end marker after the lowest line taken: the
// lines below it are skipped (their data decoded, and dropped, as far as
// the library must to find the next line) but the last, and then the
// markers are read, so that a fault anywhere in the file fails the reading
// whatever lines are taken. What follows the end marker is never read.
int Lines(JpegState* s, HeldLines* h) {
  if (setjmp(s->jump) != 0) return s->code;
  jpeg_decompress_struct& c = s->cinfo;
  if (c.buffered_image) {
    while (Jpeg().jpeg_consume_input(&c) != JPEG_REACHED_EOI) {
    }
    Jpeg().jpeg_start_output(&c, c.input_scan_number);
  }
  while (c.output_scanline < c.output_height) {
    const JDIMENSION top = c.output_scanline;
    Jpeg().jpeg_read_scanlines(&c, s->row, 1);
    // Area means take a line of triples as it is.
    if (c.output_components == 3 && HeldTriples(*h, top, s->row[0], true)) {
    } else if (uint8_t* to = HeldLine(*h, top)) {
      Sample(*s, *h, to);
      HeldDone(*h, top);
    }
    if (HeldLast(*h, top)) break;
  }
  if (c.buffered_image) return 0;
  // Skipping to the end would not read the data, so the last line is read.
  if (c.output_scanline + 1 < c.output_height)
    Jpeg().jpeg_skip_scanlines(&c, c.output_height - 1 - c.output_scanline);
  if (c.output_scanline < c.output_height) Jpeg().jpeg_read_scanlines(&c, s->row, 1);
  Jpeg().jpeg_finish_decompress(&c);
  return 0;
}

bool ReadHeader(InputReader& in, InputPicture& pic, const uint8_t* first, std::size_t n) {
  auto owned = std::make_unique<JpegState>();
  JpegState* s = owned.get();
  in.state = std::move(owned);
  for (std::size_t i = 0; i < n; ++i) s->first[i] = first[i];
  s->nfirst = n;
  s->maxmemory = static_cast<long>(in.maxmemory);
  s->f = in.fpi.get();
  s->cinfo.err = Jpeg().jpeg_std_error(&s->err);
  s->err.error_exit = ErrorExit;
  s->err.emit_message = EmitMessage;
  s->err.output_message = OutputMessage;
  s->cinfo.client_data = s;
  s->src.init_source = InitSource;
  s->src.fill_input_buffer = FillInputBuffer;
  s->src.skip_input_data = SkipInputData;
  s->src.resync_to_restart = Jpeg().jpeg_resync_to_restart;
  s->src.term_source = TermSource;
  // A frame larger than the library reads is refused by its checks, after
  // the report: the library has read its size and no more.
  const int code = Header(s);
  if (code == JERR_IMAGE_TOO_BIG) s->toobig = true;
  else if (code != 0) return false;
  // The size the crop is settled against: the library reads at most 65500
  // either way.
  pic.width = s->cinfo.image_width;
  pic.height = s->cinfo.image_height;
  pic.orientation = static_cast<uint8_t>(s->orientation);
  return true;
}

// About what the library holds for the picture once decompression has
// started: in a buffered file every coefficient, 128 bytes a block of each
// component, its blocks rounded up to whole MCUs (exactly what it
// allocates); and, measured for libjpeg-turbo 2.1 and rounded up, its
// tables and two rows of MCUs of decoded samples of each component, and
// two lines of pixels.
std::size_t Holds(const jpeg_decompress_struct& c) {
  std::size_t bytes = std::size_t{64} << 10;
  const auto up = [](JDIMENSION v, int by) {
    const auto m = static_cast<std::size_t>(by);
    return (std::size_t{v} + m - 1) / m * m;
  };
  for (int i = 0; i < c.num_components; ++i) {
    const jpeg_component_info& k = c.comp_info[i];
    if (c.buffered_image)
      bytes += up(k.width_in_blocks, k.h_samp_factor) * up(k.height_in_blocks, k.v_samp_factor) *
               sizeof(JBLOCK);
    bytes += std::size_t{k.width_in_blocks} * DCTSIZE *
             static_cast<std::size_t>(2 * k.v_samp_factor * DCTSIZE);
  }
  return bytes + std::size_t{c.image_width} * 3 * 2;
}

void Report(std::FILE* out, const char* iname, const InputReader& in) {
  const jpeg_decompress_struct& c = State(in).cinfo;
  std::fprintf(out,
               "input picture for %s:\n   format       JPEG\n   width        %u\n"
               "   height       %u\n   components   %u\n   progressive  %u\n",
               iname, c.image_width, c.image_height, static_cast<unsigned>(c.num_components),
               c.progressive_mode ? 1u : 0u);
  // The EXIF orientation, where it says the picture is turned.
  if (State(in).orientation != 1) std::fprintf(out, "   orientation  %u\n", State(in).orientation);
  std::fputs("\n", out);
}

Failure Check(InputReader& in, InputPicture& pic, const char* iname) {
  JpegState& s = State(in);
  if (s.toobig)
    return {pic.width > JPEG_MAX_DIMENSION ? Fault::TooWideJpeg : Fault::TooTallJpeg, iname};
  const J_COLOR_SPACE space = s.cinfo.jpeg_color_space;
  if (space == JCS_CMYK || space == JCS_YCCK) return {Fault::Cmyk, iname};
  switch (Begin(&s)) {
    case 0: in.decoding = Holds(s.cinfo); return {};
    case JERR_OUT_OF_MEMORY: return {Fault::TooLarge, iname, ENOMEM};
    case JERR_NO_BACKING_STORE: {
      // Beyond the cap: what it needs is at least a little more.
      const uint32_t cap = MiB(in.maxmemory);
      return {Fault::TooLarge, iname, 0, std::max(MiB(Holds(s.cinfo)), cap + 1), cap};
    }
    default: return {Fault::CannotRead, iname};
  }
}

Failure Start(InputReader& in, const InputPicture&, LineBuffers&, const char* iname) {
  if (Lines(&State(in), &in.held) != 0) return {Fault::CannotRead, iname};
  return {};
}

}  // namespace

extern const Decoder JPEG_DECODER{.recognise = Recognise,
                                  .header = ReadHeader,
                                  .report = Report,
                                  .check = Check,
                                  .plan = PlanHeld,
                                  .start = Start,
                                  .next = NextHeld,
                                  .load = LibraryLoaded<JpegEntries>};

#endif
