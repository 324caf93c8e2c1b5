// Test support of the record manager: an installation with a small catalogue
// of its own in a temporary folder, on either backend, and helpers to call
// the component, to run a second process, and to hold a file busy.
//
// PostgreSQL runs only when ZEFORA_TEST_PG_CONNINFO names a server (see
// scripts/test-postgres.sh); each test then works in schemas of its own and
// removes them at the end.
#pragma once

#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "archive/recman_component.h"
#include "platform/env.h"
#include "platform/test_temp_dir.h"
#include "postgres_storage.h"
#include "recman_component_impl.h"
#include "sqlite_storage.h"

namespace zefora::recman::testing {

// The parameter of the backend-parameterised tests; each installation writes its RecMan.ini from
// it.
enum class Backend { kSqlite, kPostgres };

// Used as the test-name suffix, so it must stay a valid identifier.
inline std::string BackendName(Backend b) { return b == Backend::kSqlite ? "SQLite" : "PostgreSQL"; }

// An empty variable counts as unset, so callers need to test only for null.
inline const char* PgConnInfo() {
  const char* conninfo = std::getenv("ZEFORA_TEST_PG_CONNINFO");
  return conninfo != nullptr && conninfo[0] != '\0' ? conninfo : nullptr;
}

// Removes from the PostgreSQL server at `conninfo` every data set whose name
// begins with `partial_name` and "_": its schema, its registry rows and its
// progress records.
inline void DropPgDataSets(const char* conninfo, const std::string& partial_name) {
  // PQconnectdb hands back a connection object even when connecting fails, so PQfinish runs on
  // both paths. On failure nothing is removed.
  PGconn* conn = PQconnectdb(conninfo);
  if (PQstatus(conn) == CONNECTION_OK) {
    // Drops the server's notices, such as those raised by DROP SCHEMA ... CASCADE.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    // The escaped "\_" makes the joining underscore literal, since '_' alone matches any character
    // in LIKE: "t4321_3" gives the pattern "t4321_3\_%".
    std::string like = partial_name + "\\_%";
    const char* values[1] = {like.c_str()};
    PGresult* r = PQexecParams(conn, "SELECT DISTINCT data_set FROM recman.files WHERE data_set LIKE $1",
                               1, nullptr, values, nullptr, nullptr, 0);
    // Schemas go first; the registry rows that name them are deleted afterwards, and any
    // statement's failure is ignored.
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i) {
      PQclear(PQexec(conn, ("DROP SCHEMA IF EXISTS " + std::string(PQgetvalue(r, i, 0)) + " CASCADE").c_str()));
    }
    PQclear(r);
    for (const char* sql : {"DELETE FROM recman.files WHERE data_set LIKE $1",
                            "DELETE FROM recman.progress WHERE data_set LIKE $1"}) {
      PQclear(PQexecParams(conn, sql, 1, nullptr, values, nullptr, nullptr, 0));
    }
  }
  PQfinish(conn);
}

// The skip message for PostgreSQL tests when no server is configured.
constexpr const char* kNoPostgres =
    "ZEFORA_TEST_PG_CONNINFO is not set: no PostgreSQL server to test against "
    "(start one with: source scripts/test-postgres.sh start)";

// The test catalogue (procedure code TST):
//  file 1 ANAG.DAT (ARC, 60 bytes): key 1 = table code (1..3) + name (4..13,
//    case-insensitive), key 2 = group (14..17, binary, duplicates), key 3 =
//    code (18..25, unique);
//  file 2 COMUNI.DAT (TAB): key 1 = 1..5;
//  file 3 WRKxx.DAT (TMP, per user and process); file 4 MULTI_WRK.DAT (TMP,
//  shared): key 1 = 1..4.
inline constexpr const char* kFilXml =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<FILES>\n"
    " <FILE ID=\"001\" DB=\"1\" NAME=\"ANAG.DAT\" RECLEN=\"60\" PATH=\"ARC\" OPEN=\"0\"/>\n"
    " <FILE ID=\"002\" DB=\"0\" NAME=\"COMUNI.DAT\" RECLEN=\"20\" PATH=\"TAB\" OPEN=\"0\"/>\n"
    " <FILE ID=\"003\" DB=\"1\" NAME=\"WRKxx.DAT\" RECLEN=\"10\" PATH=\"TMP\" OPEN=\"0\"/>\n"
    " <FILE ID=\"004\" DB=\"1\" NAME=\"MULTI_WRK.DAT\" RECLEN=\"10\" PATH=\"TMP\" OPEN=\"0\"/>\n"
    "</FILES>\n";
