// zefora-bench-necessary-work-sqlite: the work any correct importer of the
// CU-ANA, PERC-ANA and CU-AUT files must do on the embedded store, done
// directly on SQLite, as the limit the import is measured against.
//
//   zefora-bench-necessary-work-sqlite [--lock-files PATH_PREFIX] IMPORTED_DB INPUT_FOLDER EMPTY_DB
//
// IMPORTED_DB is the archive database an import of INPUT_FOLDER left; its
// schema (tables and indexes, empty) is copied into EMPTY_DB (which must not
// exist), in the same journal (WAL) and synchronous (NORMAL) setting. Then,
// with prepared statements and 1 000 lines a transaction:
//
//   new agents (CU-ANA): the agent by key 3 (a line of an agent that exists
//     is only counted: the benchmark's input has none), the next number
//     (the last key 1), the agent's record inserted, and its status record;
//   new payees (PERC-ANA): the payee by key 3, the next number, the insert;
//   income lines (CU-AUT): the agent by key 3, its status record read (a
//     line of a section already marked is skipped), the payee by key 3 (by
//     key 2 when the line gives no fiscal code), the next number of the
//     agent's self-employment records (one search: the last key 1 at or below
//     the agent's highest), the record inserted, the status record marked,
//     stamped and rewritten (checked against the version read).
//
// Left out as not needed by every correct importer: lock files (unless
// --lock-files, below) and record locks (only other workstations need
// them), the descriptions looked up in the reference tables (answered from
// a cache after the first of a code), the progress record and the run
// journal (one row a transaction).
//
// With --lock-files, a new agent or payee also takes the lock files that the
// other programs of the suite rely on while a record is created, with the
// fewest system calls that keep what they rely on: the file made at its name
// (PATH_PREFIX, the lock folder and the name's fixed head, e.g.
// ".../Utenti/Lock/CER2023-001-", then the key) with its content, under an
// exclusive flock for as long as it is held (its content says so, and other
// importers sweep a lock file of that content that nobody holds), removed
// after the commit. A new agent takes the lock of its key 3 and the lock of
// its number, a new payee the lock of its key 3, as the import does; the
// search by key 3 is then made under the lock (the one that decides). That
// is openat (O_EXCL), flock, write at the take, unlink and close at the
// release: 5 calls a lock file.
//
// Record bytes are formed from the line by a direct conversion of its fields
// (necessary_records.h). Afterwards the keys are checked against the import's
// database: the same key values, the same number of rows, file by file.
// Prints, per phase, "phase NAME LINES CPU_SECONDS WALL_SECONDS", then the
// check, and "keys equal" or "keys differ" (exit status 3).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "necessary_records.h"

namespace zefora::bench {
namespace {

constexpr int kLinesPerTransaction = 1000;

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "necessary work: %s: %s\n", sql.c_str(), error != nullptr ? error : "?");
  sqlite3_free(error);
  return false;
}

