// A single run: the inspection of the input and the conversion, in the
// order the tool has always done them.
#include "vandic/run.h"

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
    const PassJob job{&r.cl.params, &r.pic.ColorsIn, form.bitcount, form.crop,  shape.width,
                      r.cl.crop,    shape.height,    shape.bits,    c.rgbi ? nullptr : &c.rules};
    StartPass(*r.pass, job, r.choice);
    InputLines input(r);
    switch (RunPass(*r.pass, r.lines, input, lines)) {
      case PassEnd::Done: CloseInput(r.input); break;
      case PassEnd::ShortRead: f = ReadFailure(r.input, r.iname); break;
      case PassEnd::FailedWrite: f = {Fault::CannotWrite, r.oname}; break;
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

  if (const Failure f = Inspect(r, out, reports)) return Failed(f);
  const bool preview = s.colours.preview;
  if (r.oname == nullptr && !preview) return {Stop::Inspected, {}};
  const Failure f = Convert(r, out, reports);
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
  // The checks leave no width or height beyond 16 bits.
  const auto inW = static_cast<uint16_t>(r.pic.width), inH = static_cast<uint16_t>(r.pic.height);
  BitmapHeader& BMOUT = r.cl.BMOUT;
  const unsigned warnings =
      SettleGeometry(inW, inH, r.cl.crop, BMOUT.bmWidth, BMOUT.bmHeight, r.cl.settings.fit);
  ReportWarnings(out, warnings);
  if (reports != nullptr) ReportGeometry(reports, r.cl.crop, BMOUT.bmWidth, BMOUT.bmHeight);
  // The palette's colours (the sixteen unless another is asked for), at the
  // bits the layout takes for them, in the layout asked for.
  const Encoder& layout = Layout(r.cl.settings);
  r.colours = PlanColours(r.cl.settings.colours, layout);
  const Palette& table = *r.colours.palette;
  SettleOutput(r.output, {BMOUT.bmWidth, BMOUT.bmHeight, r.colours.bits,
                          {table.colours.data(), table.count}, &layout});
  if (reports != nullptr) ReportOutput(reports, r.output, r.oname);
  return {};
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
