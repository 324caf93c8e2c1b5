#include "write_turn_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "byte_lock.h"

namespace zefora::recman {
namespace {

// The byte whose shared lock announces a waiter; beyond the count.
constexpr off_t kWaitingOffset = 64;

int SetLock(int fd, short type) { return SetByteLock(fd, type, kWaitingOffset); }

}  // namespace

WriteTurnFile::~WriteTurnFile() {
  if (fd_ >= 0) close(fd_);
}

Status WriteTurnFile::Open(Env* env, const std::string& path) {
  if (fd_ >= 0) close(fd_);
  announced_ = false;
  fd_ = -1;
  Status s = env->OpenLockableFile(path, &fd_);
  if (!s.ok()) {
    fd_ = -1;
    return s;
  }
  return Status::Ok();
}

void WriteTurnFile::Announce() {
  if (announced_ || fd_ < 0) return;
  announced_ = SetLock(fd_, F_RDLCK) == 0;
}

void WriteTurnFile::Withdraw() {
  if (!announced_) return;
  SetLock(fd_, F_UNLCK);
  announced_ = false;
}

bool WriteTurnFile::OthersWaiting() const {
  if (fd_ < 0) return false;
  // A write lock would conflict with any other open's announcement; this
  // open's own never conflicts.
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kWaitingOffset;
  probe.l_len = 1;
  probe.l_pid = 0;
  if (fcntl(fd_, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

void WriteTurnFile::CountHandover() {
  if (fd_ < 0) return;
  uint64_t count = Handovers() + 1;
  ssize_t written = pwrite(fd_, &count, sizeof count, 0);
  (void)written;  // a count that does not move only shortens a waiter's patience
}

uint64_t WriteTurnFile::Handovers() const {
  uint64_t count = 0;
  if (fd_ < 0 || pread(fd_, &count, sizeof count, 0) != static_cast<ssize_t>(sizeof count)) return 0;
  return count;
}

}  // namespace zefora::recman
