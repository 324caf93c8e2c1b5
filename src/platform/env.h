// Env: every access of the program to its host machine.
//
// Files, folders, held locks, time, the process, the console and the printer
// are reached only through this interface, so that tests can replace the host
// (or wrap the real one to inject faults) and no routine above the platform
// layer calls the operating system directly. All paths here are host paths
// (UTF-8, '/' separated); the translation from the suite's Windows paths
// lives in DriveMap (platform/drive_map.h).
//
// Env::Default() is the real host. It lives for the whole process and is
// safe to use from one thread at a time, as the program is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sequential_file.h"
#include "platform/status.h"

namespace zefora {

// What a path names, as the host's file system says.
enum class FileKind { kRegular, kDirectory, kFifo, kCharDevice, kBlockDevice, kSocket, kOther };

// What the host knows of one directory entry.
struct FileInfo {
  bool is_directory = false;
  FileKind kind = FileKind::kRegular;
  uint64_t size = 0;
  bool read_only = false;   // no write bit for anybody
  uint64_t device = 0;      // with inode: the identity of the entry
  uint64_t inode = 0;
  int64_t modified_ns = 0;  // last change of the content (for a folder: of its entries)
  uint32_t mode = 0;        // permission bits (0600 ...)
  uint64_t links = 1;       // names the file has (hard links); 0 once it was deleted
};

// An exclusive lock held on a file (flock) for as long as the object lives.
// Destroying it releases the lock and closes the file; the file stays.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
  // The host path the lock was taken on.
  virtual const std::string& path() const = 0;
  // The locked file as it was once the lock was granted: its identity (to
  // compare with a path), its size, and its links (0 when it had been
  // deleted by then: the lock then keeps nobody out).
  virtual FileInfo info() const = 0;
  // Replaces the file's content while the lock is held, through the held
  // descriptor; `flush` also forces it to disk before answering.
  virtual Status WriteContents(const std::string& data, bool flush) = 0;
  // Reads the file's whole content through the held descriptor (so it is
  // the content of the very file that is locked, whatever the path names now).
  virtual Status ReadContents(std::string* data) = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // The real host. Never deleted.
  static Env* Default();

  // ---- files and folders (host paths) ----

  // Reads a whole file as bytes.
  virtual Status ReadFile(const std::string& path, std::string* contents) = 0;
  // Replaces a file by `contents` atomically: a temporary file beside it,
  // flushed, then renamed over the old one. Readers see old or new, never half.
  virtual Status WriteFileAtomic(const std::string& path, const std::string& contents) = 0;
  // The same for a file that holds a secret: whatever the file was before,
  // it ends readable and writable by its owner only (0600), and never exists
  // with wider rights, not even for a moment.
  virtual Status WritePrivateFileAtomic(const std::string& path, const std::string& contents) {
    (void)contents;
    return Status::IoError("write " + path + ": private files are not supported by this host");
  }
  // Appends bytes to a file, creating it when missing (rights 0666 less
  // the umask). A symbolic link in the last place of `path` is never
  // followed: Permission, and nothing is written or created where it points.
  virtual Status AppendFile(const std::string& path, const std::string& data) = 0;
  // The same for a file that holds personal data (input lines, fiscal
  // codes, amounts): a file it creates gets at most `mode` (kPrivateFileMode),
  // less what the umask takes. An existing file keeps its rights. The
  // default, for hosts without rights, is AppendFile.
  virtual Status AppendFileWithMode(const std::string& path, const std::string& data, uint32_t mode) {
    (void)mode;
    return AppendFile(path, data);
  }
  // Makes what was appended to a file so far durable (fsync): after this
  // answers OK a power failure keeps it. A symbolic link is not followed.
  virtual Status SyncFile(const std::string& path) {
    (void)path;
    return Status::Ok();
  }
  // Cuts a file to its first `size` bytes (a file shorter than that is
  // left as it is); NotFound when it does not exist. A symbolic link in the
  // last place of `path` is not followed: Permission.
  virtual Status TruncateFile(const std::string& path, uint64_t size) {
    (void)size;
    return Status::IoError("truncate " + path + ": not supported by this host");
  }
  // Opens a file to be read from its start to its end in pieces
  // (sequential_file.h).
  virtual Status NewSequentialFile(const std::string& path, std::unique_ptr<SequentialFile>* file) {
    return OpenSequentialFile(path, file);
  }
  // Copies a file's bytes; an existing destination is overwritten unless
  // `overwrite` is false (then AlreadyExists). A read-only destination fails
  // with Permission.
  virtual Status CopyFile(const std::string& from, const std::string& to, bool overwrite) = 0;
  // NotFound when nothing is there. Follows symbolic links.
  virtual Status GetFileInfo(const std::string& path, FileInfo* info) = 0;
  // Names (not paths) of the entries of a folder, without "." and "..",
  // in no particular order.
  virtual Status ListDir(const std::string& path, std::vector<std::string>* names) = 0;
  // Creates one folder; AlreadyExists when it is there.
  virtual Status CreateDir(const std::string& path) = 0;
  // The same with at most the rights `mode` (kPrivateFolderMode), less what
  // the umask takes. The default, for hosts without rights, is CreateDir.
  virtual Status CreateDirWithMode(const std::string& path, uint32_t mode) {
    (void)mode;
    return CreateDir(path);
  }
  // Removes a file (not a folder).
  virtual Status RemoveFile(const std::string& path) = 0;
  // Makes a new folder that only this user may enter, with a name of its
  // own under the host's folder of temporary files ($TMPDIR, else /tmp),
  // beginning with `name_prefix`; *path receives it.
  virtual Status CreatePrivateTempDir(const std::string& name_prefix, std::string* path) {
    (void)name_prefix;
    (void)path;
    return Status::IoError("private temporary folders are not offered by this host");
  }
  // Removes an empty folder.
  virtual Status RemoveEmptyDir(const std::string& path) {
    (void)path;
    return Status::IoError("removing folders is not offered by this host");
  }
  // Renames a file or folder, replacing an existing file `to`.
  virtual Status RenameFile(const std::string& from, const std::string& to) = 0;
  // Sets or clears read-only: removes every write bit, or gives the owner one.
  virtual Status SetReadOnly(const std::string& path, bool read_only) = 0;
  // The process's working folder.
  virtual Status GetCurrentDir(std::string* path) = 0;
  // Makes `path` the process's working folder.
  virtual Status SetCurrentDir(const std::string& path) {
    return Status::IoError("change to " + path + ": not supported by this host");
  }

