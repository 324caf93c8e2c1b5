/*
 * Maps each record of each file to one byte offset of the lock file and takes or drops a write
 * lock there through SetByteLock. EAGAIN or EACCES become Busy, and any other error becomes an
 * errno status that names the file.
 */
#include "record_lock_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "byte_lock.h"

namespace zefora::recman {
namespace {

off_t LockOffset(int64_t file_id, uint32_t position) {
  // The file id fills the upper 32 bits and the position the lower ones: file 3, record 7 gives 3
  // * 2^32 + 7 = 12884901895.
  return static_cast<off_t>((static_cast<uint64_t>(file_id) << 32) | position);
}

}  // namespace

RecordLockFile::~RecordLockFile() {
  if (fd_ >= 0) close(fd_);
}

Status RecordLockFile::Open(Env* env, const std::string& path) {
  if (fd_ >= 0) close(fd_);
  path_ = path;
  fd_ = -1;
  Status s = env->OpenLockableFile(path, &fd_);
  if (!s.ok()) {
    fd_ = -1;
    return s;
  }
  return Status::Ok();
}

Status RecordLockFile::TryLock(int64_t file_id, uint32_t position) {
  if (fd_ < 0) return Status::IoError("record lock file not open");
  int err = SetByteLock(fd_, F_WRLCK, LockOffset(file_id, position));
  if (err == 0) return Status::Ok();
  if (err == EAGAIN || err == EACCES) return Status::Busy("record locked by another process");
  return Status::FromErrno(err, "record lock in " + path_);
}

void RecordLockFile::Unlock(int64_t file_id, uint32_t position) {
  if (fd_ >= 0) SetByteLock(fd_, F_UNLCK, LockOffset(file_id, position));
}

}  // namespace zefora::recman
