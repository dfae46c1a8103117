// The one place that turns how a run ended into a message and a status.
#include "vandic/status.h"

#include <cstring>

#include "vandic/options.h"

// Maps the way a run ended to text on two streams and an exit status. Finish switches on the
// outcome's stop: endings that need no detail are answered there, a mistake goes to PrintMistake,
// and a failure leaves the switch for PrintFailure, whose number becomes the status, and then
// PrintReason. Messages go to out and the system's or loader's reasons to err. CloseReports takes
// a status and may raise it, and since it closes out, it has to come after everything that prints
// there.
int Finish(const Outcome& o, std::FILE* out, std::FILE* err) {
  switch (o.stop) {
    case Stop::Done:
    case Stop::Inspected: return 0;
    case Stop::Usage: Usage(out); return 1;
    case Stop::Mistake: return PrintMistake(out, o.mistake);
    case Stop::Help: Help(out); return 0;
    case Stop::Version: Version(out); return 0;
    // The one case that leaves the switch, so o.failure is read for no other ending.
    case Stop::Failed: break;
    case Stop::SomeFailed: return 1;
    case Stop::Interrupted: return 130;  // 128 + the signal's number, as a shell reports it
    // SIGTERM is signal 15, so 128 + 15 = 143; SIGHUP below is signal 1, which gives 129.
    case Stop::Terminated: return 143;
    case Stop::HungUp: return 129;
  }
  const int status = PrintFailure(out, o.failure);
  // The message first, where both streams go to one file.
  if (o.failure.error != 0) std::fflush(out);
  // Called even where error is 0, since a failure may carry a loader's reason or a memory need
  // instead.
  PrintReason(err, o.failure);
  return status;
}

// Kinds that break out of the switch get the pointer to --help after their line; those that return
// inside it do not. From BadValue on, o is dereferenced unchecked, so whoever builds such a
// mistake must set option, and for Together also other.
int PrintMistake(std::FILE* out, const Mistake& m) {
  const LongOption* o = m.option;
  switch (m.kind) {
    case Mistake::Kind::None: return 0;
    case Mistake::Kind::Letters: Usage(out); return 1;
    case Mistake::Kind::AfterNames:
      std::fprintf(out, "options go before the file names: %s\n", m.word);
      return 1;
    // Here o is the suggestion, not what was typed, and is null when there is none. The word is
    // printed as it stands, while the suggested name gets its dashes here.
    case Mistake::Kind::Unknown:
      if (o != nullptr)
        std::fprintf(out, "unknown option: %s (did you mean --%s?)\n", m.word, o->name);
      else
        std::fprintf(out, "unknown option: %s\n", m.word);
      break;
    case Mistake::Kind::BadValue:
      // The text from Takes is used within this one expression, so even a temporary string
      // outlives the call that reads it.
      std::fprintf(out, "--%s takes %s, not %s\n", o->name, Takes(*o).c_str(), m.value);
      break;
    case Mistake::Kind::NoValue: std::fprintf(out, "--%s needs a value\n", o->name); break;
    case Mistake::Kind::NeedsOutDir: std::fprintf(out, "--%s needs --out-dir\n", o->name); break;
    case Mistake::Kind::NotInBatch:
      std::fprintf(out, "--%s cannot be used with --out-dir\n", o->name);
      break;
    case Mistake::Kind::Together:
      std::fprintf(out, "--%s cannot be used with --%s\n", o->name, m.other->name);
      break;
    case Mistake::Kind::CommandOnly:
      std::fprintf(out, "--%s is for the command line only\n", o->name);
      return 1;
  }
  std::fputs("Try 'vandic --help'.\n", out);
  return 1;
}

// The parts are independent: one failure can print the loader's words, the system's error and the
// memory need, or none of them.
void PrintReason(std::FILE* err, const Failure& f) {
  // The loader's words name the library (or the file it found in its place).
  if (f.reason != nullptr) std::fprintf(err, "vandic: %s\n", f.reason);
  // Both messages below print the name with %s, which must not be given a null pointer.
  if (f.name == nullptr) return;
  // Uses the error number stored in the failure, not errno, which the printing before this may
  // have changed.
  if (f.error != 0) std::fprintf(err, "vandic: %s: %s\n", f.name, std::strerror(f.error));
  if (f.needs != 0)
    std::fprintf(err, "vandic: %s: needs about %u MiB; --max-memory raises the limit of %u MiB\n",
                 f.name, unsigned{f.needs}, unsigned{f.limit});
}

