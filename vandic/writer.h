// The output side of a conversion: creating the output, its header, each
// line with its progress line right before its write, and the close. Done
// where the pass hands the lines over, or, for larger outputs, by a thread
// of its own while the pass goes on; either way standard output and the
// file get the same bytes in the same order, and the run ends with the
// failure a single thread meets first.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

#include "convert/pass.h"
#include "vandic/run.h"

// Outputs of this many bytes or more are written by a thread of their own:
// below it, starting the thread costs more than it saves.
constexpr uint32_t WRITERTHREAD = 1u << 20;

// The progress line of output line orow, made from input line irow: every
// tenth line and the last. The counters print as signed 16-bit values, so
// from line 32768 on they show negative; the multiple-of-10 test takes the
// signed value too. Notes in r that a progress line was printed.
void ReportProgress(RunState& r, std::FILE* reports, uint16_t orow, uint16_t irow);

// Where the pass's lines go, and what comes before and after them.
class OutputLines : public LineSink {
 public:
  // Creates the output and writes its header and table, in the run's
  // thread: "cannot create file" or "cannot write file". The failure of a
  // thread that writes the lines waits for End.
  virtual Failure Begin() = 0;
  // Once the pass has ended, with the run's own failure, if any: the
  // failure a single thread would have met first. Where there is none the
  // output is closed ("cannot close"); where there is one and the output
  // was created, it is abandoned.
  virtual Failure End(Failure f) = 0;

 protected:
  ~OutputLines() = default;
};

// The lines written as the pass hands them over, in the run's thread.
class DirectLines final : public OutputLines {
 public:
  DirectLines(RunState& r, std::FILE* reports) : r_(r), reports_(reports) {}
  Failure Begin() override;
  bool WriteLine(const uint8_t* line, uint16_t orow, uint16_t irow) override;
  Failure End(Failure f) override;

 private:
  RunState& r_;
  std::FILE* reports_;
};

// The lines written by a thread of its own: the pass hands each over to a
// queue of SLOTS lines (512 KB at 4 bits a pixel, 1 MB at 8) and goes on;
// the thread writes each line with its progress line, as the run would.
// After its first failure it writes and prints nothing more, and the pass
// is stopped at its next line. The output is created and its header
// written in the run's thread, as DirectLines does; where the queue cannot
// be had or the thread cannot be started, the lines are written there too.
//
// The queue has one writer and one reader and takes no lock: each side
// counts the lines it has put in or taken out (a line costs the pass a
// copy and no system call), and waits only where the other is behind. The
// pass hands the lines over PUBLISH at a time; the thread, once it has
// caught up, sleeps until the next are handed over. (A thread that watched
// for them instead of sleeping, sparing the switches of the processor,
// made J4 slower, 1.14 to 1.26 times, where the machine has other work.)
class ThreadLines final : public OutputLines {
 public:
  ThreadLines(RunState& r, std::FILE* reports);
  ~ThreadLines();
  Failure Begin() override;
  bool WriteLine(const uint8_t* line, uint16_t orow, uint16_t irow) override;
  Failure End(Failure f) override;

 private:
  static constexpr uint32_t SLOTS = 1024;
  static constexpr uint32_t PUBLISH = 256;  // lines the thread is woken for
  // made_'s high bit: the pass will hand over no more lines.
  static constexpr uint32_t ENDED = 1u << 31;
  struct Slot {
    uint16_t orow, irow;
  };
  void Work();
  void Finish();
  void Publish(uint32_t ended);

  RunState& r_;
  std::FILE* reports_;
  std::unique_ptr<Slot[]> slots_;
  // Slot k's line at k times the run's line length: room for the longest
  // (MAXLINEBYTES), of which only what the run's lines take is touched.
  std::unique_ptr<uint8_t[]> lines_;
  uint8_t* LineOf(uint32_t k) { return &lines_[k % SLOTS * r_.output.linelen]; }
  // Line n of the run is in slot n % SLOTS from when made_ passes n until
  // taken_ does. Each is stored by one side alone, on a line of its own.
  uint32_t put_ = 0;  // the lines in their slots, made_ once handed over
  alignas(64) std::atomic<uint32_t> made_{0};  // the pass's; and ENDED
  alignas(64) std::atomic<uint32_t> taken_{0};  // the thread's
  std::atomic<bool> stopped_{false};  // the thread has failed: failed_ is set
  Failure failed_;  // the thread's first failure
  std::thread thread_;
};
