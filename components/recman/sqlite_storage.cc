#include "sqlite_storage.h"

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "archive/recman_component.h"
#include "platform/path_inside.h"
#include "record_lock_file.h"
#include "sql_text.h"
#include "write_turn_file.h"

namespace zefora::recman {
namespace {

// The URI that opens the database file at `path` as immutable: read as it
// stands, without the write-ahead log's shared memory. Every byte outside
// the unreserved set is percent-encoded.
std::string ImmutableUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (char c : path) {
    unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      uri.push_back(c);
    } else {
      uri += '%';
      uri += kHex[b >> 4];
      uri += kHex[b & 0xF];
    }
  }
  return uri + "?immutable=1";
}

constexpr const char* kRegistrySql =
    "CREATE TABLE IF NOT EXISTS recman_files ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL UNIQUE, "
    "tbl TEXT NOT NULL, "
    "signature TEXT NOT NULL, "
    "temporary INTEGER NOT NULL DEFAULT 0)";

// The progress records of the data set (StorageBackend::PutProgress).
constexpr const char* kProgressSql =
    "CREATE TABLE IF NOT EXISTS recman_progress (name TEXT PRIMARY KEY, value BLOB NOT NULL)";

// The run journals of the data set (StorageBackend::AppendJournal): the
// chunks of each run in the order they were added.
constexpr const char* kJournalSql =
    "CREATE TABLE IF NOT EXISTS recman_journal (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "run TEXT NOT NULL, chunk BLOB NOT NULL); "
    "CREATE INDEX IF NOT EXISTS recman_journal_run ON recman_journal (run, id)";

constexpr int64_t kMaxPosition = 0xFFFFFFFFLL;

// How often a set-up statement that found the database busy is asked again.
constexpr int kSetUpRetryMs = 5;

// How often a connection waiting for the write lock, and a writer letting
// waiters in, look again. Short, so that a writer's turn handed over is
// taken at once.
constexpr int kTurnPollMs = 1;

// How long a writer letting waiters in goes on waiting while none of them
// shows life (see LetWaitersIn). Waiters look every kTurnPollMs, so a few
// milliseconds without a move mean that none looks any more.
constexpr uint64_t kWaitersStillMs = 10;

// A prepared statement, finalized with the object.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement when the scope ends, so that it never keeps a read
// transaction open between operations.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~ResetOnExit() { sqlite3_reset(stmt_); }

 private:
  sqlite3_stmt* stmt_;
};

void BindBlob(sqlite3_stmt* stmt, int n, const std::string& bytes) {
  sqlite3_bind_blob(stmt, n, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

void ReadRow(sqlite3_stmt* stmt, StoredRecord* out) {
  out->position = static_cast<uint32_t>(sqlite3_column_int64(stmt, 0));
  out->version = sqlite3_column_int64(stmt, 1);
  out->ilin = static_cast<int16_t>(sqlite3_column_int(stmt, 2));
  const void* blob = sqlite3_column_blob(stmt, 3);
  int size = sqlite3_column_bytes(stmt, 3);
  out->record.assign(static_cast<const char*>(blob == nullptr ? "" : blob), size);
}

// A name as it is, with anything but letters, digits, '-' and '_' replaced
// by '_', so that it cannot leave its folder.
std::string PlainFileName(const std::string& text) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                 u == '-' || u == '_';
    out.push_back(plain ? c : '_');
  }
  return out.empty() ? "_" : out;
}

