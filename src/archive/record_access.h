// RecordAccess: keyed access to the archive files in the terms of a classic
// record manager, for the table in TabCorrente.
//
// Every operation finds the table's file F in the catalogue (NrTabIdx), opens
// it on first use (BtrOpenFile F, 0: which first asks the record manager to
// create it, and answers 59 silently when it exists), sends the operation to
// the record-manager component with the file's position block, a key buffer,
// the key number (passed 0-based) and a data buffer, stores the block that
// comes back, moves the data between the component and the table's area, and
// reports unexpected statuses (BtrReportStatus, message 90016).
//
// Key buffer: the key value cut or NUL-completed to the key's length K
// (PadKey); Get First, Get Direct, Insert and Update send K blanks. Data
// length: the table's LEN (NrTabLen); for a variable-length table (TXT "Y")
// reads take the file's RECLEN and writes the area's LenBuffer.
//
// Statuses (16-bit): 0 done, 4 key not found, 9 end of file, 80 changed by
// another user, 81 lock file not released, 84 record in use, 85 file in use,
// 88 file not openable exclusively, 59 file exists; others are errors. Not
// reported: 0, 4, 9, 25 and 59, and nothing at all while NoMsgLock is set.
//
// Key found: the key buffer the component answers, with the segments that
// compare without regard to case upper-cased (UpperKeySegments); empty when
// the operation failed. Position: the last 4 bytes of the position block
// (RecordPosition), the record's position for Get Direct and Update.
//
// A locking read (bias 400) that reads its record also takes the operation
// lock file of the record's lock key (CheckRootLock); a refused lock file
// answers 84 with an empty key found, the record staying in the area. The
// caller releases with BtrUnlock whatever the read answered.
//
// Retries: an Insert answered 85 is sent again, at most 4 attempts in all,
// without delay. An Update is sent again after a Get Direct on the record's
// position: answered 80 or 85 at once, at most 4 attempts; answered 84 (the
// record held by another process or workstation, e.g. by the unit of work
// of another import until its commit) every 10 ms for up to 3 seconds. Each
// new attempt puts the caller's changes on the record as read again, field
// by field (RecordAreas::PutChangesOn: a field of the vector table that the
// caller changed is written whole with the caller's value, every other field
// keeps what is stored), and derives the search fields again from the
// result, so that what another user wrote meanwhile in other fields is kept
// and no number or text is ever a mix of two writers' bytes. Only the last
// status is reported.
//
// One thread. The run context owns the object and its state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/archive_paths.h"
#include "archive/blank_fields.h"
#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/db_sql_component.h"
#include "archive/record_access_state.h"
#include "archive/record_areas.h"
#include "archive/vector_tables.h"
#include "env/messages.h"
#include "env/work_folders.h"
#include "platform/host.h"

