// ConnectRecordLocks: joins the record access to key formation and to the
// operation lock files, so that a locking read takes the lock file of the
// record it has read (CheckRootLock) and an unlock releases it (BtrUnlock).
//
// The record access asks key formation for the record's key 1 (GetLockKey:
// FormKey 1, else KeyPadre of the area) and hands the lock key to the lock
// files; the lock files ask the record layer for the current table, whether
// the table is locked as its whole declaration (its ID_RACC reads as the
// number 1), its file's location kind, the working archive number and
// NoMsgLock. Called once by the run context after the objects exist.
#pragma once

#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/record_access.h"
#include "env/lock_files.h"
#include "keys/key_formation.h"

namespace zefora {

void ConnectRecordLocks(RecordAccess* access, KeyFormation* keys, LockFiles* lock_files, Catalogue* catalogue,
                        CurrentTable* current);

}  // namespace zefora