bool IsBusy(int rc) {
  int primary = rc & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace

struct SqliteBackend::DataSet {
  std::string path;
  sqlite3* db = nullptr;
  // Opened read-only before any file was registered in it (a run that ended
  // just after making the database): it holds no file.
  bool without_registry = false;
  RecordLockFile locks;
  std::map<std::pair<int64_t, uint32_t>, int> lock_counts;
  // The backend's unit of work, and this database's part in it: whether its
  // transaction is open, the mark it was begun at, and the mark of its
  // savepoint "m" (the place UndoWork returns to), -1 when none is set.
  WorkState* work = nullptr;
  bool in_transaction = false;
  int begun_at_mark = -1;
  int savepoint_mark = -1;
  // A unit sets no savepoint at each mark: its transaction opens with the
  // savepoint "u", and its writes here are kept in order, each with its
  // mark and a way to make it again. UndoWork returns to "u" and makes again
  // the writes of the marks before the current one, under the write lock
  // held since the unit began, so they give the same positions, versions
  // and bytes. A unit that changes a table's layout (CreateFile, DropFile)
  // sets the savepoints "m" from there on instead (per_mark_savepoints).
  struct Redo {
    int mark = 0;
    // Makes the write again: 0, or it did not come out as before. A write
    // of a file's records keeps its record and keys in redo_arena (at, size)
    // and is made again by file_again; the others by `again`.
    std::function<int16_t()> again;
    int16_t (*file_again)(const Redo& redo, std::string_view kept) = nullptr;
    std::shared_ptr<Table> table;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_stmt* same_keys = nullptr;
    uint32_t position = 0;
    int64_t version = 0;
    int16_t ilin = 0;
    size_t at = 0;
    size_t size = 0;
  };
  std::string redo_arena;
  std::vector<Redo> redo_log;
  size_t redo_bytes = 0;  // about what redo_log holds
  size_t max_redo_bytes = 0;
  bool per_mark_savepoints = false;
  // Unlocks asked for while the unit was open: done when it ends.
  std::vector<std::pair<int64_t, uint32_t>> deferred_unlocks;
  std::map<std::string, std::shared_ptr<Table>> tables;  // by file name
  Env* env = nullptr;
  int busy_timeout_ms = 0;
  int turn_timeout_ms = 0;
  std::string* error = nullptr;
  // Fair turns at the write lock with the other connections (see
  // WaitForTurn), and the wait in progress or last made.
  WriteTurnFile turns;
  uint64_t wait_started_ms = 0;
  uint64_t wait_moved_ms = 0;     // when the writers were last seen taking turns
  uint64_t handovers_seen = 0;
  uint64_t last_wait_ms = 0;

  ~DataSet();

  // Maps an SQLite failure to a status and says why in *error. A failure
  // after which the unit's transaction is gone loses the unit (LoseWork).
  int16_t Fail(int rc, const std::string& what) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (TransactionGone()) {
      LoseWork(what + " in " + path + ": " + message);
      *error = work->lost;
      return recman_status::kIoError;
    }
    if (IsBusy(rc)) {
      *error = what + ": " + path + " is busy (waited " + std::to_string(last_wait_ms) +
               " ms): " + message;
      return recman_status::kFileInUse;
    }
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
      error->clear();
      return recman_status::kDuplicateKey;
    }
    if (rc == SQLITE_CONSTRAINT_CHECK) {
      *error = what + ": every 32-bit record position of the file has been used";
      return recman_status::kDiskFull;
    }
    *error = what + " in " + path + ": " + message;
    return recman_status::kIoError;
  }

  // Whether the unit's transaction in this database has ended without
  // being asked to: SQLite rolls the whole transaction back on some
  // failures (I/O error, full disk, no memory, RAISE(ROLLBACK)) and the
  // connection is back in autocommit mode.
  bool TransactionGone() const { return in_transaction && sqlite3_get_autocommit(db) != 0; }

  // Records that the unit was rolled back by the database: this database's
  // part is gone, every later write of the unit is refused (so that none of
  // them commits on its own), and CommitWork undoes the rest and fails.
  void LoseWork(const std::string& why) {
    in_transaction = false;
    savepoint_mark = -1;
    ForgetRedo();
    if (work->lost.empty()) {
      work->lost = "the database rolled back the whole unit of work, nothing of it is kept (" + why + ")";
    }
  }

  // 0, or 2 once the open unit has been lost: nothing may be written in it.
  int16_t RefuseWhenLost() const {
    if (work == nullptr || !work->open || work->lost.empty()) return recman_status::kOk;
    *error = work->lost;
    return recman_status::kIoError;
  }

  // Runs a statement without results.
  int Exec(const std::string& sql) {
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    turns.Withdraw();
    return rc;
  }

  // Runs a prepared statement one step. A wait for the write lock that it
  // made (WaitForTurn) ends with it, got in or not.
  int Step(sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    turns.Withdraw();
    return rc;
  }

  // The busy handler of the connection: SQLite calls it while another
  // connection holds the write lock. The wait is announced in the turn
  // file, so that a writer about to begin again lets this one in first
  // (LetWaitersIn), and the lock is asked for again every millisecond,
  // showing each time that the wait goes on (ShowLife). It
  // goes on while the writers keep taking turns, for up to the larger of
  // the busy and the turn timeouts in all; it ends when no writer has
  // handed over for the busy timeout (one transaction that holds the lock
  // that long, or a writer that does not take turns). False: give up (85).
  static int BusyHandler(void* data_set, int /*count*/) {
    return static_cast<DataSet*>(data_set)->WaitForTurn() ? 1 : 0;
  }

  bool WaitForTurn() {
    const uint64_t now = env->TickCountMs();
    if (!turns.announced()) {
      wait_started_ms = now;
      wait_moved_ms = now;
      handovers_seen = turns.Handovers();
      turns.Announce();
    } else if (uint64_t handovers = turns.Handovers(); handovers != handovers_seen) {
      handovers_seen = handovers;
      wait_moved_ms = now;
    }
    last_wait_ms = now - wait_started_ms;
    const uint64_t in_all = static_cast<uint64_t>(busy_timeout_ms > turn_timeout_ms ? busy_timeout_ms : turn_timeout_ms);
    if (now - wait_moved_ms >= static_cast<uint64_t>(busy_timeout_ms) || last_wait_ms >= in_all) {
      turns.Withdraw();
      return false;
    }
    turns.ShowLife();
    env->SleepMs(kTurnPollMs);
    return true;
  }

  // Before this connection takes the write lock: when other connections
  // wait for it, counts a handover and lets them in first, waiting until
  // none waits any more (each got in, or gave up), or none has shown life
  // for kWaitersStillMs (a waiter stopped, or one that has the lock and
  // writes: either way nobody is kept out by going on), or for the busy
  // timeout at most (they wait for a third writer).
  void LetWaitersIn() {
    if (!turns.OthersWaiting()) return;
    turns.CountHandover();
    const uint64_t started = env->TickCountMs();
    uint64_t pulse = turns.Pulse();
    uint64_t pulse_moved = started;
    uint64_t now = started;
    do {
      env->SleepMs(kTurnPollMs);
      now = env->TickCountMs();
      if (uint64_t seen = turns.Pulse(); seen != pulse) {
        pulse = seen;
        pulse_moved = now;
      } else if (now - pulse_moved >= kWaitersStillMs) {
        return;
      }
    } while (turns.OthersWaiting() && now - started < static_cast<uint64_t>(busy_timeout_ms));
  }

  // Runs one of the few statements that every unit of work repeats (begin,
  // savepoint, release, commit, rollback), prepared once.
  int ExecPrepared(const char* sql) {
    auto found = work_statements.find(std::string_view(sql));
    if (found == work_statements.end()) found = work_statements.emplace(sql, nullptr).first;
    std::unique_ptr<Statement>& slot = found->second;
    if (!slot) {
      slot = std::make_unique<Statement>();
      int rc = slot->Prepare(db, sql);
      if (rc != SQLITE_OK) {
        slot.reset();
        return rc;
      }
    }
    int rc = Step(slot->get());
    sqlite3_reset(slot->get());
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
  }
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> work_statements;

  int16_t LockRecord(int64_t file_id, uint32_t position) {
    auto key = std::make_pair(file_id, position);
    auto it = lock_counts.find(key);
    if (it != lock_counts.end()) {
      ++it->second;
      return recman_status::kOk;
    }
    Status s = locks.TryLock(file_id, position);
    if (s.IsBusy()) return recman_status::kRecordInUse;
    if (!s.ok()) {
      *error = s.message();
      return recman_status::kIoError;
    }
    lock_counts[key] = 1;
    return recman_status::kOk;
  }

  void UnlockRecord(int64_t file_id, uint32_t position) {
    if (work != nullptr && work->open) {
      deferred_unlocks.emplace_back(file_id, position);
      return;
    }
    ReleaseRecordLock(file_id, position);
  }

  void ReleaseDeferredUnlocks() {
    std::vector<std::pair<int64_t, uint32_t>> pending;
    pending.swap(deferred_unlocks);
    for (const auto& [file_id, position] : pending) ReleaseRecordLock(file_id, position);
  }

  // Makes the coming write part of the unit of work, when one is open: the
  // database's transaction is begun (IMMEDIATE: it takes the write lock at
  // once, so that its reads cannot go stale before its first write), or a
  // savepoint is set at the current mark. A write that is to take the
  // write lock (the unit's first here, or one outside a unit) first lets
  // in the other connections waiting for it. 0 or an error status.
  int16_t EnterWork() {
    if (work == nullptr || !work->open) {
      LetWaitersIn();
      return recman_status::kOk;
    }
    if (int16_t lost = RefuseWhenLost(); lost != recman_status::kOk) return lost;
    if (!in_transaction) {
      LetWaitersIn();
      int rc = ExecPrepared("BEGIN IMMEDIATE");
      if (rc == SQLITE_OK) {
        rc = ExecPrepared("SAVEPOINT u");
        if (rc != SQLITE_OK) ExecPrepared("ROLLBACK");
      }
      if (rc != SQLITE_OK) return Fail(rc, "begin the unit of work");
      in_transaction = true;
      begun_at_mark = work->mark;
      savepoint_mark = -1;
      per_mark_savepoints = false;
      ForgetRedo();
      return recman_status::kOk;
    }
    if (!per_mark_savepoints) return recman_status::kOk;
    if (begun_at_mark == work->mark || savepoint_mark == work->mark) return recman_status::kOk;
    int rc = savepoint_mark >= 0 ? ExecPrepared("RELEASE m") : SQLITE_OK;
    if (rc == SQLITE_OK) rc = ExecPrepared("SAVEPOINT m");
    if (rc != SQLITE_OK) return Fail(rc, "mark the unit of work");
    savepoint_mark = work->mark;
    return recman_status::kOk;
  }

  // Keeps a write just made in the unit, holding about `bytes`, to be made
  // `again` when an undo returns to the unit's beginning (see redo_log). A
  // unit whose kept writes would outgrow max_redo_bytes sets savepoints at
  // its marks from there on instead. 0, or the status of a unit lost on the
  // way.
  int16_t KeepForRedo(size_t bytes, std::function<int16_t()> again) {
    if (!KeepingRedo()) return recman_status::kOk;
    Redo redo;
    redo.again = std::move(again);
    return KeepRedo(std::move(redo), bytes);
  }

  // KeepForRedo of a write of a file's records: `redo` says how it is made
  // again, with `record` and `keys`, which are kept in redo_arena.
  int16_t KeepFileWrite(Redo redo, const std::string& record, const std::vector<std::string>& keys) {
    if (!KeepingRedo()) return recman_status::kOk;
    redo.at = redo_arena.size();
    AppendKept(record);
    for (const std::string& key : keys) AppendKept(key);
    redo.size = redo_arena.size() - redo.at;
    const size_t bytes = redo.size;
    return KeepRedo(std::move(redo), bytes);
  }

  bool KeepingRedo() const { return work != nullptr && work->open && in_transaction && !per_mark_savepoints; }

  // Bytes kept in redo_arena: their length (4 bytes), then the bytes.
  void AppendKept(const std::string& bytes) {
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    redo_arena.append(reinterpret_cast<const char*>(&size), sizeof(size));
    redo_arena.append(bytes);
  }

  int16_t KeepRedo(Redo redo, size_t bytes) {
    redo.mark = work->mark;
    redo_log.push_back(std::move(redo));
    redo_bytes += bytes + sizeof(Redo);
    return redo_bytes > max_redo_bytes ? UsePerMarkSavepoints() : recman_status::kOk;
  }

  void ForgetRedo() {
    redo_log.clear();
    redo_arena.clear();
    redo_bytes = 0;
  }

  // Whether this database holds writes made since the current mark.
  bool WroteAtMark() const { return !redo_log.empty() && redo_log.back().mark == work->mark; }

  // Returns to the unit's beginning ("u") and makes again the kept writes
  // of the marks before `mark`; those of `mark` and after are forgotten.
  // A write that does not come out as before (it cannot, under the write
  // lock) loses the unit, as does a failure.
  int16_t RedoBefore(int mark) {
    while (!redo_log.empty() && redo_log.back().mark >= mark) redo_log.pop_back();
    int rc = ExecPrepared("ROLLBACK TO u");
    if (rc != SQLITE_OK) return Fail(rc, "undo the unit of work");
    return MakeAgain(redo_log);
  }

  // Makes the kept `writes` again, in order. One that does not come out as
  // before, or fails, loses the unit: nothing of it is kept. The writes are
  // the caller's copy: a failure that loses the unit forgets redo_log.
  int16_t MakeAgain(std::vector<Redo> writes) {
    for (const Redo& redo : writes) {
      const int16_t status = redo.file_again != nullptr
                                 ? redo.file_again(redo, std::string_view(redo_arena).substr(redo.at, redo.size))
                                 : redo.again();
      if (status == recman_status::kOk) continue;
      if (!work->lost.empty()) return recman_status::kIoError;  // the failure lost it already
      std::string why = "a write made again to undo a step came out otherwise (" + *error + ")";
      if (in_transaction) ExecPrepared("ROLLBACK");
      LoseWork(why + " in " + path);
      *error = work->lost;
      return recman_status::kIoError;
    }
    return recman_status::kOk;
  }

  // Undoes the writes made since the current mark.
  int16_t UndoToMark() {
    if (!in_transaction) return recman_status::kOk;
    if (begun_at_mark == work->mark) {
      in_transaction = false;
      ForgetRedo();
      int rc = ExecPrepared("ROLLBACK");
      return rc == SQLITE_OK ? recman_status::kOk : Fail(rc, "undo the unit of work");
    }
    if (!per_mark_savepoints) {
      if (!WroteAtMark()) return recman_status::kOk;
      const int16_t status = RedoBefore(work->mark);
      if (status != recman_status::kOk) return status;
      // Each such undo makes every earlier write of the unit again: a unit
      // with many would cost the square of its length. After the first, the
      // unit sets a savepoint at each mark instead (the next write of this
      // mark sets its own, where the mark now stands).
      return UsePerMarkSavepoints();
    }
    if (savepoint_mark != work->mark) return recman_status::kOk;
    int rc = ExecPrepared("ROLLBACK TO m");
    return rc == SQLITE_OK ? recman_status::kOk : Fail(rc, "undo the unit of work");
  }

  // From here to the unit's end, a savepoint "m" at each mark instead of
  // writes made again (a table's layout changes, which is not kept for
  // redo). When the current mark has writes here already, "m" is set where
  // the mark began: back to "u", the earlier marks' writes made again, then
  // the savepoint, then the mark's own writes.
  int16_t UsePerMarkSavepoints() {
    if (!in_transaction || per_mark_savepoints) return recman_status::kOk;
    if (begun_at_mark != work->mark && WroteAtMark()) {
      std::vector<Redo> at_mark;
      while (WroteAtMark()) {
        at_mark.insert(at_mark.begin(), std::move(redo_log.back()));
        redo_log.pop_back();
      }
      int16_t status = RedoBefore(work->mark);
      if (status != recman_status::kOk) return status;
      int rc = ExecPrepared("SAVEPOINT m");
      if (rc != SQLITE_OK) return Fail(rc, "mark the unit of work");
      savepoint_mark = work->mark;
      status = MakeAgain(std::move(at_mark));
      if (status != recman_status::kOk) return status;
    }
    per_mark_savepoints = true;
    ForgetRedo();
    return recman_status::kOk;
  }

  // Undoes the whole of this database's part of the unit.
  void AbortTransaction() {
    ForgetRedo();
    if (!in_transaction) return;
    in_transaction = false;
    Exec("ROLLBACK");
  }

  int16_t CommitTransaction() {
    ForgetRedo();
    if (!in_transaction) return recman_status::kOk;
    in_transaction = false;
    int rc = ExecPrepared("COMMIT");
    if (rc == SQLITE_OK) return recman_status::kOk;
    int16_t status = Fail(rc, "commit the unit of work");
    ExecPrepared("ROLLBACK");
    return status;
  }

  void ReleaseRecordLock(int64_t file_id, uint32_t position) {
    auto it = lock_counts.find(std::make_pair(file_id, position));
    if (it == lock_counts.end()) return;
    if (--it->second == 0) {
      lock_counts.erase(it);
      locks.Unlock(file_id, position);
    }
  }

  bool HoldsLock(int64_t file_id, uint32_t position) const {
    return lock_counts.count(std::make_pair(file_id, position)) != 0;
  }
};

