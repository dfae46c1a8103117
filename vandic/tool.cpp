// The tool below main: what the command line asks for.
#include "vandic/tool.h"

#include "vandic/batch.h"

Outcome Run(RunState& r, int argc, const char* const* argv, std::FILE* out) {
  int argi = 0;
  if (const Mistake m = ReadCommandLine(argc, argv, r.cl, argi)) return Mistaken(m);
  return RunAsked(r, argv + argi, argc - argi, out);
}

Outcome RunAsked(RunState& r, const char* const* names, int count, std::FILE* out) {
  // Palette files not understood end the run before anything else.
  if (const Failure f = SettlePalettes(r.cl.settings.colours)) return Failed(f);
  const Settings& s = r.cl.settings;
  if (s.info == Settings::Info::Help) return {Stop::Help, {}};
  if (s.info == Settings::Info::Version) return {Stop::Version, {}};
  if (s.batch.outdir == nullptr) return RunSingle(r, names, count, out);
  // A batch prints no reports; a layout this build cannot write ends it
  // before any input is read.
  if (OutputBits(s.colours, Layout(s)) == 0) return Mistaken(BitsRefused(s.colours));
  if (const Failure f = CheckLayout(Layout(s))) return Failed(f);
  return RunBatch(r, names, count, out);
}