namespace zefora {

// Operation codes of the record manager.
namespace btr_op {
constexpr int16_t kOpen = 0;  // reported under this code
constexpr int16_t kClose = 1;
constexpr int16_t kInsert = 2;
constexpr int16_t kUpdate = 3;
constexpr int16_t kDelete = 4;
constexpr int16_t kGetEqual = 5;
constexpr int16_t kGetGreaterOrEqual = 9;
constexpr int16_t kGetLessThan = 10;
constexpr int16_t kGetLessOrEqual = 11;
constexpr int16_t kGetFirst = 12;
constexpr int16_t kCreate = 14;  // reported under this code
constexpr int16_t kGetDirect = 23;
constexpr int16_t kUnlock = 27;
constexpr int16_t kKeyOnly = 50;
constexpr int16_t kLockBias = 400;
}  // namespace btr_op

// Statuses that the record access itself produces.
namespace btr_status {
constexpr int16_t kOk = 0;
constexpr int16_t kKeyNotFound = 4;
constexpr int16_t kEndOfFile = 9;
constexpr int16_t kFileExists = 59;
constexpr int16_t kConflict = 80;
constexpr int16_t kLockFileNotReleased = 81;
constexpr int16_t kRecordInUse = 84;
constexpr int16_t kFileInUse = 85;
constexpr int16_t kNotExclusive = 88;
}  // namespace btr_status

// Open mode that asks for the file alone.
constexpr int16_t kOpenExclusive = -4;

// What a locking read and an unlock pass on to the lock files: the program
// key and year selector (0 and 0: the running program) and the archive
// number (empty: the working archive number).
struct LockArguments {
  int32_t ProgramKey = 0;
  int32_t ProcAnno = 0;
  std::string ArchiveNumber;
};

// Services of later modules; each may be unset.
struct RecordAccessHooks {
  // Key formation's FormKey: the whole value of key `key_number` read from
  // the record in TabCorrente's area. Unset: empty.
  std::function<std::string(int16_t key_number)> FormKey;
  // The lock files' LockOperation: 1 granted, 0 refused. Unset: granted.
  std::function<int16_t(const std::string& lock_key, int32_t program_key, int32_t proc_anno,
                        const std::string& archive_number)>
      LockOperation;
  // The lock files' UnlockOperation: not 0 when released (or nothing to
  // release), 0 refused. Unset: released.
  std::function<int16_t(const std::string& lock_key, int32_t program_key, int32_t proc_anno,
                        const std::string& archive_number)>
      UnlockOperation;
  // The record save's FillSearchFields: derives again, in the area of
  // `table`, the fields that are kept only for searching, after an update
  // has put its changes on the record as read again. Unset: nothing derived.
  std::function<void(int16_t table)> FillSearchFields;
  // Called once by an update before it first pauses for a record that
  // another process or workstation holds (84). The holder gives the record
  // back when its unit of work commits; should it be waiting in turn for a
  // record that this process's own open unit has written, neither would
  // ever get through: a caller whose current step has written nothing yet
  // commits its unit here, so that two units never wait for each other.
  // Unset: nothing (the wait is still bounded).
  std::function<void()> BeforeRecordWait;
};

// The run's objects that the record access works with; all outlive it.
struct RecordAccessServices {
  Host* host = nullptr;
  MessageService* messages = nullptr;
  Catalogue* catalogue = nullptr;
  VectorTables* vectors = nullptr;
  RecordAreas* areas = nullptr;
  CurrentTable* current = nullptr;
  const WorkFolders* folders = nullptr;
  RecordAccessState* state = nullptr;
  DbSqlComponent* component = nullptr;
  ArchivePaths* paths = nullptr;
};

class RecordAccess {
 public:
  explicit RecordAccess(RecordAccessServices services, RecordAccessHooks hooks = {});

  RecordAccessHooks& hooks() { return hooks_; }
  RecordAccessState& state() { return *state_; }

  // ---- reads ----
  // `position` receives the record's position on status 0 and is left as it
  // was otherwise; `key_number` is 1-based; `bias` is 0 or 400. A read that
  // stores a record in a table's area keeps it as the area's read image
  // with its position (status 0) or drops the image; a stored insert or
  // update keeps what it sent (RecordAreas::KeepReadImage).

  // Get Equal (5 + bias). The data read is stored in the area whatever the
  // status. 9 comes back with the key found and no position.
  int16_t BtrGetEqual(std::string* position, int16_t key_number, const std::string& key_value,
                      std::string* key_found, int16_t bias = 0, const LockArguments& lock = {});
  // Get Greater Or Equal (9 + bias) and Get Less Than (10 + bias).
  // *key_value receives the padded key; the data read is stored in the area
  // fitted to the table's LEN.
  int16_t BtrGetGreaterOrEqual(std::string* position, int16_t key_number, std::string* key_value,
                               std::string* key_found, int16_t bias = 0, const LockArguments& lock = {});
  int16_t BtrGetLessThan(std::string* position, int16_t key_number, std::string* key_value,
                         std::string* key_found, int16_t bias = 0, const LockArguments& lock = {});
  // Get First (12): the first record by the key; anything but 0 leaves the
  // key found empty.
  int16_t BtrGetFirst(std::string* position, int16_t key_number, std::string* key_found);
  // Get Direct (23 + bias): the record at `position` (4 characters).
  int16_t BtrGetDirect(const std::string& position, int16_t key_number, std::string* key_found,
                       int16_t bias = 0, const LockArguments& lock = {});
  // Whether the current table's file stands on the record at `position`:
  // its last read or write that succeeded was of that record, so that an
  // Update now rewrites it.
  bool StandsOn(const std::string& position) const;
  // Tells the record manager that Get Equal on key `key_number` (1-based)
  // of `table`'s file will soon look for `key_values`
  // (RecmanComponent::ReadAheadEqual); nothing is read into an area, and
  // what those reads answer stays the same. Its status (1: not offered);
  // 0 with no values.
  int16_t ReadAheadEqual(int16_t table, int16_t key_number, const std::vector<std::string>& key_values);
  // Key-only reads (55, 59, 60, 61): the key found, no record; the area is
  // not touched.
  int16_t BtrGetEqualKey(int16_t key_number, const std::string& key_value, std::string* key_found);
  int16_t BtrGetGreaterOrEqualKey(int16_t key_number, const std::string& key_value, std::string* key_found);
  int16_t BtrGetLessThanKey(int16_t key_number, const std::string& key_value, std::string* key_found);
  int16_t BtrGetLessOrEqualKey(int16_t key_number, const std::string& key_value, std::string* key_found);

