// The real host: Env on Linux (POSIX calls, flock, libcups).

#include <cups/cups.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/signals.h"

namespace zefora {
namespace {

// How often a wait for a line of input looks for a stop signal.
constexpr int kStopPollMs = 100;

// Closes a file descriptor when it goes out of scope.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileInfo InfoFromStat(const struct stat& st) {
  FileInfo info;
  info.is_directory = S_ISDIR(st.st_mode);
  info.kind = S_ISREG(st.st_mode)    ? FileKind::kRegular
              : S_ISDIR(st.st_mode)  ? FileKind::kDirectory
              : S_ISFIFO(st.st_mode) ? FileKind::kFifo
              : S_ISCHR(st.st_mode)  ? FileKind::kCharDevice
              : S_ISBLK(st.st_mode)  ? FileKind::kBlockDevice
              : S_ISSOCK(st.st_mode) ? FileKind::kSocket
                                     : FileKind::kOther;
  info.size = static_cast<uint64_t>(st.st_size);
  info.read_only = (st.st_mode & 0222) == 0;
  info.mode = st.st_mode & 07777;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  info.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.links = static_cast<uint64_t>(st.st_nlink);
  return info;
}

Status WriteAll(int fd, const char* data, size_t size, const std::string& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno, "write " + path);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Status::Ok();
}

// Flushes a folder so that a rename inside it survives a crash.
void SyncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// The process's file-creation mask, read without changing it for long.
mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Where a write of `path` must really go: a symbolic link is followed so
// that replacing the file does not replace the link.
std::string ResolveForWrite(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real != nullptr) {
      std::string resolved(real);
      std::free(real);
      return resolved;
    }
  }
  return path;
}

// The Status of an open with O_NOFOLLOW that failed with `err`: a symbolic
// link in the last place is refused as such.
Status OpenFailure(int err, const std::string& what, const std::string& path) {
  if (err != ELOOP) return Status::FromErrno(err, what + " " + path);
  char target[4096];
  ssize_t n = ::readlink(path.c_str(), target, sizeof(target) - 1);
  std::string to = n > 0 ? " to " + std::string(target, static_cast<size_t>(n)) : std::string();
  return Status::Permission(what + " " + path + ": a symbolic link" + to + " stands there; it is not followed: refused");
}

// Splits a host path into its names, "." and empty ones left out.
std::vector<std::string> PathNames(const std::string& path) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string name = path.substr(at, slash - at);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    at = slash + 1;
  }
  return names;
}

// As many links as Linux follows in one path before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

// Writes `contents` to a new temporary file beside `target` with mode
// `mode`, flushed to disk, then renames it over `target`.
Status ReplaceFile(const std::string& target, const std::string& contents, mode_t mode) {
  std::string tmpl = DirName(target) + "/." + BaseName(target) + ".tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int raw = ::mkostemp(name.data(), O_CLOEXEC);
  if (raw < 0) return Status::FromErrno(errno, "create temporary file for " + target);
  ScopedFd fd(raw);
  std::string tmp_path(name.data());
  Status s = WriteAll(fd.get(), contents.data(), contents.size(), tmp_path);
  if (s.ok() && ::fchmod(fd.get(), mode) != 0) s = Status::FromErrno(errno, "chmod " + tmp_path);
  if (s.ok() && ::fsync(fd.get()) != 0) s = Status::FromErrno(errno, "fsync " + tmp_path);
  if (s.ok() && ::close(fd.release()) != 0) s = Status::FromErrno(errno, "close " + tmp_path);
  if (s.ok() && ::rename(tmp_path.c_str(), target.c_str()) != 0) {
    s = Status::FromErrno(errno, "rename " + tmp_path + " to " + target);
  }
  if (!s.ok()) {
    ::unlink(tmp_path.c_str());
    return s;
  }
  SyncDir(DirName(target));
  return Status::Ok();
}

class PosixHeldLock : public HeldLock {
 public:
  // `opened` is the file as fstat saw it once the flock was granted: its
  // identity never changes while the descriptor is open, and its size is
  // what this holder wrote since (no other holder may write it).
  PosixHeldLock(std::string path, int fd, FileInfo opened)
      : path_(std::move(path)), fd_(fd), opened_(opened), size_(opened.size) {}
  // Closing the descriptor gives back its flock (it is never shared: the
  // file is opened close-on-exec and the program does not fork without exec).
  ~PosixHeldLock() override { ::close(fd_); }

  const std::string& path() const override { return path_; }

  FileInfo info() const override { return opened_; }

