// The batch: the whole list of inputs and what it decides alone (names it
// cannot show, output names used twice, the shard), the conversions run at
// once, the list printed in input order, and the signals that stop it.
#include "vandic/batch.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "vandic/streams.h"

namespace {

// The part of iname's base name its output keeps: all of it up to its last
// extension, the part from the last "." after the first character.
std::string_view Stem(const char* iname) {
  std::string_view base(iname);
  if (const std::size_t slash = base.rfind('/'); slash != std::string_view::npos)
    base.remove_prefix(slash + 1);
  if (const std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0)
    base = base.substr(0, dot);
  return base;
}

// The output's path: dir as given, a "/" unless it ends in one, the stem
// and the layout's extension.
std::string OutputPath(std::string_view dir, std::string_view stem, const char* ext) {
  std::string path(dir);
  if (!dir.ends_with('/')) path += '/';
  path += stem;
  path += ext;
  return path;
}

// --- Signals ------------------------------------------------------------------

// The signal that stops the batch, 0 until one comes: the first of SIGINT
// and SIGTERM. Each handler is reset to the default as it runs, so a
// second signal of that kind ends the process at once.
std::atomic<int> stopsignal{0};
static_assert(std::atomic<int>::is_always_lock_free);  // so the handler may set it

extern "C" void OnStopSignal(int sig) {
  int none = 0;
  stopsignal.compare_exchange_strong(none, sig);
}

bool Stopping() { return stopsignal.load() != 0; }

// The handlers while the conversions run; those before are put back after.
// A signal ignored when the batch starts (a shell's background job ignores
// SIGINT) stays ignored.
class StopSignals {
 public:
  StopSignals() {
    stopsignal = 0;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // Restarted, so that no read of an input or write of the list fails
    // because a signal came.
    sa.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
    for (std::size_t k = 0; k < 2; ++k) {
      sigaction(SIGNALS[k], &sa, &before_[k]);
      if (before_[k].sa_handler == SIG_IGN) sigaction(SIGNALS[k], &before_[k], nullptr);
    }
  }
  ~StopSignals() {
    for (std::size_t k = 0; k < 2; ++k) sigaction(SIGNALS[k], &before_[k], nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr int SIGNALS[2] = {SIGINT, SIGTERM};
  struct sigaction before_[2];
};

// --- The list -------------------------------------------------------------------

// One input of the whole list (the command line's names, then the list's).
struct Input {
  const char* name;
  std::string output;  // its output's path
  // What the list alone decides: a name the list cannot show, or an output
  // name an earlier input has; None otherwise.
  Fault judged = Fault::None;
};

// Reads list ("-": standard input) into text, whole: "cannot open file" or
// "cannot read file" when that fails.
Failure ReadList(const char* list, std::string& text) {
  const bool stdinput = std::string_view(list) == "-";
  std::FILE* f = stdinput ? stdin : std::fopen(list, "rb");
  if (f == nullptr) return {Fault::CannotOpen, list};
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  const bool read = std::ferror(f) == 0;
  if (!stdinput) std::fclose(f);
  if (!read) return {Fault::CannotRead, list};
  return {};
}

// The names of text, each ended by sep (or by the end of the text), with
// the empty ones skipped; each sep becomes a NUL byte, so the names point
// into text.
void SplitList(std::string& text, char sep, std::vector<const char*>& names) {
  text.push_back(sep);
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + 1) {
    text[at] = '\0';
    if (at > from) names.push_back(text.data() + from);
  }
}

bool Unshowable(std::string_view name) { return name.find_first_of("\t\n") != std::string_view::npos; }

// --- The conversions --------------------------------------------------------------

enum class Verdict : uint8_t { Ok, Skipped, Failed, Dropped };  // Dropped: stopped, no line

struct Line {
  Verdict verdict = Verdict::Dropped;
  std::string message;
};

// The state of one conversion at a time: a run state and a stream that
// collects the run's warnings and failure message.
struct Worker {
  RunState* r = nullptr;
  std::unique_ptr<RunState> own;  // every worker's but the first, which is the caller's
  std::FILE* notes = nullptr;
  char* text = nullptr;
  std::size_t size = 0;

