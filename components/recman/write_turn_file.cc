#include "write_turn_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "byte_lock.h"

namespace zefora::recman {
namespace {

// Where the count of handovers and the waiters' pulse lie, and the byte
// whose shared lock announces a waiter (beyond both).
constexpr off_t kHandoversOffset = 0;
constexpr off_t kPulseOffset = 8;
constexpr off_t kWaitingOffset = 64;

// The 8-byte counter at `offset` of the open file `fd`; 0 when it cannot be
// read (a file made before the counter was kept is shorter).
uint64_t ReadCounter(int fd, off_t offset) {
  uint64_t count = 0;
  if (fd < 0 || pread(fd, &count, sizeof count, offset) != static_cast<ssize_t>(sizeof count)) return 0;
  return count;
}

// Moves the counter at `offset`. Two processes moving it at once may
// write the same value; it still moved for whoever read it before.
void MoveCounter(int fd, off_t offset) {
  if (fd < 0) return;
  uint64_t count = ReadCounter(fd, offset) + 1;
  ssize_t written = pwrite(fd, &count, sizeof count, offset);
  (void)written;  // a counter that does not move only shortens someone's patience
}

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

void WriteTurnFile::CountHandover() { MoveCounter(fd_, kHandoversOffset); }

uint64_t WriteTurnFile::Handovers() const { return ReadCounter(fd_, kHandoversOffset); }

void WriteTurnFile::ShowLife() { MoveCounter(fd_, kPulseOffset); }

uint64_t WriteTurnFile::Pulse() const { return ReadCounter(fd_, kPulseOffset); }

}  // namespace zefora::recman
