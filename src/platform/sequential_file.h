// SequentialFile: a host file read from its start to its end in pieces,
// for input files that may be too large to hold whole in memory.
//
// The platform's counterpart of Env::ReadFile for streaming readers; it is
// host access and lives here for that reason. Paths are host paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/status.h"

namespace zefora {

class SequentialFile {
 public:
  virtual ~SequentialFile() = default;
  // Reads up to `n` bytes from the current position into *out (replacing
  // its content). Fewer bytes come back only at the end of the file; none
  // once it has been reached. A read interrupted by a signal goes on.
  virtual Status Read(size_t n, std::string* out) = 0;
  // Moves the position `n` bytes forward (beyond the end: reads then give
  // nothing).
  virtual Status Skip(uint64_t n) = 0;
  // The host path the file was opened with.
  virtual const std::string& path() const = 0;
};

// Opens `path` for reading. NotFound when it does not exist; Invalid for a
// folder.
Status OpenSequentialFile(const std::string& path, std::unique_ptr<SequentialFile>* file);

}  // namespace zefora
