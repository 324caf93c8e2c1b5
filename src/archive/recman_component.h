// RecmanComponent: the interface of the record-manager component.
//
// The record manager keeps the procedure's archive files (fixed-length records
// with keys) in a SQL database and answers in the terms of a classic record
// manager: operation codes, a 128-byte position block per open file, a key
// buffer, a key number (0-based), a data buffer and a 16-bit status code. The
// program never reads the database itself; every record operation of the
// archive layer goes through this interface.
//
// The component lives in a shared library of its own (components/recman).
// The program creates it by ProgID (kRecmanProgId, below) through the
// component loader: the registry key SOFTWARE\Classes\<ProgID> names the
// library in its value CodeBase; the loader dlopens the library and calls
// its exported factory, which hands back an object implementing this
// interface. The object is destroyed with `delete` (the destructor is virtual
// and lives in the library); call Dispose first.
//
// Texts are bytes: record and key buffers hold one byte per record or key
// byte (CP1252 for text fields, little-endian binary for numbers). Paths are
// the suite's Windows paths ("C:\...", "\\server\share\...", or "\..." on the
// current drive), which the component translates through the drive table of
// the prefix; a path that begins with '/' is taken as a host path as it is
// (for tools and tests).
//
// One thread: the program never calls the component from two places at once.
// Nothing here throws; failures are status codes, and TextERRORSQL says why.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zefora {

// Status codes answered by the record methods.
namespace recman_status {
constexpr int16_t kOk = 0;
constexpr int16_t kInvalidOperation = 1;   // operation the component does not offer
constexpr int16_t kIoError = 2;            // SQL or host failure; see TextERRORSQL
constexpr int16_t kFileNotOpen = 3;        // the position block names no open file
constexpr int16_t kKeyNotFound = 4;
constexpr int16_t kDuplicateKey = 5;       // a unique key already holds the value
constexpr int16_t kInvalidKeyNumber = 6;
constexpr int16_t kDifferentKeyNumber = 7; // Get Next/Previous on another key than the currency's
constexpr int16_t kInvalidPositioning = 8; // no current record for Update/Delete/Next
constexpr int16_t kEndOfFile = 9;
constexpr int16_t kFileNotFound = 12;      // open of a file never created, or unknown file index
constexpr int16_t kDiskFull = 18;          // the file has used every 32-bit record position
constexpr int16_t kNotInitialized = 20;    // before Initialize, after Dispose, or no storage
constexpr int16_t kDataLength = 22;        // data length out of range for the data buffer
constexpr int16_t kInvalidRecordAddress = 43;  // Get Direct on a position that holds no record
constexpr int16_t kAccessDenied = 46;      // write through a file opened read-only
constexpr int16_t kFileExists = 59;        // create of a file that exists
constexpr int16_t kConflict = 80;          // record changed or deleted since it was read
constexpr int16_t kRecordInUse = 84;       // record locked by another process or connection
constexpr int16_t kFileInUse = 85;         // storage busy beyond the configured short wait
}  // namespace recman_status

// Operation code biases (added to the operation code by the caller).
constexpr int16_t kRecmanKeyOnlyBias = 50;  // read the key only, not the record
constexpr int16_t kRecmanLockBias = 400;    // read and lock the record, no wait, several locks

// Key number of Unlock that releases every record lock held through the file.
constexpr int16_t kRecmanUnlockAll = -2;
// Key number of Unlock that releases the lock of the one record whose position
// is in the first 4 bytes of the data buffer.
constexpr int16_t kRecmanUnlockOne = -1;

// Size of a position block. Its last 4 bytes hold, little-endian, the
// position of the record last read or written; the rest is the component's.
constexpr size_t kRecmanPositionBlockSize = 128;

// The record position held in a position block; 0 for a block too short to
// hold one.
inline uint32_t RecordPositionOf(const std::string& position_block) {
  if (position_block.size() < kRecmanPositionBlockSize) return 0;
  uint32_t position = 0;
  for (size_t i = 0; i < 4; ++i) {
    position |= static_cast<uint32_t>(static_cast<unsigned char>(position_block[kRecmanPositionBlockSize - 4 + i]))
                << (8 * i);
  }
  return position;
}

class RecmanComponent {
 public:
  virtual ~RecmanComponent() = default;

  // ---- properties set by the program ----

  // Names the database set of this workspace ("vqstudio", "vqstudio-<studio>"
  // or "vqstudio-<workspace>"). Archives of different names never mix.
  virtual void SetPartialNameDB(const std::string& value) = 0;
  virtual std::string PartialNameDB() const = 0;