// One archive file's table with its prepared statements, shared by every
// handle of the file.
struct SqliteBackend::Table {
  DataSet* data_set = nullptr;
  int64_t file_id = 0;
  std::string name;
  std::vector<KeyColumn> keys;
  std::map<int, std::unique_ptr<Statement>> finds;  // by key number * 16 + seek
  Statement read_at, insert, update, update_same_keys, erase;

  // The statement, prepared on first use from the text `make_sql()` answers
  // (made only then: a statement is used for every line, its text once);
  // null with the status in *status.
  template <typename MakeSql>
  sqlite3_stmt* Prepared(Statement* stmt, MakeSql make_sql, int16_t* status) {
    if (!*stmt) {
      int rc = stmt->Prepare(data_set->db, make_sql());
      if (rc != SQLITE_OK) {
        *status = data_set->Fail(rc, "prepare");
        return nullptr;
      }
    }
    return stmt->get();
  }

  sqlite3_stmt* FindStatement(int key_number, Seek seek, int16_t* status) {
    std::unique_ptr<Statement>& slot = finds[key_number * 16 + static_cast<int>(seek)];
    if (!slot) slot = std::make_unique<Statement>();
    return Prepared(
        slot.get(), [&] { return FindSql(name, key_number, keys[key_number].unique, seek, "?"); }, status);
  }
};

SqliteBackend::DataSet::~DataSet() {
  redo_log.clear();
  tables.clear();  // finalizes the statements before the connection closes
  work_statements.clear();
  if (db != nullptr) sqlite3_close_v2(db);
}

namespace {

class SqliteFile : public StoredFile {
 public:
  explicit SqliteFile(std::shared_ptr<SqliteBackend::Table> table) : table_(std::move(table)) {}

