// PostgresBackend: archives on a PostgreSQL server, shared by workstations.
//
// One connection per component. Each data set is a schema named after the
// workspace, the procedure code and the archive number
// ("vqstudio_cer_001", "vqstudio_cer_shared"); each archive file a table of
// it. The schema "recman" holds the registry recman.files (data set and file
// name -> table, key layout, temporary flag), whose id numbers the file
// across the whole database, and recman.progress (data set and name ->
// value, see StorageBackend::PutProgress). Every operation is one statement
// in its own transaction, or part of the unit of work when one is open;
// statements are prepared once per connection and exchange their values in
// binary form. Inside a unit of work the statements that open its
// transaction and set its savepoints travel in one round trip with the
// write that needs them, and the commit travels with the record unlocks
// that wait for it (libpq pipeline mode).
//
// Record locks are session advisory locks pg_try_advisory_lock(file id,
// position as a 32-bit integer): they never wait, and the server drops them
// when the connection ends, however the process ends. Writes check them with
// pg_try_advisory_xact_lock inside the same statement. A statement that waits
// on a row or table lock longer than the busy timeout (lock_timeout) answers
// 85.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "storage.h"
#include "known_records.h"
#include "pg_reads_ahead.h"
#include "pg_positions_ahead.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace zefora::recman {

class PgPipeline;

struct PostgresOptions {
  std::string conninfo;  // libpq connection string without a password; may be empty
  std::vector<std::pair<std::string, std::string>> params;  // libpq keywords, override conninfo
  int busy_timeout_ms = 1000;
  // A private snapshot (RecmanComponent::UsePrivateSnapshot): when a data
  // set is first used, all its archive files are copied in one statement
  // (so the copies are the data set as one commit left it, whatever other
  // workstations commit meanwhile); each file is then made a temporary
  // table of the session (pg_temp) from that copy when first opened, and
  // read and written there; a
  // file created is created there only, the file registry and the progress
  // records are only read. Nothing of it outlives the connection.
  bool snapshot = false;
  // When set (with `env`), the backend appends its exchange counts (see
  // PgExchangeCounts) to this file as one line when it is destroyed, so
  // that a benchmark can read what a run waited for.
  Env* env = nullptr;
  std::string counts_file;
  // Whether updates that the server could not refuse may be held back and
  // sent with the next write (HoldUpdate); off with ZEFORA_PG_NO_SEND_AHEAD=1
  // in the environment, and for a while by SetSendAhead.
  bool send_ahead = true;
};

// What a connection exchanged with the server: the answers the client
// waited for (each a round trip: a statement sent alone, or a pipeline of
// several answered together) and the statements it sent.
struct PgExchangeCounts {
  uint64_t answers_waited = 0;
  uint64_t statements_sent = 0;
};

// Invalid when the connection string does not parse or carries a password.
// The message never quotes the connection string.
Status CheckPostgresOptions(const PostgresOptions& options);

// The schema of a data set: "<partial name>_<procedure code>_<archive
// number or shared>", after "<installation schema>_" when the installation
// has one; a plain lower-case identifier (SqlIdentifier), at most 63 bytes.
// With an installation schema, a longer name ends instead in "_" and 16 hex
// digits of its hash, so that every data set keeps a schema of its own;
// without one, it is cut as before.
std::string PostgresSchemaName(const DataSetId& id);

class PostgresBackend : public StorageBackend {
 public:
  explicit PostgresBackend(PostgresOptions options);
  ~PostgresBackend() override;

  int16_t CreateFile(const FileSpec& spec) override;
  int16_t OpenFile(const FileSpec& spec, std::unique_ptr<StoredFile>* file) override;
  int16_t DropFile(const FileSpec& spec) override;
  int16_t BeginWork() override;
  int16_t MarkWork() override;
  int16_t UndoWork() override;
  int16_t CommitWork() override;
  int16_t AbortWork() override;
  void SetSendAhead(bool on) override { send_ahead_ = on; }
  bool RefusedAhead() const override { return refused_ahead_; }
  bool InWork() const override { return work_open_; }
  int16_t PutProgress(const DataSetId& data_set, const std::string& name, const std::string& value) override;
  int16_t GetProgress(const DataSetId& data_set, const std::string& name, std::string* value) override;
  int16_t AppendJournal(const DataSetId& data_set, const std::string& run, const std::string& chunk) override;
  int16_t ReadJournal(const DataSetId& data_set, const std::string& run, std::string* chunks) override;
  int16_t JournalRuns(const DataSetId& data_set, std::vector<std::string>* runs) override;
  int16_t DropJournal(const DataSetId& data_set, const std::string& run) override;
  int16_t ListProgress(const DataSetId& data_set, const std::string& prefix,
                       std::vector<std::pair<std::string, std::string>>* entries) override;
  const std::string& error_text() const override { return error_; }
  const PgExchangeCounts& exchange_counts() const { return counts_; }