  // The working archive number ("001"). Files opened afterwards are looked up
  // in that archive number's data set; files already open keep theirs.
  virtual void SetSys_NumArc(const std::string& value) = 0;
  virtual std::string Sys_NumArc() const = 0;

  // The logged-in user's number and the process number; they name the
  // per-user, per-process temporary files.
  virtual void SetSys_UserNumber(int16_t value) = 0;
  virtual int16_t Sys_UserNumber() const = 0;
  virtual void SetSys_ProcessId(int32_t value) = 0;
  virtual int32_t Sys_ProcessId() const = 0;

  // The procedure folder with its drive ("C:\NARO-STD\CER2023"); the catalogue
  // files FIL_/IND_/TAB_ are read from it, and the archives folder is its
  // ARCHIVI subfolder unless the installation's configuration names another.
  virtual void SetPathProgramma(const std::string& value) = 0;
  virtual std::string PathProgramma() const = 0;

  // The table number of the next operation. Insert and Update store it with
  // the record; several tables may share one file.
  virtual void SetILIN(int16_t value) = 0;
  virtual int16_t ILIN() const = 0;

  // ---- properties read by the program ----

  // Why the last operation failed, when it failed for a reason other than
  // the ordinary record-manager outcomes (0, 4, 5, 9, 59, 80, 84): the SQL
  // error text, or a description of the host or catalogue failure. Empty
  // otherwise. Never holds a password.
  virtual std::string TextERRORSQL() const = 0;

  // The table number stored with the record last read or written by any
  // record method; 0 when none. For tools that list records by table.
  virtual int16_t LastRecordIlin() const = 0;

  // ---- life cycle ----

  // Binds the component to an installation and a procedure: `root_folder` is
  // the installation root (its RecMan.ini, when present, chooses the storage
  // backend), `archive_procedure_code` the procedure whose catalogue
  // describes the archive files ("CER"), `procedure_code` the running
  // procedure ("IMP"), whose catalogue, when present, adds its own files.
  // The catalogue and the storage are opened on the first Open or Create, so
  // that the procedure folder may still be updated in between. False (and
  // TextERRORSQL set) when the configuration cannot be read.
  virtual bool Initialize(const std::string& root_folder, std::string archive_procedure_code,
                          const std::string& procedure_code) = 0;

  // Opens archive file `file_index` of the catalogue in `open_mode`
  // (0 normal, -1 accelerated, -3 verify and -4 exclusive as normal; -2
  // read-only: writes answer 46) and fills `position_block` (resized to 128
  // bytes) with the new handle. 12 when the file was never created. Each open
  // is a separate handle with its own currency and locks.
  virtual int16_t MyBtrCall_OpenExt(int16_t file_index, int16_t open_mode,
                                    std::string& position_block) = 0;

  // Creates archive file `file_index` (its table and key indexes) empty.
  // 59 when it exists: an existing file is never replaced, whatever `flag`.
  // `position_block` is filled but names no open file.
  virtual int16_t MyBtrCall_CreateExt(int16_t file_index, int16_t flag,
                                      std::string& position_block) = 0;

  // ---- record methods ----
  //
  // All take: the operation code (with its biases: +50 key only, +400 lock;
  // the method decides the operation, the code only brings the biases), the
  // position block of an open file, the data buffer and its length, the key
  // buffer and its length, and the key number (0-based). They answer a
  // status and change the buffers as a record manager does:
  //  - reads return the whole stored record in `data` with its length in
  //    `data_length`, the key of key `key_number` in `key` (as stored in the
  //    record, exactly the key's length), and the record's position in the
  //    last 4 bytes of `position_block`; key-only reads leave `data` alone;
  //  - the search key is the key buffer cut or NUL-completed to the key's
  //    length; segments with ATTR flag 32 are compared without regard to case;
  //    keys are ordered by their bytes, duplicates by record position;
  //  - a lock bias (100 to 400, all taken as 400: several locks, no wait) locks
  //    the record found, or answers 84 when another process or connection
  //    holds it (the buffers and the currency then stay as they were);
  //  - every operation is atomic; when it answers 0 it is committed and seen
  //    by every other process, unless a unit of work is open (see BeginWork).
  // Failures leave the buffers unchanged.

