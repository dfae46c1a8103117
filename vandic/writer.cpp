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
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    ended_ = true;
  }
  ready_.notify_one();
  thread_.join();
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
  std::unique_lock<std::mutex> lock(m_);
  room_.wait(lock, [this] { return count_ < SLOTS || failed_; });
  if (failed_) return false;
  const std::size_t k = (head_ + count_) % SLOTS;
  Slot& s = slots_[k];
  std::memcpy(LineOf(k), line, r_.output.linelen);
  s.orow = orow;
  s.irow = irow;
  // The thread is woken for a batch of lines, not for each.
  if (++count_ >= BATCH) ready_.notify_one();
  return true;
}

void ThreadLines::Work() {
  Failure f;
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    failed_ = f;
    room_.notify_one();  // to a pass that waits for room, or for the failure
    ready_.wait(lock, [this] { return count_ >= BATCH || ended_; });
    const std::size_t n = count_;
    if (n == 0) return;  // ended, and every line written
    const std::size_t first = head_;
    lock.unlock();
    // The lines after a failure are let go unwritten, and say nothing.
    for (std::size_t k = 0; k < n && !f; ++k) {
      const std::size_t at = (first + k) % SLOTS;
      const Slot& s = slots_[at];
      ReportProgress(r_, reports_, s.orow, s.irow);
      if (!WriteOutputLine(r_.output, LineOf(at))) f = {Fault::CannotWrite, r_.oname, r_.output.error};
    }
    lock.lock();
    head_ = (first + n) % SLOTS;
    count_ -= n;
  }
}

Failure ThreadLines::End(Failure f) {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_);
      ended_ = true;
    }
    ready_.notify_one();
    thread_.join();
    // Everything the thread did came before the run's own failure: it wrote
    // only lines the pass had made before that failure, and nothing after.
    if (failed_) f = failed_;
  }
  return EndOutput(r_.output, f);
}