  // ---- writes ----

  // Insert (2) of the area's record, with its text key segments and text
  // fields blanked (BlankKeySegments changes the area, BlankTextFields only
  // what is sent). `position` receives the new record's position.
  int16_t BtrInsert(std::string* position, int16_t key_number, std::string* key_found);
  // Update (3) of the current record with the area's record (text key
  // segments blanked). `position` is the record's position, used by the
  // re-positioning Get Direct, and receives its position after the update.
  // `base`, when given, is the record as stored that the area's changes
  // were made on: after a conflict (80, 85) or a record held by another
  // (84, waited for) the fields in which the area differs from it are
  // written over the record as read again, every other field keeps the
  // stored value, and the result (its search fields derived again) is what
  // the area holds and the next attempt writes. Without a base the area is
  // sent again as it is.
  int16_t BtrUpdate(std::string* position, int16_t key_number, std::string* key_found,
                    const std::string* base = nullptr);

  // ---- locks ----

  // Unlock (27, key number -2) of every record lock held through the file,
  // with the record's lock key as key buffer, then the release of its lock
  // file. 0 when the record has no lock key (whatever the Unlock answered);
  // 81 when the lock file is not released; else the Unlock's status, never
  // reported.
  int16_t BtrUnlock(const LockArguments& lock = {});
  // Releases the lock file of `lock_key` for the table in TabCorrente
  // (UnlockOperation). While the state's HoldLockFileReleases is set, the
  // release is held back until ReleaseHeldLockFiles, so that no lock file
  // is given back before the commit that covers the writes made under it;
  // BtrUnlock releases its lock file the same way. Not 0 when released or
  // held back; 0 when the lock files refused.
  int16_t ReleaseLockFile(const std::string& lock_key, const LockArguments& lock = {});
  // Releases the held-back lock files, each under the table it was held
  // for (TabCorrente is restored afterwards).
  void ReleaseHeldLockFiles();
  // The name under which a held lock file is remembered: key, arguments
  // and TabCorrente (which names the lock file too).
  std::string HeldLockName(const std::string& lock_key, const LockArguments& lock) const;
  // For bias 400: 0 when the record has no lock key or its lock file is
  // granted, 84 otherwise. 0 for any other bias.
  int16_t CheckRootLock(int16_t bias, const LockArguments& lock);
  // Key 1 of the current record (FormKey 1); when blank, KeyPadre of the
  // current table's area; when that is blank too, message 95256 (with
  // `report`) and the empty text.
  std::string GetLockKey(bool report);

  // ---- files ----

  // Closes every open file (Close, 1), forgets its position block, reports
  // each failure under code 1, then clears the component's temporary tables.
  void BtrCloseAll();
  // Opens file F unless already open: creates it first (BtrCreateFile F,
  // True), takes the file's OPEN mode when it is not 0, tests an exclusive
  // open (-4), asks the component to open. Reported under code 0.
  int16_t BtrOpenFile(int16_t file_index, int16_t open_mode);
  // Makes the extra folder and the archive number's folder, asks the
  // component to create file F; reported under code 14 (59, the file
  // exists, silently).
  int16_t BtrCreateFile(int16_t file_index, int16_t flag);
  // Message 90016 (%1 TabCorrente, %2 the operation code, %3 the status and,
  // when the component has one, a line break and its TextERRORSQL), unless
  // NoMsgLock is set or the status is 0, 4, 9, 25 or 59.
  void BtrReportStatus(int16_t file_index, int16_t code, int16_t status);