  // Releases the handle's locks and forgets it; 3 for an unknown block.
  virtual int16_t MyBtrCall_Close(int16_t op, std::string& position_block, std::string& data,
                                  int32_t& data_length, std::string& key, int16_t key_length,
                                  int16_t key_number) = 0;
  // Stores the first `data_length` bytes of `data` as a new record of table
  // ILIN; the new record becomes current on `key_number`. 5 when a unique key
  // (key 1 always; another key unless its first segment's ATTR has flag 1)
  // already holds the record's value; 22 for a length outside 1..data size.
  virtual int16_t MyBtrCall_Insert(int16_t op, std::string& position_block, std::string& data,
                                   int32_t& data_length, std::string& key, int16_t key_length,
                                   int16_t key_number) = 0;
  // Replaces the current record. 8 without a current record; 84 when another
  // holds its lock; 80 when it was changed or deleted since this handle read
  // it (row version); 5 on a duplicate unique key. The position stays.
  virtual int16_t MyBtrCall_Update(int16_t op, std::string& position_block, std::string& data,
                                   int32_t& data_length, std::string& key, int16_t key_length,
                                   int16_t key_number) = 0;
  // Deletes the current record (same checks as Update) and releases the
  // handle's lock on it; Get Next/Previous then go on from its place.
  virtual int16_t MyBtrCall_Delete(int16_t op, std::string& position_block, std::string& data,
                                   int32_t& data_length, std::string& key, int16_t key_length,
                                   int16_t key_number) = 0;
  // First record whose key equals the search key; 4 when there is none.
  virtual int16_t MyBtrCall_GetEqual(int16_t op, std::string& position_block, std::string& data,
                                     int32_t& data_length, std::string& key, int16_t key_length,
                                     int16_t key_number) = 0;
  // The record after / before the current one in the order of `key_number`
  // (which must be the currency's key: 7 otherwise; 8 without currency);
  // 9 past the end.
  virtual int16_t MyBtrCall_GetNext(int16_t op, std::string& position_block, std::string& data,
                                    int32_t& data_length, std::string& key, int16_t key_length,
                                    int16_t key_number) = 0;
  virtual int16_t MyBtrCall_GetPrevious(int16_t op, std::string& position_block, std::string& data,
                                        int32_t& data_length, std::string& key, int16_t key_length,
                                        int16_t key_number) = 0;
  // First record whose key is greater than / greater or equal to the search
  // key; last record whose key is less than / less or equal to it; 9 when
  // there is none.
  virtual int16_t MyBtrCall_GetGreater(int16_t op, std::string& position_block, std::string& data,
                                       int32_t& data_length, std::string& key, int16_t key_length,
                                       int16_t key_number) = 0;
  virtual int16_t MyBtrCall_GetGreaterOrEqual(int16_t op, std::string& position_block,
                                              std::string& data, int32_t& data_length,
                                              std::string& key, int16_t key_length,
                                              int16_t key_number) = 0;
  virtual int16_t MyBtrCall_GetLessThan(int16_t op, std::string& position_block, std::string& data,
                                        int32_t& data_length, std::string& key, int16_t key_length,
                                        int16_t key_number) = 0;
  virtual int16_t MyBtrCall_GetLessOrEqual(int16_t op, std::string& position_block,
                                           std::string& data, int32_t& data_length,
                                           std::string& key, int16_t key_length,
                                           int16_t key_number) = 0;
  // First / last record in the order of `key_number`; 9 for an empty file.
  virtual int16_t MyBtrCall_GetFirst(int16_t op, std::string& position_block, std::string& data,
                                     int32_t& data_length, std::string& key, int16_t key_length,
                                     int16_t key_number) = 0;
  virtual int16_t MyBtrCall_GetLast(int16_t op, std::string& position_block, std::string& data,
                                    int32_t& data_length, std::string& key, int16_t key_length,
                                    int16_t key_number) = 0;
  // The current record's position in the first 4 bytes of `data` (length 4);
  // 8 without a current record.
  virtual int16_t MyBtrCall_GetPosition(int16_t op, std::string& position_block, std::string& data,
                                        int32_t& data_length, std::string& key, int16_t key_length,
                                        int16_t key_number) = 0;
  // The record at the position held in the first 4 bytes of `data`
  // (little-endian); it becomes current on `key_number`. 43 when no record
  // lives there. Positions stay the same for a record's whole life and are
  // never given to another record of the file.
  virtual int16_t MyBtrCall_GetDirect(int16_t op, std::string& position_block, std::string& data,
                                      int32_t& data_length, std::string& key, int16_t key_length,
                                      int16_t key_number) = 0;
  // Releases record locks of this handle: key number -2 all of them, -1 the
  // one at the position in the first 4 bytes of `data`, 0 or more all of
  // them. Answers 0, also when nothing was locked.
  virtual int16_t MyBtrCall_Unlock(int16_t op, std::string& position_block, std::string& data,
                                   int32_t& data_length, std::string& key, int16_t key_length,
                                   int16_t key_number) = 0;
  // Extended operations (filtered reads, batch inserts) are not offered:
  // they answer 1 and change nothing.
  virtual int16_t MyBtrCall_GetNextExt(int16_t op, std::string& position_block, std::string& data,
                                       int32_t& data_length, std::string& key, int16_t key_length,
                                       int16_t key_number) = 0;
  virtual int16_t MyBtrCall_InsertExt(int16_t op, std::string& position_block, std::string& data,
                                      int32_t& data_length, std::string& key, int16_t key_length,
                                      int16_t key_number) = 0;