// A prepared statement, reset after each use.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "necessary work: %s: %s\n", sql, sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int i, std::string_view bytes) {
    sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    return *this;
  }
  Statement& Bind(int i, int64_t value) {
    sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  // Steps once: true with a row (read it before Done), false at the end.
  bool Row() { return sqlite3_step(stmt_) == SQLITE_ROW; }
  bool Run() {
    const bool done = sqlite3_step(stmt_) == SQLITE_DONE;
    if (!done) std::fprintf(stderr, "necessary work: %s\n", sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    return done;
  }
  std::string_view Bytes(int column) {
    const void* data = sqlite3_column_blob(stmt_, column);
    return {static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
  }
  int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  void Done() { sqlite3_reset(stmt_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Every line of one phase, `kLinesPerTransaction` a transaction; the time
// of the whole phase printed.
template <typename LineWork, typename AfterCommit>
bool RunPhase(sqlite3* db, const char* name, const std::string& path, LineWork work, AfterCommit after_commit) {
  InputLines input;
  const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  if (!ReadInputLines(path, &input)) {
    std::fprintf(stderr, "necessary work: cannot read %s\n", path.c_str());
    return false;
  }
  Statement begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT");
  bool ok = true;
  for (size_t i = 0; ok && i < input.lines.size(); ++i) {
    if (i % kLinesPerTransaction == 0) ok = (i == 0 || (commit.Run() && after_commit())) && begin.Run();
    if (ok) ok = work(input.lines[i]);
  }
  ok = ok && (input.lines.empty() || (commit.Run() && after_commit()));
  std::printf("phase %s %zu %.3f %.3f\n", name, input.lines.size(), CpuSeconds() - cpu0, WallSeconds() - wall0);
  return ok;
}

// The number after the last key 1 found by `last` (a key of `width` digits).
int NextNumber(Statement& last) {
  int number = 1;
  if (last.Row()) number = std::stoi(std::string(last.Bytes(0))) + 1;
  last.Done();
  return number;
}

// The lock files of new records, held until the transaction that made the
// records has committed (before that, another importer would not find them).
class LockFileSet {
 public:
  // `prefix`: folder and fixed head of the names; empty for no lock files.
  explicit LockFileSet(std::string prefix) : prefix_(std::move(prefix)) {
    contents_ = "[Lock]\r\nUserID=1\r\nUserName=BENCH\r\nProcessId=" + std::to_string(::getpid()) +
                "\r\nHeldWith=flock\r\n";
  }
  ~LockFileSet() { ReleaseAll(); }
  bool on() const { return !prefix_.empty(); }

  // Makes PREFIX + name + ".ope" with the content, under an flock: false
  // when the name is taken.
  bool Take(const std::string& name) {
    if (!on()) return true;
    std::string path = prefix_ + name + ".ope";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      std::perror(path.c_str());
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::write(fd, contents_.data(), contents_.size()) != static_cast<ssize_t>(contents_.size())) {
      std::perror(path.c_str());
      ::unlink(path.c_str());
      ::close(fd);
      return false;
    }
    held_.push_back({std::move(path), fd});
    return true;
  }
  // Removes every file held, each while its flock is still held.
  bool ReleaseAll() {
    for (const Held& h : held_) {
      ::unlink(h.path.c_str());
      ::close(h.fd);
    }
    held_.clear();
    return true;
  }

 private:
  struct Held {
    std::string path;
    int fd;
  };
  std::string prefix_;
  std::string contents_;
  std::vector<Held> held_;
};

struct Work {
  Work(sqlite3* db, std::string lock_prefix)
      : db_(db),
        locks(std::move(lock_prefix)),
        agent_by_key3(db, "SELECT k1 FROM f1_anagsost_dat WHERE k3 = ? ORDER BY k3, pos LIMIT 1"),
        last_agent(db, "SELECT k1 FROM f1_anagsost_dat WHERE k1 < CAST('9999' AS BLOB) ORDER BY k1 DESC LIMIT 1"),
        insert_agent(db, "INSERT INTO f1_anagsost_dat (ver, ilin, rec, k1, k2, k3) VALUES (1, 1, ?, ?, ?, ?)"),
        insert_status(db, "INSERT INTO f3_statocu_dat (ver, ilin, rec, k1) VALUES (1, 88, ?, ?)"),
        payee_by_key3(db, "SELECT pos FROM f2_anagperc_dat WHERE k3 = ? ORDER BY k3, pos LIMIT 1"),
        last_payee(db, "SELECT k1 FROM f2_anagperc_dat WHERE k1 < CAST('99999' AS BLOB) ORDER BY k1 DESC LIMIT 1"),
        insert_payee(db, "INSERT INTO f2_anagperc_dat (ver, ilin, rec, k1, k2, k3) VALUES (1, 4, ?, ?, ?, ?)"),
        payee_record_by_key3(db, "SELECT rec FROM f2_anagperc_dat WHERE k3 = ? ORDER BY k3, pos LIMIT 1"),
        payee_record_by_key2(db, "SELECT rec FROM f2_anagperc_dat WHERE k2 = ? ORDER BY k2, pos LIMIT 1"),
        status_by_key1(db, "SELECT pos, ver, rec FROM f3_statocu_dat WHERE k1 = ?"),
        last_income(db, "SELECT k1 FROM f4_certif_dat WHERE k1 <= ? ORDER BY k1 DESC LIMIT 1"),
        insert_income(db, "INSERT INTO f4_certif_dat (ver, ilin, rec, k1, k2) VALUES (1, 26, ?, ?, ?)"),
        update_status(db, "UPDATE f3_statocu_dat SET rec = ?, ver = ver + 1 WHERE pos = ? AND ver = ?") {}

  bool ok() const {
    for (const Statement* s : {&agent_by_key3, &last_agent, &insert_agent, &insert_status, &payee_by_key3,
                               &last_payee, &insert_payee, &payee_record_by_key3, &payee_record_by_key2,
                               &status_by_key1, &last_income, &insert_income, &update_status}) {
      if (!s->ok()) return false;
    }
    return true;
  }

  bool NewAgent(std::string_view line) {
    const std::string key3 = FiscalKey(line, kOwnKeyColumn);
    if (!locks.Take(key3 + "-T001")) return false;
    const bool exists = agent_by_key3.Bind(1, key3).Row();
    agent_by_key3.Done();
    if (exists) {
      ++existing;
      return true;
    }
    std::string record = NewAgentRecord(line);
    const int number = NextNumber(last_agent);
    SetAgentNumber(&record, number);
    char number_text[8];
    std::snprintf(number_text, sizeof number_text, "%04d", number);
    if (!locks.Take(number_text)) return false;
    const AgentKeys keys = AgentKeysOf(record);
    const std::string status = NewStatusRecord(keys.k1, stamp);
    return insert_agent.Bind(1, record).Bind(2, keys.k1).Bind(3, keys.k2).Bind(4, keys.k3).Run() &&
           insert_status.Bind(1, status).Bind(2, StatusKey(keys.k1)).Run();
  }

  bool NewPayee(std::string_view line) {
    const std::string key3 = FiscalKey(line, kOwnKeyColumn);
    if (!locks.Take(key3 + "-T004")) return false;
    const bool exists = payee_by_key3.Bind(1, key3).Row();
    payee_by_key3.Done();
    if (exists) {
      ++existing;
      return true;
    }
    std::string record = NewPayeeRecord(line);
    SetPayeeNumber(&record, NextNumber(last_payee));
    const PayeeKeys keys = PayeeKeysOf(record);
    return insert_payee.Bind(1, record).Bind(2, keys.k1).Bind(3, keys.k2).Bind(4, keys.k3).Run();
  }

  bool Income(std::string_view line) {
    // The agent.
    const std::string agent_key3 = FiscalKey(line, kOwnKeyColumn);
    if (!agent_by_key3.Bind(1, agent_key3).Row()) {
      agent_by_key3.Done();
      ++skipped;
      return true;
    }
    const std::string agent(agent_by_key3.Bytes(0));
    agent_by_key3.Done();
    // Its status record.
    if (!status_by_key1.Bind(1, StatusKey(agent)).Row()) {
      status_by_key1.Done();
      ++skipped;
      return true;
    }
    const int64_t status_pos = status_by_key1.Int(0), status_ver = status_by_key1.Int(1);
    std::string status(status_by_key1.Bytes(2));
    status_by_key1.Done();
    if (StatusMarkedForSelfEmployment(status)) {
      ++skipped;
      return true;
    }
    // The payee: by key 3, or by key 2 when the line has no fiscal code.
    const std::string payee_key3 = FiscalKey(line, kIncomePayeeColumn);
    Statement& by = payee_key3.compare(0, 16, std::string(16, ' ')) != 0 ? payee_record_by_key3 : payee_record_by_key2;
    const std::string payee_key = &by == &payee_record_by_key3 ? payee_key3 : AlternativeKey(line, kIncomePayeeAlternativeColumn);
    by.Bind(1, payee_key);
    std::string record = IncomeRecord(line, by.Row() ? by.Bytes(0) : std::string_view());
    by.Done();
    // The next number, the record, the status record.
    last_income.Bind(1, IncomeKey1Limit(agent));
    int number = 1;
    if (last_income.Row()) number = IncomeNumberOf(last_income.Bytes(0), agent) + 1;
    last_income.Done();
    const std::string key1 = IncomeKey1(agent, number);
    SetIncomeKey(&record, key1);
    MarkStatusRecord(&status, stamp);
    return insert_income.Bind(1, record).Bind(2, key1).Bind(3, IncomeKey2(record)).Run() &&
           update_status.Bind(1, status).Bind(2, status_pos).Bind(3, status_ver).Run() && sqlite3_changes(db_) == 1;
  }

  sqlite3* db_ = nullptr;
  LockFileSet locks;
  Statement agent_by_key3, last_agent, insert_agent, insert_status;
  Statement payee_by_key3, last_payee, insert_payee;
  Statement payee_record_by_key3, payee_record_by_key2, status_by_key1, last_income, insert_income, update_status;
  std::string stamp = StampOf("BENCH");
  int64_t existing = 0, skipped = 0;
};

bool CopySchema(sqlite3* src, sqlite3* dst) {
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "SELECT sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND sql IS NOT NULL "
      "ORDER BY type = 'index', rowid";
  if (sqlite3_prepare_v2(src, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
  bool ok = Exec(dst, "PRAGMA journal_mode=WAL") && Exec(dst, "PRAGMA synchronous=NORMAL");
  while (ok && sqlite3_step(stmt) == SQLITE_ROW) {
    ok = Exec(dst, reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  return ok;
}

// One file's keys against the import's: rows on either side only, and the
// row counts. `keys` the key columns compared, `where` which rows.
bool SameKeys(sqlite3* db, const char* label, const std::string& table, const std::string& keys,
              const std::string& where) {
  auto count = [db](const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      n = sqlite3_column_int64(stmt, 0);
    } else {
      std::fprintf(stderr, "necessary work: %s: %s\n", sql.c_str(), sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    return n;
  };
  const std::string ours = "SELECT " + keys + " FROM main." + table + " WHERE " + where;
  const std::string theirs = "SELECT " + keys + " FROM imported." + table + " WHERE " + where;
  const int64_t n_ours = count("SELECT count(*) FROM main." + table + " WHERE " + where);
  const int64_t n_theirs = count("SELECT count(*) FROM imported." + table + " WHERE " + where);
  const int64_t only_ours = count("SELECT count(*) FROM (" + ours + " EXCEPT " + theirs + ")");
  const int64_t only_theirs = count("SELECT count(*) FROM (" + theirs + " EXCEPT " + ours + ")");
  const bool same = n_ours == n_theirs && n_ours >= 0 && only_ours == 0 && only_theirs == 0;
  std::printf("check %s rows %lld import %lld, keys only here %lld, only in the import %lld: %s\n", label,
              static_cast<long long>(n_ours), static_cast<long long>(n_theirs), static_cast<long long>(only_ours),
              static_cast<long long>(only_theirs), same ? "equal" : "DIFFER");
  return same;
}

}  // namespace
}  // namespace zefora::bench

int main(int argc, char** argv) {
  using namespace zefora::bench;
  std::string lock_prefix;
  if (argc == 6 && std::string(argv[1]) == "--lock-files") {
    lock_prefix = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: zefora-bench-necessary-work-sqlite [--lock-files PATH_PREFIX] IMPORTED_DB INPUT_FOLDER "
                 "EMPTY_DB\n");
    return 2;
  }
  const std::string imported = argv[1], folder = argv[2];
  sqlite3* src = nullptr;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(imported.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "necessary work: cannot open %s\n", imported.c_str());
    return 1;
  }
  if (sqlite3_open_v2(argv[3], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, nullptr) !=
          SQLITE_OK ||
      !CopySchema(src, db)) {
    std::fprintf(stderr, "necessary work: cannot make %s\n", argv[3]);
    return 1;
  }
  sqlite3_close(src);
  bool ok = true;
  {
    Work work(db, lock_prefix);
    ok = work.ok();
    auto release = [&work] { return work.locks.ReleaseAll(); };
    ok = ok && RunPhase(db, "agents", folder + "/CU-ANA", [&work](std::string_view l) { return work.NewAgent(l); },
                        release);
    ok = ok && RunPhase(db, "payees", folder + "/PERC-ANA", [&work](std::string_view l) { return work.NewPayee(l); },
                        release);
    ok = ok && RunPhase(db, "income", folder + "/CU-AUT", [&work](std::string_view l) { return work.Income(l); },
                        release);
    if (work.existing + work.skipped > 0) {
      std::printf("note %lld lines of existing agents or payees, %lld income lines skipped\n",
                  static_cast<long long>(work.existing), static_cast<long long>(work.skipped));
    }
  }
  if (!ok) {
    sqlite3_close(db);
    return 1;
  }
  bool same = Exec(db, "ATTACH '" + imported + "' AS imported");
  same = SameKeys(db, "agents", "f1_anagsost_dat", "k1, k2, k3", "1") && same;
  same = SameKeys(db, "payees", "f2_anagperc_dat", "k1, k2, k3", "1") && same;
  same = SameKeys(db, "status", "f3_statocu_dat", "k1", "1") && same;
  same = SameKeys(db, "income", "f4_certif_dat", "k1, k2", "ilin = 26") && same;
  sqlite3_close(db);
  std::printf(same ? "keys equal\n" : "keys differ\n");
  return same ? 0 : 3;
}
