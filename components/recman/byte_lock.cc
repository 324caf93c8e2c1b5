/*
 * Takes or releases a one-byte open-file-description lock without waiting, returning 0 or fcntl's
 * errno.
 */
#include "byte_lock.h"

#include <errno.h>
#include <fcntl.h>

namespace zefora::recman {

int SetByteLock(int fd, short type, off_t offset) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  lock.l_pid = 0;  // required for open-file-description locks
  int rc;
  // Retries only when a signal interrupts the call; a conflict returns at once.
  do {
    rc = fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace zefora::recman
