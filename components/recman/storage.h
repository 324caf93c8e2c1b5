// The storage behind the record manager: one interface, two backends
// (SQLite for one workstation, PostgreSQL for archives shared by several).
//
// A data set is the group of archive files that belong together: the files
// of one archive number, or the files shared by every archive number of the
// procedure. Each archive file is one SQL table of the data set, holding per
// record its 32-bit position, its row version, its table number, its bytes
// and one column per key with the key's stored form (key order = byte order).
//
// Every call is atomic. Outside a unit of work it is committed when it
// answers 0: a process killed at any instant leaves each record as before or
// as after the call. Inside a unit of work (BeginWork .. CommitWork) the
// calls are committed together: until CommitWork no other process or
// connection sees them, and a process killed before it leaves none of them.
// A unit that writes in two data sets is one transaction with PostgreSQL;
// with SQLite each data set is a database of its own whose part of the unit
// commits in turn, so each part is atomic but not the two together. Status codes
// are those of recman_component.h; on an error status the backend's
// error_text() says why (never with a password in it).
//
// Record locks belong to the backend object (one per component): they are
// counted, so the same record locked through two handles of one component
// stays locked until both release it, and they vanish when the process dies
// or its connection ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zefora::recman {

// Which data set a file belongs to.
struct DataSetId {
  std::string partial_name;    // PartialNameDB, e.g. "vqstudio"
  std::string procedure_code;  // the archive procedure code, e.g. "CER"
  std::string archive_number;  // e.g. "001"; empty for the shared data set
  // PostgreSQL: the installation's schema name (Schema= of RecMan.ini), put
  // in front of the data set's own name; empty for an installation made
  // without one, whose data sets keep their own names.
  std::string installation_schema;
};

// One key column: whether it admits duplicates.
struct KeyColumn {
  bool defined = false;
  bool unique = true;
};

// What the storage needs to know of an archive file.
struct FileSpec {
  DataSetId data_set;
  std::string name;               // the file's name as composed from the catalogue
  std::vector<KeyColumn> keys;    // by key number
  std::string key_signature;      // FileDef::KeySignature(); checked on open
  bool temporary = false;         // dropped by DeleteFromTabTmp
  // Opened for reading only (open mode -2): nothing is created, neither the
  // data set nor its folder, and a data set that does not exist answers 2.
  bool read_only = false;
};

struct StoredRecord {
  uint32_t position = 0;
  int64_t version = 0;
  int16_t ilin = 0;
  std::string record;
};

enum class Seek {
  kEqual,           // first record with key == value; 4 when none
  kGreater,         // first with key > value; 9 when none
  kGreaterOrEqual,  // first with key >= value
  kLess,            // last with key < value
  kLessOrEqual,     // last with key <= value
  kFirst,           // first of the file (value unused)
  kLast,            // last of the file
  kNext,            // first after (value, position) in (key, position) order
  kPrevious,        // last before (value, position)
};

// One archive file opened in the storage. Several objects may stand for the
// same file; they share the backend's connection and locks.
class StoredFile {
 public:
  virtual ~StoredFile() = default;

  // Finds a record by key `key_number` (a defined key) whose value, in stored
  // form, is compared with `key`. Records with equal keys follow one another
  // by position; `position` is the tie-break of kNext and kPrevious.
  // 0 found; 4 (kEqual) or 9 (others) when there is none.
  virtual int16_t Find(int key_number, Seek seek, const std::string& key, uint32_t position,
                       StoredRecord* out) = 0;

  // Find for a caller that needs only the key: the record's bytes handed
  // back may end after the first `record_bytes` (enough to hold every
  // segment of the key); the rest is as Find answers. Such a record must not
  // stand for the whole one (not as a base for a write, nor as what a later
  // read answers). A backend may answer the whole record.
  virtual int16_t FindKey(int key_number, Seek seek, const std::string& key, uint32_t position,
                          size_t record_bytes, StoredRecord* out) {
    (void)record_bytes;
    return Find(key_number, seek, key, position, out);
  }

  // The record at `position`; 43 when none lives there.
  virtual int16_t ReadAt(uint32_t position, StoredRecord* out) = 0;

  // Tells the storage that Find with Seek::kEqual on key `key_number` (a
  // defined key) will soon look for these values (stored form), so that it
  // may ask for them all at once and answer those searches from what it was
  // told, each answer then checked with the unit's later writes (see
  // docs/storage.md). Only a hint: what the later searches answer stays
  // what they would answer without it. 0, or an error status of the
  // storage; a backend without round trips to save does nothing and
  // answers 1 (not offered), so that a caller may stop telling it.
  virtual int16_t ReadAhead(int key_number, const std::vector<std::string>& values) {
    (void)key_number;
    (void)values;
    return 1;
  }

  // Adds a record with its stored keys (one per key number; undefined keys
  // empty) and gives it a new position never used before in the file.
  // 0 (out's position, version and table number set; its bytes are the
  // caller's `record` and need not be copied into it), 5 duplicate on a
  // unique key, 18 positions used up.
  virtual int16_t Insert(int16_t ilin, const std::string& record,
                         const std::vector<std::string>& keys, StoredRecord* out) = 0;

