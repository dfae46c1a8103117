// The standard streams: reopening the closed ones, SIGPIPE, and whether a
// name is standard output's file.
#include "vandic/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

void OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and the ones below fd are open by
    // now, so this is fd. If /dev/null cannot be opened there is nothing
    // better to do than to go on.
    (void)open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

bool WritesToStream(const char* name, std::FILE* stream) {
  const int fd = fileno(stream);
  struct stat so {};
  struct stat st {};
  if (fd < 0 || fstat(fd, &so) != 0) return false;
  if (!S_ISREG(so.st_mode) && !S_ISFIFO(so.st_mode) && !S_ISSOCK(so.st_mode)) return false;
  // stat follows links, so /dev/stdout and /dev/fd/N reach what they name.
  return stat(name, &st) == 0 && st.st_dev == so.st_dev && st.st_ino == so.st_ino;
}