  int16_t Find(int key_number, Seek seek, const std::string& key, uint32_t position,
               StoredRecord* out) override {
    int16_t status = recman_status::kOk;
    sqlite3_stmt* stmt = table_->FindStatement(key_number, seek, &status);
    if (stmt == nullptr) return status;
    ResetOnExit reset(stmt);
    int params = sqlite3_bind_parameter_count(stmt);
    if (params >= 1) BindBlob(stmt, 1, key);
    if (params >= 2) sqlite3_bind_int64(stmt, 2, position);
    int rc = table_->data_set->Step(stmt);
    if (rc == SQLITE_ROW) {
      ReadRow(stmt, out);
      return recman_status::kOk;
    }
    if (rc == SQLITE_DONE) {
      return seek == Seek::kEqual ? recman_status::kKeyNotFound : recman_status::kEndOfFile;
    }
    return table_->data_set->Fail(rc, "read");
  }

  int16_t ReadAt(uint32_t position, StoredRecord* out) override {
    int16_t status = recman_status::kOk;
    sqlite3_stmt* stmt =
        table_->Prepared(&table_->read_at, [&] { return ReadAtSql(table_->name, "?"); }, &status);
    if (stmt == nullptr) return status;
    ResetOnExit reset(stmt);
    sqlite3_bind_int64(stmt, 1, position);
    int rc = table_->data_set->Step(stmt);
    if (rc == SQLITE_ROW) {
      ReadRow(stmt, out);
      return recman_status::kOk;
    }
    if (rc == SQLITE_DONE) return recman_status::kInvalidRecordAddress;
    return table_->data_set->Fail(rc, "read by position");
  }

  int16_t Insert(int16_t ilin, const std::string& record, const std::vector<std::string>& keys,
                 StoredRecord* out) override {
    int16_t status = recman_status::kOk;
    sqlite3_stmt* stmt = table_->Prepared(
        &table_->insert, [&] { return InsertSql(table_->name, table_->keys, "?", false); }, &status);
    if (stmt == nullptr) return status;
    status = table_->data_set->EnterWork();
    if (status != recman_status::kOk) return status;
    int64_t position = 0;
    status = RunInsert(table_.get(), stmt, ilin, record, keys, &position);
    if (status != recman_status::kOk) return status;
    SqliteBackend::DataSet::Redo redo = RedoOf(&InsertAgain, stmt, static_cast<uint32_t>(position), 0);
    redo.ilin = ilin;
    status = table_->data_set->KeepFileWrite(std::move(redo), record, keys);
    out->position = static_cast<uint32_t>(position);
    out->version = 1;
    out->ilin = ilin;
    return status;
  }

  int16_t Update(uint32_t position, int64_t version, int16_t ilin, const std::string& record,
                 const std::vector<std::string>& keys, int64_t* new_version) override {
    int16_t status = recman_status::kOk;
    sqlite3_stmt* same_keys = table_->Prepared(
        &table_->update_same_keys, [&] { return UpdateSameKeysSql(table_->name, table_->keys, "?"); }, &status);
    if (same_keys == nullptr) return status;
    sqlite3_stmt* stmt = table_->Prepared(
        &table_->update, [&] { return UpdateSql(table_->name, table_->keys, "?", "", false); }, &status);
    if (stmt == nullptr) return status;
    status = table_->data_set->EnterWork();
    if (status != recman_status::kOk) return status;
    return WithRecordLock(position, [&]() -> int16_t {
      status = RunUpdate(table_.get(), same_keys, stmt, position, version, ilin, record, keys);
      if (status != recman_status::kOk) return status;
      *new_version = version + 1;
      SqliteBackend::DataSet::Redo redo = RedoOf(&UpdateAgain, stmt, position, version);
      redo.same_keys = same_keys;
      redo.ilin = ilin;
      return table_->data_set->KeepFileWrite(std::move(redo), record, keys);
    });
  }

  int16_t Delete(uint32_t position, int64_t version) override {
    int16_t status = recman_status::kOk;
    sqlite3_stmt* stmt =
        table_->Prepared(&table_->erase, [&] { return DeleteSql(table_->name, "?", "", false); }, &status);
    if (stmt == nullptr) return status;
    status = table_->data_set->EnterWork();
    if (status != recman_status::kOk) return status;
    return WithRecordLock(position, [&]() -> int16_t {
      status = RunDelete(table_.get(), stmt, position, version);
      if (status != recman_status::kOk) return status;
      return table_->data_set->KeepFileWrite(RedoOf(&DeleteAgain, stmt, position, version), std::string(), {});
    });
  }

  int16_t Lock(uint32_t position) override {
    return table_->data_set->LockRecord(table_->file_id, position);
  }

  void Unlock(uint32_t position) override {
    table_->data_set->UnlockRecord(table_->file_id, position);
  }

  bool HoldsLock(uint32_t position) const override {
    return table_->data_set->HoldsLock(table_->file_id, position);
  }

 private:
  using Redo = SqliteBackend::DataSet::Redo;

  // The record and keys a write kept (DataSet::KeepFileWrite).
  static void Unkeep(std::string_view kept, std::string* record, std::vector<std::string>* keys) {
    bool first = true;
    while (kept.size() >= sizeof(uint32_t)) {
      uint32_t size = 0;
      std::memcpy(&size, kept.data(), sizeof(size));
      std::string bytes(kept.substr(sizeof(size), size));
      kept.remove_prefix(sizeof(size) + size);
      if (first) {
        *record = std::move(bytes);
        first = false;
      } else {
        keys->push_back(std::move(bytes));
      }
    }
  }

  // How a write of this file just made is made again: by `again`, with
  // `stmt`, at `position`, from `version`.
  Redo RedoOf(int16_t (*again)(const Redo& redo, std::string_view kept), sqlite3_stmt* stmt, uint32_t position,
              int64_t version) const {
    Redo redo;
    redo.file_again = again;
    redo.table = table_;
    redo.stmt = stmt;
    redo.position = position;
    redo.version = version;
    return redo;
  }

  static int16_t InsertAgain(const Redo& redo, std::string_view kept) {
    std::string record;
    std::vector<std::string> keys;
    Unkeep(kept, &record, &keys);
    int64_t position = 0;
    int16_t status = RunInsert(redo.table.get(), redo.stmt, redo.ilin, record, keys, &position);
    if (status != recman_status::kOk || position == redo.position) return status;
    *redo.table->data_set->error =
        "insert at position " + std::to_string(position) + " instead of " + std::to_string(redo.position);
    return recman_status::kIoError;
  }

  static int16_t UpdateAgain(const Redo& redo, std::string_view kept) {
    std::string record;
    std::vector<std::string> keys;
    Unkeep(kept, &record, &keys);
    int16_t status = RunUpdate(redo.table.get(), redo.same_keys, redo.stmt, redo.position, redo.version, redo.ilin,
                               record, keys);
    if (status == recman_status::kConflict) *redo.table->data_set->error = "the record updated was not found as before";
    return status;
  }

  static int16_t DeleteAgain(const Redo& redo, std::string_view) {
    int16_t status = RunDelete(redo.table.get(), redo.stmt, redo.position, redo.version);
    if (status == recman_status::kConflict) *redo.table->data_set->error = "the record deleted was not found as before";
    return status;
  }

  static void BindKeys(const SqliteBackend::Table* table, sqlite3_stmt* stmt, int first,
                       const std::vector<std::string>& keys) {
    int n = first;
    for (size_t k = 0; k < table->keys.size() && k < keys.size(); ++k) {
      if (table->keys[k].defined) BindBlob(stmt, n++, keys[k]);
    }
  }