  // Replaces the record at `position` if its version is still `version` and
  // no other process or connection holds its lock. 0 (*new_version set),
  // 80 changed or deleted since, 84 locked by another, 5 duplicate.
  virtual int16_t Update(uint32_t position, int64_t version, int16_t ilin,
                         const std::string& record, const std::vector<std::string>& keys,
                         int64_t* new_version) = 0;

  // Deletes the record at `position` under the same conditions as Update.
  virtual int16_t Delete(uint32_t position, int64_t version) = 0;

  // Takes the record lock of `position` without waiting: 0, or 84 when
  // another process or connection holds it. Counted: each 0 needs an Unlock.
  virtual int16_t Lock(uint32_t position) = 0;
  virtual void Unlock(uint32_t position) = 0;
  // Whether this backend holds the record lock of `position` now (taken
  // through any handle, or kept until the unit of work ends). While it
  // does, no other process or connection can change or delete the record.
  // A backend that cannot tell answers false.
  virtual bool HoldsLock(uint32_t /*position*/) const { return false; }
};

class StorageBackend {
 public:
  virtual ~StorageBackend() = default;

  // Creates the file's table and key indexes empty; 59 when it exists.
  virtual int16_t CreateFile(const FileSpec& spec) = 0;

  // Opens an existing file; 12 when it was never created, 2 when it was
  // created with another key layout.
  virtual int16_t OpenFile(const FileSpec& spec, std::unique_ptr<StoredFile>* file) = 0;

  // Removes a file with its records; 0 also when it does not exist. No
  // StoredFile of it may be open.
  virtual int16_t DropFile(const FileSpec& spec) = 0;

  // ---- units of work ----
  //
  // BeginWork opens a unit of work: the writes that follow are one
  // transaction, committed by CommitWork or undone by UndoWork back to the
  // last MarkWork (or to BeginWork). A write that fails inside the unit
  // changes nothing and leaves the unit open. While a unit is open, Unlock
  // keeps the record's lock until the unit ends (commit or undo), so that no
  // other process can take a record whose changes it cannot see yet.
  // BeginWork while a unit is open does nothing. Each answers 0 or an error
  // status (error_text says why); a failed CommitWork has undone the unit.
  virtual int16_t BeginWork() = 0;
  virtual int16_t MarkWork() = 0;
  virtual int16_t UndoWork() = 0;
  virtual int16_t CommitWork() = 0;
  // Undoes the whole unit and ends it (the deferred unlocks are made).
  virtual int16_t AbortWork() = 0;
  virtual bool InWork() const = 0;
  // Whether writes the server could not refuse may be sent without waiting
  // for their answer (held back and sent with a later statement). Backends
  // that always wait ignore it.
  virtual void SetSendAhead(bool on) { (void)on; }
  // Whether the open unit, or the last one ended, failed only because a
  // write sent without waiting was refused when it reached the server (an
  // error of its own, or its record found changed), the storage staying
  // usable: its work can be done again, waiting for every answer. Cleared
  // by BeginWork.
  virtual bool RefusedAhead() const { return false; }

  // ---- progress records ----
  //
  // Small named values that a program keeps in a data set beside its files
  // (how far a run got), written with the records they describe. PutProgress
  // stores `value` under `name`, replacing it, in the data set's database:
  // inside the open unit of work it is part of the unit's transaction (and,
  // with SQLite, atomic with the unit's writes in that data set's database);
  // outside a unit it is committed at once.
  // GetProgress answers 0 with *value, or 4 when nothing is stored under
  // `name`.
  virtual int16_t PutProgress(const DataSetId& data_set, const std::string& name, const std::string& value) = 0;
  virtual int16_t GetProgress(const DataSetId& data_set, const std::string& name, std::string* value) = 0;
  // The progress records whose names begin with `prefix` (every one for an
  // empty prefix), as (name, value) pairs in the byte order of their names.
  // Only reads: with SQLite a data set that does not exist is not made (its
  // error is answered), and a unit of work this backend holds open in the
  // data set is seen.
  virtual int16_t ListProgress(const DataSetId& data_set, const std::string& prefix,
                               std::vector<std::pair<std::string, std::string>>* entries) = 0;

  // ---- run journals ----
  //
  // What a run changed, kept in a data set so that the run can be taken
  // back (archive/run_journal.h). AppendJournal adds `chunk` to the journal
  // of `run`: inside the open unit of work it is part of the unit's
  // transaction, as PutProgress; outside a unit it is committed at once.
  // ReadJournal answers the run's chunks one after the other, in the order
  // they were added (4 when the run has none). JournalRuns lists the runs
  // with a journal, the one whose journal began first first. DropJournal
  // removes a run's journal (0 also when there is none).
  virtual int16_t AppendJournal(const DataSetId& data_set, const std::string& run, const std::string& chunk) = 0;
  virtual int16_t ReadJournal(const DataSetId& data_set, const std::string& run, std::string* chunks) = 0;
  virtual int16_t JournalRuns(const DataSetId& data_set, std::vector<std::string>* runs) = 0;
  virtual int16_t DropJournal(const DataSetId& data_set, const std::string& run) = 0;

  // Why the last call failed.
  virtual const std::string& error_text() const = 0;
};

}  // namespace zefora::recman
