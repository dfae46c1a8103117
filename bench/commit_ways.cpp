// The ways a batch could give its outputs their names, side by side: each
// of THREADS threads takes the next of FILES files, spins for WORK
// microseconds (the conversion's place), writes SIZE bytes through a file
// of its own making and gives it its name in DIR, as the way does. Prints
// the way, the wall time and the processor time (user, system) in seconds.
// Run by bench/batch.sh ways, never by the tests.
//
//   commit_ways DIR WAY THREADS FILES SIZE WORK
//
// Ways: rename (a temporary file in DIR renamed to the name: the batch's
// way before unnamed files), noreplace (the same with renameat2's
// RENAME_NOREPLACE), subdir (temporary files in a subdirectory of DIR),
// perworker (a subdirectory of DIR for each thread), committer (one thread
// does every rename, the others hand theirs over), unnamed (O_TMPFILE in
// DIR, linked to the name through /proc/self/fd: the batch's way).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::string dir, way;
std::size_t files = 0, size = 0;
long work = 0;
std::atomic<std::size_t> next{0};
std::vector<char> data;

// The committer's queue: temporary file, name.
std::mutex queued;
std::condition_variable wake;
std::deque<std::pair<std::string, std::string>> queue;
bool done = false;

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

void Spin(long us) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  while (std::chrono::steady_clock::now() < until) {
  }
}

void Fill(int fd) {
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = write(fd, data.data() + at, std::min<std::size_t>(1 << 16, size - at));
    if (n <= 0) Die("write");
    at += static_cast<std::size_t>(n);
  }
}

void Worker(std::size_t k) {
  std::string tempdir = dir + "/";
  if (way == "subdir") tempdir = dir + "/.t/";
  if (way == "perworker") {
    tempdir = dir + "/.w" + std::to_string(k) + "/";
    if (mkdir(tempdir.c_str(), 0700) != 0) Die("mkdir");
  }
  for (std::size_t i; (i = next++) < files;) {
    Spin(work);
    const std::string name = dir + "/out" + std::to_string(i) + ".bmp";
    if (way == "unnamed") {
      const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (fd < 0) Die("O_TMPFILE");
      Fill(fd);
      const std::string from = "/proc/self/fd/" + std::to_string(fd);
      if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        Die("linkat");
      close(fd);
      continue;
    }
    const std::string temp =
        tempdir + ".vandic-" + std::to_string(getpid()) + "-" + std::to_string(i) + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) Die("open");
    Fill(fd);
    close(fd);
    if (way == "committer") {
      const std::lock_guard<std::mutex> hold(queued);
      queue.emplace_back(temp, name);
      wake.notify_one();
    } else if (way == "noreplace") {
      if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0)
        Die("renameat2");
    } else if (std::rename(temp.c_str(), name.c_str()) != 0) {
      Die("rename");
    }
  }
}

void Committer() {
  std::unique_lock<std::mutex> hold(queued);
  for (;;) {
    wake.wait(hold, [] { return done || !queue.empty(); });
    if (queue.empty()) return;
    const auto [temp, name] = queue.front();
    queue.pop_front();
    hold.unlock();
    if (std::rename(temp.c_str(), name.c_str()) != 0) Die("rename");
    hold.lock();
  }
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: commit_ways DIR WAY THREADS FILES SIZE WORK\n");
    return 2;
  }
  dir = argv[1];
  way = argv[2];
  const auto threads = std::strtoul(argv[3], nullptr, 10);
  files = std::strtoul(argv[4], nullptr, 10);
  size = std::strtoul(argv[5], nullptr, 10);
  work = std::strtol(argv[6], nullptr, 10);
  data.assign(size, 'x');
  if (way == "subdir" && mkdir((dir + "/.t").c_str(), 0700) != 0) Die("mkdir");
  const auto start = std::chrono::steady_clock::now();
  std::thread committer;
  if (way == "committer") committer = std::thread(Committer);
  std::vector<std::thread> others;
  for (std::size_t k = 1; k < threads; ++k) others.emplace_back(Worker, k);
  Worker(0);
  for (std::thread& t : others) t.join();
  if (committer.joinable()) {
    {
      const std::lock_guard<std::mutex> hold(queued);
      done = true;
    }
    wake.notify_one();
    committer.join();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%s %.6f %.6f %.6f\n", way.c_str(), wall, Seconds(ru.ru_utime), Seconds(ru.ru_stime));
  return 0;
}
