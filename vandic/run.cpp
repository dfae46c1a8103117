// A single run: the inspection of the input and the conversion, in the
// order the tool has always done them.
#include "vandic/run.h"

#include <cerrno>
#include <new>

#include "convert/geometry.h"
#include "vandic/streams.h"
#include "vandic/writer.h"

namespace {

// The pass's way to the run's input: the next input line.
struct InputLines final : LineSource {
  RunState& r;
  explicit InputLines(RunState& run) : r(run) {}
  bool ReadLine() override { return NextLine(r.input, r.pic, r.lines); }
};

// The lines handed to a conversion's output (inner), or to none (no
// output name: their progress lines alone), each shown in the preview too.
class PreviewLines final : public OutputLines {
 public:
  PreviewLines(RunState& r, OutputLines* inner, std::FILE* reports)
      : r_(r), inner_(inner), reports_(reports) {}
  Failure Begin() override { return inner_ != nullptr ? inner_->Begin() : Failure{}; }
  bool WriteLine(const uint8_t* line, uint16_t orow, uint16_t irow) override {
    PreviewLine(r_.preview, line, orow);
    if (inner_ != nullptr) return inner_->WriteLine(line, orow, irow);
    ReportProgress(r_, reports_, orow, irow);
    return true;
  }
  Failure End(Failure f) override { return inner_ != nullptr ? inner_->End(f) : f; }

 private:
  RunState& r_;
  OutputLines* inner_;
  std::FILE* reports_;
};

// The conversion once its lines are planned, in the order it has always
// had: the output created and its header written, the input positioned,
// the pass, the close (the output's side through lines, in this thread or
// in one of its own).
Failure Write(RunState& r, const LineForm& form, OutputLines& lines) {
  Failure f = lines.Begin();
  if (!f) f = StartLines(r.input, r.pic, r.lines, r.iname);
  if (!f) {
    if (!r.pass) r.pass = NewPass();
    const OutputShape& shape = r.output.shape;
    const ColourPlan& c = r.colours;
    const PassJob job{&r.cl.params, &r.pic.ColorsIn, form.bitcount,
                      form.crop,    shape.width,     r.cl.crop,
                      shape.height, shape.bits,      c.rgbi ? nullptr : &c.rules,
                      PassThreads(r.cl.settings)};
    StartPass(*r.pass, job, r.choice);
    InputLines input(r);
    switch (RunPass(*r.pass, r.lines, input, lines)) {
      case PassEnd::Done: CloseInput(r.input); break;
      case PassEnd::ShortRead: f = ReadFailure(r.input, r.iname); break;
      case PassEnd::FailedWrite: f = {Fault::CannotWrite, r.oname, r.output.error}; break;
    }
  }
  return lines.End(f);
}

}  // namespace

Outcome RunSingle(RunState& r, const char* const* names, int count, std::FILE* out) {
  std::FILE* reports = r.cl.settings.quiet ? nullptr : out;
  r.iname = count > 0 ? names[0] : nullptr;
  r.oname = count > 1 ? names[1] : nullptr;  // further names are ignored
  // Without --format, an output named out.raw is raw; the bits per pixel
  // that layout and the palette take are a mistake of --bits otherwise.
  Settings& s = r.cl.settings;
  if (s.format == nullptr) s.format = LayoutOfName(r.oname);
  if (OutputBits(s.colours, Layout(s)) == 0) return Mistaken(BitsRefused(s.colours));
  if (reports != nullptr) ReportParameters(reports, r.cl.params);
  if (const Failure f = CheckLayout(Layout(s))) return Failed(f);
  if (count < 1) return {Stop::Usage, {}};

  const bool preview = s.colours.preview;
  Failure f;
  try {
    f = Inspect(r, out, reports);
    if (!f && r.oname == nullptr && !preview) return {Stop::Inspected, {}};
    // Once whole and closed, the output takes its name.
    if (!f) f = Convert(r, out, reports);
    if (!f) f = CommitOutput(r.output);
  } catch (const std::bad_alloc&) {
    AbandonOutput(r.output);
    f = {Fault::NoMemory, r.iname};
  }
  f = ForWantOfMemory(f, r.iname);
  // The last progress line ends in a carriage return; on a terminal it is
  // ended, so that a message after it, or the prompt, starts a line of its
  // own, and so it is before a preview. Files and pipes get the bytes they
  // always have.
  if (r.progressed && (IsTerminal(reports) || preview)) std::fputs("\n", reports);
  if (f) return Failed(f);
  if (preview) PrintPreview(out, r.preview);
  return {r.oname != nullptr ? Stop::Done : Stop::Inspected, {}};
}

