// The batch: the whole list of inputs and what it decides alone (names it
// cannot show, output names used twice, outputs that would replace an
// input, the shard), the conversions run at once, the list printed in
// input order, and the signals that stop it.
#include "vandic/batch.h"

#include <sched.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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

// The signal that stops the batch, 0 until one comes: the first of SIGINT,
// SIGTERM and SIGHUP.
std::atomic<int> stopsignal{0};
static_assert(std::atomic<int>::is_always_lock_free);  // so the handler may set it
// Posted by the first stop signal (sem_post may be called in a handler),
// and once the batch has ended, with ended set: it wakes the watcher.
sem_t wake;
std::atomic<bool> ended{false};

// How long a stopped batch is given to wind down by itself.
constexpr long GRACE_NS = 500'000'000;

bool Stopping() { return stopsignal.load() != 0; }

// Ends the process as sig does, at once, its temporary files removed
// (once a handler that calls it returns, where one does).
void EndNow(int sig) {
  RemoveTemporaries();
  std::signal(sig, SIG_DFL);
  raise(sig);
}

// The first signal stops the batch; the same one again ends it at once.
extern "C" void OnStopSignal(int sig) {
  int first = 0;
  if (stopsignal.compare_exchange_strong(first, sig)) {
    sem_post(&wake);
  } else if (first == sig) {
    EndNow(sig);
  }
}

// Waits for the batch to stop or end. A stopped batch winds down by itself
// (it starts no more inputs and lets go of those under way); where it has
// not ended within GRACE_NS (its standard output blocked, an input that
// never comes), it is ended here, as the signal ends a process.
void Watch() {
  while (sem_wait(&wake) != 0) {
  }
  if (ended) return;
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_nsec += GRACE_NS;
  until.tv_sec += until.tv_nsec / 1'000'000'000;
  until.tv_nsec %= 1'000'000'000;
  while (!ended) {
    if (sem_timedwait(&wake, &until) != 0 && errno == ETIMEDOUT) EndNow(stopsignal);
  }
}

