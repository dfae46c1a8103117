// The output side of a conversion, in the run's thread or in one of its own.
#include "vandic/writer.h"

#include <cstring>
#include <new>
#include <system_error>

void ReportProgress(RunState& r, std::FILE* reports, uint16_t orow, uint16_t irow) {
  if (reports == nullptr || (as16(orow) % 10 != 0 && orow != r.output.shape.height - 1)) return;
  std::fprintf(reports, "line %d (%d)\r", as16(orow), as16(irow));
  r.progressed = true;
}

namespace {

// What both ways do first, in the run's thread.
Failure CreateWithHeader(RunState& r) {
  if (Failure f = CreateOutput(r.output, r.oname)) return f;
  return WriteOutputHeader(r.output);
}

// A line and its progress line, written where the pass hands it over.
bool WriteHere(RunState& r, std::FILE* reports, const uint8_t* line, uint16_t orow,
               uint16_t irow) {
  ReportProgress(r, reports, orow, irow);
  return WriteOutputLine(r.output, line);
}

}  // namespace

Failure DirectLines::Begin() { return CreateWithHeader(r_); }

bool DirectLines::WriteLine(const uint8_t* line, uint16_t orow, uint16_t irow) {
  return WriteHere(r_, reports_, line, orow, irow);
}

Failure DirectLines::End(Failure f) { return EndOutput(r_.output, f); }

ThreadLines::ThreadLines(RunState& r, std::FILE* reports)
    : r_(r),
      reports_(reports),
      slots_(new (std::nothrow) Slot[SLOTS]),
      lines_(new (std::nothrow) uint8_t[SLOTS * MAXLINEBYTES]) {}

// Only where End was not called: the thread is let finish, nothing more.
ThreadLines::~ThreadLines() {
  if (thread_.joinable()) Finish();
}

// Tells the thread that no more lines come, and waits for it to write
// those it has.
void ThreadLines::Finish() {
  Publish(ENDED);
  thread_.join();
}

// Hands the lines in their slots over to the thread.
void ThreadLines::Publish(uint32_t ended) {
  made_.store(put_ | ended, std::memory_order_release);
  made_.notify_one();  // nothing to do unless the thread sleeps
}

Failure ThreadLines::Begin() {
  if (Failure f = CreateWithHeader(r_)) return f;
  if (!slots_ || !lines_) return {};
  try {
    thread_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {  // no thread: the lines are written here
  } catch (const std::bad_alloc&) {
  }
  return {};
}

bool ThreadLines::WriteLine(const uint8_t* line, uint16_t orow, uint16_t irow) {
  if (!thread_.joinable()) return WriteHere(r_, reports_, line, orow, irow);
  const uint32_t n = put_;
  // Room: where every slot is full, until the thread takes a line.
  for (uint32_t t = taken_.load(std::memory_order_acquire); n - t == SLOTS;
       t = taken_.load(std::memory_order_acquire)) {
    Publish(0);
    taken_.wait(t, std::memory_order_acquire);
  }
  if (stopped_.load(std::memory_order_acquire)) return false;
  std::memcpy(LineOf(n), line, r_.output.linelen);
  slots_[n % SLOTS] = {orow, irow};
  put_ = n + 1;
  if (put_ % PUBLISH == 0) Publish(0);
  return true;
}

// Every slot up to made_ is taken, failed or not, so that the pass never
// waits for a thread that has stopped writing; the lines after a failure
// are let go unwritten, and say nothing.
void ThreadLines::Work() {
  Failure f;
  uint32_t t = 0;
  for (;;) {
    uint32_t made = made_.load(std::memory_order_acquire);
    if ((made & ~ENDED) == t) {
      if (made & ENDED) return;  // every line written
      made_.wait(made, std::memory_order_acquire);  // caught up: until more come
      continue;
    }
    for (; t != (made & ~ENDED); ++t) {
      if (f) continue;
      const Slot& s = slots_[t % SLOTS];
      ReportProgress(r_, reports_, s.orow, s.irow);
      if (!WriteOutputLine(r_.output, LineOf(t))) {
        f = {Fault::CannotWrite, r_.oname, r_.output.error};
        failed_ = f;
        stopped_.store(true, std::memory_order_release);
      }
    }
    taken_.store(t, std::memory_order_release);
    taken_.notify_one();  // to a pass that waits for room
  }
}

Failure ThreadLines::End(Failure f) {
  if (thread_.joinable()) {
    Finish();
    // Everything the thread did came before the run's own failure: it wrote
    // only lines the pass had made before that failure, and nothing after.
    if (failed_) f = failed_;
  }
  return EndOutput(r_.output, f);
}