inline constexpr const char* kIndXml =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<INDICI>\n"
    " <FILE ID=\"001\">\n"
    "  <KEY ID=\"01\"><SEG ID=\"01\" POS=\"1\" LEN=\"3\" ATTR=\"0\" TYPE=\"0\"/>"
    "<SEG ID=\"02\" POS=\"4\" LEN=\"10\" ATTR=\"32\" TYPE=\"0\"/></KEY>\n"
    "  <KEY ID=\"02\"><SEG ID=\"01\" POS=\"14\" LEN=\"4\" ATTR=\"1\" TYPE=\"1\"/></KEY>\n"
    "  <KEY ID=\"03\"><SEG ID=\"01\" POS=\"18\" LEN=\"8\" ATTR=\"0\" TYPE=\"0\"/></KEY>\n"
    " </FILE>\n"
    " <FILE ID=\"002\"><KEY ID=\"01\"><SEG ID=\"01\" POS=\"1\" LEN=\"5\" ATTR=\"0\" TYPE=\"0\"/></KEY></FILE>\n"
    " <FILE ID=\"003\"><KEY ID=\"01\"><SEG ID=\"01\" POS=\"1\" LEN=\"4\" ATTR=\"0\" TYPE=\"0\"/></KEY></FILE>\n"
    " <FILE ID=\"004\"><KEY ID=\"01\"><SEG ID=\"01\" POS=\"1\" LEN=\"4\" ATTR=\"0\" TYPE=\"0\"/></KEY></FILE>\n"
    "</INDICI>\n";

// File indices follow the FILE IDs in kFilXml. Key 1 of ANAG.DAT is 3 bytes of table code plus 10
// of name, hence 13.
constexpr int kAnag = 1;
constexpr int kComuni = 2;
constexpr int kWork = 3;
constexpr int kMultiWork = 4;
constexpr int kAnagKey1Length = 13;

// A record of ANAG.DAT.
inline std::string AnagRecord(const std::string& table_code, const std::string& name,
                              uint32_t group, const std::string& code,
                              const std::string& payload = "") {
  // RECLEN of ANAG.DAT. The catalogue's 1-based positions map to 0-based indices: name 4..13 lives
  // at 3..12.
  std::string r(60, ' ');
  r.replace(0, 3, table_code.substr(0, 3));
  std::string n = name.substr(0, 10);
  n.resize(10, ' ');
  r.replace(3, 10, n);
  // The group is little-endian: 258 is stored as bytes 0x02 0x01 0x00 0x00 at indices 13..16.
  for (int i = 0; i < 4; ++i) r[13 + i] = static_cast<char>((group >> (8 * i)) & 0xFF);
  std::string c = code.substr(0, 8);
  c.resize(8, ' ');
  r.replace(17, 8, c);
  // The payload fills at most the last 35 bytes; anything longer is cut, and a shorter one leaves
  // the rest as spaces.
  r.replace(25, payload.size() < 35 ? payload.size() : 35, payload.substr(0, 35));
  return r;
}

// Little-endian 4 bytes, the same layout PositionOf reads, so PositionOf(Position4(p)) == p.
inline std::string Position4(uint32_t p) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((p >> (8 * i)) & 0xFF);
  return s;
}

// Reads the last four bytes of the block, so the block must hold at least four.
inline uint32_t PositionOf(const std::string& block) {
  uint32_t p = 0;
  for (int i = 0; i < 4; ++i) {
    p |= static_cast<uint32_t>(static_cast<unsigned char>(block[block.size() - 4 + i])) << (8 * i);
  }
  return p;
}

using Method = int16_t (RecmanComponent::*)(int16_t, std::string&, std::string&, int32_t&,
                                            std::string&, int16_t, int16_t);

// status stays -1 until a call is made. data, data_length and key hold whatever the called method
// left in them, since they are passed by reference.
struct CallResult {
  int16_t status = -1;
  std::string data;
  int32_t data_length = 0;
  std::string key;
};

// One open file of a component, keeping its position block.
class FileHandle {
 public:
  // A default handle has no component and must be replaced, for example by OpenFile, before any
  // call.
  FileHandle() = default;
  FileHandle(RecmanComponent* component, std::string block)
      : component_(component), block_(std::move(block)) {}

  std::string& block() { return block_; }
  uint32_t Position() const { return PositionOf(block_); }