// The handlers while the conversions run, and the watcher; those before
// are put back after. A signal ignored when the batch starts (a shell's
// background job ignores SIGINT) stays ignored.
class StopSignals {
 public:
  StopSignals() {
    stopsignal = 0;
    ended = false;
    sem_init(&wake, 0, 0);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // Restarted, so that no read of an input or write of the list fails
    // because a signal came.
    sa.sa_flags = SA_RESTART;
    for (std::size_t k = 0; k < SIGNALS.size(); ++k) {
      sigaction(SIGNALS[k], &sa, &before_[k]);
      if (before_[k].sa_handler == SIG_IGN) sigaction(SIGNALS[k], &before_[k], nullptr);
    }
    // Without the watcher, a stopped batch takes its time to wind down.
    try {
      watcher_ = std::thread(Watch);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  ~StopSignals() {
    ended = true;
    sem_post(&wake);
    if (watcher_.joinable()) watcher_.join();
    for (std::size_t k = 0; k < SIGNALS.size(); ++k) sigaction(SIGNALS[k], &before_[k], nullptr);
    sem_destroy(&wake);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr std::array<int, 3> SIGNALS = {SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, 3> before_{};
  std::thread watcher_;
};

// --- The list -------------------------------------------------------------------

// One input of the whole list (the command line's names, then the list's).
struct Input {
  const char* name;
  std::string output;  // its output's path
  // What the list alone decides: a name the list cannot show, an output
  // name an earlier input has, or an output that would replace another
  // input; None otherwise.
  Fault judged = Fault::None;
};

// Reads list ("-": standard input) into text, whole: "cannot open file" or
// "cannot read file", with the system's reason, when that fails.
Failure ReadList(const char* list, std::string& text) {
  const bool stdinput = std::string_view(list) == "-";
  std::FILE* f = stdinput ? stdin : std::fopen(list, "rb");
  if (f == nullptr) return {Fault::CannotOpen, list, errno};
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  const bool read = std::ferror(f) == 0;
  const int why = errno;
  if (!stdinput) std::fclose(f);
  if (!read) return {Fault::CannotRead, list, why};
  return {};
}

// The names of text, each ended by sep (or by the end of the text), with
// the empty ones skipped; each sep becomes a NUL byte, so the names point
// into text. In a list of lines, a carriage return before the newline (a
// list saved with CRLF line ends) is no part of the name.
void SplitList(std::string& text, char sep, std::vector<const char*>& names) {
  const std::size_t end = text.size();
  text.push_back(sep);
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + 1) {
    text[at] = '\0';
    std::size_t last = at;
    if (sep == '\n' && at < end && last > from && text[last - 1] == '\r') text[--last] = '\0';
    if (last > from) names.push_back(text.data() + from);
  }
}

bool Unshowable(std::string_view name) { return name.find_first_of("\t\n") != std::string_view::npos; }

// A name as the system takes it, with no "." parts, doubled slashes or
// "dir/.." (worked out on the text: no link is followed).
std::string Normal(std::string_view name) {
  return std::filesystem::path(name).lexically_normal().string();
}

// Whether two names are one input: the same name, or the same file.
bool OneInput(const char* a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  return Normal(a) == Normal(b) || (stat(a, &sa) == 0 && stat(b, &sb) == 0 &&
                                    sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
}

// Judges, over the whole list, each input whose output would be another
// of its inputs: one of the same name, or the same file (device and
// inode). An output that is the input's own file is left to the single
// run's refusal. Only where an output exists already are the inputs'
// files looked at.
void JudgeReplacements(std::vector<Input>& inputs) {
  std::unordered_map<std::string, std::size_t> byname;        // an output's name: its input
  std::map<std::pair<dev_t, ino_t>, std::size_t> byfile;  // an existing output's file
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].judged != Fault::None) continue;
    byname.emplace(Normal(inputs[i].output), i);
    struct stat st {};
    if (stat(inputs[i].output.c_str(), &st) == 0)
      byfile.emplace(std::pair{st.st_dev, st.st_ino}, i);
  }
  const auto judge = [&](std::size_t i, std::size_t j) {
    if (i != j && inputs[i].judged == Fault::None && !OneInput(inputs[i].name, inputs[j].name))
      inputs[i].judged = Fault::ReplacesInput;
  };
  for (std::size_t j = 0; j < inputs.size(); ++j) {
    if (const auto named = byname.find(Normal(inputs[j].name)); named != byname.end())
      judge(named->second, j);
    struct stat st {};
    if (byfile.empty() || stat(inputs[j].name, &st) != 0) continue;
    if (const auto same = byfile.find({st.st_dev, st.st_ino}); same != byfile.end())
      judge(same->second, j);
  }
}

// --- The conversions --------------------------------------------------------------

// Dropped: stopped, no line; Pending: not taken yet.
enum class Verdict : uint8_t { Ok, Skipped, Failed, Dropped, Pending };

struct Line {
  Verdict verdict = Verdict::Pending;
  std::string message;
  // Failed for want of memory: the message is printed with the line, as
  // there may be no room to hold it.
  bool nomemory = false;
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
  std::atomic<std::size_t> working{1};  // the workers taking inputs
  // The line of each of mine, by its place there, set once it is done and
  // let go once printed (so that printing needs no room of its own); the
  // next to print; the counts.
  std::mutex printing;
  std::vector<Line> lines;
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

// Whether --skip-existing leaves the input alone: a regular file (or a
// link to one) has its output's name. Anything else there is a failure,
// f. An output that is the input's file or standard output's is neither:
// the single run's refusal says so.
bool Skipped(const Batch& b, const Input& in, Failure& f) {
  struct stat st {};
  const char* oname = in.output.c_str();
  if (!b.cl.settings.batch.skipexisting || lstat(oname, &st) != 0) return false;
  if (SameFile(in.name, oname) || WritesToStream(oname, b.out)) return false;
  const bool followed = stat(oname, &st) == 0;
  if (followed && S_ISREG(st.st_mode)) return true;
  f = {Fault::CannotCreate, oname, followed && S_ISDIR(st.st_mode) ? EISDIR : 0};
  return false;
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
  if (f.fault == Fault::CannotClose) f = {Fault::CannotWrite, oname, f.error};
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
// A failed allocation anywhere is the input's failure, and nothing of its
// output is left.
Line TakeInput(const Batch& b, Worker& w, const Input& in) {
  try {
    std::rewind(w.notes);
    if (in.judged != Fault::None) return Worded(w, {in.judged, in.output.c_str()});
    Failure f;
    if (Skipped(b, in, f)) return {Verdict::Skipped, {}};
    if (f) return Worded(w, f);
    bool dropped = false;
    f = ConvertInput(b, w, in, dropped);
    if (dropped) return {Verdict::Dropped, {}};
    f = ForWantOfMemory(f, in.name);
    if (f.fault == Fault::NoMemory) return {Verdict::Failed, {}, true};
    return Worded(w, f);
  } catch (const std::bad_alloc&) {
    AbandonOutput(w.r->output);
    return {Verdict::Failed, {}, true};
  }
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
  std::fputc('\t', b.out);
  // The message's newline ends the line.
  if (l.nomemory) PrintFailure(b.out, {Fault::NoMemory, in.name});
  else std::fprintf(b.out, "%s\n", l.message.c_str());
}

// Takes the line of mine[k] and prints every line that is due, in order;
// nothing more once a signal has come.
void Publish(Batch& b, std::size_t k, Line line) {
  const std::lock_guard<std::mutex> hold(b.printing);
  b.lines[k] = std::move(line);
  bool any = false;
  while (!Stopping() && b.printed < b.lines.size() &&
         b.lines[b.printed].verdict != Verdict::Pending) {
    PrintLine(b, b.inputs[b.mine[b.printed]], b.lines[b.printed]);
    b.lines[b.printed] = Line{};  // its message let go
    ++b.printed;
    any = true;
  }
  // Each line as soon as it is due, for whoever follows the list.
  if (any) std::fflush(b.out);
}

// Whether a worker that ran out of room may leave the rest to the others:
// fewer at once need less. The last one stays.
bool Leave(Batch& b) {
  for (std::size_t n = b.working; n > 1;)
    if (b.working.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

void Work(Batch& b, Worker& w) {
  for (std::size_t k; !Stopping() && (k = b.next++) < b.mine.size();) {
    Line line = TakeInput(b, w, b.inputs[b.mine[k]]);
    const bool roomless = line.nomemory;
    Publish(b, k, std::move(line));
    if (roomless && Leave(b)) {
      w.r->pass.reset();
      w.own.reset();  // the state of every worker but the caller's
      return;
    }
  }
}

// A worker with its run state (r, or one of its own) and its pass, whose
// outputs are made as temporary files in the directory and written in its
// own thread, so that the conversions run side by side.
std::unique_ptr<Worker> NewWorker(const Batch& b, RunState* r) {
  auto w = std::make_unique<Worker>();
  if (r == nullptr) {
    w->own.reset(new RunState);  // its buffers left to the first page touches
    r = w->own.get();
  }
  w->r = r;
  if (!r->pass) r->pass = NewPass();
  r->output.tempdir = b.cl.settings.batch.outdir;
  r->writer = RunState::Writer::Direct;
  return w;
}

// The conversions, each worker on a thread of its own but the first,
// which is the caller's: as many as can be had, each with its room and its
// thread, up to jobs; the first at least (std::bad_alloc otherwise).
void RunWorkers(Batch& b, RunState& r, std::size_t jobs) {
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::thread> threads;
  workers.reserve(jobs);
  threads.reserve(jobs);
  workers.push_back(NewWorker(b, &r));
  for (std::size_t j = 1; j < jobs; ++j) {
    try {
      std::unique_ptr<Worker> w = NewWorker(b, nullptr);
      ++b.working;
      try {
        threads.emplace_back(Work, std::ref(b), std::ref(*w));
      } catch (...) {
        --b.working;
        throw;
      }
      workers.push_back(std::move(w));
    } catch (const std::system_error&) {
      break;  // as many at once as the system gives
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  Work(b, *workers[0]);
  for (std::thread& t : threads) t.join();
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

// The batch once its directory is known to be one.
Outcome RunList(Batch& b, RunState& r, const char* const* names, int count) {
  const BatchSettings& s = b.cl.settings.batch;
  std::vector<const char*> all(names, names + count);
  std::string listtext;  // the names of the list point into it
  if (s.filesfrom != nullptr) {
    if (const Failure f = ReadList(s.filesfrom, listtext)) return Failed(f);
    SplitList(listtext, s.null ? '\0' : '\n', all);
  }

  // What the whole list decides, so that every shard decides alike. Two
  // outputs are the same file name when their stems are the same.
  const char* ext = Layout(b.cl.settings).extension;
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
  JudgeReplacements(b.inputs);
  const std::size_t shards = s.shards != 0 ? s.shards : 1;
  for (std::size_t p = s.shard; p < b.inputs.size(); p += shards) b.mine.push_back(p);
  b.lines.resize(b.mine.size());

  const std::size_t jobs =
      std::min<std::size_t>(s.jobs != 0 ? s.jobs : std::min(ProcessorsToUse(), unsigned{MAXCOUNT}),
                            b.mine.size());
  static_assert(MAXCOUNT <= MAXTEMPORARIES);  // a temporary file for each at once
  {
    StopSignals signals;
    RunWorkers(b, r, std::max<std::size_t>(jobs, 1));
  }
  switch (stopsignal.load()) {
    case 0: break;
    case SIGINT: return {Stop::Interrupted, {}};
    case SIGTERM: return {Stop::Terminated, {}};
    default: return {Stop::HungUp, {}};
  }
  std::fprintf(b.out, "%zu converted, %zu skipped, %zu failed\n", b.converted, b.skipped, b.failed);
  return {b.failed != 0 ? Stop::SomeFailed : Stop::Done, {}};
}

}  // namespace

Outcome RunBatch(RunState& r, const char* const* names, int count, std::FILE* out) {
  Batch b;
  b.cl = r.cl;  // the first run overwrites r's
  b.out = out;
  const char* outdir = b.cl.settings.batch.outdir;
  struct stat st {};
  if (stat(outdir, &st) != 0 || !S_ISDIR(st.st_mode)) return Failed({Fault::CannotUseDir, outdir});
  // No room for the list, or for the first conversion's own state.
  try {
    return RunList(b, r, names, count);
  } catch (const std::bad_alloc&) {
    return Failed({Fault::NoMemory, outdir});
  }
}