  // The absolute form of `path` with every symbolic link resolved;
  // NotFound when it does not exist.
  virtual Status RealPath(const std::string& path, std::string* resolved) {
    (void)resolved;
    return Status::IoError("resolve " + path + ": not supported by this host");
  }
  // Where `path` leads: its absolute form with every symbolic link in it
  // resolved as far as the path exists. The names after the first one that
  // does not exist are kept as written; a link to nowhere counts as the
  // place it points at, so a file created through it would be there.
  // Invalid for a chain of links that never ends.
  virtual Status ResolvePath(const std::string& path, std::string* resolved) { return RealPath(path, resolved); }
  // Creates the symbolic link `link` pointing at `target`.
  virtual Status CreateSymlink(const std::string& target, const std::string& link) {
    (void)target;
    return Status::IoError("create link " + link + ": not supported by this host");
  }

  // Opens (creating when `create`) a file and takes an exclusive flock on it
  // without waiting. Busy when another open file description holds it. A
  // symbolic link in the last place of `path` is never followed: Permission,
  // and nothing is created where it points.
  virtual Status TryLockFile(const std::string& path, bool create,
                             std::unique_ptr<HeldLock>* lock) = 0;

  // Opens, for reading and writing, the file at `path` (created when
  // missing, rights 0666 less the umask) and hands its descriptor to the
  // caller, who closes it: for files that are used through byte-range locks
  // (the record manager's companion files). A symbolic link in the last
  // place of `path` is never followed: Permission.
  virtual Status OpenLockableFile(const std::string& path, int* fd) {
    (void)fd;
    return Status::IoError("open " + path + ": not supported by this host");
  }

  // ---- process and time ----

  virtual int ProcessId() = 0;
  // The name of this machine (the workstation) as the host knows it; empty
  // when the host cannot say (the default).
  virtual std::string HostName() { return std::string(); }
  // Milliseconds from a fixed point, never going back.
  virtual uint64_t TickCountMs() = 0;
  // Local date and time as "YYYYMMDD" and "HHMMSS".
  virtual void LocalDateTime(std::string* yyyymmdd, std::string* hhmmss) = 0;
  // The same with the hundredths of that second (0-99), all from one reading
  // of the clock, so that they never belong to different seconds. The
  // default, for hosts without a finer clock, takes LocalDateTime and 0.
  virtual void LocalTimestamp(std::string* yyyymmdd, std::string* hhmmss, int* hundredths) {
    LocalDateTime(yyyymmdd, hhmmss);
    *hundredths = 0;
  }
  // A process environment variable; nullopt when unset.
  virtual std::optional<std::string> GetEnvVar(const std::string& name) = 0;
  // Path of the running executable.
  virtual std::string ExecutablePath() = 0;
  virtual void SleepMs(int ms) = 0;

  // ---- console ----

  // True when standard input and standard error are both a terminal.
  virtual bool ConsoleIsInteractive() = 0;
  // True when standard error is a terminal.
  virtual bool ErrorIsTerminal() = 0;
  // Writes text to standard error as it is.
  virtual void WriteError(const std::string& text) = 0;
  // Reads one line from standard input without its line end; false at end
  // of input.
  virtual bool ReadLine(std::string* line) = 0;
  // Sounds the terminal bell when standard error is a terminal.
  virtual void Beep() = 0;

