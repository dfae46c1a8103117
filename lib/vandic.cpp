// The library's C functions (include/vandic/vandic.h) over the command's
// own runs: the options read by the command line's machinery
// (vandic/options.h) from the words a command line would hold, the runs of
// vandic/run.h and vandic/tool.h, and every message worded by
// vandic/status.cpp, printed into the handle's own streams.
#include "vandic/vandic.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "files/output.h"
#include "lib/handle.h"
#include "vandic/status.h"
#include "vandic/tool.h"
#include "vandic/writer.h"

namespace {

// The name the messages give pixels in memory.
constexpr const char* MEMORYNAME = "<memory>";

ssize_t Take(void* cookie, const char* text, std::size_t size) {
  TextSink& s = *static_cast<TextSink*>(cookie);
  try {
    if (s.write != nullptr) s.write(s.user, text, size);
    else s.held->append(text, size);
    if (s.also != nullptr) s.also->append(text, size);
  } catch (const std::bad_alloc&) {
    return -1;  // the stream's error
  }
  return static_cast<ssize_t>(size);
}

// A stream writing to a sink, unbuffered, so that a writer gets each piece
// as it is printed.
std::FILE* Open(TextSink& s) {
  std::FILE* f = fopencookie(&s, "w", cookie_io_functions_t{nullptr, Take, nullptr, nullptr});
  if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

// One call of the library: what the last one said forgotten, and how this
// one ended.
class Call {
 public:
  explicit Call(vandic& v) : v_(v) {
    v.report.clear();
    v.message.clear();
    v.reason.clear();
    v.status = 0;
    std::clearerr(v.outstream);
    std::clearerr(v.errstream);
  }

  std::FILE* out() const { return v_.outstream; }

  // Prints what the outcome says, as the command's main would: its message
  // on the report's stream, the system's reason on standard error's (here
  // the reason). Returns what the call gives.
  int End(const Outcome& o) {
    v_.out.also = &v_.message;
    v_.status = Finish(o, v_.outstream, v_.errstream);
    v_.out.also = nullptr;
    if (v_.status == 0) v_.message.clear();
    for (std::string* s : {&v_.message, &v_.reason})
      if (s->ends_with('\n')) s->pop_back();
    switch (o.stop) {
      case Stop::Mistake:
      case Stop::Usage: return VANDIC_MISTAKE;
      case Stop::Failed: return VANDIC_FAILURE;
      default: return VANDIC_OK;
    }
  }

 private:
  vandic& v_;
};

// The conversion's lines into memory, a byte an index: output line orow
// is row height - 1 - orow, from the top. The pass hands them over at 8
// bits an index, or at 4 (two a byte, the first in the high nibble).
class MemoryLines final : public OutputLines {
 public:
  MemoryLines(uint8_t* to, std::size_t stride, const OutputShape& shape)
      : to_(to), stride_(stride), width_(shape.width), height_(shape.height), bits_(shape.bits) {}
  Failure Begin() override { return {}; }
  bool WriteLine(const uint8_t* line, uint16_t orow, uint16_t) override {
    uint8_t* to = to_ + std::size_t{height_ - 1u - orow} * stride_;
    if (bits_ == 8) {
      std::memcpy(to, line, width_);
      return true;
    }
    const std::size_t pairs = width_ / 2u;
    for (std::size_t k = 0; k < pairs; ++k) {
      to[2 * k] = static_cast<uint8_t>(line[k] >> 4u);
      to[2 * k + 1] = static_cast<uint8_t>(line[k] & 0x0Fu);
    }
    if (width_ % 2u != 0) to[width_ - 1u] = static_cast<uint8_t>(line[pairs] >> 4u);
    return true;
  }
  Failure End(Failure f) override { return f; }

 private:
  uint8_t* to_;
  std::size_t stride_;
  uint16_t width_, height_, bits_;
};

// The words of one option as a command line holds them: a long option's
// one word, or a letter's word and its values, split at blanks and commas.
std::vector<std::string> Words(const char* name, const char* value) {
  const std::string n = name != nullptr ? name : "";
  std::vector<std::string> words;
  if (n.size() == 1 || (n.size() > 1 && n[0] == '-' && n[1] != '-')) {
    words.push_back(n[0] == '-' ? n : "-" + n);
    std::string word;
    for (const char* p = value != nullptr ? value : "";; ++p) {
      if (*p != '\0' && *p != ' ' && *p != '\t' && *p != ',') {
        word += *p;
        continue;
      }
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    }
  } else {
    std::string word = n.starts_with("--") ? n : "--" + n;
    if (value != nullptr) word += std::string("=") + value;
    words.push_back(word);
  }
  return words;
}

// Reads the option words (argv[1] on) into cl, as the command line's
// options, with the mistakes a library takes besides the command line's:
// values left over after a letter's, and --out-dir.
Mistake ReadOptions(const std::vector<const char*>& argv, CommandLine& cl) {
  const int argc = static_cast<int>(argv.size());
  int argi = 0;
  if (const Mistake m = ReadCommandLine(argc, argv.data(), cl, argi)) return m;
  if (argi < argc) return {Mistake::Kind::Letters};
  if (cl.settings.batch.outdir != nullptr)
    return {Mistake::Kind::CommandOnly, nullptr, &OptionNamed("out-dir")};
  return {};
}

// No options: the command line's defaults, for pixels at their own size.
void Clear(vandic& v) {
  v.words.clear();
  v.forfiles = CommandLine{};
  v.forpixels = CommandLine{};
  ReadOptions({"vandic", "-w", "0", "-h", "0"}, v.forpixels);
  v.inspected = v.shaped = v.converted = false;
}

// Runs f, a call's work; where the system has no memory for it, or no
// thread, it fails as the command would, naming name.
int Guarded(Call& call, const char* name, const std::function<int()>& f) {
  if (name == nullptr) name = "";
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return call.End(Failed({Fault::TooLarge, name, ENOMEM}));
  } catch (const std::system_error& e) {
    return call.End(Failed({Fault::CannotWrite, name, e.code().value()}));
  }
}

}  // namespace

