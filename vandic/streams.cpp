// The standard streams and the names of files: reopening the closed
// streams, the signals, and whether a name is the input's file or standard
// output's.
#include "vandic/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "files/output.h"

namespace {

// Reset to the default as it runs, and the signal raised again: the
// process then ends as the signal ends it, once the handler returns.
extern "C" void OnEndingSignal(int sig) {
  RemoveTemporaries();
  raise(sig);
}

}  // namespace

void OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and the ones below fd are open by
    // now, so this is fd. If /dev/null cannot be opened there is nothing
    // better to do than to go on.
    (void)open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
}

bool SameFile(const char* iname, const char* oname) {
  struct stat si {};
  struct stat so {};
  // stat follows links, so a link reaches what it names.
  if (stat(iname, &si) != 0 || stat(oname, &so) != 0) return false;
  const auto plain = [](const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); };
  return plain(si) && plain(so) && si.st_dev == so.st_dev && si.st_ino == so.st_ino;
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

void RemoveTemporariesOnSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnEndingSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
    struct sigaction before {};
    sigaction(sig, &sa, &before);
    if (before.sa_handler == SIG_IGN) sigaction(sig, &before, nullptr);
  }
}

bool WritesToStream(const char* name, std::FILE* stream) {
  const int fd = fileno(stream);
  struct stat so {};
  struct stat st {};
  if (fd < 0 || fstat(fd, &so) != 0) return false;
  if (!S_ISREG(so.st_mode) && !S_ISFIFO(so.st_mode) && !S_ISSOCK(so.st_mode)) return false;
  // stat follows links, so /dev/stdout and /dev/fd/N reach what they name.
  return stat(name, &st) == 0 && st.st_dev == so.st_dev && st.st_ino == so.st_ino;
}

bool IsTerminal(std::FILE* stream) {
  const int fd = stream != nullptr ? fileno(stream) : -1;
  return fd >= 0 && isatty(fd) == 1;
}