  // ---- units of work ----
  //
  // BeginWork opens a unit of work: the writes that follow (through any
  // handle) are committed together by CommitWork, and until then no other
  // process or workstation sees them; a process that dies before CommitWork
  // leaves none of them. UndoWork undoes the writes made since the last
  // MarkWork (or since BeginWork when there was none) and keeps the unit
  // open. A write that fails inside the unit changes nothing and leaves the
  // unit as it was. While the unit is open, Unlock and Close keep the record
  // locks they release until the unit ends, so that no other process takes
  // a record whose changes it cannot see yet; CommitWork then releases them.
  // Dispose (and the destructor) inside a unit undoes the whole unit: a
  // unit is committed by CommitWork only.
  // BeginWork while a unit is open does nothing. Each answers 0 or a status
  // with TextERRORSQL; a failed CommitWork has undone the whole unit. A
  // component without units of work answers 1 to BeginWork (the default).
  virtual int16_t BeginWork() { return recman_status::kInvalidOperation; }
  virtual int16_t MarkWork() { return recman_status::kOk; }
  virtual int16_t UndoWork() { return recman_status::kInvalidOperation; }
  virtual int16_t CommitWork() { return recman_status::kOk; }
  // Undoes the whole unit and ends it (its deferred unlocks are made), for
  // a caller that finds the unit must not be committed.
  virtual int16_t AbortWork() { return recman_status::kInvalidOperation; }
  // Whether writes that the storage could not refuse may be sent without
  // waiting for their answer (on by default where the storage offers it):
  // such a write that is refused all the same when it reaches the storage
  // fails its whole unit. Turned off, every write waits for its answer, and
  // a refused one is undone alone as usual.
  virtual int16_t SetSendAhead(bool on) {
    (void)on;
    return recman_status::kOk;
  }
  // After a failed CommitWork (or while the unit is open): true when the
  // unit failed only because a write sent without waiting was refused, the
  // storage staying usable, so that its work may be done again with
  // SetSendAhead(false) and give what waiting for every answer gives.
  virtual bool WorkRefusedAhead() const { return false; }
  // Tells the component that Get Equal on key `key_number` of the file of
  // `position_block` will soon look for `keys` (each as a key buffer of a
  // Get Equal), so that a storage with round trips may read them all at
  // once inside the open unit of work and answer those Get Equal calls
  // from that read. Only a hint: each such answer is checked on the
  // storage with the unit's later writes, and when one no longer holds the
  // unit fails as a refused write sent ahead does (WorkRefusedAhead), so
  // what the calls answer stays what they would answer without it. Nothing
  // is read outside a unit of work or while sending ahead is off.
  // Answers 0 or a status with TextERRORSQL (the unit's state is then that
  // of a failed read); 1 when the storage has no round trips to save
  // (SQLite), and a component without it answers 1 too (the default): the
  // caller may then stop telling it.
  virtual int16_t ReadAheadEqual(std::string& position_block, int16_t key_number,
                                 const std::vector<std::string>& keys) {
    (void)position_block;
    (void)key_number;
    (void)keys;
    return recman_status::kInvalidOperation;
  }

