// RecordLockFile: record locks of the SQLite storage as byte-range locks on a
// companion file of the database.
//
// The lock of record `position` of file `file_id` is a one-byte write lock
// at offset file_id * 2^32 + position (the file stays empty: locks need no
// bytes). The locks are open-file-description locks (F_OFD_SETLK): they
// belong to this object's open of the file, so two objects in one process
// conflict like two processes do, and the kernel drops them when the object
// is destroyed or the process dies, however it dies.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora::recman {

class RecordLockFile {
 public:
  RecordLockFile() = default;
  ~RecordLockFile();
  RecordLockFile(const RecordLockFile&) = delete;
  RecordLockFile& operator=(const RecordLockFile&) = delete;

  // Opens (creating when missing) the lock file at host path `path` through
  // `env`; a symbolic link in its place is not followed (Permission).
  Status Open(Env* env, const std::string& path);

  // Takes the lock without waiting. Busy when another open of the file holds
  // it; taking a lock this object already holds succeeds and changes nothing.
  Status TryLock(int64_t file_id, uint32_t position);
  // Releases the lock (nothing when it is not held).
  void Unlock(int64_t file_id, uint32_t position);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace zefora::recman
