#include "record_lock_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace zefora::recman {
namespace {

off_t LockOffset(int64_t file_id, uint32_t position) {
  return static_cast<off_t>((static_cast<uint64_t>(file_id) << 32) | position);
}

int SetLock(int fd, short type, off_t offset) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  lock.l_pid = 0;  // required for open-file-description locks
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace

RecordLockFile::~RecordLockFile() {
  if (fd_ >= 0) close(fd_);
}

Status RecordLockFile::Open(const std::string& path) {
  if (fd_ >= 0) close(fd_);
  path_ = path;
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return Status::FromErrno(errno, "record lock file " + path);
  return Status::Ok();
}

Status RecordLockFile::TryLock(int64_t file_id, uint32_t position) {
  if (fd_ < 0) return Status::IoError("record lock file not open");
  int err = SetLock(fd_, F_WRLCK, LockOffset(file_id, position));
  if (err == 0) return Status::Ok();
  if (err == EAGAIN || err == EACCES) return Status::Busy("record locked by another process");
  return Status::FromErrno(err, "record lock in " + path_);
}

void RecordLockFile::Unlock(int64_t file_id, uint32_t position) {
  if (fd_ >= 0) SetLock(fd_, F_UNLCK, LockOffset(file_id, position));
}

}  // namespace zefora::recman