  // The path of file F (ArchivePaths::GetFilePath with SysNumArc).
  std::string GetFilePath(int16_t file_index);
  void MakePath(const std::string& path);

  // ---- run state ----

  // Stores the working archive number and, when it changed, hands it to the
  // component.
  void SetSysNumArc(const std::string& value);
  std::string GetSysNumArc() const { return state_->SysNumArc; }

  void DimPosBlk(int16_t n) { state_->POSBLK.DimPosBlk(n); }
  std::string GetPosBlk(int16_t file_index) const { return state_->POSBLK.GetPosBlk(file_index); }
  void SetPosBlk(int16_t file_index, const std::string& block) { state_->POSBLK.SetPosBlk(file_index, block); }

  // For the catalogue's FilesResized hook: the first load starts with no
  // open file; every load makes room for its file indexes.
  void CatalogueFilesResized(int16_t upper_bound, bool first_load);

  // The program's end after a fatal message: clears the component's
  // temporary tables, forgets the open files and frees the component.
  void ReleaseForExit();

 private:
  struct Target {
    int16_t table = 0;
    int16_t file = 0;
  };

  Target Current() const;
  const DesFile& FileEntry(int16_t file_index) const;
  int ReadLength(const Target& t) const;
  int WriteLength(const Target& t) const;
  std::string Blanks(const Target& t, int16_t key_number) const;
  void OpenOnDemand(int16_t file_index);
  // The component call with the file's position block, stored back after.
  int16_t Call(int16_t code, int16_t file_index, std::string* data, int32_t* data_length, std::string* key,
               int16_t key_number);
  // The key found of a successful call.
  std::string KeyFound(const Target& t, int16_t key_number, std::string key) const;
  std::string Position(int16_t file_index) const;
  // Get Greater Or Equal, Get Less Than and Get First.
  int16_t ReadNear(int16_t code, std::string* position, int16_t key_number, const std::string& key,
                   std::string* key_found, int16_t bias, const LockArguments& lock, bool report_all);
  int16_t ReadKeyOnly(int16_t code, int16_t key_number, const std::string& key_value, std::string* key_found);
  // Get Direct on `position` with a data buffer of `length` NULs.
  int16_t GetDirectCall(int16_t code, int16_t file_index, const std::string& position, int length,
                        std::string* data, std::string* key, int16_t key_number, const Target& t);
  // What an update has met so far: conflicts (80, 85) and waits for a
  // record another holds (84) since `started_ms`.
  struct UpdateTries {
    uint64_t started_ms = 0;
    int conflicts = 0;
    int waits = 0;
  };
  // Whether an update answered `status` is sent again (after a read of the
  // record by position): 80 and 85 at once, kUpdateAttempts in all; 84
  // after a pause, for a bounded time. Counts what it allows in *tries.
  bool MayUpdateAgain(int16_t status, UpdateTries* tries);
  // The area of `table` becomes `mine`'s changes on `base` put on `stored`,
  // field by field (RecordAreas::PutChangesOn), with the fields derived
  // from others derived again (hooks' FillSearchFields).
  void ReapplyChanges(int16_t table, const std::string& mine, const std::string& base, const std::string& stored);
  // After a read into the area of `t`: the record read becomes the area's
  // read image (status 0, at `position`), or the image is dropped.
  void NoteRead(const Target& t, int16_t status, const std::string& position);
  // False when another process has the file open (the exclusive test).
  bool ExclusiveOpenPossible(int16_t file_index);

  Host* host_;
  MessageService* messages_;
  Catalogue* catalogue_;
  VectorTables* vectors_;
  RecordAreas* areas_;
  CurrentTable* current_;
  const WorkFolders* folders_;
  RecordAccessState* state_;
  DbSqlComponent* component_;
  ArchivePaths* paths_;
  RecordAccessHooks hooks_;
  // Where the text fields of each table written lie (BlankTextFields).
  TextFieldLayouts text_fields_;
  // Key lengths, case-insensitive parts and text key segments by file and
  // key, looked up once (the const helpers fill it too).
  mutable KeyShapes key_shapes_;
};

}  // namespace zefora