  Worker() {
    notes = open_memstream(&text, &size);
    if (notes == nullptr) throw std::bad_alloc();
  }
  ~Worker() {
    std::fclose(notes);
    std::free(text);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
};

struct Batch {
  CommandLine cl;  // as given, for every run
  std::FILE* out = nullptr;
  std::vector<Input> inputs;        // the whole list
  std::vector<std::size_t> mine;    // the positions of the shard's inputs, in order
  std::atomic<std::size_t> next{0};  // the next of mine to start
  // The lines done and not yet printed, by their place in mine; the next
  // to print; the counts.
  std::mutex printing;
  std::map<std::size_t, Line> done;
  std::size_t printed = 0;
  std::size_t converted = 0, skipped = 0, failed = 0;
};

// Lines of text, each ended by a newline, joined by "; " without the last.
std::string Joined(std::string_view text) {
  std::string s;
  for (std::size_t from = 0, at; (at = text.find('\n', from)) != std::string_view::npos;
       from = at + 1) {
    if (!s.empty()) s += "; ";
    s.append(text.substr(from, at - from));
  }
  return s;
}

// What the run printed to the worker's notes from position from on.
std::string_view Noted(Worker& w, long from) {
  const long end = std::ftell(w.notes);
  std::fflush(w.notes);  // sets text and size
  if (from < 0 || end < from || static_cast<std::size_t>(end) > w.size) return {};
  return {w.text + from, static_cast<std::size_t>(end - from)};
}

// Whether --skip-existing leaves the input alone: something has its
// output's name. An output that is the input's file or standard output's
// is not one a batch made: the single run's refusal says so.
bool Skipped(const Batch& b, const Input& in) {
  struct stat st {};
  const char* oname = in.output.c_str();
  return b.cl.settings.batch.skipexisting && lstat(oname, &st) == 0 &&
         !SameFile(in.name, oname) && !WritesToStream(oname, b.out);
}

// Converts the input as a single run does, its output made as a temporary
// file that takes its name once whole; its warnings go to the worker's
// notes. Dropped where a signal came meanwhile: the output is let go.
Failure ConvertInput(const Batch& b, Worker& w, const Input& in, bool& dropped) {
  RunState& r = *w.r;
  const char* oname = in.output.c_str();
  StartAgain(r, b.cl, in.name, oname);
  Failure f = Inspect(r, w.notes, nullptr);
  if (!f) f = Convert(r, b.out, nullptr);
  dropped = !f && Stopping();
  if (dropped) {
    AbandonOutput(r.output);
    return {};
  }
  if (!f) f = CommitOutput(r.output);
  // A single run ends with status 255 and no message when the output
  // cannot be closed; the list names the file.
  if (f.fault == Fault::CannotClose) f = {Fault::CannotWrite, oname};
  return f;
}

// The line of a finished input: its warnings, or its failure's message
// after them, from the worker's notes, and the system's reason in
// parentheses where it gave one.
Line Worded(Worker& w, const Failure& f) {
  if (!f) return {Verdict::Ok, Joined(Noted(w, 0))};
  const long warned = std::ftell(w.notes);
  PrintFailure(w.notes, f);
  std::string message(Noted(w, warned));
  if (message.ends_with('\n')) message.pop_back();
  if (f.error != 0) message += std::string(" (") + std::strerror(f.error) + ")";
  if (f.reason != nullptr) message += std::string(" (") + f.reason + ")";
  return {Verdict::Failed, message};
}

// The input's line: what the list decided of it, or skipped, or converted.
Line TakeInput(const Batch& b, Worker& w, const Input& in) {
  std::rewind(w.notes);
  if (in.judged != Fault::None) return Worded(w, {in.judged, in.output.c_str()});
  if (Skipped(b, in)) return {Verdict::Skipped, {}};
  bool dropped = false;
  const Failure f = ConvertInput(b, w, in, dropped);
  if (dropped) return {};
  return Worded(w, f);
}

// A name as the list shows it: tabs and newlines as \t and \n.
void PrintName(std::FILE* out, std::string_view name) {
  for (const char c : name) {
    if (c == '\t') std::fputs("\\t", out);
    else if (c == '\n') std::fputs("\\n", out);
    else std::fputc(c, out);
  }
}

// The line of an input, counted.
void PrintLine(Batch& b, const Input& in, const Line& l) {
  constexpr const char* STATUS[] = {"ok", "skipped", "failed"};
  if (l.verdict == Verdict::Dropped) return;
  ++(l.verdict == Verdict::Ok ? b.converted : l.verdict == Verdict::Skipped ? b.skipped : b.failed);
  std::fprintf(b.out, "%s\t", STATUS[static_cast<std::size_t>(l.verdict)]);
  PrintName(b.out, in.name);
  std::fputc('\t', b.out);
  PrintName(b.out, in.output);
  std::fprintf(b.out, "\t%s\n", l.message.c_str());
}

// Takes the line of mine[k] and prints every line that is due, in order;
// nothing more once a signal has come.
void Publish(Batch& b, std::size_t k, Line line) {
  const std::lock_guard<std::mutex> hold(b.printing);
  b.done.emplace(k, std::move(line));
  bool any = false;
  while (!Stopping() && !b.done.empty() && b.done.begin()->first == b.printed) {
    const auto due = b.done.begin();
    PrintLine(b, b.inputs[b.mine[due->first]], due->second);
    b.done.erase(due);
    ++b.printed;
    any = true;
  }
  // Each line as soon as it is due, for whoever follows the list.
  if (any) std::fflush(b.out);
}

void Work(Batch& b, Worker& w) {
  for (std::size_t k; !Stopping() && (k = b.next++) < b.mine.size();)
    Publish(b, k, TakeInput(b, w, b.inputs[b.mine[k]]));
}

// The processors this process may run on.
unsigned ProcessorsToUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

}  // namespace

Outcome RunBatch(RunState& r, const char* const* names, int count, std::FILE* out) {
  Batch b;
  b.cl = r.cl;  // the first run overwrites r's
  const char* ext = Layout(b.cl.settings).extension;
  b.out = out;
  const BatchSettings& s = b.cl.settings.batch;
  struct stat st {};
  if (stat(s.outdir, &st) != 0 || !S_ISDIR(st.st_mode)) return Failed({Fault::CannotUseDir, s.outdir});
  std::vector<const char*> all(names, names + count);
  std::string listtext;  // the names of the list point into it
  if (s.filesfrom != nullptr) {
    if (const Failure f = ReadList(s.filesfrom, listtext)) return Failed(f);
    SplitList(listtext, s.null ? '\0' : '\n', all);
  }

  // What the whole list decides, so that every shard decides alike. Two
  // outputs are the same file name when their stems are the same.
  const bool unshowabledir = Unshowable(s.outdir);
  std::unordered_set<std::string_view> stems;
  b.inputs.reserve(all.size());
  for (const char* name : all) {
    const std::string_view stem = Stem(name);
    Input in{name, OutputPath(s.outdir, stem, ext)};
    if (unshowabledir || Unshowable(name)) in.judged = Fault::CannotName;
    if (!stems.insert(stem).second && in.judged == Fault::None) in.judged = Fault::UsedTwice;
    b.inputs.push_back(std::move(in));
  }
  const std::size_t shards = s.shards != 0 ? s.shards : 1;
  for (std::size_t p = s.shard; p < b.inputs.size(); p += shards) b.mine.push_back(p);

  const std::size_t jobs =
      std::min<std::size_t>(s.jobs != 0 ? s.jobs : std::min(ProcessorsToUse(), unsigned{MAXCOUNT}),
                            b.mine.size());
  {
    StopSignals signals;
    std::vector<std::unique_ptr<Worker>> workers;
    for (std::size_t j = 0; j < std::max<std::size_t>(jobs, 1); ++j) {
      workers.push_back(std::make_unique<Worker>());
      if (j == 0) {
        workers[j]->r = &r;
      } else {
        workers[j]->own.reset(new RunState);  // its buffers left to the first page touches
        workers[j]->r = workers[j]->own.get();
      }
      // Every output is made as a temporary file in the directory, and
      // written in its worker's thread: the conversions run side by side.
      workers[j]->r->output.tempdir = s.outdir;
      workers[j]->r->writer = RunState::Writer::Direct;
    }
    std::vector<std::thread> threads;
    for (std::size_t j = 1; j < workers.size(); ++j) {
      try {
        threads.emplace_back(Work, std::ref(b), std::ref(*workers[j]));
      } catch (const std::system_error&) {
        break;  // as many at once as the system gives
      }
    }
    Work(b, *workers[0]);
    for (std::thread& t : threads) t.join();
  }
  if (const int sig = stopsignal.load(); sig != 0)
    return {sig == SIGINT ? Stop::Interrupted : Stop::Terminated, {}};
  std::fprintf(out, "%zu converted, %zu skipped, %zu failed\n", b.converted, b.skipped, b.failed);
  return {b.failed != 0 ? Stop::SomeFailed : Stop::Done, {}};
}