  // The statements of the writes, bound and stepped (the caller has made
  // the write part of the unit): 0 or the write's status.
  static int16_t RunInsert(SqliteBackend::Table* table, sqlite3_stmt* stmt, int16_t ilin,
                           const std::string& record, const std::vector<std::string>& keys,
                           int64_t* position) {
    ResetOnExit reset(stmt);
    sqlite3_bind_int(stmt, 1, ilin);
    BindBlob(stmt, 2, record);
    BindKeys(table, stmt, 3, keys);
    int rc = table->data_set->Step(stmt);
    if (rc != SQLITE_DONE) return table->data_set->Fail(rc, "insert");
    *position = sqlite3_last_insert_rowid(table->data_set->db);
    if (*position > kMaxPosition) {  // the CHECK constraint keeps this from happening
      return table->data_set->Fail(SQLITE_CONSTRAINT_CHECK, "insert");
    }
    return recman_status::kOk;
  }

  // Most updates keep the record's keys (a status record rewritten line
  // after line): they are made first without touching the key indexes, the
  // stored keys compared in the statement (`same_keys`). One that finds
  // nothing so (a key changed, or the record changed or gone since) is made
  // again writing the keys (`stmt`), whose answer stands: 0, 5 or 80.
  static int16_t RunUpdate(SqliteBackend::Table* table, sqlite3_stmt* same_keys, sqlite3_stmt* stmt,
                           uint32_t position, int64_t version, int16_t ilin, const std::string& record,
                           const std::vector<std::string>& keys) {
    for (sqlite3_stmt* update : {same_keys, stmt}) {
      ResetOnExit reset(update);
      sqlite3_bind_int64(update, 1, position);
      sqlite3_bind_int64(update, 2, version);
      sqlite3_bind_int(update, 3, ilin);
      BindBlob(update, 4, record);
      BindKeys(table, update, 5, keys);
      int rc = table->data_set->Step(update);
      if (rc != SQLITE_DONE) return table->data_set->Fail(rc, "update");
      if (sqlite3_changes(table->data_set->db) != 0) return recman_status::kOk;
    }
    return recman_status::kConflict;
  }

  static int16_t RunDelete(SqliteBackend::Table* table, sqlite3_stmt* stmt, uint32_t position, int64_t version) {
    ResetOnExit reset(stmt);
    sqlite3_bind_int64(stmt, 1, position);
    sqlite3_bind_int64(stmt, 2, version);
    int rc = table->data_set->Step(stmt);
    if (rc != SQLITE_DONE) return table->data_set->Fail(rc, "delete");
    if (sqlite3_changes(table->data_set->db) == 0) return recman_status::kConflict;
    return recman_status::kOk;
  }

  // Runs a write on a record that nobody else may hold locked: with the
  // record's lock held here already, or taken for the write's duration.
  template <typename Write>
  int16_t WithRecordLock(uint32_t position, Write write) {
    SqliteBackend::DataSet* ds = table_->data_set;
    if (ds->HoldsLock(table_->file_id, position)) return write();
    int16_t status = ds->LockRecord(table_->file_id, position);
    if (status != recman_status::kOk) return status;
    status = write();
    ds->UnlockRecord(table_->file_id, position);
    return status;
  }

  std::shared_ptr<SqliteBackend::Table> table_;
};

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT, rolling back when it does
// not answer 0.
// Inside an open unit of work, the body runs under a savepoint of its own
// and becomes part of the unit.
// A unit that the database has rolled back refuses it.
template <typename Body>
int16_t InWriteTransaction(SqliteBackend::DataSet* ds, const std::string& what, Body body) {
  if (int16_t lost = ds->RefuseWhenLost(); lost != recman_status::kOk) return lost;
  if (ds->in_transaction) {
    if (int16_t status = ds->UsePerMarkSavepoints(); status != recman_status::kOk) return status;
    // The current mark's savepoint goes before the change of files, so that
    // an undo of the step takes back a file the step made first of all.
    if (int16_t status = ds->EnterWork(); status != recman_status::kOk) return status;
    int rc = ds->Exec("SAVEPOINT ddl");
    if (rc != SQLITE_OK) return ds->Fail(rc, what);
    int16_t status = body();
    if (!ds->in_transaction) return status;  // the body's failure lost the unit
    if (status != recman_status::kOk) ds->Exec("ROLLBACK TO ddl");
    ds->Exec("RELEASE ddl");
    return status;
  }
  ds->LetWaitersIn();
  int rc = ds->Exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return ds->Fail(rc, what);
  int16_t status = body();
  if (status == recman_status::kOk) {
    rc = ds->Exec("COMMIT");
    if (rc == SQLITE_OK) return status;
    status = ds->Fail(rc, what);
  }
  ds->Exec("ROLLBACK");
  return status;
}

struct RegistryRow {
  int64_t id = 0;
  std::string table;
  std::string signature;
};

// Looks a file up in recman_files: 0 found, 12 not registered.
int16_t FindRegistryRow(SqliteBackend::DataSet* ds, const std::string& name, RegistryRow* row) {
  Statement stmt;
  int rc = stmt.Prepare(ds->db, "SELECT id, tbl, signature FROM recman_files WHERE name = ?1");
  if (rc != SQLITE_OK) return ds->Fail(rc, "read the file registry");
  sqlite3_bind_text(stmt.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  rc = ds->Step(stmt.get());
  if (rc == SQLITE_DONE) return recman_status::kFileNotFound;
  if (rc != SQLITE_ROW) return ds->Fail(rc, "read the file registry");
  row->id = sqlite3_column_int64(stmt.get(), 0);
  row->table = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
  row->signature = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 2));
  return recman_status::kOk;
}

std::string CreateTableSql(const std::string& table, const std::vector<KeyColumn>& keys) {
  std::string sql = "CREATE TABLE " + table +
                    " (pos INTEGER PRIMARY KEY AUTOINCREMENT CHECK (pos <= 4294967295), "
                    "ver INTEGER NOT NULL, ilin INTEGER NOT NULL, rec BLOB NOT NULL";
  for (size_t k = 0; k < keys.size(); ++k) {
    if (keys[k].defined) sql += ", " + KeyColumnName(static_cast<int>(k)) + " BLOB NOT NULL";
  }
  return sql + ")";
}

}  // namespace

SqliteBackend::SqliteBackend(Env* env, SqliteOptions options)
    : env_(env), options_(std::move(options)) {}

SqliteBackend::~SqliteBackend() = default;

std::string SqliteBackend::DataSetPath(const DataSetId& id) const {
  if (options_.snapshot_folder.empty()) return ArchivePath(id);
  return options_.snapshot_folder + ArchivePath(id).substr(options_.archives_folder.size());
}

int16_t SqliteBackend::TakeSnapshot(const DataSetId& id, const std::string& copy) {
  const std::string original = ArchivePath(id);
  FileInfo info;
  // Taken once: a copy already there is this run's, perhaps written to.
  if (env_->GetFileInfo(copy, &info).ok()) return recman_status::kOk;
  if (!env_->GetFileInfo(original, &info).ok()) return recman_status::kOk;
  DataSet source;
  source.path = original;
  source.env = env_;
  source.busy_timeout_ms = options_.busy_timeout_ms;
  source.error = &error_;
  source.work = &work_;
  int16_t status = OpenReadOnly(&source);
  if (status != recman_status::kOk) return status;
  Status s = MakeFolders(copy.substr(0, copy.find_last_of('/')));
  if (!s.ok()) {
    error_ = "cannot create the folder of " + copy + ": " + s.message();
    return recman_status::kIoError;
  }
  sqlite3* target = nullptr;
  int rc = sqlite3_open_v2(copy.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc == SQLITE_OK) {
    // One step of all pages: one read transaction of the archives, so the
    // copy is the data set as one commit left it. A reader never waits for
    // the archives' writers, nor they for it (write-ahead log).
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source.db, "main");
    if (backup == nullptr) {
      rc = sqlite3_errcode(target);
    } else {
      sqlite3_busy_timeout(source.db, options_.busy_timeout_ms);
      rc = sqlite3_backup_step(backup, -1);
      int finished = sqlite3_backup_finish(backup);
      rc = rc == SQLITE_DONE ? finished : rc;
    }
  }
  if (rc != SQLITE_OK) {
    error_ = "cannot copy " + original + " into the private snapshot " + copy + ": " +
             (target != nullptr ? sqlite3_errmsg(target) : sqlite3_errstr(rc));
  }
  sqlite3_close(target);
  return rc == SQLITE_OK ? recman_status::kOk : recman_status::kIoError;
}

