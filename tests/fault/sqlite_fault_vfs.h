// The SQLite side of a fault plan: a VFS over the default one that makes the
// record manager's database files fail as a host would. It is made the
// process's default VFS, so the record-manager component (which opens its
// databases with the default VFS of the same SQLite library) meets the
// failures without knowing of them.
//
//   db-write     the (after+1)-th and every later write of a covered file
//                fails: SQLITE_FULL for ENOSPC (SQLite's answer to a full
//                disk), SQLITE_IOERR_WRITE for any other error;
//   db-readonly  a covered file opened for writing is opened for reading
//                only, and one that does not exist cannot be made: SQLite's
//                own behaviour on a read-only mount.
//
// For tests only.
#pragma once

#include <vector>

#include "fault/fault_plan.h"

namespace zefora::fault {

// Registers the VFS as the default with the rules of kinds kDbWrite and
// kDbReadOnly (the others are ignored); only databases opened afterwards
// meet it. A later call keeps the VFS and replaces the rules (writes are
// counted afresh), so a test can make a disk fill up, and free it again, at
// the moment it chooses. The rules live until replaced. False when SQLite
// refuses the registration.
bool InstallSqliteFaultVfs(const std::vector<FaultRule>& rules);

}  // namespace zefora::fault