  // ---- printer ----

  // Name of the default print destination, empty when there is none or the
  // query fails.
  virtual std::string DefaultPrinterName() = 0;
};

// Rights of what the program creates to hold personal data (reject files,
// the run log): the owner reads and writes, the group reads, nobody else.
inline constexpr uint32_t kPrivateFileMode = 0640;
inline constexpr uint32_t kPrivateFolderMode = 0750;

// Creates `path` and every missing folder above it through `env`. OK when
// the folder is already there; AlreadyExists when a file stands in the way.
Status CreateDirs(Env* env, const std::string& path);
// The same, the folders it creates getting at most `mode` (CreateDirWithMode).
Status CreateDirs(Env* env, const std::string& path, uint32_t mode);

// An Env that forwards every call to another; tests derive from it and
// override the calls in which they want to inject faults.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  Status ReadFile(const std::string& p, std::string* c) override { return target_->ReadFile(p, c); }
  Status WriteFileAtomic(const std::string& p, const std::string& c) override {
    return target_->WriteFileAtomic(p, c);
  }
  Status WritePrivateFileAtomic(const std::string& p, const std::string& c) override {
    return target_->WritePrivateFileAtomic(p, c);
  }
  Status AppendFile(const std::string& p, const std::string& d) override { return target_->AppendFile(p, d); }
  Status AppendFileWithMode(const std::string& p, const std::string& d, uint32_t m) override {
    return target_->AppendFileWithMode(p, d, m);
  }
  Status CopyFile(const std::string& f, const std::string& t, bool o) override {
    return target_->CopyFile(f, t, o);
  }
  Status SyncFile(const std::string& p) override { return target_->SyncFile(p); }
  Status TruncateFile(const std::string& p, uint64_t n) override { return target_->TruncateFile(p, n); }
  Status NewSequentialFile(const std::string& p, std::unique_ptr<SequentialFile>* f) override {
    return target_->NewSequentialFile(p, f);
  }
  Status GetFileInfo(const std::string& p, FileInfo* i) override { return target_->GetFileInfo(p, i); }
  Status ListDir(const std::string& p, std::vector<std::string>* n) override { return target_->ListDir(p, n); }
  Status CreateDir(const std::string& p) override { return target_->CreateDir(p); }
  Status CreateDirWithMode(const std::string& p, uint32_t m) override { return target_->CreateDirWithMode(p, m); }
  Status RemoveFile(const std::string& p) override { return target_->RemoveFile(p); }
  Status CreatePrivateTempDir(const std::string& n, std::string* p) override {
    return target_->CreatePrivateTempDir(n, p);
  }
  Status RemoveEmptyDir(const std::string& p) override { return target_->RemoveEmptyDir(p); }
  Status RenameFile(const std::string& f, const std::string& t) override { return target_->RenameFile(f, t); }
  Status SetReadOnly(const std::string& p, bool r) override { return target_->SetReadOnly(p, r); }
  Status GetCurrentDir(std::string* p) override { return target_->GetCurrentDir(p); }
  Status SetCurrentDir(const std::string& p) override { return target_->SetCurrentDir(p); }
  Status RealPath(const std::string& p, std::string* r) override { return target_->RealPath(p, r); }
  Status ResolvePath(const std::string& p, std::string* r) override { return target_->ResolvePath(p, r); }
  Status OpenLockableFile(const std::string& p, int* fd) override { return target_->OpenLockableFile(p, fd); }
  Status CreateSymlink(const std::string& t, const std::string& l) override {
    return target_->CreateSymlink(t, l);
  }
  Status TryLockFile(const std::string& p, bool c, std::unique_ptr<HeldLock>* l) override {
    return target_->TryLockFile(p, c, l);
  }
  int ProcessId() override { return target_->ProcessId(); }
  std::string HostName() override { return target_->HostName(); }
  uint64_t TickCountMs() override { return target_->TickCountMs(); }
  void LocalDateTime(std::string* d, std::string* t) override { target_->LocalDateTime(d, t); }
  void LocalTimestamp(std::string* d, std::string* t, int* h) override { target_->LocalTimestamp(d, t, h); }
  std::optional<std::string> GetEnvVar(const std::string& n) override { return target_->GetEnvVar(n); }
  std::string ExecutablePath() override { return target_->ExecutablePath(); }
  void SleepMs(int ms) override { target_->SleepMs(ms); }
  bool ConsoleIsInteractive() override { return target_->ConsoleIsInteractive(); }
  bool ErrorIsTerminal() override { return target_->ErrorIsTerminal(); }
  void WriteError(const std::string& t) override { target_->WriteError(t); }
  bool ReadLine(std::string* l) override { return target_->ReadLine(l); }
  void Beep() override { target_->Beep(); }
  std::string DefaultPrinterName() override { return target_->DefaultPrinterName(); }

 private:
  Env* target_;
};

}  // namespace zefora
