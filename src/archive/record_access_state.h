// RecordAccessState: what the record access keeps for the whole run, in one
// object owned by the run context.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "archive/position_blocks.h"

namespace zefora {

struct RecordAccessState {
  // The position block of every open archive file (empty: not open).
  PositionBlocks POSBLK;
  // The working archive number, three digits ("001"); set through
  // SetSysNumArc so that the record manager learns it too.
  std::string SysNumArc;
  // While set, failed record operations (and refused lock files, which ask
  // for it) are not reported by message.
  bool NoMsgLock = false;
  // While set, the release of a lock file is held back until
  // ReleaseHeldLockFiles: the run's unit of work is open, and its writes are
  // not committed yet (record_access.h).
  bool HoldLockFileReleases = false;
  struct HeldRelease {
    std::string lock_key;
    int32_t ProgramKey = 0;
    int32_t ProcAnno = 0;
    std::string ArchiveNumber;
    int16_t table = 0;  // TabCorrente at the release: it names the lock file
  };
  std::vector<HeldRelease> HeldReleases;
  // The lock files granted to this run while the releases are held back,
  // by lock key, arguments and table: until they are released, a later
  // locking read of the same key holds them already and asks for nothing.
  std::set<std::string> OwnHeldLockFiles;
  // Inserts, updates and deletes the record manager has done for this run
  // (answered 0): a caller tells from it whether a step of its own has
  // written anything yet.
  uint64_t WritesDone = 0;
};

}  // namespace zefora
