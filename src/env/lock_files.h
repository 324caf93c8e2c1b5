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
//   HeldWith=flock
//
// "Open" means held: the owner keeps an exclusive flock on the file for as
// long as it holds the lock (env/held_lock_file.h). A lock is this
// process's own only while this process holds it; the user and process
// numbers inside are for people (process numbers repeat across
// workstations). A file of this format that nobody holds belongs to a
// process that has ended: it is deleted on sight, by the check of its name
// and by the sweep. Any other file in the folder (a lock file of another
// program of the suite, which keeps no flock, or one whose content is not
// this format) is never deleted: its holder cannot be proven gone, so its
// name stays refused. Lock files are opened without following symbolic
// links; a link is refused and reported. Creating a file is exclusive: of
// two processes that take one name at the same moment exactly one wins, the
// other is refused.
//
// A lock asked for again while held is granted without a new open, but only
// while its path still names the file that was taken. A file deleted or
// replaced under its holder (the lock folder removed and made again, a file
// deleted by hand) keeps nobody out: another process may take the name. Such
// a lock is lost, and refused from then on until it is released, so that a
// name is never granted to two holders at once.
//
// The lock folder is derived (registry and drive mapping) once, and again
// only when its files are not found where it was (the folder was removed or
// the drive mapped elsewhere); a lock taken and released touches nothing but
// its own file. The sweep for stale files runs at most once a second.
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

  // Why the last LockOperation (or LockOperationInternal) was refused.
  enum class Refusal {
    kNone,      // it was granted
    kHeld,      // another process holds the name (or a file there is not proven stale)
    kUnusable,  // the lock file cannot be made: folder missing or not writable, a link, a full disk
    kLost,      // this process took the name, but its file was deleted or replaced since (HeldLocks)
  };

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
  // Releases it: -1 (True) released or nothing to release. Only a lock this
  // process holds is released; another's file is never read or touched, and
  // a file that vanished meanwhile is no error. (0, with message 95158, is
  // kept for a release that fails with an error; none does now.)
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

  // Why the last lock was refused, and how many refusals for an unusable
  // lock folder the run has had (the first one is reported with a box, the
  // rest only counted until a lock file is made again).
  Refusal last_refusal() const { return last_refusal_; }
  uint64_t unusable_refusals() const { return unusable_refusals_; }

  // OK when every lock this process holds still has its file: the path of
  // each names the very file that was taken. A lock whose file was deleted
  // or replaced meanwhile (the folder removed, a file deleted by hand) is
  // lost: it keeps nobody out any more, and another process may hold its
  // name now. Otherwise Busy, naming the lost lock files; each stays lost,
  // and refused, until it is released. Shows no message. For the moment
  // before the work done under the locks is made final.
  Status CheckHeldLocks();

  // Makes sure that lock files can be made: derives the lock folder, creates
  // it when missing, and makes and deletes one file there (not an ".ope"
  // file). OK, or what is wrong, naming the folder. Shows no message.
  Status CheckLockFolder();

  // True when the lock file `name` is granted: taken now, or held already
  // by this process and its file still the one taken (a lost lock is
  // refused, Refusal::kLost, with one warning box per lock).
  bool LockOperationInternal(const std::string& name, const std::string& process_id);
  // Releases the lock file `name` when this process holds it; true also when
  // it holds none of that name (*error_text stays empty). A lost lock is
  // forgotten: the file now at its name is not ours and stays.
  bool UnlockOperationInternal(const std::string& name, std::string* error_text);
  // 0 free (no file, or a stale one of this format, now deleted), 1 held by
  // another process or not proven stale (or unusable, or a lock of ours
  // that was lost: last_refusal() tells), -1 held by this process, its file
  // still the one taken. The process number is not consulted: a lock is
  // ours when we hold it.
  int16_t CheckLockFile(const std::string& path, const std::string& process_id);
  // Creates the file (exclusively) and writes its four lines; the held
  // file goes to *stream. False with a warning box for user 0, process 0 or
  // a file that cannot be written; false without a box when another
  // process has just taken the same name.
  bool CreateLockFile(const std::string& path, int32_t user_id, const std::string& user_name,
                      std::unique_ptr<HeldLock>* stream, const std::string& process_id);
  // True when the file was deleted (a stale one of this format) or was not
  // there; false while a live process holds it, when it is not proven
  // stale, or when it cannot be deleted.
  bool TryDeleteLockFile(const std::string& path);
  // True for the content of a lock file that, nobody holding it, is stale:
  // this format exactly, or empty (a holder that ended before writing it).
  static bool IsStaleContent(const std::string& contents);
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
    // Its file was found deleted or replaced: refused until released.
    bool lost = false;
    bool lost_reported = false;  // its warning box has been shown
  };
  const std::map<std::string, HeldLockEntry>& HeldLocks() const { return held_locks_; }

 private:
  // The lock folder as derived for one archive drive.
  struct Folder {
    bool derived = false;
    std::string archive_drive;  // the ArchiveDrive it was derived for
    std::string windows;        // ArchiveDrive, "\", root, "\Utenti\Lock"
    std::string host;           // its host path; empty when the drive is not mapped
  };
  const Folder& CurrentFolder();
  void ForgetFolder() { folder_.derived = false; }

  bool HostPath(const std::string& windows_path, std::string* host_path);
  // The host path of a lock file (a Windows path); through the derived
  // folder when it lies there, without a walk of the path.
  bool HostLockPath(const std::string& windows_path, std::string* host_path);
  // Refusal for an unusable folder or file: one box per stretch of failures.
  void RefuseUnusable(const Status& s);
  // True while the path of `entry` names the very file taken; once it does
  // not (gone, or another file there), the entry is lost for good.
  bool StillHeld(HeldLockEntry* entry);
  // Refusal for a lock of ours that was lost: one box per lost lock.
  void RefuseLost(HeldLockEntry* entry);
  void SweepStaleFiles();
  const std::string& ProcessIdText();
  // The content of a lock file of this holder (LockFileContents), kept.
  const std::string& ContentsFor(int32_t user_id, const std::string& user_name, int process_id);
  int16_t EffectiveTable();

  UserManagement* um_;
  Host* host_;
  LockFileContext context_;
  std::map<std::string, HeldLockEntry> held_locks_;
  Folder folder_;
  Refusal last_refusal_ = Refusal::kNone;
  uint64_t unusable_refusals_ = 0;
  bool unusable_reported_ = false;
  bool swept_ = false;
  uint64_t last_sweep_ms_ = 0;
  std::string process_id_text_;  // ProcessIdText, once asked
  std::string contents_;          // ContentsFor, and whom it was made for
  int32_t contents_user_id_ = 0;
  std::string contents_user_name_;
  int contents_process_id_ = 0;
};

}  // namespace zefora