  // Writes over the old content first and then cuts the file to the new
  // length. Cutting to zero first would make ext4 (auto_da_alloc) flush the
  // file's data on close, a disk write of a couple of milliseconds for every
  // lock file; a file cut to a non-zero length is closed at page-cache speed.
  Status WriteContents(const std::string& data, bool flush) override {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(errno, "write " + path_);
      }
      done += static_cast<size_t>(n);
    }
    // Only a file that was longer than the new content is cut (a new lock
    // file is not: the cut would be a second write of its inode).
    if (size_ > data.size() && ::ftruncate(fd_, static_cast<off_t>(data.size())) != 0) {
      return Status::FromErrno(errno, "truncate " + path_);
    }
    size_ = data.size();
    if (flush && ::fsync(fd_) != 0) return Status::FromErrno(errno, "fsync " + path_);
    return Status::Ok();
  }

  Status ReadContents(std::string* data) override {
    data->clear();
    char buf[4096];
    for (off_t offset = 0;;) {
      ssize_t n = ::pread(fd_, buf, sizeof(buf), offset);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(errno, "read " + path_);
      }
      if (n == 0) return Status::Ok();
      data->append(buf, static_cast<size_t>(n));
      offset += n;
    }
  }

 private:
  std::string path_;
  int fd_;
  FileInfo opened_;
  uint64_t size_;
};