// Messages that print the name need it set, while those written with fputs do without it. There is
// no default, so a compiler that checks switches over enums can point out a Fault that has no
// case.
int PrintFailure(std::FILE* out, const Failure& f) {
  const char* name = f.name;
  switch (f.fault) {
    case Fault::None: return 0;
    case Fault::CannotOpen: std::fprintf(out, "cannot open file: %s\n", name); return 1;
    case Fault::CannotRead: std::fprintf(out, "cannot read file: %s\n", name); return 1;
    case Fault::NotBitmap: std::fprintf(out, "not a bitmap file: %s\n", name); return 1;
    case Fault::TiffNotRead: std::fprintf(out, "TIFF pictures are not read: %s\n", name); return 1;
    case Fault::HeifNotRead: std::fprintf(out, "HEIF pictures are not read: %s\n", name); return 1;
    case Fault::AvifNotRead: std::fprintf(out, "AVIF pictures are not read: %s\n", name); return 1;
    case Fault::PdfNotRead: std::fprintf(out, "PDF files are not read: %s\n", name); return 1;
    case Fault::SvgNotRead: std::fprintf(out, "SVG pictures are not read: %s\n", name); return 1;
    case Fault::PngNotBuilt:
      std::fprintf(out, "PNG pictures are not read by this build: %s\n", name);
      return 1;
    case Fault::JpegNotBuilt:
      std::fprintf(out, "JPEG pictures are not read by this build: %s\n", name);
      return 1;
    case Fault::GifNotBuilt:
      std::fprintf(out, "GIF pictures are not read by this build: %s\n", name);
      return 1;
    case Fault::WebpNotBuilt:
      std::fprintf(out, "WebP pictures are not read by this build: %s\n", name);
      return 1;
    // Needs library set as well as name.
    case Fault::LibraryNotLoaded:
      std::fprintf(out, "cannot load %s to read this picture: %s\n", f.library, name);
      return 1;
    case Fault::Cmyk: std::fprintf(out, "CMYK pictures are not read: %s\n", name); return 1;
    case Fault::Compressed:
      std::fprintf(out, "compressed bitmaps are not read: %s\n", name);
      return 1;
    case Fault::BadBitcount: std::fputs("bmBitcount must be 24 or 8 or 4\n", out); return 1;
    case Fault::BadLongBitcount:
      std::fputs("bmBitcount must be 32, 24, 16, 8, 4 or 1\n", out);
      return 1;
    case Fault::WidthTooLarge: std::fputs("bmWidth too large\n", out); return 1;
    case Fault::HeightZero: std::fputs("bmHeight must not be 0\n", out); return 1;
    case Fault::HeightTooLarge: std::fputs("bmHeight too large\n", out); return 1;
    case Fault::TooLarge: std::fprintf(out, "picture too large to read: %s\n", name); return 1;
    case Fault::TooWide:
      std::fprintf(out, "picture wider than 65535 pixels: %s\n", name);
      return 1;
    case Fault::TooTall:
      std::fprintf(out, "picture taller than 65535 lines: %s\n", name);
      return 1;
    case Fault::TooWideJpeg:
      std::fprintf(out, "picture wider than 65500 pixels: %s\n", name);
      return 1;
    case Fault::TooTallJpeg:
      std::fprintf(out, "picture taller than 65500 lines: %s\n", name);
      return 1;
    case Fault::SameFile:
      std::fprintf(out, "input and output are the same file: %s\n", name);
      return 1;
    case Fault::SameAsStdout:
      std::fprintf(out, "output is the same file as standard output: %s\n", name);
      return 1;
    case Fault::FromPipe:
      std::fprintf(out, "cannot read this bitmap from a pipe: %s\n", name);
      return 1;
    case Fault::CannotCreate: std::fprintf(out, "cannot create file: %s\n", name); return 1;
    case Fault::CannotWrite: std::fprintf(out, "cannot write file: %s\n", name); return 1;
    // Silent on out only: PrintReason still gives the system's error where the failure holds a
    // name and an error number.
    case Fault::CannotClose: return 255;  // no message
    case Fault::PngNotWritten:
      std::fputs("PNG pictures are not written by this build\n", out);
      return 1;
    case Fault::WriterNotLoaded:
      std::fprintf(out, "cannot load %s to write this picture\n", f.library);
      return 1;
    case Fault::PaletteNotUnderstood:
      std::fprintf(out, "palette file not understood: %s, line %u\n", name, unsigned{f.line});
      return 1;
    case Fault::PaletteCount:
      std::fprintf(out, "a palette has 2 to 256 colours: %s\n", name);
      return 1;
    case Fault::MatchNotOnePerEntry:
      std::fprintf(out, "the match colours are not one for each palette entry: %s\n", name);
      return 1;
    case Fault::NoMemory:
      std::fprintf(out, "not enough memory to convert: %s\n", name);
      return 1;
    case Fault::BadPixels:
      std::fprintf(out, "pixels not understood: %s\n", name);
      return 1;
    case Fault::NoPixels: std::fprintf(out, "picture has no pixels: %s\n", name); return 1;
    case Fault::CannotUseDir:
      std::fprintf(out, "cannot use output directory: %s\n", name);
      return 1;
    case Fault::UsedTwice:
      std::fprintf(out, "output name used twice in this batch: %s\n", name);
      return 1;
    case Fault::ReplacesInput:
      std::fprintf(out, "output would replace an input of this batch: %s\n", name);
      return 1;
    case Fault::CannotName: std::fputs("cannot name this file in the batch list\n", out); return 1;
  }
  // Reached only by a value that matches no case; it counts as a failure, without a message.
  return 1;
}

int CloseReports(int status, std::FILE* out, std::FILE* err) {
  // An earlier failed write leaves the error flag set even when the final
  // flush goes through.
  const bool failed = std::ferror(out) != 0;
  // The close stands first in the condition so that it happens even when a write had already
  // failed; with the operands swapped, && would skip it. It also flushes what is still buffered,
  // so a full device may show only here.
  if (std::fclose(out) == 0 && !failed) return status;
  std::fputs("cannot write standard output\n", err);
  // A status of 0 becomes 1, while 130 from an interrupted batch stays 130.
  return status == 0 ? 1 : status;
}