  CallResult Do(Method method, int16_t op, std::string data, std::string key, int key_number,
                int32_t data_length = -1) {
    CallResult r;
    r.data = std::move(data);
    r.key = std::move(key);
    // A negative data_length means the whole size of data. Unlock, Delete and Close pass 0
    // explicitly.
    r.data_length = data_length >= 0 ? data_length : static_cast<int32_t>(r.data.size());
    // block_ is passed by reference, so the position block the component updates carries over to
    // the next call on this handle.
    r.status = (component_->*method)(op, block_, r.data, r.data_length, r.key,
                                     static_cast<int16_t>(r.key.size()),
                                     static_cast<int16_t>(key_number));
    return r;
  }

  CallResult Get(Method method, int16_t op, const std::string& key, int key_number = 0) {
    // A 60-byte zeroed buffer, the length of an ANAG.DAT record.
    return Do(method, op, std::string(60, '\0'), key, key_number);
  }
  CallResult GetEqual(const std::string& key, int key_number = 0, int16_t bias = 0) {
    // The operation code is 5 plus bias: bias 400 gives 405.
    return Get(&RecmanComponent::MyBtrCall_GetEqual, static_cast<int16_t>(5 + bias), key, key_number);
  }
  CallResult Insert(const std::string& record, int16_t ilin = 1, int key_number = 0) {
    component_->SetILIN(ilin);
    // The key buffer is 13 spaces, the length of ANAG.DAT's key 1; SetILIN must come before the
    // call.
    return Do(&RecmanComponent::MyBtrCall_Insert, 2, record, std::string(kAnagKey1Length, ' '),
              key_number);
  }
  CallResult Update(const std::string& record, int16_t ilin = 1, int key_number = 0) {
    component_->SetILIN(ilin);
    return Do(&RecmanComponent::MyBtrCall_Update, 3, record, std::string(kAnagKey1Length, ' '),
              key_number);
  }
  CallResult Direct(uint32_t position, int key_number = 0, int16_t bias = 0) {
    // 4 position bytes plus 56 zero bytes fill a 60-byte record buffer.
    std::string data = Position4(position) + std::string(56, '\0');
    return Do(&RecmanComponent::MyBtrCall_GetDirect, static_cast<int16_t>(23 + bias), data,
              std::string(kAnagKey1Length, ' '), key_number);
  }
  int16_t Unlock(int key_number = kRecmanUnlockAll, uint32_t position = 0) {
    // Only the 4-byte position is sent, with length 0. The default key number asks for every lock
    // to be released.
    return Do(&RecmanComponent::MyBtrCall_Unlock, 27, Position4(position), "", key_number, 0).status;
  }
  int16_t Delete() { return Do(&RecmanComponent::MyBtrCall_Delete, 4, "", "", 0, 0).status; }
  int16_t Close() { return Do(&RecmanComponent::MyBtrCall_Close, 1, "", "", 0, 0).status; }

 private:
  RecmanComponent* component_ = nullptr;
  std::string block_;
};