Failure Inspect(RunState& r, std::FILE* out, std::FILE* reports) {
  const Kernel kernel = KernelFor(r.choice.kernel);
  const Settings& s = r.cl.settings;
  if (Failure f = OpenInput(r.input, r.pic, r.iname, s.background, kernel,
                            std::size_t{s.maxmemory} << 20))
    return f;
  if (reports != nullptr) ReportInput(reports, r.input, r.iname);
  if (Failure f = CheckInput(r.input, r.pic, r.iname)) return f;
  // The picture upright, as its EXIF says (unless --no-auto-orient), then
  // turned by --rotate: the crop and the size are the upright picture's.
  // The checks leave no width or height beyond 16 bits.
  Making& making = r.input.making;
  making = {};
  making.turn = Turned(s.autoorient ? FromExif(r.pic.orientation) : UPRIGHT, s.rotate);
  const auto width = static_cast<uint16_t>(r.pic.width), height = static_cast<uint16_t>(r.pic.height);
  const uint16_t inW = making.turn.transposed ? height : width;
  const uint16_t inH = making.turn.transposed ? width : height;
  BitmapHeader& BMOUT = r.cl.BMOUT;
  const BoxRule box = s.fill ? BoxRule::Fill : s.fit ? BoxRule::Fit : BoxRule::Size;
  const unsigned warnings = SettleGeometry(inW, inH, r.cl.crop, BMOUT.bmWidth, BMOUT.bmHeight, box,
                                          s.maxwidth);
  ReportWarnings(out, warnings);
  if (reports != nullptr) ReportGeometry(reports, r.cl.crop, BMOUT.bmWidth, BMOUT.bmHeight);
  // The palette's colours (the sixteen unless another is asked for), at the
  // bits the layout takes for them, in the layout asked for.
  const Encoder& layout = Layout(r.cl.settings);
  r.colours = PlanColours(r.cl.settings.colours, layout);
  const Palette& table = *r.colours.palette;
  SettleOutput(r.output, {BMOUT.bmWidth, BMOUT.bmHeight, r.colours.bits,
                          {table.colours.data(), table.count}, &layout});
  // Area means only where the output is smaller than the crop on a side:
  // elsewhere each span is the pixel picked. An output of no columns (an
  // input of width 0 at its width) has no spans. A stretch from black to
  // white (the sixteen colours' range) leaves every pixel as it is.
  const Crop& crop = r.cl.crop;
  making.area = s.area && BMOUT.bmWidth != 0 &&
                (BMOUT.bmWidth < asu16(crop.cropwidth) || BMOUT.bmHeight < asu16(crop.cropheight));
  if (s.stretch) {
    ColorTriple dark{}, light{};
    DarkestLightest(*r.colours.rules.match, r.colours.rules.space, dark, light);
    r.stretch = StretchMap(dark, light);
    if (r.stretch != StretchMap({0, 0, 0}, {255, 255, 255})) making.stretch = &r.stretch;
  }
  if (reports != nullptr) ReportOutput(reports, r.output, r.oname);
  return {};
}

Failure ForWantOfMemory(const Failure& f, const char* iname) {
  if (f.error == ENOMEM) return {Fault::NoMemory, iname};
  return f;
}

void StartAgain(RunState& r, const CommandLine& cl, const char* iname, const char* oname) {
  r.cl = cl;
  r.pic = {};
  r.input.fpi.reset();
  r.iname = iname;
  r.oname = oname;
  r.progressed = false;
}

Failure Convert(RunState& r, std::FILE* out, std::FILE* reports) {
  if (r.oname != nullptr && SameFile(r.iname, r.oname)) return {Fault::SameFile, r.oname};
  r.output.sync = r.cl.settings.sync;
  // The reports would be written into the picture, or the picture into them.
  if (r.oname != nullptr && WritesToStream(r.oname, out)) return {Fault::SameAsStdout, r.oname};
  LineForm form;
  const OutputShape& shape = r.output.shape;
  SelectLines(r.cl.crop, shape.width, shape.height, r.sel);
  if (Failure f = PlanLines(r.input, r.pic, r.cl.crop, r.sel, form, r.iname)) return f;
  if (r.sink != nullptr) return Write(r, form, *r.sink);
  // --preview: every line shown as well, in the colours the display shows;
  // with no output name, shown alone.
  const bool preview = r.cl.settings.colours.preview;
  if (preview)
    StartPreview(r.preview, shape.width, shape.height, shape.bits, *r.colours.rules.match,
                 TerminalColumns(out));
  if (r.oname == nullptr) {
    PreviewLines lines(r, nullptr, reports);
    return Write(r, form, lines);
  }
  // A large output is written by a thread of its own while the pass goes on.
  const bool large = r.output.linelen * shape.height >= WRITERTHREAD;
  if (r.writer == RunState::Writer::BySize ? large : r.writer == RunState::Writer::Thread) {
    ThreadLines lines(r, reports);
    PreviewLines shown(r, &lines, reports);
    return Write(r, form, preview ? static_cast<OutputLines&>(shown) : lines);
  }
  DirectLines lines(r, reports);
  PreviewLines shown(r, &lines, reports);
  return Write(r, form, preview ? static_cast<OutputLines&>(shown) : lines);
}
