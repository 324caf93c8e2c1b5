/*
 * A SQLite VFS layered over the process's default VFS, so that chosen database files fail the way
 * a host would. Each file opened through it is a FaultFile header followed, in the same buffer
 * SQLite allocates, by the real VFS's file; every method forwards to that real file or VFS. Writes
 * to files a kDbWrite rule covers are counted per rule and refused once the count passes `after`.
 * Files a kDbReadOnly rule covers are opened for reading only, cannot be deleted and are reported
 * as not writable. All callbacks share one VfsState, which InstallSqliteFaultVfs refills and, on
 * its first call only, registers as the default.
 */
#include "fault/sqlite_fault_vfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zefora::fault {
namespace {

// writes_seen runs parallel to write_rules: entry i counts the writes rule i has covered, and
// Install always rebuilds the two together.
struct VfsState {
  sqlite3_vfs* real = nullptr;
  std::vector<FaultRule> write_rules;      // kDbWrite
  std::vector<uint64_t> writes_seen;       // per write rule
  std::vector<FaultRule> read_only_rules;  // kDbReadOnly
};

VfsState* State() {
  static VfsState* state = new VfsState();  // lives as long as the process
  return state;
}

// An open file: ours first, the real VFS's file right behind it.
struct FaultFile {
  sqlite3_file base;
  // Set for every open that has a name, whatever the rules; it is owned here and deleted in
  // FaultClose, and while it is null WriteFault never injects.
  std::string* path;            // covered files only
  // Points just past this struct, into the space that szOsFile reserves for the real VFS's file.
  sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

bool CoveredByReadOnly(const char* path) {
  // SQLite opens its temporary files without a name; these are never covered.
  if (path == nullptr) return false;
  for (const FaultRule& rule : State()->read_only_rules) {
    if (rule.Covers(path)) return true;
  }
  return false;
}

// The error an injected write answers, or SQLITE_OK (counts the write).
int WriteFault(const std::string* path) {
  if (path == nullptr) return SQLITE_OK;
  VfsState* state = State();
  for (size_t i = 0; i < state->write_rules.size(); ++i) {
    const FaultRule& rule = state->write_rules[i];
    if (!rule.Covers(*path)) continue;
    if (++state->writes_seen[i] > rule.after) return rule.error == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
  }
  return SQLITE_OK;
}

int FaultClose(sqlite3_file* file) {
  FaultFile* f = reinterpret_cast<FaultFile*>(file);
  // A null pMethods on the real file means it has nothing open to close.
  int rc = f->real->pMethods != nullptr ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
  delete f->path;
  f->path = nullptr;
  return rc;
}
int FaultRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}
int FaultWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  // The check comes before the real write, so a refused write changes nothing on disk.
  if (int rc = WriteFault(reinterpret_cast<FaultFile*>(file)->path); rc != SQLITE_OK) return rc;
  return Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
}
int FaultTruncate(sqlite3_file* file, sqlite3_int64 size) {
  return Real(file)->pMethods->xTruncate(Real(file), size);
}
int FaultSync(sqlite3_file* file, int flags) { return Real(file)->pMethods->xSync(Real(file), flags); }
int FaultFileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Real(file)->pMethods->xFileSize(Real(file), size);
}
int FaultLock(sqlite3_file* file, int level) { return Real(file)->pMethods->xLock(Real(file), level); }
int FaultUnlock(sqlite3_file* file, int level) { return Real(file)->pMethods->xUnlock(Real(file), level); }
int FaultCheckReservedLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int FaultFileControl(sqlite3_file* file, int op, void* arg) {
  return Real(file)->pMethods->xFileControl(Real(file), op, arg);
}
int FaultSectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int FaultDeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}
int FaultShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, out);
}
int FaultShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}
void FaultShmBarrier(sqlite3_file* file) { Real(file)->pMethods->xShmBarrier(Real(file)); }
int FaultShmUnmap(sqlite3_file* file, int delete_flag) {
  return Real(file)->pMethods->xShmUnmap(Real(file), delete_flag);
}
int FaultFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return Real(file)->pMethods->xFetch(Real(file), offset, amount, out);
}
int FaultUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return Real(file)->pMethods->xUnfetch(Real(file), offset, page);
}

// Version 3: the slots follow the order of sqlite3_io_methods, and the shared-memory and mmap
// slots forward too, so WAL and memory-mapped I/O keep working.
const sqlite3_io_methods kFaultMethods = {
    3,           FaultClose,      FaultRead,     FaultWrite,      FaultTruncate,     FaultSync,
    FaultFileSize, FaultLock,     FaultUnlock,   FaultCheckReservedLock, FaultFileControl, FaultSectorSize,
    FaultDeviceCharacteristics, FaultShmMap, FaultShmLock, FaultShmBarrier, FaultShmUnmap, FaultFetch,
    FaultUnfetch};

int FaultOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  FaultFile* f = reinterpret_cast<FaultFile*>(file);
  // SQLite calls xClose only when pMethods is set, so it stays null until the real open succeeds.
  f->base.pMethods = nullptr;
  f->path = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  sqlite3_vfs* real = State()->real;
  // Only read-write opens are changed: READWRITE|CREATE becomes READONLY, so a database that does
  // not exist fails to open instead of being made.
  if (CoveredByReadOnly(name) && (flags & SQLITE_OPEN_READWRITE) != 0) {
    // A read-only mount: what exists opens for reading, nothing new is made.
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  }
  int rc = real->xOpen(real, name, f->real, flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  // A null name leaves path null, so the file's writes are never faulted.
  if (name != nullptr) f->path = new std::string(name);
  f->base.pMethods = &kFaultMethods;
  return SQLITE_OK;
}

int FaultDelete(sqlite3_vfs*, const char* name, int sync_dir) {
  // Refusing the delete also keeps SQLite from removing a journal under a read-only mount.
  if (CoveredByReadOnly(name)) return SQLITE_IOERR_DELETE;
  return State()->real->xDelete(State()->real, name, sync_dir);
}
int FaultAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  // Only the writability question is answered here; existence and read checks still reach the real
  // VFS.
  if (flags == SQLITE_ACCESS_READWRITE && CoveredByReadOnly(name)) {
    *out = 0;
    return SQLITE_OK;
  }
  return State()->real->xAccess(State()->real, name, flags, out);
}
int FaultFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return State()->real->xFullPathname(State()->real, name, size, out);
}
void* FaultDlOpen(sqlite3_vfs*, const char* name) { return State()->real->xDlOpen(State()->real, name); }
void FaultDlError(sqlite3_vfs*, int size, char* out) { State()->real->xDlError(State()->real, size, out); }
void (*FaultDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return State()->real->xDlSym(State()->real, handle, symbol);
}
void FaultDlClose(sqlite3_vfs*, void* handle) { State()->real->xDlClose(State()->real, handle); }
int FaultRandomness(sqlite3_vfs*, int size, char* out) { return State()->real->xRandomness(State()->real, size, out); }
int FaultSleep(sqlite3_vfs*, int microseconds) { return State()->real->xSleep(State()->real, microseconds); }
int FaultCurrentTime(sqlite3_vfs*, double* out) { return State()->real->xCurrentTime(State()->real, out); }
int FaultGetLastError(sqlite3_vfs*, int size, char* out) {
  return State()->real->xGetLastError(State()->real, size, out);
}
int FaultCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return State()->real->xCurrentTimeInt64(State()->real, out);
}
int FaultSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
  return State()->real->xSetSystemCall(State()->real, name, call);
}
sqlite3_syscall_ptr FaultGetSystemCall(sqlite3_vfs*, const char* name) {
  return State()->real->xGetSystemCall(State()->real, name);
}
const char* FaultNextSystemCall(sqlite3_vfs*, const char* name) {
  return State()->real->xNextSystemCall(State()->real, name);
}

}  // namespace

bool InstallSqliteFaultVfs(const std::vector<FaultRule>& rules) {
  VfsState* state = State();
  state->write_rules.clear();
  state->writes_seen.clear();
  state->read_only_rules.clear();
  for (const FaultRule& rule : rules) {
    if (rule.kind == FaultKind::kDbWrite) {
      state->write_rules.push_back(rule);
      state->writes_seen.push_back(0);
    } else if (rule.kind == FaultKind::kDbReadOnly) {
      state->read_only_rules.push_back(rule);
    }
  }
  // On a repeat call the rules above are already replaced and their counters are zero; the
  // registered VFS stays as it is.
  if (state->real != nullptr) return true;  // installed by an earlier call
  state->real = sqlite3_vfs_find(nullptr);
  // Version 3 is required because the wrapper forwards the system-call methods that only version 3
  // has.
  if (state->real == nullptr || state->real->iVersion < 3) return false;
  // Static because SQLite keeps the pointer it is given at registration for as long as the VFS
  // stays registered.
  static sqlite3_vfs vfs;
  vfs.iVersion = 3;
  // Example: a 24-byte header over a real file of 80 bytes gives 104 bytes per open file.
  vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + state->real->szOsFile;
  vfs.mxPathname = state->real->mxPathname;
  vfs.zName = "zefora-fault";
  vfs.xOpen = FaultOpen;
  vfs.xDelete = FaultDelete;
  vfs.xAccess = FaultAccess;
  vfs.xFullPathname = FaultFullPathname;
  vfs.xDlOpen = FaultDlOpen;
  vfs.xDlError = FaultDlError;
  vfs.xDlSym = FaultDlSym;
  vfs.xDlClose = FaultDlClose;
  vfs.xRandomness = FaultRandomness;
  vfs.xSleep = FaultSleep;
  vfs.xCurrentTime = FaultCurrentTime;
  vfs.xGetLastError = FaultGetLastError;
  vfs.xCurrentTimeInt64 = FaultCurrentTimeInt64;
  vfs.xSetSystemCall = FaultSetSystemCall;
  vfs.xGetSystemCall = FaultGetSystemCall;
  vfs.xNextSystemCall = FaultNextSystemCall;
  // makeDflt=1 makes it the default, so databases opened without naming a VFS meet the faults;
  // those opened earlier keep the real VFS.
  return sqlite3_vfs_register(&vfs, /*makeDflt=*/1) == SQLITE_OK;
}

}  // namespace zefora::fault