  struct Table;

  // ---- used by the files of this backend ----

  // Connects when not connected (or after the connection was lost); 0 or 2.
  int16_t EnsureConnected();
  // Prepares `name` once per connection. 0 or an error status.
  int16_t Prepare(const std::string& name, const std::string& sql, const std::vector<unsigned>& types);
  // Whether `name` is prepared on this connection already, so that a
  // statement run on every record need not form its SQL again to call
  // Prepare.
  bool Prepared(const std::string& name) const { return prepared_.count(name) != 0; }
  // Runs a prepared statement with binary parameters and results. Answers 0
  // with *result set (the caller clears it), or the failure's status.
  int16_t Run(const std::string& name, const std::vector<std::string>& params,
              const std::string& what, PGresult** result);
  // Reads the server need not answer (see docs/storage.md).
  //
  // The records the unit's open transaction has inserted or updated: the
  // server holds their row locks, so no other connection can change or
  // delete one, nor give another record one of its unique key values, before
  // the transaction ends. A write notes what it wrote; outside a
  // transaction nothing is noted or found.
  void NoteWritten(int64_t file_id, const StoredRecord& record, const std::vector<std::string>& keys,
                   const std::vector<KeyColumn>& layout);
  // The records read while this connection held their record locks (with
  // the unique key value they were found by, if any): every write of the
  // record manager checks the record lock in its statement, and a
  // connection that changed a record holds the lock's transaction form
  // until it commits, so the lock could not be taken before that; nobody
  // else changes the record while the lock is held. Kept until this
  // connection writes the record, gives back its lock, or undoes or ends a
  // transaction.
  void NoteRead(int64_t file_id, const StoredRecord& record, int unique_key = -1,
                const std::string& value = std::string());
  void ForgetRead(int64_t file_id, uint32_t position);
  void NoteDeleted(int64_t file_id, uint32_t position);
  bool ReadKnown(int64_t file_id, uint32_t position, StoredRecord* out) const;
  bool FindKnown(int64_t file_id, int unique_key, const std::string& value, StoredRecord* out) const;
  int16_t LockRecord(int64_t file_id, uint32_t position);
  void UnlockRecord(int64_t file_id, uint32_t position);
  // Runs a prepared write. Inside a unit of work the statements that open
  // its transaction or set the savepoint the write may be undone to go to
  // the server in the same round trip as the write (pipeline); a write that
  // fails is undone back to that point, so that the unit goes on. Answers
  // like Run.
  //
  // With `trailing`, that statement rides in the same round trip right
  // after the write (it runs only when the write goes through); its result
  // is handed back in trailing->result (the caller clears it; null when it
  // was not read).
  struct TrailingStatement {
    std::string name;
    std::vector<std::string> params;
    PGresult* result = nullptr;
  };
  int16_t RunWrite(const std::string& name, const std::vector<std::string>& params,
                   const std::string& what, PGresult** result, TrailingStatement* trailing = nullptr);
  // Inserts sent ahead (pg_insert_ahead.cc). Inside the unit of work's
  // transaction, with sending ahead on, an insert whose unique key values
  // this connection does not know to be taken gets a position taken ahead
  // from the file's sequence (PositionsAhead) and is held back like an
  // update (HoldUpdate): it goes to the server with the next round trip
  // that writes, before a read of the file the server answers, before an
  // undo of a step, or with the commit; when the server refuses it there
  // (a unique key taken by another connection, a trigger, an error), the
  // unit fails and CommitWork undoes it all (RefusedAhead). `params` are
  // the insert's parameters after the position (ilin, rec, defined keys),
  // moved into the held-back statement when it is held back (left as they
  // are otherwise, for the insert that waits).
  // Answers whether the insert was held back, with *position set.
  bool InsertAhead(int64_t file_id, const std::string& table, const std::vector<KeyColumn>& layout,
                   std::vector<std::string>* params, const std::vector<std::string>& keys,
                   uint32_t* position);
  // Prepares `name`, the insert at a position taken ahead, of `table`.
  int16_t PrepareInsertAt(const std::string& name, const std::string& table, const std::vector<KeyColumn>& layout);
  // The insert that waits for its answer (prepared statement `name`, whose
  // answer is the new position). Inside a unit that may send ahead, the
  // positions for the next inserts into the file are taken in the same
  // round trip.
  int16_t InsertWaiting(int64_t file_id, const std::string& table, const std::string& name,
                        const std::vector<std::string>& params, PGresult** result);
  // Holds back (write-behind) the prepared update `name` of the record at
  // `position`, expected at `version`, when the server could not refuse it:
  // a unit of work's transaction is open, nobody else may write the record
  // before the transaction ends (this connection holds the record's lock,
  // or the open transaction has written the record already), the record's
  // stored state is known at that version, and the update
  // keeps every unique key value of the record (so no unique key can refuse
  // it). The update then goes to the server, in its place among the unit's
  // statements, together with the next write, before the next read of that
  // file the server answers, before an undo of a step, or with the commit;
  // when it fails there, the unit fails and CommitWork undoes it all.
  // Answers whether the update was held back; `params` are moved into the
  // held-back statement when it is, and left as they are otherwise.
  bool HoldUpdate(int64_t file_id, const std::string& name, std::vector<std::string>* params,
                  uint32_t position, int64_t version, const std::vector<std::string>& keys,
                  const std::vector<KeyColumn>& layout);
  // Sends the held-back writes before a read of `file_id` that the server
  // answers (any file: -1); 0 or the status of the failure.
  int16_t FlushHeldWrites(int64_t file_id = -1);
  // Sends what the open transaction holds back, in a round trip of its own
  // before its COMMIT, when a statement of it answers a row (see
  // HeldStatement); false, with error_, when a statement failed or found its
  // record changed (the unit can only be undone) or the connection was lost
  // (work_lost_).
  bool SendHeldBeforeCommit();
  // Runs the prepared read `name` of file `file_id` (answers like Run).
  // When writes held back concern the file, they go first, in the same
  // round trip (pg_insert_ahead.cc): the read sees them, and when one is
  // refused the read is not run and the unit fails.
  int16_t RunRead(int64_t file_id, const std::string& name, const std::vector<std::string>& params,
                  const std::string& what, PGresult** result);

