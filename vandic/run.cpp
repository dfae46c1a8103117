// The run: options, inspection of the input and the conversion pass.
#include "vandic/run.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "vandic/options.h"
#include "vandic/streams.h"

namespace {

// True when the output name refers to the input file itself (the same
// name, another path, a hard or a symbolic link): opening it for writing
// would destroy the input before it is read.
bool SameFile(const char* iname, const char* oname) {
  std::error_code ec;
  return std::filesystem::equivalent(iname, oname, ec) && !ec;
}

}  // namespace

Outcome Run(RunState& r, int argc, const char* const* argv, std::FILE* out) {
  int argi = 0;
  if (!ParseOptions(argc, argv, r.params, r.crop, r.BMOUT, argi)) return {Stop::Usage};
  ReportParameters(out, r.params);
  if (argi >= argc) return {Stop::Usage};
  r.iname = argv[argi];
  r.oname = argi + 1 < argc ? argv[argi + 1] : nullptr;  // further names are ignored

  const Outcome o = Inspect(r, out);
  if (o.stop != Stop::Inspected || r.oname == nullptr) return o;
  return Convert(r, out);
}

Outcome Inspect(RunState& r, std::FILE* out) {
  r.fpi.reset(std::fopen(r.iname, "rb"));
  if (!r.fpi) return {Stop::CannotOpen, r.iname};
  std::setvbuf(r.fpi.get(), r.ibuf.data(), _IOFBF, r.ibuf.size());
  InputPicture& pic = r.pic;
  if (!ReadInputHeader(r.fpi.get(), r.bmIn, pic, r.lines.ilinelen))
    return {Stop::CannotRead, r.iname};
  ReportInputHeader(out, r.iname, r.bmIn, r.lines.ilinelen);
  if (r.bmIn.wType != TYPEBM) return {Stop::NotBitmap, r.iname};

  if (pic.longheader) {
    const uint32_t c = pic.compression;
    if (pic.cbFix == 64 ? c != 0 : c != 0 && c != 3 && c != 6)
      return {Stop::Compressed, r.iname};
    const uint16_t b = pic.bitcount;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
      return {Stop::BadLongBitcount};
    if (BitFields(pic) && b != 16 && b != 32) return {Stop::Compressed, r.iname};
    if (pic.width < 1 || pic.width > MAXWIDTH) return {Stop::WidthTooLarge};
    if (pic.height == 0) return {Stop::HeightZero};
    if (pic.height < -65535 || pic.height > 65535) return {Stop::HeightTooLarge};
    if (!ReadInputTable(r.fpi.get(), pic, r.ColorsIn)) return {Stop::CannotRead, r.iname};
  } else {
    // The colour table follows the header directly, whatever cbFix says.
    const uint16_t bitcount = r.bmIn.bmBitcount;
    if (bitcount == 8 || bitcount == 4) {
      if (!ReadInputTable(r.fpi.get(), pic, r.ColorsIn)) return {Stop::CannotRead, r.iname};
    } else if (bitcount != 24) {
      return {Stop::BadBitcount};
    }
    if (r.bmIn.bmWidth > MAXWIDTH) return {Stop::WidthTooLarge};
    // A picture without lines has no crop to divide by.
    if (r.bmIn.bmHeight == 0) return {Stop::HeightZero};
  }

  const unsigned warnings = SettleGeometry(r.bmIn, r.crop, r.BMOUT);
  ReportGeometry(out, warnings, r.crop, r.BMOUT.bmWidth, r.BMOUT.bmHeight);
  SetOutputSize(r.BMOUT, r.BMOUT.bmWidth, r.BMOUT.bmHeight);
  r.lines.olinelen = LineLength(r.BMOUT.bmWidth, r.BMOUT.bmBitcount);
  ReportOutputHeader(out, r.oname, r.BMOUT, r.lines.olinelen);
  return {Stop::Inspected};
}