// A second process running `body`, talking to the test through two pipes.
// The child never returns into the test: it ends with _exit.
class Peer {
 public:
  // If either pipe fails, no fork happens and pid_ stays -1, so started() is false; a failed fork
  // leaves -1 as well.
  explicit Peer(const std::function<void(Peer&)>& body) {
    if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      in_child_ = true;
      close(to_child_[1]);
      close(to_parent_[0]);
      body(*this);
      // _exit skips atexit handlers and static destructors, so the child neither runs the test
      // framework's shutdown nor flushes stdio buffers it copied from the parent.
      _exit(0);
    }
    // The parent closes the child's ends so that, once the child is gone, its read end sees
    // end-of-file and Receive returns -1000 instead of blocking.
    close(to_child_[0]);
    close(to_parent_[1]);
  }
  ~Peer() {
    // Any child not yet reaped is killed and waited for, so a failing test leaves no stray process
    // behind.
    if (!in_child_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (!in_child_) {
      close(to_child_[1]);
      close(to_parent_[0]);
    }
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool started() const { return pid_ > 0; }

  void Send(int value) {
    int fd = in_child_ ? to_parent_[1] : to_child_[1];
    // Sends a raw int; both sides run the same program image, so size and byte order agree. A
    // short or failed write is not reported.
    ssize_t n = write(fd, &value, sizeof value);
    (void)n;
  }

  // The next value from the other side; -1000 after `timeout_ms` or when
  // the other side has gone.
  int Receive(int timeout_ms = 20000) {
    int fd = in_child_ ? to_child_[0] : to_parent_[0];
    struct pollfd p = {fd, POLLIN, 0};
    // poll returns 0 on timeout and -1 on error. A closed peer makes it return 1 and read return
    // 0; each of these cases yields -1000.
    if (poll(&p, 1, timeout_ms) != 1) return -1000;
    int value = 0;
    return read(fd, &value, sizeof value) == sizeof value ? value : -1000;
  }

  void Kill() {
    // Does not reap; Wait must follow to collect the status.
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  // The child's exit status (or 128 + signal); -1 when already reaped.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t r = waitpid(pid_, &status, 0);
    // Cleared before the result is checked, so a second Wait returns -1 and the destructor does
    // not signal a reused pid.
    pid_ = -1;
    if (r < 0) return -1;
    // A killed child reports 128 plus the signal: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  // -1 marks an end that was never opened.
  int to_child_[2] = {-1, -1};
  int to_parent_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool in_child_ = false;
};

// An installation with the test catalogue in a temporary folder.
class Installation {
 public:
  // The busy timeout defaults to 300 ms, well below the file format's 1000, which keeps waits in
  // tests short.
  explicit Installation(Backend backend, int busy_timeout_ms = 300) : backend_(backend) {
    static int counter = 0;
    // The static counter is shared by every Installation in the process: the third one in pid 4321
    // is named "t4321_3", so parallel test processes do not collide.
    partial_name_ = "t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    Env* env = Env::Default();
    env->CreateDir(dir_.Sub("root"));
    env->CreateDir(dir_.Sub("proc"));
    env->WriteFileAtomic(dir_.Sub("proc/FIL_TST.XML"), kFilXml);
    env->WriteFileAtomic(dir_.Sub("proc/IND_TST.XML"), kIndXml);
    // Only BusyTimeoutMs is written for SQLite. No ArchivesFolder is written, so data sets go to
    // the default folder under proc, as archives() expects.
    std::string ini = "[Storage]\r\nBusyTimeoutMs=" + std::to_string(busy_timeout_ms) + "\r\n";
    if (backend == Backend::kPostgres) {
      // Requires PgConnInfo() to be non-null; the tests skip before building a PostgreSQL
      // installation without it.
      ini += "Backend=PostgreSQL\r\n[PostgreSQL]\r\nConnInfo=" + std::string(PgConnInfo()) + "\r\n";
    }
    env->WriteFileAtomic(dir_.Sub("root/RecMan.ini"), ini);
  }

  ~Installation() {
    // Only the process that made the installation drops its data sets, so a forked copy being
    // destroyed cannot remove them from under the test.
    if (backend_ != Backend::kPostgres || PgConnInfo() == nullptr || getpid() != owner_) return;
    DropPgDataSets(PgConnInfo(), partial_name_);
  }

  Backend backend() const { return backend_; }
  const std::string& partial_name() const { return partial_name_; }
  std::string root() const { return dir_.Sub("root"); }
  std::string proc() const { return dir_.Sub("proc"); }
  std::string archives() const { return dir_.Sub("proc/ARCHIVI"); }

  // A component bound to the installation, for the calling process.
  std::unique_ptr<RecmanComponent> NewComponent(const std::string& archive_number = "001") const {
    // Each call builds a fresh component for the calling process's pid, with user number 7. The
    // result of Initialize is not checked here.
    auto c = std::make_unique<RecmanComponentImpl>(Env::Default(), nullptr);
    c->SetPartialNameDB(partial_name_);
    c->SetSys_NumArc(archive_number);
    c->SetSys_UserNumber(7);
    c->SetSys_ProcessId(getpid());
    c->SetPathProgramma(proc());
    c->Initialize(root(), "TST", "");
    return c;
  }

  DataSetId ArchiveDataSet(const std::string& archive_number = "001") const {
    return DataSetId{partial_name_, "TST", archive_number, ""};
  }

 private:
  Backend backend_;
  TempDir dir_;
  std::string partial_name_;
  pid_t owner_ = getpid();
};

// Makes the PostgreSQL server refuse every `event` ("INSERT" or "UPDATE")
// of the archive file `file_name` that puts `marker` in a record (a trigger
// on its table, as an administrator's check might be); true when in place.
inline bool RefuseWritesCarrying(const Installation& inst, const std::string& file_name, const std::string& marker,
                                 const std::string& event) {
  PGconn* conn = PQconnectdb(PgConnInfo());
  // The schema of the installation's archive 001 data set.
  const std::string schema = PostgresSchemaName(inst.ArchiveDataSet());
  const char* values[2] = {schema.c_str(), file_name.c_str()};
  PGresult* r = PQexecParams(conn, "SELECT tbl FROM recman.files WHERE data_set = $1 AND name = $2", 2, nullptr,
                             values, nullptr, nullptr, 0);
  bool done = false;
  // The trigger is installed only when exactly one table is registered under that name.
  if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
    const std::string table = schema + "." + PQgetvalue(r, 0, 0);
    const std::string function = schema + ".refuse_" + (event == "INSERT" ? "insert" : "update");
    std::string hex;
    // Each marker byte becomes two lower-case hex digits, so no marker byte reaches the SQL text
    // as itself; decode(..., 'hex') restores the bytes on the server.
    for (unsigned char ch : marker) hex += "0123456789abcdef"[ch >> 4], hex += "0123456789abcdef"[ch & 15];
    // CREATE FUNCTION without OR REPLACE fails if the function exists, so a second call for the
    // same event returns false.
    const std::string sql = "CREATE FUNCTION " + function + "() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN " +
                            "IF position(decode('" + hex + "', 'hex') in NEW.rec) > 0 THEN " +
                            "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $f$; " + "CREATE TRIGGER " +
                            (event == "INSERT" ? "refuse_insert" : "refuse_update") + " BEFORE " + event + " ON " +
                            table + " FOR EACH ROW EXECUTE FUNCTION " + function + "()";
    PGresult* created = PQexec(conn, sql.c_str());
    // PQexec runs both statements as one transaction and reports the last result, so COMMAND_OK
    // means the function and the trigger both exist.
    done = PQresultStatus(created) == PGRES_COMMAND_OK;
    PQclear(created);
  }
  PQclear(r);
  PQfinish(conn);
  return done;
}


// Opens a file, creating it first as the program does.
inline FileHandle OpenFile(RecmanComponent* c, int file_index, int16_t* status = nullptr,
                           int16_t mode = 0) {
  // The create result is ignored, since the file may already exist. The block is refilled with
  // spaces so that nothing the create left in it goes into the open.
  std::string block(kRecmanPositionBlockSize, ' ');
  c->MyBtrCall_CreateExt(static_cast<int16_t>(file_index), -1, block);
  block.assign(kRecmanPositionBlockSize, ' ');
  int16_t st = c->MyBtrCall_OpenExt(static_cast<int16_t>(file_index), mode, block);
  // The open status is optional; the handle is returned either way.
  if (status != nullptr) *status = st;
  return FileHandle(c, block);
}

// Holds the archive's storage busy for writers until Release or destruction:
// SQLite's write lock on the data set, or PostgreSQL's EXCLUSIVE lock on the
// file's table.
class BusyHolder {
 public:
  BusyHolder(const Installation& inst, const std::string& file_name) {
    if (inst.backend() == Backend::kSqlite) {
      SqliteOptions options;
      options.archives_folder = inst.archives();
      // Uses the same path rule as the backend, with the installation's archives folder; file_name
      // is not needed because SQLite locks the whole data set.
      std::string path = SqliteBackend(Env::Default(), options).DataSetPath(inst.ArchiveDataSet());
      // BEGIN IMMEDIATE takes SQLite's write lock at once; it is held until Release commits.
      if (sqlite3_open(path.c_str(), &db_) == SQLITE_OK) {
        held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
      }
    } else {
      conn_ = PQconnectdb(PgConnInfo());
      std::string schema = PostgresSchemaName(inst.ArchiveDataSet());
      const char* values[2] = {schema.c_str(), file_name.c_str()};
      PGresult* r = PQexecParams(conn_, "SELECT tbl FROM recman.files WHERE data_set = $1 AND name = $2",
                                 2, nullptr, values, nullptr, nullptr, 0);
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
        std::string table = schema + "." + PQgetvalue(r, 0, 0);
        // The EXCLUSIVE lock lasts until the transaction ends, that is until Release sends COMMIT.
        PQclear(PQexec(conn_, "BEGIN"));
        PGresult* lock = PQexec(conn_, ("LOCK TABLE " + table + " IN EXCLUSIVE MODE").c_str());
        held_ = PQresultStatus(lock) == PGRES_COMMAND_OK;
        PQclear(lock);
      }
      PQclear(r);
    }
  }
  ~BusyHolder() { Release(); }

  bool held() const { return held_; }

  // Can be called more than once, since each handle is cleared after closing. A handle
  // sqlite3_open returned on failure is closed here too.
  void Release() {
    if (db_ != nullptr) {
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db_);
      db_ = nullptr;
    }
    if (conn_ != nullptr) {
      PQclear(PQexec(conn_, "COMMIT"));
      PQfinish(conn_);
      conn_ = nullptr;
    }
  }

 private:
  sqlite3* db_ = nullptr;
  PGconn* conn_ = nullptr;
  bool held_ = false;
};

}  // namespace zefora::recman::testing