  // Get Equal searches read ahead (ReadsAhead): inside an open unit of work
  // with sending ahead on, the held-back writes of the file go first, then
  // `fetch` (a prepared ReadsAhead::FetchSql) reads every value at once and
  // its answers are kept until the unit writes the file, undoes a step or
  // ends. Otherwise nothing is done. 0 or the status of a failure.
  int16_t ReadAhead(int64_t file_id, const std::string& fetch, int key_number,
                    const std::vector<std::string>& values);
  // A Get Equal answered from what was read ahead: true with *status 0 and
  // *out, or 4, when an answer is kept for the value; the check that the
  // answer still holds (`check`, a prepared ReadsAhead::CheckSql) is then
  // held back with the unit's writes. False when nothing is kept for it.
  bool AnswerAhead(int64_t file_id, const std::string& check, int key_number, const std::string& value,
                   int16_t* status, StoredRecord* out);

 private:
  // Runs one text statement outside any prepared form; 0 or a status.
  int16_t Exec(const std::string& sql, const std::string& what);
  int16_t ExecParams(const std::string& sql, const std::vector<std::string>& params,
                     const std::string& what, PGresult** result);
  int16_t FailFromResult(PGresult* result, const std::string& what);
  int16_t InDdlTransaction(const std::string& what, const std::function<int16_t()>& body);
  // The snapshot's temporary table of file `id` (negative for a file the
  // snapshot created): made with the key columns and indexes of `keys`,
  // filled from the data set's copy of `original` (schema.table; empty for
  // none; read directly when the file was registered after the copy) with
  // its record positions, and numbering on after the original's last
  // position.
  int16_t MakeSnapshotTable(int64_t id, const std::vector<KeyColumn>& keys, const std::string& original,
                            std::string* qualified);
  // Copies every registered file of data set `schema` (once a session, and
  // outside a unit of work) into a temporary table of its own, all in one
  // statement; notes where each file's new positions start.
  int16_t CopyDataSetOnce(const std::string& schema);
  // The first position that file `original` (schema.table) never gave.
  int16_t NextPosition(const std::string& original, const std::string& what, std::string* next);
  void ForgetSession();
  void ReleaseRecordLock(int64_t file_id, uint32_t position);
  void ReleaseDeferredUnlocks();
  void EndTransactionState();
  // Whether no other connection can write the record at `position` before
  // the unit's transaction ends, its stored version being `version` (see
  // HoldUpdate).
  bool NobodyElseMayWrite(int64_t file_id, uint32_t position, int64_t version) const;
  // Queues the held-back writes at the front of `pipeline`; how many.
  size_t AddHeldWrites(PgPipeline* pipeline);
  // After a pipeline that began with `count` held-back writes: false, with
  // the unit failed and error_ set, when one did not go through (an update
  // must change its one record).
  bool HeldWritesWentThrough(const PgPipeline& pipeline, size_t count, const std::string& what);

  // Sends `pipeline` and waits for its answers (one round trip), counted.
  bool RunPipeline(PgPipeline* pipeline);
  void CountExchange(size_t statements) {
    ++counts_.answers_waited;
    counts_.statements_sent += statements;
  }
  void WriteExchangeCounts();