Outcome Convert(RunState& r, std::FILE* out) {
  if (SameFile(r.iname, r.oname)) return {Stop::SameFile, r.oname};
  // The reports would be written into the picture, or the picture into them.
  if (WritesToStream(r.oname, out)) return {Stop::SameAsStdout, r.oname};
  // 32-bit arithmetic, as the offset field is.
  const uint32_t first =
      r.bmIn.dwBitsOffset + uint32_t{asu16(r.crop.cropbot)} * r.lines.ilinelen;
  if (!LinesReachable(r.fpi.get(), r.pic, first, r.reader)) return {Stop::FromPipe, r.iname};
  r.fpo.reset(std::fopen(r.oname, "wb"));
  if (!r.fpo) return {Stop::CannotCreate, r.oname};
  // Fewer, larger writes.
  std::setvbuf(r.fpo.get(), r.obuf.data(), _IOFBF, r.obuf.size());
  std::FILE* fpi = r.fpi.get();
  std::FILE* fpo = r.fpo.get();
  if (!WriteHeaderAndTable(fpo, r.BMOUT)) return {Stop::CannotWrite, r.oname};

  if (!StartLines(fpi, r.pic, r.bmIn.dwBitsOffset, first, asu16(r.crop.cropbot),
                  r.bmIn.bmHeight, r.reader))
    return {Stop::CannotRead, r.iname};

  const uint16_t bitcount = r.pic.passbits;
  const uint16_t outW = r.BMOUT.bmWidth;
  const uint16_t outH = r.BMOUT.bmHeight;
  const uint16_t cropheight = asu16(r.crop.cropheight);
  FastPass& fp = r.fast;
  StartFastPass(fp, r.params, r.ColorsIn, bitcount, r.crop, outW);
  RowStepper& rows = r.rows;
  std::size_t slot = 0;  // where the input line read last was loaded

  // Steps to output line orow and reads the input lines it needs, in order;
  // lines between the chosen ones are read and dropped, as reading is
  // sequential. The last one read is loaded into the next slot, so the
  // sources of the lines before stay. False on a short read.
  const auto nextline = [&] {
    const uint32_t n = AdvanceRow(rows, cropheight, outH);
    for (uint32_t k = n; k > 0; --k)
      if (!ReadInputLine(fpi, r.pic, r.reader, r.lines)) return false;
    if (n > 0) {
      slot = (slot + 1) % GROUP;
      LoadSourceLine(fp, slot, r.lines);
    }
    return true;
  };
  // The counters print as signed 16-bit values, so from line 32768 on they
  // show negative; the multiple-of-10 test takes the signed value too.
  const auto progress = [&](uint16_t orow, uint16_t irow) {
    if (as16(orow) % 10 == 0 || orow == outH - 1)
      std::fprintf(out, "line %d (%d)\r", as16(orow), as16(irow));
  };

  // Lines are made up to GROUP at a time, but read, reported and written in
  // the order and with the failures of one at a time: a line's progress and
  // its write come after the line before is written, and a short read ends
  // the run once the lines before it are written. A group takes at most
  // GROUP loads, so no slot a line of the group needs is overwritten.
  std::array<std::size_t, GROUP> slots{};
  std::array<uint16_t, GROUP> irows{};
  std::array<uint8_t*, GROUP> olines{r.lines.oline.data()};
  for (std::size_t i = 1; i < GROUP; ++i) olines[i] = fp.olines[i - 1].data();
  for (StartRows(rows, r.crop, outH); rows.orow < outH;) {
    const uint16_t orow = rows.orow;
    std::size_t n = 0;
    bool shortread = false;
    for (; n < GROUP && rows.orow < outH; ++n, ++rows.orow) {
      if (!nextline()) {
        shortread = true;
        break;
      }
      if (n == 0) progress(rows.orow, rows.irow);
      slots[n] = slot;
      irows[n] = rows.irow;
    }
    if (n == 0) return {Stop::CannotRead, r.iname};
    QuantiseLines(fp, slots.data(), n, olines.data());
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) progress(wrapu16(orow + static_cast<uint32_t>(i)), irows[i]);
      if (std::fwrite(olines[i], r.lines.olinelen, 1, fpo) != 1)
        return {Stop::CannotWrite, r.oname};
    }
    if (shortread) return {Stop::CannotRead, r.iname};
  }

  std::fclose(r.fpi.release());
  if (std::fclose(r.fpo.release()) != 0) return {Stop::CannotClose};
  return {Stop::Done};
}