std::string SqliteBackend::ArchivePath(const DataSetId& id) const {
  std::string folder = options_.archives_folder;
  if (!id.archive_number.empty()) folder += "/" + PlainFileName(id.archive_number);
  return folder + "/" + PlainFileName(id.partial_name.empty() ? "vqstudio" : id.partial_name) +
         ".sqlite";
}

Status SqliteBackend::MakeFolders(const std::string& folder) {
  FileInfo info;
  if (env_->GetFileInfo(folder, &info).ok()) return Status::Ok();
  size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    Status s = MakeFolders(folder.substr(0, slash));
    if (!s.ok()) return s;
  }
  Status s = env_->CreateDir(folder);
  return s.IsAlreadyExists() ? Status::Ok() : s;
}

Status SqliteBackend::CheckFolderInside(const std::string& folder, std::string* real_folder) {
  if (options_.inside_roots.empty()) return env_->ResolvePath(folder, real_folder);
  Status s = CheckLeadsInside(env_, folder, options_.inside_roots, real_folder);
  if (s.code() == Status::Code::kPermission) {
    return Status::Permission("the data set folder " + s.message() +
                              ": a symbolic link there is not followed, nothing is written through it");
  }
  return s;
}

int16_t SqliteBackend::OpenReadOnly(DataSet* ds) {
  FileInfo info;
  if (!env_->GetFileInfo(ds->path, &info).ok()) {
    error_ = "no archives: the data set " + ds->path + " does not exist (is the archive number right?)";
    return recman_status::kIoError;
  }
  int rc = sqlite3_open_v2(ds->path.c_str(), &ds->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(ds->db, 1);
    sqlite3_busy_timeout(ds->db, options_.busy_timeout_ms);
    rc = ds->Exec("SELECT count(*) FROM sqlite_master");
  }
  if (rc != SQLITE_OK) {
    // A reader who may not write in the folder cannot make the shared-memory
    // file of the write-ahead log. When no log is there, no one is writing
    // and the database file holds everything: read it as it stands.
    bool log_present = env_->GetFileInfo(ds->path + "-wal", &info).ok();
    if (log_present) return ds->Fail(rc, "open for reading");
    sqlite3_close(ds->db);
    ds->db = nullptr;
    rc = sqlite3_open_v2(ImmutableUri(ds->path).c_str(), &ds->db,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) rc = ds->Exec("SELECT count(*) FROM sqlite_master");
    if (rc != SQLITE_OK) return ds->Fail(rc, "open for reading");
  }
  Statement registry;
  rc = registry.Prepare(ds->db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'recman_files'");
  if (rc != SQLITE_OK) return ds->Fail(rc, "open for reading");
  rc = sqlite3_step(registry.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return ds->Fail(rc, "open for reading");
  ds->without_registry = rc == SQLITE_DONE;
  return recman_status::kOk;
}

int SqliteBackend::ExecSetUp(DataSet* ds, const std::string& sql) {
  const uint64_t started = env_->TickCountMs();
  for (;;) {
    int rc = ds->Exec(sql);
    if (!IsBusy(rc) || env_->TickCountMs() - started >= static_cast<uint64_t>(options_.busy_timeout_ms)) return rc;
    env_->SleepMs(kSetUpRetryMs);
  }
}

SqliteBackend::DataSet* SqliteBackend::GetDataSet(const DataSetId& id, int16_t* status, bool read_only) {
  std::string path = DataSetPath(id);
  const std::string cache_key = read_only ? path + "#ro" : path;
  auto it = data_sets_.find(cache_key);
  if (it != data_sets_.end()) return it->second.get();

  auto ds = std::make_unique<DataSet>();
  ds->path = path;
  ds->env = env_;
  ds->busy_timeout_ms = options_.busy_timeout_ms;
  ds->turn_timeout_ms = options_.turn_timeout_ms;
  ds->max_redo_bytes = options_.max_redo_bytes;
  ds->error = &error_;
  ds->work = &work_;
  if (read_only) {
    if (!options_.snapshot_folder.empty()) {
      *status = TakeSnapshot(id, path);
      if (*status != recman_status::kOk) return nullptr;
    }
    *status = OpenReadOnly(ds.get());
    if (*status != recman_status::kOk) return nullptr;
    DataSet* raw = ds.get();
    data_sets_[cache_key] = std::move(ds);
    return raw;
  }
  const std::string folder = path.substr(0, path.find_last_of('/'));
  // A private copy (a preview) lies in the run's own temporary folder, which
  // is outside the installation by design; the archives it copies are only
  // read.
  const bool snapshot = !options_.snapshot_folder.empty();
  if (snapshot) {
    *status = TakeSnapshot(id, path);
    if (*status != recman_status::kOk) return nullptr;
  }
  std::string real_folder;
  Status s = snapshot ? Status::Ok() : CheckFolderInside(folder, &real_folder);
  if (!s.ok()) {
    error_ = s.message();
    *status = recman_status::kIoError;
    return nullptr;
  }
  s = MakeFolders(folder);
  if (s.ok() && snapshot) s = env_->ResolvePath(folder, &real_folder);
  if (!s.ok()) {
    error_ = "cannot create the folder of " + path + ": " + s.message();
    *status = recman_status::kIoError;
    return nullptr;
  }
  // The files are opened through the folder's resolved path, and none of
  // them through a symbolic link (SQLite refuses one anywhere in the path
  // of a database opened with NOFOLLOW, and never follows one for its
  // journals): a link planted in the place of a file is refused, not
  // written through.
  const std::string real_path = real_folder + path.substr(folder.size());
  // The same checks before, so that the message can say where a link leads.
  for (const char* suffix : {"", "-wal", "-shm", "-journal", "-turns", "-reclocks"}) {
    std::string leads_to;
    if (env_->ResolvePath(real_path + suffix, &leads_to).ok() && leads_to != real_path + suffix) {
      error_ = "the data set file " + path + suffix + " is a symbolic link leading to " + leads_to +
               ": it is not followed, nothing is written through it";
      *status = recman_status::kIoError;
      return nullptr;
    }
  }
  int rc = sqlite3_open_v2(real_path.c_str(), &ds->db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    *status = ds->Fail(rc, "open");
    return nullptr;
  }
  sqlite3_extended_result_codes(ds->db, 1);
  // SQLite opens a file it may not write (a read-only mount, a file without
  // write permission) for reading instead; every write would then fail line
  // by line. The archives are refused here, once, instead.
  if (sqlite3_db_readonly(ds->db, "main") == 1) {
    error_ = "open " + path + ": the archives may only be read (read-only file system, or no write permission)";
    *status = recman_status::kIoError;
    return nullptr;
  }
  s = ds->turns.Open(env_, real_path + "-turns");
  if (!s.ok()) {
    error_ = s.message();
    *status = recman_status::kIoError;
    return nullptr;
  }
  sqlite3_busy_handler(ds->db, &DataSet::BusyHandler, ds.get());
  const std::string sync = options_.full_sync ? "FULL" : "NORMAL";
  // The unit's savepoint "u" keeps the first image of every page the unit
  // changes (its sub-journal): in memory, not in a temporary file written
  // and removed for every unit.
  for (const std::string& sql : {std::string("PRAGMA journal_mode=WAL"),
                                 "PRAGMA synchronous=" + sync, std::string("PRAGMA temp_store=MEMORY"),
                                 std::string(kRegistrySql),
                                 std::string(kProgressSql), std::string(kJournalSql)}) {
    rc = ExecSetUp(ds.get(), sql);
    if (rc != SQLITE_OK) {
      *status = ds->Fail(rc, "prepare the database");
      return nullptr;
    }
  }
  s = ds->locks.Open(env_, real_path + "-reclocks");
  if (!s.ok()) {
    error_ = s.message();
    *status = recman_status::kIoError;
    return nullptr;
  }
  DataSet* raw = ds.get();
  data_sets_[path] = std::move(ds);
  return raw;
}

int16_t SqliteBackend::BeginWork() {
  if (work_.open) return recman_status::kOk;
  work_.open = true;
  work_.lost.clear();
  ++work_.mark;
  return recman_status::kOk;
}

int16_t SqliteBackend::MarkWork() {
  if (work_.open) ++work_.mark;
  return recman_status::kOk;
}

int16_t SqliteBackend::UndoWork() {
  error_.clear();
  int16_t answer = recman_status::kOk;
  for (auto& [path, ds] : data_sets_) {
    int16_t status = ds->UndoToMark();
    if (answer == recman_status::kOk) answer = status;
  }
  if (work_.open && !work_.lost.empty()) {
    // More than the step is gone: the caller must not take the unit for
    // one that stands up to its mark.
    error_ = work_.lost;
    return recman_status::kIoError;
  }
  return answer;
}

int16_t SqliteBackend::AbortWork() {
  error_.clear();
  for (auto& [path, ds] : data_sets_) ds->AbortTransaction();
  work_.open = false;
  work_.lost.clear();
  for (auto& [path, ds] : data_sets_) ds->ReleaseDeferredUnlocks();
  return recman_status::kOk;
}

int16_t SqliteBackend::CommitWork() {
  error_.clear();
  if (work_.open && !work_.lost.empty()) {
    // One database's part is gone: the others are undone too, never
    // committed without it.
    std::string why = work_.lost;
    AbortWork();
    error_ = why;
    return recman_status::kIoError;
  }
  int16_t answer = recman_status::kOk;
  for (auto& [path, ds] : data_sets_) {
    int16_t status = ds->CommitTransaction();
    if (answer == recman_status::kOk) answer = status;
  }
  work_.open = false;
  for (auto& [path, ds] : data_sets_) ds->ReleaseDeferredUnlocks();
  return answer;
}

int16_t SqliteBackend::CreateFile(const FileSpec& spec) {
  error_.clear();
  int16_t status = recman_status::kOk;
  DataSet* ds = GetDataSet(spec.data_set, &status);
  if (ds == nullptr) return status;
  return InWriteTransaction(ds, "create " + spec.name, [&]() -> int16_t {
    RegistryRow row;
    int16_t found = FindRegistryRow(ds, spec.name, &row);
    if (found == recman_status::kOk) return recman_status::kFileExists;
    if (found != recman_status::kFileNotFound) return found;

    Statement add;
    int rc = add.Prepare(ds->db,
                         "INSERT INTO recman_files (name, tbl, signature, temporary) "
                         "VALUES (?1, '', ?2, ?3)");
    if (rc != SQLITE_OK) return ds->Fail(rc, "register " + spec.name);
    sqlite3_bind_text(add.get(), 1, spec.name.data(), static_cast<int>(spec.name.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(add.get(), 2, spec.key_signature.data(),
                      static_cast<int>(spec.key_signature.size()), SQLITE_STATIC);
    sqlite3_bind_int(add.get(), 3, spec.temporary ? 1 : 0);
    rc = ds->Step(add.get());
    if (rc != SQLITE_DONE) return ds->Fail(rc, "register " + spec.name);
    int64_t id = sqlite3_last_insert_rowid(ds->db);
    std::string table = FileTableName(id, spec.name);

    std::vector<std::string> statements = {
        "UPDATE recman_files SET tbl = '" + table + "' WHERE id = " + std::to_string(id),
        CreateTableSql(table, spec.keys)};
    for (std::string& sql : CreateIndexSql(table, table, spec.keys)) statements.push_back(sql);
    for (const std::string& sql : statements) {
      rc = ds->Exec(sql);
      if (rc != SQLITE_OK) return ds->Fail(rc, "create " + spec.name);
    }
    return recman_status::kOk;
  });
}

int16_t SqliteBackend::OpenFile(const FileSpec& spec, std::unique_ptr<StoredFile>* file) {
  error_.clear();
  int16_t status = recman_status::kOk;
  DataSet* ds = GetDataSet(spec.data_set, &status, spec.read_only);
  if (ds == nullptr) return status;
  if (ds->without_registry) {
    error_ = "file " + spec.name + " does not exist in " + ds->path;
    return recman_status::kFileNotFound;
  }
  RegistryRow row;
  status = FindRegistryRow(ds, spec.name, &row);
  if (status == recman_status::kFileNotFound) {
    error_ = "file " + spec.name + " does not exist in " + ds->path;
    return status;
  }
  if (status != recman_status::kOk) return status;
  if (row.signature != spec.key_signature) {
    error_ = "file " + spec.name + " in " + ds->path +
             " was created with other keys than the catalogue's (stored " + row.signature +
             ", catalogue " + spec.key_signature + ")";
    return recman_status::kIoError;
  }
  std::shared_ptr<Table>& table = ds->tables[spec.name];
  if (!table || table->file_id != row.id) {
    table = std::make_shared<Table>();
    table->data_set = ds;
    table->file_id = row.id;
    table->name = row.table;
    table->keys = spec.keys;
  }
  *file = std::make_unique<SqliteFile>(table);
  return recman_status::kOk;
}

int16_t SqliteBackend::DropFile(const FileSpec& spec) {
  error_.clear();
  int16_t status = recman_status::kOk;
  DataSet* ds = GetDataSet(spec.data_set, &status);
  if (ds == nullptr) return status;
  ds->tables.erase(spec.name);
  return InWriteTransaction(ds, "remove " + spec.name, [&]() -> int16_t {
    RegistryRow row;
    int16_t found = FindRegistryRow(ds, spec.name, &row);
    if (found == recman_status::kFileNotFound) return recman_status::kOk;
    if (found != recman_status::kOk) return found;
    for (const std::string& sql : {"DROP TABLE IF EXISTS " + row.table,
                                   "DELETE FROM recman_files WHERE id = " + std::to_string(row.id)}) {
      int rc = ds->Exec(sql);
      if (rc != SQLITE_OK) return ds->Fail(rc, "remove " + spec.name);
    }
    return recman_status::kOk;
  });
}

}  // namespace zefora::recman

namespace zefora::recman {
namespace {

// Runs a write of the progress records or the run journals: `sql` with
// `text` as parameter 1 and, when given, `bytes` as parameter 2. 0 or the
// failure's status (`what` says which write).
int16_t RunWithText(SqliteBackend::DataSet* ds, const char* sql, const std::string& text, const std::string* bytes,
                    const char* what) {
  Statement stmt;
  int rc = stmt.Prepare(ds->db, sql);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(stmt.get(), 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    if (bytes != nullptr) BindBlob(stmt.get(), 2, *bytes);
    rc = ds->Step(stmt.get());
  }
  return rc == SQLITE_OK || rc == SQLITE_DONE ? recman_status::kOk : ds->Fail(rc, what);
}

// RunWithText inside the open unit, the statement kept to be run again when
// an undo returns to the unit's beginning (KeepForRedo).
int16_t RunKeptForRedo(SqliteBackend::DataSet* ds, const char* sql, const std::string& text,
                       const std::string* bytes, const char* what) {
  int16_t status = RunWithText(ds, sql, text, bytes, what);
  if (status != recman_status::kOk) return status;
  const bool with_bytes = bytes != nullptr;
  std::string kept = with_bytes ? *bytes : std::string();
  return ds->KeepForRedo(text.size() + kept.size(), [ds, sql, text, with_bytes, kept = std::move(kept), what] {
    return RunWithText(ds, sql, text, with_bytes ? &kept : nullptr, what);
  });
}

}  // namespace

int16_t SqliteBackend::PutProgress(const DataSetId& data_set, const std::string& name, const std::string& value) {
  error_.clear();
  int16_t status = recman_status::kOk;
  DataSet* ds = GetDataSet(data_set, &status);
  if (ds != nullptr) status = ds->EnterWork();
  if (ds != nullptr && status == recman_status::kOk) {
    status = RunKeptForRedo(ds, "INSERT OR REPLACE INTO recman_progress (name, value) VALUES (?1, ?2)", name,
                            &value, "write the progress record");
  }
  return status;
}

int16_t SqliteBackend::GetProgress(const DataSetId& data_set, const std::string& name, std::string* value) {
  error_.clear();
  int16_t status = recman_status::kOk;
  DataSet* ds = GetDataSet(data_set, &status);
  if (ds == nullptr) return status;
  Statement get;
  int rc = get.Prepare(ds->db, "SELECT value FROM recman_progress WHERE name = ?1");
  if (rc != SQLITE_OK) return ds->Fail(rc, "read the progress record");
  sqlite3_bind_text(get.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  rc = ds->Step(get.get());
  if (rc == SQLITE_DONE) return recman_status::kKeyNotFound;
  if (rc != SQLITE_ROW) return ds->Fail(rc, "read the progress record");
  const void* blob = sqlite3_column_blob(get.get(), 0);
  value->assign(static_cast<const char*>(blob == nullptr ? "" : blob), sqlite3_column_bytes(get.get(), 0));
  return recman_status::kOk;
}

int16_t SqliteBackend::AppendJournal(const DataSetId& data_set, const std::string& run, const std::string& chunk) {
  error_.clear();
  // A unit that lost a part can only be undone: its CommitWork says why.
  if (work_.open && !work_.lost.empty()) return recman_status::kOk;
  int16_t status = recman_status::kOk;
  DataSet* ds = GetDataSet(data_set, &status);
  if (ds != nullptr) status = ds->EnterWork();
  if (ds != nullptr && status == recman_status::kOk) {
    status = RunKeptForRedo(ds, "INSERT INTO recman_journal (run, chunk) VALUES (?1, ?2)", run, &chunk,
                            "write the run journal");
  }
  return status;
}

int16_t SqliteBackend::ReadJournal(const DataSetId& data_set, const std::string& run, std::string* chunks) {
  error_.clear();
  chunks->clear();
  int16_t status = recman_status::kOk;
  DataSet* ds = GetDataSet(data_set, &status);
  if (ds == nullptr) return status;
  Statement get;
  int rc = get.Prepare(ds->db, "SELECT chunk FROM recman_journal WHERE run = ?1 ORDER BY id");
  if (rc != SQLITE_OK) return ds->Fail(rc, "read the run journal");
  sqlite3_bind_text(get.get(), 1, run.data(), static_cast<int>(run.size()), SQLITE_STATIC);
  bool any = false;
  while ((rc = ds->Step(get.get())) == SQLITE_ROW) {
    any = true;
    const void* blob = sqlite3_column_blob(get.get(), 0);
    if (blob != nullptr) chunks->append(static_cast<const char*>(blob), sqlite3_column_bytes(get.get(), 0));
  }
  if (rc != SQLITE_DONE) return ds->Fail(rc, "read the run journal");
  return any ? recman_status::kOk : recman_status::kKeyNotFound;
}

int16_t SqliteBackend::JournalRuns(const DataSetId& data_set, std::vector<std::string>* runs) {
  error_.clear();
  runs->clear();
  int16_t status = recman_status::kOk;
  DataSet* ds = GetDataSet(data_set, &status);
  if (ds == nullptr) return status;
  Statement list;
  int rc = list.Prepare(ds->db, "SELECT run FROM recman_journal GROUP BY run ORDER BY min(id)");
  if (rc != SQLITE_OK) return ds->Fail(rc, "list the run journals");
  while ((rc = ds->Step(list.get())) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(list.get(), 0);
    runs->emplace_back(reinterpret_cast<const char*>(text), sqlite3_column_bytes(list.get(), 0));
  }
  if (rc != SQLITE_DONE) return ds->Fail(rc, "list the run journals");
  return recman_status::kOk;
}

int16_t SqliteBackend::DropJournal(const DataSetId& data_set, const std::string& run) {
  error_.clear();
  int16_t status = recman_status::kOk;
  DataSet* ds = GetDataSet(data_set, &status);
  if (ds != nullptr) status = ds->EnterWork();
  if (ds != nullptr && status == recman_status::kOk) {
    status = RunKeptForRedo(ds, "DELETE FROM recman_journal WHERE run = ?1", run, nullptr, "remove the run journal");
  }
  return status;
}

int16_t SqliteBackend::ListProgress(const DataSetId& data_set, const std::string& prefix,
                                    std::vector<std::pair<std::string, std::string>>* entries) {
  error_.clear();
  entries->clear();
  int16_t status = recman_status::kOk;
  // The connection that writes, when this backend has one (its open unit of
  // work is seen); otherwise a reading one, which makes nothing.
  DataSet* ds = data_sets_.count(DataSetPath(data_set)) != 0 ? GetDataSet(data_set, &status)
                                                             : GetDataSet(data_set, &status, /*read_only=*/true);
  if (ds == nullptr) return status;
  // A data set made before progress records were kept has no table of them.
  Statement table;
  int rc = table.Prepare(ds->db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'recman_progress'");
  if (rc == SQLITE_OK) rc = ds->Step(table.get());
  if (rc == SQLITE_DONE) return recman_status::kOk;
  if (rc != SQLITE_ROW) return ds->Fail(rc, "list the progress records");
  Statement list;
  rc = list.Prepare(ds->db,
                    "SELECT name, value FROM recman_progress WHERE substr(CAST(name AS BLOB), 1, ?2) = CAST(?1 AS BLOB) "
                    "ORDER BY CAST(name AS BLOB)");
  if (rc != SQLITE_OK) return ds->Fail(rc, "list the progress records");
  sqlite3_bind_text(list.get(), 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_STATIC);
  sqlite3_bind_int64(list.get(), 2, static_cast<sqlite3_int64>(prefix.size()));
  while ((rc = ds->Step(list.get())) == SQLITE_ROW) {
    const void* name = sqlite3_column_blob(list.get(), 0);
    const void* value = sqlite3_column_blob(list.get(), 1);
    entries->emplace_back(
        std::string(static_cast<const char*>(name == nullptr ? "" : name), sqlite3_column_bytes(list.get(), 0)),
        std::string(static_cast<const char*>(value == nullptr ? "" : value), sqlite3_column_bytes(list.get(), 1)));
  }
  if (rc != SQLITE_DONE) {
    entries->clear();
    return ds->Fail(rc, "list the progress records");
  }
  return recman_status::kOk;
}

}  // namespace zefora::recman
