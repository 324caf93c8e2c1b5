// SqliteBackend: the embedded storage, one SQLite database per data set.
//
// Under the archives folder: the files of archive number N live in
// <archives>/<N>/<PartialNameDB>.sqlite, the files shared by every archive
// number in <archives>/<PartialNameDB>.sqlite. Each database runs in WAL
// mode (readers never wait for the writer), holds the registry table
// recman_files (file name -> table, key layout, temporary flag), the table
// recman_progress (name -> value, see StorageBackend::PutProgress) and one
// table per archive file. Every operation is one SQLite transaction, or
// part of the unit of work when one is open (BEGIN IMMEDIATE and the
// savepoint "u" at its first write in a database, COMMIT at CommitWork;
// UndoWork returns to "u" and makes the writes of the earlier marks again,
// see SqliteBackend::DataSet::redo_log). When SQLite rolls a unit's transaction back
// by itself after a failed statement, the unit is lost whole: its later
// writes and its CommitWork answer 2, and nothing of it is committed.
//
// Record locks are byte-range locks in the companion file
// <database>-reclocks (see RecordLockFile); they die with their process.
// Writers of one database take turns at its write lock through the
// companion file <database>-turns (see WriteTurnFile): a writer lets the
// connections waiting for the lock in before it begins again, so that a
// writer committing and beginning again all the time does not shut the
// others out.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "storage.h"

namespace zefora::recman {

struct SqliteOptions {
  std::string archives_folder;  // host path
  // A write that finds the database busy waits for its turn (the writers
  // let waiters in after their commit, see write_turn_file.h): up to
  // busy_timeout_ms while no writer hands over, and up to the larger of the
  // two in all; then it answers 85.
  int busy_timeout_ms = 1000;
  int turn_timeout_ms = 60000;
  bool full_sync = false;       // PRAGMA synchronous=FULL instead of NORMAL
  // The most a unit keeps of its writes in a database to make them again at
  // an undo (records, keys), before it sets a savepoint at each mark
  // instead: an import's group of 1 000 lines keeps about 2 MiB.
  size_t max_redo_bytes = 8 << 20;
  // Host folders inside which a data set's folder must lead, its symbolic
  // links resolved (path_inside.h): the installation's drives and the
  // configured archives folder. Empty: no such check.
  std::vector<std::string> inside_roots;
  // When set (a host folder), every data set is a private copy in this
  // folder: taken with SQLite's online backup, whole and consistent, from
  // the data set under archives_folder when the data set is first used (a
  // data set that is not there yet is made empty in the copy). The archives
  // are then only read, once each; the copies' record locks and writers'
  // turns are files beside the copies, so nobody else sees or waits for
  // them.
  std::string snapshot_folder;
};

class SqliteBackend : public StorageBackend {
 public:
  SqliteBackend(Env* env, SqliteOptions options);
  ~SqliteBackend() override;

  int16_t CreateFile(const FileSpec& spec) override;
  int16_t OpenFile(const FileSpec& spec, std::unique_ptr<StoredFile>* file) override;
  int16_t DropFile(const FileSpec& spec) override;
  int16_t BeginWork() override;
  int16_t MarkWork() override;
  int16_t UndoWork() override;
  int16_t CommitWork() override;
  int16_t AbortWork() override;
  bool InWork() const override { return work_.open; }
  int16_t PutProgress(const DataSetId& data_set, const std::string& name, const std::string& value) override;
  int16_t GetProgress(const DataSetId& data_set, const std::string& name, std::string* value) override;
  int16_t AppendJournal(const DataSetId& data_set, const std::string& run, const std::string& chunk) override;
  int16_t ReadJournal(const DataSetId& data_set, const std::string& run, std::string* chunks) override;
  int16_t JournalRuns(const DataSetId& data_set, std::vector<std::string>* runs) override;
  int16_t DropJournal(const DataSetId& data_set, const std::string& run) override;
  int16_t ListProgress(const DataSetId& data_set, const std::string& prefix,
                       std::vector<std::pair<std::string, std::string>>* entries) override;
  const std::string& error_text() const override { return error_; }

  // The unit of work: open or not, its current mark (counted up by
  // BeginWork and MarkWork), and, once SQLite has rolled back the
  // transaction of one of its databases by itself (an I/O error, a full
  // disk, no memory, a trigger's RAISE(ROLLBACK)), why: the unit can then
  // only fail as a whole.
  struct WorkState {
    bool open = false;
    int mark = 0;
    std::string lost;
  };

  // Host path of the database of a data set: the private copy when there
  // is a snapshot folder.
  std::string DataSetPath(const DataSetId& id) const;
  // Host path of the data set in the archives folder.
  std::string ArchivePath(const DataSetId& id) const;

  struct DataSet;
  struct Table;

 private:
  // The open database of a data set, opening (and creating) it when needed;
  // null with error_ set on failure.
  DataSet* GetDataSet(const DataSetId& id, int16_t* status, bool read_only = false);
  // The read-only connection of an existing data set (see FileSpec::read_only).
  int16_t OpenReadOnly(DataSet* ds);
  Status MakeFolders(const std::string& folder);
  // Refuses a data set folder that a symbolic link leads out of the
  // inside_roots (Permission, naming both); sets `*real_folder` to where it
  // leads.
  Status CheckFolderInside(const std::string& folder, std::string* real_folder);
  // Copies the data set `id` of the archives into `copy` (SQLite's online
  // backup, from a read-only connection), unless it does not exist.
  int16_t TakeSnapshot(const DataSetId& id, const std::string& copy);
  // Runs a set-up statement of a database just opened. Turning a new
  // database to write-ahead logging needs it alone, and SQLite answers busy
  // at once, without its busy handler, while another process sets the same
  // database up: the statement is asked again for up to the busy timeout.
  int ExecSetUp(DataSet* ds, const std::string& sql);

  Env* env_;
  SqliteOptions options_;
  WorkState work_;
  std::map<std::string, std::unique_ptr<DataSet>> data_sets_;  // by database path ("#ro" added when read-only)
  std::string error_;
};

}  // namespace zefora::recman