extern "C" {

const char* vandic_version(void) { return VANDIC_VERSION; }

vandic* vandic_new(void) {
  try {
    auto v = std::make_unique<vandic>();
    // Its buffers left to the first page touches, as the command's are.
    v->run.reset(new RunState);
    // Its process runs picture after picture: the palette path's groups'
    // pages come back warm from the allocator, and threads pay there.
    v->run->choice.palettethreads = true;
    v->outstream = Open(v->out);
    v->errstream = Open(v->err);
    if (v->outstream == nullptr || v->errstream == nullptr) return nullptr;
    Clear(*v);
    return v.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void vandic_free(vandic* v) { delete v; }

int vandic_option(vandic* v, const char* name, const char* value) {
  Call call(*v);
  return Guarded(call, name, [&] {
    // The words go where they stay, as what they set points into them, and
    // are read as the command line reads its own; a mistake takes them out
    // again and sets nothing.
    const std::size_t before = v->words.size();
    for (std::string& w : Words(name, value)) v->words.push_back(std::move(w));
    std::vector<const char*> argv{"vandic"};
    for (std::size_t k = before; k < v->words.size(); ++k) argv.push_back(v->words[k].c_str());
    CommandLine forfiles = v->forfiles;
    if (const Mistake m = ReadOptions(argv, forfiles)) {
      const int result = call.End(Mistaken(m));
      v->words.resize(before);
      return result;
    }
    CommandLine forpixels = v->forpixels;
    ReadOptions(argv, forpixels);
    v->forfiles = forfiles;
    v->forpixels = forpixels;
    // The options an inspection was made with may have gone.
    v->inspected = v->shaped = v->converted = false;
    return call.End({});
  });
}

void vandic_clear_options(vandic* v) { Clear(*v); }

int vandic_inspect_pixels(vandic* v, const void* pixels, uint32_t width, uint32_t height,
                          ptrdiff_t stride, int channels) {
  Call call(*v);
  v->inspected = v->shaped = v->converted = false;
  return Guarded(call, MEMORYNAME, [&] {
    CommandLine cl = v->forpixels;
    // What a single run settles before its input is read, in its order
    // (vandic/tool.cpp, vandic/run.cpp): the indices in memory are the raw
    // layout's, whatever --format says, unpacked.
    Settings& s = cl.settings;
    if (const Failure f = SettlePalettes(s.colours)) return call.End(Failed(f));
    if (s.format == nullptr) s.format = LayoutNamed("raw");
    if (OutputBits(s.colours, Layout(s)) == 0) return call.End(Mistaken(BitsRefused(s.colours)));
    if (const Failure f = CheckLayout(Layout(s))) return call.End(Failed(f));
    // The lines as the pass makes them at the least work: the sixteen
    // colours' at 4 bits, the palette path's at 8 (which every layout
    // offers, as every layout offers the sixteen colours 4).
    s.colours.bits = PlanColours(s.colours, Layout(s)).rgbi ? 4 : 8;
    v->pixels = {static_cast<const uint8_t*>(pixels), width, height, stride, channels};
    RunState& r = *v->run;
    StartAgain(r, cl, MEMORYNAME, nullptr);
    r.input.memory = &v->pixels;
    r.sink = nullptr;
    if (const Failure f = Inspect(r, call.out(), nullptr)) return call.End(Failed(f));
    v->inspected = v->shaped = true;
    return call.End({});
  });
}

uint32_t vandic_width(const vandic* v) { return v->shaped ? v->run->output.shape.width : 0; }

uint32_t vandic_height(const vandic* v) { return v->shaped ? v->run->output.shape.height : 0; }

unsigned vandic_colours(const vandic* v, uint8_t* rgb) {
  if (!v->shaped) return 0;
  const std::span<const ColorTriple> colours = v->run->output.shape.colours;
  if (rgb != nullptr)
    for (const ColorTriple& c : colours) {
      *rgb++ = c.red;
      *rgb++ = c.green;
      *rgb++ = c.blue;
    }
  return static_cast<unsigned>(colours.size());
}

int vandic_convert_pixels(vandic* v, uint8_t* indices, size_t stride) {
  Call call(*v);
  const bool inspected = v->inspected;
  v->inspected = v->converted = false;
  return Guarded(call, MEMORYNAME, [&] {
    RunState& r = *v->run;
    if (!inspected) return call.End(Failed({Fault::NoPixels, MEMORYNAME}));
    const OutputShape& shape = r.output.shape;
    if (indices == nullptr) {
      const std::size_t size = std::size_t{shape.width} * shape.height;
      if (size > v->ownsize) {
        v->own.reset(new uint8_t[size]);
        v->ownsize = size;
      }
      indices = v->own.get();
      stride = shape.width;
    } else if (stride < shape.width) {
      return call.End(Failed({Fault::BadPixels, MEMORYNAME}));
    }
    MemoryLines lines(indices, stride, shape);
    r.sink = &lines;
    const Failure f = Convert(r, call.out(), nullptr);
    r.sink = nullptr;
    if (f) return call.End(Failed(f));
    v->converted = indices == v->own.get();
    return call.End({});
  });
}

const uint8_t* vandic_indices(const vandic* v) { return v->converted ? v->own.get() : nullptr; }

int vandic_convert_file(vandic* v, const char* input, const char* output) {
  Call call(*v);
  v->inspected = v->shaped = v->converted = false;
  return Guarded(call, input, [&] {
    RunState& r = *v->run;
    StartAgain(r, v->forfiles, nullptr, nullptr);
    r.input.memory = nullptr;
    r.sink = nullptr;  // left set where a conversion into memory was cut short
    const char* names[] = {input, output};
    const int count = input == nullptr ? 0 : output == nullptr ? 1 : 2;
    return call.End(RunAsked(r, names, count, call.out()));
  });
}

const char* vandic_report(const vandic* v) { return v->report.c_str(); }

void vandic_set_writer(vandic* v, vandic_writer write, void* user) {
  v->out.write = write;
  v->out.user = user;
}

const char* vandic_message(const vandic* v) { return v->message.c_str(); }

const char* vandic_reason(const vandic* v) { return v->reason.c_str(); }

int vandic_status(const vandic* v) { return v->status; }

}  // extern "C"