class PosixEnv : public Env {
 public:
  Status ReadFile(const std::string& path, std::string* contents) override {
    contents->clear();
    ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return Status::FromErrno(errno, "open " + path);
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd.get(), buf, sizeof(buf));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(errno, "read " + path);
      }
      if (n == 0) break;
      contents->append(buf, static_cast<size_t>(n));
    }
    return Status::Ok();
  }

  Status WriteFileAtomic(const std::string& path, const std::string& contents) override {
    std::string target = ResolveForWrite(path);
    struct stat st;
    mode_t mode = 0666 & ~CurrentUmask();
    if (::stat(target.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Status::Invalid("write " + path + ": is a folder");
      if ((st.st_mode & 0222) == 0) return Status::Permission("write " + path + ": file is read-only");
      mode = st.st_mode & 07777;
    }
    return ReplaceFile(target, contents, mode);
  }

  Status WritePrivateFileAtomic(const std::string& path, const std::string& contents) override {
    std::string target = ResolveForWrite(path);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Status::Invalid("write " + path + ": is a folder");
      if ((st.st_mode & 0222) == 0) return Status::Permission("write " + path + ": file is read-only");
    }
    // mkostemp creates the temporary file 0600, so the text is never
    // readable by others on its way in.
    return ReplaceFile(target, contents, 0600);
  }

  Status AppendFile(const std::string& path, const std::string& data) override {
    return AppendFileWithMode(path, data, 0666);
  }

  Status AppendFileWithMode(const std::string& path, const std::string& data, uint32_t mode) override {
    // O_NOFOLLOW: a link planted where the file belongs must not make the
    // program write, or create, a file somewhere else.
    ScopedFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                       static_cast<mode_t>(mode & 0777)));
    if (fd.get() < 0) return OpenFailure(errno, "open", path);
    Status s = WriteAll(fd.get(), data.data(), data.size(), path);
    if (!s.ok()) return s;
    if (::close(fd.release()) != 0) return Status::FromErrno(errno, "close " + path);
    return Status::Ok();
  }

  Status SyncFile(const std::string& path) override {
    ScopedFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return OpenFailure(errno, "open", path);
    if (::fsync(fd.get()) != 0) return Status::FromErrno(errno, "sync " + path);
    if (::close(fd.release()) != 0) return Status::FromErrno(errno, "close " + path);
    return Status::Ok();
  }

  Status TruncateFile(const std::string& path, uint64_t size) override {
    ScopedFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return OpenFailure(errno, "truncate", path);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return Status::FromErrno(errno, "truncate " + path);
    if (static_cast<uint64_t>(st.st_size) <= size) return Status::Ok();
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return Status::FromErrno(errno, "truncate " + path);
    return Status::Ok();
  }

  Status CopyFile(const std::string& from, const std::string& to, bool overwrite) override {
    struct stat src;
    if (::stat(from.c_str(), &src) != 0) return Status::FromErrno(errno, "copy from " + from);
    if (S_ISDIR(src.st_mode)) return Status::Invalid("copy from " + from + ": is a folder");
    std::string target = ResolveForWrite(to);
    struct stat dst;
    if (::stat(target.c_str(), &dst) == 0) {
      if (!overwrite) return Status::AlreadyExists("copy to " + to + ": file exists");
      if (S_ISDIR(dst.st_mode)) return Status::Invalid("copy to " + to + ": is a folder");
      if ((dst.st_mode & 0222) == 0) return Status::Permission("copy to " + to + ": file is read-only");
      if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) return Status::Ok();
    }
    std::string contents;
    Status s = ReadFile(from, &contents);
    if (!s.ok()) return s;
    return ReplaceFile(target, contents, (src.st_mode & 0777) & ~CurrentUmask());
  }

  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Status::FromErrno(errno, "stat " + path);
    *info = InfoFromStat(st);
    return Status::Ok();
  }

  Status ListDir(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return Status::FromErrno(errno, "list " + path);
    for (;;) {
      errno = 0;
      struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names->emplace_back(entry->d_name);
    }
    int err = errno;
    ::closedir(dir);
    if (err != 0) return Status::FromErrno(err, "list " + path);
    return Status::Ok();
  }

  Status CreateDir(const std::string& path) override { return CreateDirWithMode(path, 0777); }

  Status CreateDirWithMode(const std::string& path, uint32_t mode) override {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode & 0777)) != 0) {
      return Status::FromErrno(errno, "create folder " + path);
    }
    return Status::Ok();
  }

  Status RemoveFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return Status::FromErrno(errno, "remove " + path);
    return Status::Ok();
  }

  Status CreatePrivateTempDir(const std::string& name_prefix, std::string* path) override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name_prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) return Status::FromErrno(errno, "create folder " + pattern);
    *path = buffer.data();  // mkdtemp makes it with mode 0700
    return Status::Ok();
  }

  Status RemoveEmptyDir(const std::string& path) override {
    if (::rmdir(path.c_str()) != 0) return Status::FromErrno(errno, "remove folder " + path);
    return Status::Ok();
  }

  Status RenameFile(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return Status::FromErrno(errno, "rename " + from + " to " + to);
    }
    return Status::Ok();
  }

  Status SetReadOnly(const std::string& path, bool read_only) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Status::FromErrno(errno, "stat " + path);
    mode_t mode = st.st_mode & 07777;
    mode = read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (::chmod(path.c_str(), mode) != 0) return Status::FromErrno(errno, "chmod " + path);
    return Status::Ok();
  }

  Status SetCurrentDir(const std::string& path) override {
    if (::chdir(path.c_str()) != 0) return Status::FromErrno(errno, path);
    return Status::Ok();
  }

  Status GetCurrentDir(std::string* path) override {
    std::vector<char> buf(4096);
    for (;;) {
      if (::getcwd(buf.data(), buf.size()) != nullptr) {
        *path = buf.data();
        return Status::Ok();
      }
      if (errno != ERANGE) return Status::FromErrno(errno, "current folder");
      buf.resize(buf.size() * 2);
    }
  }

  Status RealPath(const std::string& path, std::string* resolved) override {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return Status::FromErrno(errno, "resolve " + path);
    *resolved = real;
    std::free(real);
    return Status::Ok();
  }

  Status ResolvePath(const std::string& path, std::string* resolved) override {
    std::string start = path;
    if (start.empty() || start[0] != '/') {
      Status s = GetCurrentDir(&start);
      if (!s.ok()) return s;
      start += "/" + path;
    }
    // The names still to walk, the next one last.
    std::vector<std::string> pending = PathNames(start);
    std::reverse(pending.begin(), pending.end());
    std::string done;  // resolved so far ("" is the root)
    bool missing = false;
    int links = 0;
    while (!pending.empty()) {
      std::string name = std::move(pending.back());
      pending.pop_back();
      if (name == "..") {
        done = done.empty() ? done : DirName(done);
        if (done == "/") done.clear();
        continue;
      }
      std::string next = done + "/" + name;
      if (missing) {
        done = next;
        continue;
      }
      struct stat st;
      if (::lstat(next.c_str(), &st) != 0) {
        if (errno != ENOENT) return Status::FromErrno(errno, "resolve " + path);
        missing = true;  // what follows does not exist yet: kept as written
        done = next;
        continue;
      }
      if (!S_ISLNK(st.st_mode)) {
        done = next;
        continue;
      }
      if (++links > kMaxLinks) return Status::Invalid("resolve " + path + ": too many levels of symbolic links");
      std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
      ssize_t n = ::readlink(next.c_str(), buf.data(), buf.size());
      if (n < 0) return Status::FromErrno(errno, "resolve " + path);
      std::string target(buf.data(), static_cast<size_t>(n));
      if (!target.empty() && target[0] == '/') done.clear();
      std::vector<std::string> names = PathNames(target);
      for (auto it = names.rbegin(); it != names.rend(); ++it) pending.push_back(*it);
    }
    *resolved = done.empty() ? "/" : done;
    return Status::Ok();
  }

  Status OpenLockableFile(const std::string& path, int* fd) override {
    *fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (*fd < 0) return OpenFailure(errno, "open", path);
    return Status::Ok();
  }

  Status CreateSymlink(const std::string& target, const std::string& link) override {
    if (::symlink(target.c_str(), link.c_str()) != 0) return Status::FromErrno(errno, "create link " + link);
    return Status::Ok();
  }

  Status TryLockFile(const std::string& path, bool create, std::unique_ptr<HeldLock>* lock) override {
    lock->reset();
    // O_NOFOLLOW: a link planted where a lock file belongs must not make
    // the program create or lock a file somewhere else.
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    ScopedFd fd(::open(path.c_str(), flags, 0666));
    if (fd.get() < 0) {
      if (errno == ELOOP) return Status::Permission("lock file " + path + " is a symbolic link: refused");
      return Status::FromErrno(errno, "open lock file " + path);
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return Status::Busy("lock file " + path + " is held by another process");
      return Status::FromErrno(errno, "lock " + path);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return Status::FromErrno(errno, "stat lock file " + path);
    *lock = std::make_unique<PosixHeldLock>(path, fd.release(), InfoFromStat(st));
    return Status::Ok();
  }

  int ProcessId() override { return static_cast<int>(::getpid()); }

  std::string HostName() override {
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) return std::string();
    return name;
  }

  uint64_t TickCountMs() override {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
  }

  void LocalDateTime(std::string* yyyymmdd, std::string* hhmmss) override {
    int hundredths = 0;
    LocalTimestamp(yyyymmdd, hhmmss, &hundredths);
  }

  void LocalTimestamp(std::string* yyyymmdd, std::string* hhmmss, int* hundredths) override {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm tm;
    ::localtime_r(&now.tv_sec, &tm);
    char date[16];
    char clock[16];
    std::strftime(date, sizeof(date), "%Y%m%d", &tm);
    std::strftime(clock, sizeof(clock), "%H%M%S", &tm);
    *yyyymmdd = date;
    *hhmmss = clock;
    *hundredths = static_cast<int>(now.tv_nsec / 10000000);
  }

  std::optional<std::string> GetEnvVar(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::string ExecutablePath() override {
    std::vector<char> buf(4096);
    for (;;) {
      ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
      if (n < 0) return std::string();
      if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
      buf.resize(buf.size() * 2);
    }
  }

  void SleepMs(int ms) override {
    if (ms <= 0) return;
    struct timespec req;
    req.tv_sec = ms / 1000;
    req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (::nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
  }

  bool ConsoleIsInteractive() override { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1; }

  bool ErrorIsTerminal() override { return ::isatty(STDERR_FILENO) == 1; }

  void WriteError(const std::string& text) override {
    // Nothing sensible can be done when standard error fails.
    (void)WriteAll(STDERR_FILENO, text.data(), text.size(), "standard error");
  }

  bool ReadLine(std::string* line) override {
    line->clear();
    char c;
    bool got_any = false;
    for (;;) {
      // A stop signal ends the wait as the end of input does, so that a
      // question on the terminal takes its default answer and the run ends
      // in order. The handlers restart reads, hence the short polls.
      if (PendingStopSignal() != 0) return false;
      struct pollfd input = {STDIN_FILENO, POLLIN, 0};
      int ready = ::poll(&input, 1, kStopPollMs);
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got_any = true;
      if (c == '\n') break;
      line->push_back(c);
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return got_any;
  }

  void Beep() override {
    if (ErrorIsTerminal()) WriteError("\a");
  }

  std::string DefaultPrinterName() override {
    // The user's explicit choice first, as lp(1) takes it.
    for (const char* var : {"LPDEST", "PRINTER"}) {
      const char* value = std::getenv(var);
      if (value != nullptr && *value != '\0') return value;
    }
    // The default of lpoptions, else the server's default destination.
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests(&dests);
    std::string name;
    cups_dest_t* def = cupsGetDest(nullptr, nullptr, count, dests);
    if (def != nullptr && def->name != nullptr) name = def->name;
    cupsFreeDests(count, dests);
    if (!name.empty()) return name;
    const char* server_default = cupsGetDefault();
    return server_default != nullptr ? std::string(server_default) : std::string();
  }
};

}  // namespace

Env* Env::Default() {
  static Env* env = new PosixEnv();
  return env;
}

}  // namespace zefora
