// LockFiles: operation lock files and the exclusive program lock.
//
// An operation lock on a declaration or a record is a small file in the
// shared lock folder (archive drive, installation root, "\Utenti\Lock")
// named after the program, the archive number, the table and the record's
// lock key, holding the owner's user and process number:
//
//   [Lock]
//   UserID=<user number>
//   UserName=<user name>
//   ProcessId=<process number>
//
// "Open" means held: the owner keeps an exclusive flock on the file for as
// long as it holds the lock (env/held_lock_file.h). A file nobody holds
// belongs to a process that has ended; it is deleted on sight, by the check
// of its name and by the sweep that follows every lock taken. Creating a
// file is exclusive: of two processes that take one name at the same moment
// exactly one wins, the other is refused.
//
// The exclusive lock of a whole program is the user-management component's
// (LockProgram / LockOpExclusive).
//
// Paths here are the suite's Windows paths (CP1252).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "env/user_management.h"
#include "platform/env.h"

namespace zefora {

// What the lock files ask of the record layer; filled by the record access.
// Unset members answer: table 0, no declaration lock, location "ARC",
// archive number "001", messages on.
struct LockFileContext {
  // The table the record access acts on (TabCorrente).
  std::function<int16_t()> current_table;
  // True when the catalogue's ID_RACC of the table has the numeric value 1:
  // the table is locked as its whole declaration.
  std::function<bool(int16_t table)> locks_declaration;
  // The three-character PATH of the table's file in the catalogue.
  std::function<std::string(int16_t table)> location_code;
  // The working archive number of the record access ("001").
  std::function<std::string()> working_archive_number;
  // NoMsgLock: refused locks are not reported while it is set.
  std::function<bool()> no_msg_lock;
};

class LockFiles {
 public:
  // Root of the key hierarchy: a table locked as its declaration.
  static constexpr int16_t kTabRadice = 1;

  LockFiles(UserManagement* user_management, LockFileContext context = {});
  ~LockFiles();
  LockFiles(const LockFiles&) = delete;
  LockFiles& operator=(const LockFiles&) = delete;

  LockFileContext& context() { return context_; }

  // ---- exclusive program lock ----

  // Key -1 is the running program. True when granted; otherwise message
  // 90012 (a warning) and false.
  bool LockProgramExclusive(int32_t ProgramKey, int32_t ProcAnno);
  void UnlockProgramExclusive(int32_t ProgramKey, int32_t ProcAnno);

  // ---- operation locks ----

  // Takes the lock file of `lock_key` for the current table: 1 granted,
  // 0 refused (message 95255 with the holder unless NoMsgLock is set).
  // Program key 0 is the running program; an empty archive number is the
  // working one.
  int16_t LockOperation(const std::string& lock_key, int32_t ProgramKey, int32_t ProcAnno,
                        const std::string& archive_number);
  // Releases it: -1 (True) released or nothing to release; 0 when the
  // release failed with an error (message 95158, which ends the program).
  int16_t UnlockOperation(const std::string& lock_key, int32_t ProgramKey, int32_t ProcAnno,
                          const std::string& archive_number);

  // The lock file name (LockName) of `lock_key` for table `table`. The
  // variable parts are kept as they are except for the characters a file
  // name cannot hold (control characters and \ / : * ? " < > |), written
  // as "%XX".
  std::string LockName(const std::string& lock_key, int32_t ProgramKey, int32_t ProcAnno,
                       const std::string& archive_number, int16_t table);
  // ArchiveDrive, "\", the drive's installation root, "\Utenti\Lock".
  std::string LockFolder();

  bool LockOperationInternal(const std::string& name, const std::string& process_id);
  // False when the file belongs to another user or process; *error_text is
  // then set when reading it failed.
  bool UnlockOperationInternal(const std::string& name, std::string* error_text);
  // 0 free (no file, or a stale one, now deleted), 1 held by another user
  // or process (or unreadable), -1 held by this user and process.
  int16_t CheckLockFile(const std::string& path, const std::string& process_id);
  // Creates the file (exclusively) and writes its four lines; the held
  // file goes to *stream. False with a warning box for user 0, process 0 or
  // a file that cannot be written; false without a box when another
  // process has just taken the same name.
  bool CreateLockFile(const std::string& path, int32_t user_id, const std::string& user_name,
                      std::unique_ptr<HeldLock>* stream, const std::string& process_id);
  // True when the file was deleted or was not there; false while a live
  // process holds it, or when it cannot be deleted.
  bool TryDeleteLockFile(const std::string& path);
  // True when the folder exists afterwards, or for an empty path or a
  // drive root; missing parents are created first.
  bool CreateFolderTree(const std::string& path);
  // Full paths of the files of `folder` whose names match `pattern` ('*',
  // '?', without regard to case; every file for an empty pattern).
  std::vector<std::string> ListFiles(const std::string& folder, const std::string& pattern);

  // The lock files this process holds, by full path (upper-cased).
  struct HeldLockEntry {
    std::string path;
    std::unique_ptr<HeldLock> stream;
  };
  const std::map<std::string, HeldLockEntry>& HeldLocks() const { return held_locks_; }

 private:
  bool HostPath(const std::string& windows_path, std::string* host_path);
  std::string ProcessIdText();
  int16_t EffectiveTable();

  UserManagement* um_;
  Host* host_;
  LockFileContext context_;
  std::map<std::string, HeldLockEntry> held_locks_;
};

}  // namespace zefora
