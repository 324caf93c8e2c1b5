// A lock on one byte of an open file, as the record manager's side files
// (record locks, write turns) take them: an open-file-description lock, so
// that it belongs to the descriptor (not the process) and ends when the
// descriptor is closed or the process dies.
#pragma once

#include <sys/types.h>

namespace zefora::recman {

// Sets lock `type` (F_RDLCK, F_WRLCK or F_UNLCK) on the byte at `offset` of
// `fd` without waiting. 0, or the errno (EAGAIN when another descriptor
// holds a conflicting lock).
int SetByteLock(int fd, short type, off_t offset);

}  // namespace zefora::recman