  PostgresOptions options_;
  PgExchangeCounts counts_;
  PGconn* conn_ = nullptr;
  std::set<std::string> prepared_;
  std::map<std::pair<int64_t, uint32_t>, int> lock_counts_;
  // Where a failed write of the unit is undone to: the start of the
  // transaction, the savepoint "m" of the current mark, or the savepoint
  // "s" set just before the write.
  enum class UndoPoint { kTransaction, kMark, kWrite };
  // The statements a write of the unit needs before it; sets the state as
  // if they succeeded and says where a failure of the write goes back to.
  // A write held back (`held`) goes back nowhere: when the server refuses
  // it, the unit fails (see HoldUpdate), so it needs no savepoint "s".
  std::vector<std::string> StatementsBeforeWrite(UndoPoint* undo_point, bool held = false);
  // Holds back the statements before a held-back write, noting where the
  // current mark's savepoint is among them.
  void HoldStatementsBeforeWrite(std::vector<std::string> sql);
  // Drops the current mark's savepoint when it is still held back (a later
  // mark replaces it before the server sees it); whether it was.
  bool DropHeldMarkSavepoint();
  static constexpr const char* kMarkSavepointSql = "SAVEPOINT m";
  void UndoFailedWrite(UndoPoint undo_point);
  // Lowers the counts of the deferred unlocks; the locks whose count
  // reached zero, to be given back on the server.
  std::vector<std::pair<int64_t, uint32_t>> TakeDeferredUnlocks();
  // Commits (or rolls back) the unit's transaction and gives back the
  // deferred record locks in one round trip; 0 or the commit's status.
  // Without `end_sql`, gives back the deferred locks alone.
  // With `send_held`, the held-back writes go first, in the commit's
  // segment: when one fails the commit does not run, and the transaction
  // is rolled back before the unlocks.
  int16_t EndTransactionAndUnlock(const char* end_sql, const std::string& what, bool send_held = false);
  // After a pipeline lost the connection: forgets the session and closes
  // the connection, with error_text saying `what` failed and why.
  void DropConnection(const std::string& what, std::string message);

  // The unit of work: open, its mark (counted up by BeginWork and
  // MarkWork), whether its transaction is open on the server, the mark it
  // was begun at, the mark of its savepoint "m" (-1 none), whether the
  // savepoint "s" is set, whether anything was written since the innermost
  // of the transaction's start, "m" and "s" (the point a failed write goes
  // back to), whether the connection was lost while it was open, and the
  // unlocks waiting for its end.
  bool work_open_ = false;
  int mark_ = 0;
  bool in_transaction_ = false;
  int begun_at_mark_ = -1;
  int savepoint_mark_ = -1;
  bool write_savepoint_ = false;
  bool written_since_undo_point_ = false;
  bool work_lost_ = false;
  // A held-back write failed when it reached the server: the unit can only
  // be undone.
  bool unit_failed_ = false;
  // The unit (open, or the last one ended) failed because the server
  // refused a held-back write, the connection staying up: the unit's work
  // may be done again with nothing held back.
  bool refused_ahead_ = false;
  bool send_ahead_ = true;
  std::vector<std::pair<int64_t, uint32_t>> deferred_unlocks_;
  // The held-back writes (see HoldUpdate) in the order they are to run,
  // with the savepoint statements set for them, and the files they write.
  struct HeldStatement {
    bool prepared = false;  // `text` names a prepared statement, else it is SQL
    std::string text;
    std::vector<std::string> params;
    // It answers a row when it went through and none, which is no error,
    // when it found its record changed (a held-back update, a check).
    bool answers_row = false;
  };
  std::vector<HeldStatement> held_;
  // Where in held_ the current mark's "SAVEPOINT m" is held back (see
  // DropHeldMarkSavepoint); a dropped statement is left with empty text.
  static constexpr size_t kNoHeldMarkSavepoint = static_cast<size_t>(-1);
  size_t held_mark_savepoint_ = kNoHeldMarkSavepoint;
  // What is held back ahead of a BEGIN that is held back too (checks of
  // searches made before the transaction began); none when the BEGIN was
  // sent.
  std::vector<HeldStatement> HeldBeforeBegin() const;
  std::set<int64_t> held_files_;
  PositionsAhead positions_;  // see InsertAhead
  KnownRecords written_;     // see NoteWritten
  ReadsAhead reads_ahead_;   // see ReadAhead
  KnownRecords held_reads_;  // see NoteRead
  std::map<std::string, std::shared_ptr<Table>> tables_;  // by schema + file name
  // Files a snapshot created (by schema + file name): their ids, negative.
  std::map<std::string, int64_t> snapshot_files_;
  // Data sets a snapshot copied (by schema), and the copies' tables and
  // first new positions (by the original's schema.table).
  std::set<std::string> copied_data_sets_;
  std::map<std::string, std::pair<std::string, std::string>> data_set_copies_;
  std::string error_;
};

}  // namespace zefora::recman