  // ---- progress records ----
  //
  // A small named value kept in the data set of the working archive number
  // (Sys_NumArc), beside its files, for a program that records how far it
  // got. PutProgress stores `value` under `name` (replacing it): inside an
  // open unit of work it is committed with the unit's writes or not at all,
  // and when it fails there CommitWork undoes the whole unit and answers
  // the failure, so that the unit's records are never committed without it;
  // outside a unit it is committed at once. GetProgress answers 0 with the
  // value, or 4 when nothing is stored under `name`. Names have 1 to 200
  // bytes (22 otherwise); values any bytes. A component without progress
  // records answers 1 to both (the default).
  virtual int16_t PutProgress(const std::string& name, const std::string& value) {
    (void)name;
    (void)value;
    return recman_status::kInvalidOperation;
  }
  virtual int16_t GetProgress(const std::string& name, std::string& value) {
    (void)name;
    (void)value;
    return recman_status::kInvalidOperation;
  }
  // The progress records of the working archive number whose names begin
  // with `prefix` (all of them for an empty one), as (name, value) pairs in
  // the byte order of their names; an open unit of work of this component
  // is seen. Only reads: it makes no data set (a SQLite data set that does
  // not exist answers an error). A component without progress records
  // answers 1 (the default).
  virtual int16_t ListProgress(const std::string& prefix, std::vector<std::pair<std::string, std::string>>& entries) {
    (void)prefix;
    entries.clear();
    return recman_status::kInvalidOperation;
  }

  // ---- run journals ----
  //
  // While a run is named (SetJournalRun with a run's id; empty names none),
  // every record of a permanent archive file of the working archive number
  // that a unit of work inserts, updates or deletes is journaled under that
  // run (archive/run_journal.h): its state before the run first touched it
  // and after the run's last write. The unit's entries are stored in the
  // unit's own transaction, just before its commit: a unit is committed with
  // its journal or not at all (when the journal cannot be written,
  // CommitWork undoes the unit and answers the failure), and a step undone
  // (UndoWork) or a refused write leaves no entry. A write outside a unit is
  // journaled right after it. The journal lives in the working archive
  // number's data set, beside the progress records.
  // ReadJournal answers the run's chunks one after the other (4: no journal
  // of that run); JournalRuns the runs with a journal, oldest first, one per
  // line; DropJournal removes a run's journal. A component without journals
  // answers 1 (the default).
  virtual int16_t SetJournalRun(const std::string& run) {
    (void)run;
    return recman_status::kInvalidOperation;
  }
  virtual int16_t ReadJournal(const std::string& run, std::string& chunks) {
    (void)run;
    (void)chunks;
    return recman_status::kInvalidOperation;
  }
  virtual int16_t JournalRuns(std::string& runs) {
    (void)runs;
    return recman_status::kInvalidOperation;
  }
  virtual int16_t DropJournal(const std::string& run) {
    (void)run;
    return recman_status::kInvalidOperation;
  }

  // ---- other methods ----

  // Closes the temporary files of this process (location kind TMP, named
  // with the user and process numbers; names beginning with MULTI_ are shared
  // and stay) and removes them with their records. `flag` is accepted for
  // the callers' sake and changes nothing.
  virtual void DeleteFromTabTmp(bool flag) = 0;

  // Loads the field-code map at `path` (an XML file whose `Campo` elements
  // carry `Ilin`, `Ip` and `Codice`) under `name`, replacing a map of that
  // name. False, with TextERRORSQL set, when it cannot be read.
  virtual bool LoadCodCampiAlternativo(const std::string& path, const std::string& name) = 0;

  // Closes every open file (releasing its locks) and the storage. Afterwards
  // every method answers 20; the object may then be deleted.
  virtual void Dispose() = 0;

  // ---- private snapshot ----
  //
  // Called after creation and before the first Open or Create: from then on
  // the component works on a private copy of the archives instead of the
  // archives themselves, for a run that shows what it would do and changes
  // nothing. Each data set is copied, whole and consistent, when it is
  // first used, into `host_folder` (an empty folder only this user may
  // enter, which the caller removes after Dispose); a data set that does
  // not exist yet is made there empty. Reads, writes, units of work,
  // progress records, record locks and the writers' turns all go to the
  // copy, so nothing the component does is seen by, or waits for, another
  // process beyond the copying itself, which only reads the archives.
  // Answers 0, with *shared telling whether other workstations share the
  // archives (PostgreSQL), so that what they store meanwhile, numbers of
  // new records among it, may differ from the snapshot by the time a real
  // run comes; or 1 when the storage offers no snapshot (then nothing
  // changes, and the caller must not go on as if it did).
  virtual int16_t UsePrivateSnapshot(const std::string& host_folder, bool* shared) {
    (void)host_folder;
    (void)shared;
    return recman_status::kInvalidOperation;
  }
};

}  // namespace zefora

// The record-manager library is a component (platform/component_loader.h):
// it exports zefora_create_component and zefora_component_abi_version, and
// for the ProgID below the factory answers a RecmanComponent* converted to
// void*, which the caller static_casts back and owns.
namespace zefora {
inline constexpr char kRecmanProgId[] = "Qex.Framework.Base.Serv_InteropDBSql_v2.clsBtrv";
}  // namespace zefora
