// The writer's face: the table of layouts, the output file (a temporary
// one where it can be, or the output itself), and every call handed to the
// encoder of the layout written.
#include "files/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "bitmap/bitmap.h"
#include "png/png.h"
#include "raw/raw.h"

namespace {

// --- The process's temporary files -----------------------------------------

// The paths of the temporary files that exist, each in a slot of its own;
// a signal handler reads them. busy counts the threads that are making,
// renaming or removing one; once ending is set no more are made.
std::array<std::atomic<const char*>, MAXTEMPORARIES> live{};
std::atomic<int> busy{0};
std::atomic<bool> ending{false};
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// While a temporary file is made, renamed or removed: no signal handler
// runs in this thread, and one in another waits (RemoveTemporaries).
class Busy {
 public:
  Busy() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
    ++busy;
  }
  ~Busy() {
    --busy;
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  sigset_t before_;
};

// The part of path up to its last "/", that included; "" for a name in the
// working directory.
std::string_view Directory(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

// Makes a new file in dir (ending in "/", or "" for the working directory)
// for writing, named ".vandic-", the process id, a count and ".tmp", and
// holds its path in w.temp and in a slot of live. Another process's file
// (one that was killed leaves them behind, and a process id comes round
// again) is never opened, as O_EXCL refuses a name that exists, and the
// next count is tried. The count is shared by every writer of the process,
// so its writers seldom meet. 0666: the permissions open gives a new file,
// less the umask. -1 and errno when no file can be made. With from (a
// path to a file), the name is given to that file instead, linked (0 when
// it is).
int MakeTemporary(OutputWriter& w, std::string_view dir, const char* from = nullptr) {
  static std::atomic<unsigned long> count{0};
  const std::string stem = std::string(dir) + ".vandic-" + std::to_string(getpid()) + "-";
  for (int tries = 0; tries < 100; ++tries) {
    std::string temp = stem + std::to_string(count++) + ".tmp";
    const Busy hold;
    if (ending) {
      errno = EINTR;
      return -1;
    }
    const int fd =
        from != nullptr
            ? linkat(AT_FDCWD, from, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW)
            : open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    w.temp = std::move(temp);
    for (std::size_t k = 0; k < live.size(); ++k) {
      const char* none = nullptr;
      if (live[k].compare_exchange_strong(none, w.temp.c_str())) {
        w.slot = k;
        return fd;
      }
    }
    // More at once than a batch runs: not held, so not made.
    unlink(w.temp.c_str());
    if (from == nullptr) close(fd);
    w.temp.clear();
    errno = EMFILE;
    return -1;
  }
  errno = EEXIST;
  return -1;
}

// Whether a batch makes its new outputs as unnamed files in its directory
// (O_TMPFILE), each given its name once whole by a link: one entry made in
// the directory for each, where a temporary file takes two (made, then
// renamed), each made with the directory locked against every other
// thread's; and a process killed while writing leaves nothing there.
// Linking needs /proc; the first file system met without unnamed files
// turns them off for the process, and temporary files stand in.
std::atomic<bool> unnamed{true};

// An unnamed file in dir (as MakeTemporary's) for writing, its second
// descriptor, for the link, in w.unnamed; -1 where none can be made, the
// process's temporary files then to be tried.
int MakeUnnamed(OutputWriter& w, const std::string& dir) {
  static const bool linkable = access("/proc/self/fd", X_OK) == 0;
  if (!linkable || !unnamed) return -1;
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  // A system without O_TMPFILE opens the directory itself, and refuses to
  // write it.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) unnamed = false;
  if (fd < 0) return -1;
  w.unnamed = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (w.unnamed >= 0) return fd;
  close(fd);
  return -1;
}

// Renames the temporary file over w.target, or removes it: 0, or the
// rename's errno.
int RenameTemporary(OutputWriter& w) {
  int why = 0;
  {
    const Busy hold;
    if (std::rename(w.temp.c_str(), w.target.c_str()) != 0) {
      why = errno;
      unlink(w.temp.c_str());
    }
    live[w.slot] = nullptr;
  }
  w.temp.clear();
  return why;
}

// Gives the unnamed file its name, w.target: linked where nothing has that
// name (as when the file was made), renamed over it from a temporary name
// where something has; 0, or the errno of what failed. The file's
// descriptor is let go either way, and with it the file where it has no
// name.
int LinkUnnamed(OutputWriter& w) {
  const std::string from = "/proc/self/fd/" + std::to_string(w.unnamed);
  int why = 0;
  if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, w.target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    why = errno;
    if (why == EEXIST)
      why = MakeTemporary(w, Directory(w.target), from.c_str()) == 0 ? RenameTemporary(w) : errno;
  }
  close(w.unnamed);
  w.unnamed = -1;
  return why;
}

// Opens name as a plain open for writing would: created or truncated,
// following its links.
int OpenInPlace(const char* name) {
  return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// The name path's symbolic links lead to, followed one after another, each
// one relative to the directory of the link: path itself where it is no
// link, or where nothing has that name. False where the links cannot be
// followed (a loop, a part of the path that is no directory).
bool FollowLinks(const char* name, std::string& path) {
  path = name;
  std::array<char, PATH_MAX> link;
  for (int hops = 0; hops < 40; ++hops) {
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return errno == EINVAL || errno == ENOENT;
    const auto length = static_cast<std::size_t>(n);
    if (length == link.size()) return false;
    const std::string_view to(link.data(), length);
    path = to.starts_with('/') ? std::string(to) : std::string(Directory(path)).append(to);
  }
  return false;
}

// Gives the new file of fd the owner, the group and the permission bits
// of st where they differ: the owner and group where the process may, else
// the group at least. None of it is a failure.
void KeepOwnerAndMode(int fd, const struct stat& st) {
  struct stat now {};
  if (fstat(fd, &now) != 0) return;
  const bool owner = now.st_uid != st.st_uid || now.st_gid != st.st_gid;
  if (owner && fchown(fd, st.st_uid, st.st_gid) != 0) {
    const int group = fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    (void)group;
  }
  // After the owner, whose change clears the set-id bits.
  if (owner || (now.st_mode & 07777) != (st.st_mode & 07777)) (void)fchmod(fd, st.st_mode & 07777);
}

// Whether the process may write the file of st, at path, but not replace
// it: another user's file in a sticky directory (as /tmp) that is not the
// process's either, where only root may.
bool Unreplaceable(const std::string& path, const struct stat& st) {
  const uid_t me = geteuid();
  if (me == 0 || st.st_uid == me) return false;
  const std::string_view dir = Directory(path);
  struct stat ds {};
  return stat(dir.empty() ? "." : std::string(dir).c_str(), &ds) == 0 &&
         (ds.st_mode & S_ISVTX) != 0 && ds.st_uid != me;
}

// The descriptor a single run writes its output to, a temporary file where
// one can stand in for it (w.temp and w.target set), or the output
// itself; -1 and errno when neither can be opened.
int OpenSingle(OutputWriter& w, const char* oname) {
  const std::string_view name(oname);
  if (name.empty() || name.starts_with("/dev/") || name.starts_with("/proc/"))
    return OpenInPlace(oname);
  if (!FollowLinks(oname, w.target) || w.target.ends_with('/')) return OpenInPlace(oname);
  struct stat st {};
  if (stat(w.target.c_str(), &st) != 0)
    return errno == ENOENT ? MakeTemporary(w, Directory(w.target)) : OpenInPlace(oname);
  // A directory is refused here, as the open fails; the rest are not files
  // a rename could replace without cutting them off from their readers.
  if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return OpenInPlace(oname);
  // The file is replaced only where it could have been written.
  const int existing = open(w.target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (existing < 0) return -1;
  if (!Unreplaceable(w.target, st)) {
    const int fd = MakeTemporary(w, Directory(w.target));
    const int why = errno;
    if (fd >= 0 || (why != EACCES && why != EPERM && why != EROFS)) {
      close(existing);
      if (fd >= 0) KeepOwnerAndMode(fd, st);
      errno = why;
      return fd;
    }
  }
  // No file can be made beside it, or put in its place: it is written in
  // place.
  if (ftruncate(existing, 0) == 0) return existing;
  const int why = errno;
  close(existing);
  errno = why;
  return -1;
}

// Makes the file of w.fpo durable, where it is a regular file (devices and
// pipes have nothing to keep): false, the reason in errno, when that fails.
bool SyncFile(OutputWriter& w) {
  if (std::fflush(w.fpo.get()) != 0) return false;
  const int fd = fileno(w.fpo.get());
  struct stat st {};
  return fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fsync(fd) == 0;
}

// Makes the directory of path durable: its entries, the output's new one.
bool SyncDirectory(const std::string& path) {
  const std::string_view dir = Directory(path);
  const int fd = open(dir.empty() ? "." : std::string(dir).c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int why = errno;
  close(fd);
  errno = why;
  return synced;
}

// In the order --format's help names them; the first is the default.
const Encoder* const ENCODERS[] = {&CORE_ENCODER, &WINDOWS_ENCODER, &PNG_ENCODER, &RAW_ENCODER};

const Encoder& Of(const OutputWriter& w) { return *w.shape.layout; }

// The reason a write through w.fpo failed; 0 where the stream met no error
// (what failed was not a write).
int WriteError(const OutputWriter& w, int error) { return std::ferror(w.fpo.get()) ? error : 0; }

}  // namespace

std::span<const Encoder* const> Layouts() { return ENCODERS; }

const Encoder* LayoutNamed(std::string_view name) {
  for (const Encoder* e : ENCODERS)
    if (name == e->name) return e;
  return nullptr;
}

Failure CheckLayout(const Encoder& layout) {
  if (layout.absent != Fault::None || layout.load == nullptr) return {layout.absent};
  Failure f = layout.load();
  if (f) f.fault = Fault::WriterNotLoaded;
  return f;
}

void SettleOutput(OutputWriter& w, const OutputShape& shape) {
  w.shape = shape;
  w.linelen = PassLineLength(shape);
}

void ReportOutput(std::FILE* out, const OutputWriter& w, const char* oname) {
  Of(w).report(out, oname, w.shape);
}

Failure CreateOutput(OutputWriter& w, const char* oname) {
  w.oname = oname;
  w.error = 0;
  int fd = -1;
  if (w.tempdir == nullptr) {
    fd = OpenSingle(w, oname);
  } else {
    // A directory at the name would refuse the rename once the file is
    // made: refused before.
    struct stat st {};
    const bool exists = lstat(oname, &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return {Fault::CannotCreate, oname, EISDIR};
    // Where nothing has the output's name, an unnamed file; otherwise, or
    // where there can be none, a temporary file to rename over what is
    // there.
    w.target = oname;
    std::string dir(w.tempdir);
    if (!dir.empty() && !dir.ends_with('/')) dir += '/';
    if (!exists) fd = MakeUnnamed(w, dir);
    if (fd < 0) fd = MakeTemporary(w, dir);
  }
  if (fd >= 0) w.fpo.reset(fdopen(fd, "wb"));
  if (!w.fpo) {
    const int why = errno;
    if (fd >= 0) close(fd);
    AbandonOutput(w);
    return {Fault::CannotCreate, oname, why};
  }
  std::setvbuf(w.fpo.get(), w.obuf.data(), _IOFBF, w.obuf.size());
  return {};
}

Failure WriteOutputHeader(OutputWriter& w) {
  if (!Of(w).header(w)) return {Fault::CannotWrite, w.oname, WriteError(w, errno)};
  return {};
}

bool WriteOutputLine(OutputWriter& w, const uint8_t* line) {
  if (Of(w).line(w, line)) return true;
  w.error = WriteError(w, errno);
  return false;
}

Failure EndOutput(OutputWriter& w, Failure f) {
  if (!w.fpo) return f;  // never created
  if (!f && !Of(w).finish(w)) f = {Fault::CannotWrite, w.oname, WriteError(w, errno)};
  if (!f && w.sync && !SyncFile(w)) f = {Fault::CannotClose, w.oname, errno};
  if (!f && std::fclose(w.fpo.release()) != 0) f = {Fault::CannotClose, w.oname, errno};
  if (f) AbandonOutput(w);
  w.state.reset();
  return f;
}

void AbandonOutput(OutputWriter& w) {
  w.fpo.reset();
  w.state.reset();
  if (w.unnamed >= 0) close(w.unnamed);  // the unnamed file gone with it
  w.unnamed = -1;
  if (w.temp.empty()) return;
  {
    const Busy hold;
    unlink(w.temp.c_str());
    live[w.slot] = nullptr;
  }
  w.temp.clear();
}

Failure CommitOutput(OutputWriter& w) {
  if (w.temp.empty() && w.unnamed < 0) return {};
  if (const int why = w.unnamed >= 0 ? LinkUnnamed(w) : RenameTemporary(w); why != 0)
    return {Fault::CannotCreate, w.oname, why};
  if (w.sync && !SyncDirectory(w.target)) return {Fault::CannotClose, w.oname, errno};
  return {};
}

void RemoveTemporaries() {
  ending = true;
  while (busy != 0) {
  }
  for (std::atomic<const char*>& path : live)
    if (const char* p = path.load(); p != nullptr) unlink(p);
}
