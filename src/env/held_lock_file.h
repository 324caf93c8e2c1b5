// Held lock files: a lock file belongs to whoever holds an exclusive flock
// on it. The kernel drops the flock when its holder ends, however it ends, so
// a file nobody holds is stale and may be deleted by anyone -- when it was
// written by a holder that keeps such flocks. Other programs may share the
// folder and keep their lock files without an flock; callers pass a test of
// the content (StaleLockTest) so that only files proven stale are touched.
//
// Taking, deleting and releasing are made safe against other processes doing
// the same at the same moment: a lock counts only when, after the flock was
// granted, the file locked has not been deleted (its link count, as the
// descriptor tells it, is not 0; asked with the same call that gives its
// identity, without a second look at the path: the processes of this
// protocol delete files and never rename them, and a file moved away by
// hand is found by the holder's own checks of its path later). A sweeper
// that deleted the file between our open and our flock is thus noticed, and
// the take is repeated on a fresh file.
// Of several processes taking one name at once exactly one wins. Deleting
// and releasing look at the path itself: the file there must be the one
// locked.
//
// Header-only so that the user-management component shares it with the
// program's lock files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora {

// The content of a lock file: an INI section "Lock" with the holder's user
// number, user name and process number, CR LF line ends (CP1252 text), and a
// last line "HeldWith=flock" that says the holder keeps an flock on the file
// for as long as it holds it. Only a file that says so can be proven stale
// (nobody holds its flock); readers that look for the first three keys are
// not disturbed by it. A line break inside the name would start a line of
// its own: it becomes a blank.
inline constexpr char kHeldWithFlockLine[] = "HeldWith=flock";

inline std::string LockFileContents(int32_t user_id, const std::string& user_name, int process_id) {
  std::string name = user_name;
  for (char& c : name) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return "[Lock]\r\nUserID=" + std::to_string(user_id) + "\r\nUserName=" + name + "\r\nProcessId=" +
         std::to_string(process_id) + "\r\n" + kHeldWithFlockLine + "\r\n";
}

// True when `path` names the same file (device and inode) as `lock`.
inline bool PathNamesLockedFile(Env* env, const std::string& path, const HeldLock& lock) {
  FileInfo now;
  if (!env->GetFileInfo(path, &now).ok()) return false;
  FileInfo held = lock.info();
  return now.device == held.device && now.inode == held.inode;
}

// Decides whether the content of a lock file that nobody holds may be
// replaced (or deleted): true for a stale file.
using StaleLockTest = std::function<bool(const std::string& contents)>;

// Takes the lock file at host `path`, creating it when missing, and writes
// `contents` into it once held, through the held descriptor. Busy when a live
// process holds it, or when an existing file that nobody holds fails
// `is_stale` (when given; without it such a file is taken over).
inline Status TakeHeldLockFile(Env* env, const std::string& path, const std::string& contents,
                               std::unique_ptr<HeldLock>* lock, const StaleLockTest& is_stale = nullptr) {
  lock->reset();
  // A handful of rounds: each lost round means another process deleted the
  // file under us, which happens only while a stale file is being swept.
  for (int round = 0; round < 8; ++round) {
    std::unique_ptr<HeldLock> candidate;
    Status s = env->TryLockFile(path, /*create=*/true, &candidate);
    if (!s.ok()) return s;
    const FileInfo held = candidate->info();
    // Deleted before our flock was granted: a file of no name locks nothing.
    if (held.links == 0) continue;
    // From here no process that follows this protocol can delete the file:
    // it deletes only files whose flock it holds.
    const bool is_new = held.size == 0;
    if (!is_new && is_stale) {
      std::string old;
      s = candidate->ReadContents(&old);
      if (!s.ok()) return s;
      if (!is_stale(old)) return Status::Busy("lock file " + path + " belongs to a program that keeps no flock");
    }
    // A lock file needs no durability (after a crash it is stale anyway):
    // no flush, which would cost milliseconds per record lock.
    s = candidate->WriteContents(contents, /*flush=*/false);
    if (!s.ok()) {
      if (is_new) env->RemoveFile(path);  // an empty file of ours would only look stale
      return s;
    }
    *lock = std::move(candidate);
    return Status::Ok();
  }
  return Status::Busy("lock file " + path + " keeps being replaced by other processes");
}

// Deletes the lock file at host `path` unless a live process holds it (or,
// with `is_stale`, unless its content fails that test). OK when it was
// deleted or was not there (a file that vanishes meanwhile is no error);
// Busy while it is held, when it is not proven stale, or when it was replaced
// by a new file meanwhile; another error when it cannot be opened or removed
// (a symbolic link, a read-only file, a folder).
inline Status DeleteStaleLockFile(Env* env, const std::string& path, const StaleLockTest& is_stale = nullptr) {
  std::unique_ptr<HeldLock> probe;
  Status s = env->TryLockFile(path, /*create=*/false, &probe);
  if (s.IsNotFound()) return Status::Ok();
  if (!s.ok()) return s;
  if (is_stale) {
    std::string contents;
    s = probe->ReadContents(&contents);
    if (!s.ok()) return s;
    if (!is_stale(contents)) return Status::Busy("lock file " + path + " belongs to a program that keeps no flock");
  }
  if (!PathNamesLockedFile(env, path, *probe)) {
    FileInfo info;
    if (env->GetFileInfo(path, &info).IsNotFound()) return Status::Ok();  // deleted by someone else
    return Status::Busy("lock file " + path + " was replaced while being checked");
  }
  // Unlink while still holding the flock, so that only this stale file goes.
  s = env->RemoveFile(path);
  if (s.IsNotFound()) return Status::Ok();
  return s;
}

// Gives up a lock taken with TakeHeldLockFile: the file is deleted first (while
// still held, so that a newer lock of another process is never deleted),
// then the flock is released.
inline void ReleaseHeldLockFile(Env* env, std::unique_ptr<HeldLock>* lock) {
  if (*lock == nullptr) return;
  if (PathNamesLockedFile(env, (*lock)->path(), **lock)) env->RemoveFile((*lock)->path());
  lock->reset();
}

}  // namespace zefora
