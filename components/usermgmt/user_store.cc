/*
 * Keeps users, programs, grants between them, per-program attributes and a hashed access code in
 * one SQLite database owned by a UserStore. Create makes the file only where none exists, writing
 * the schema, application id, version and access code hash in one transaction. Open accepts only a
 * file with that id and version that passes a quick check, then turns foreign keys on. Every query
 * goes through the local Statement wrapper. Every failure becomes a Status through Error, which
 * reads the connection's last error code. Removals touching two tables run inside BEGIN IMMEDIATE,
 * so both deletes commit or neither does.
 */
#include "user_store.h"

#include <crypt.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace zefora {

namespace {

// Marks a database as a user store of ours ("ZFUS").
constexpr int kApplicationId = 0x5A465553;
// Create writes this as user_version. Open refuses a store holding any other value.
constexpr int kSchemaVersion = 1;
// Each connection retries a locked database for up to this long (10 s) before a call fails with
// SQLITE_BUSY, which Error turns into Status::Busy.
constexpr int kBusyTimeoutMs = 10000;

// Create runs this as one sqlite3_exec inside its transaction. Names, aliases and other CP1252
// texts are BLOB columns and compare byte for byte. Codes are TEXT with NOCASE, so "abc" and "ABC"
// are the same program. attributes has no foreign keys, so RemoveUser and RemoveProgram delete its
// rows themselves, while grants go by cascade once foreign keys are on.
constexpr const char* kSchema = R"sql(
CREATE TABLE meta(
  name  TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE users(
  number        INTEGER PRIMARY KEY CHECK (number > 0),
  name          BLOB NOT NULL,
  alias         BLOB NOT NULL DEFAULT '',
  administrator INTEGER NOT NULL DEFAULT 0);
CREATE TABLE programs(
  code          TEXT PRIMARY KEY COLLATE NOCASE CHECK (code <> ''),
  id            INTEGER NOT NULL UNIQUE,
  name          BLOB NOT NULL DEFAULT '',
  drive         BLOB NOT NULL DEFAULT '',
  archive_drive BLOB NOT NULL DEFAULT '',
  key_drive     BLOB NOT NULL DEFAULT '',
  complete_path BLOB NOT NULL DEFAULT '',
  key           BLOB NOT NULL DEFAULT '',
  year          BLOB NOT NULL DEFAULT '',
  flag_program  INTEGER NOT NULL DEFAULT 0);
CREATE TABLE grants(
  user_number  INTEGER NOT NULL REFERENCES users(number) ON DELETE CASCADE,
  program_code TEXT NOT NULL COLLATE NOCASE REFERENCES programs(code) ON DELETE CASCADE,
  PRIMARY KEY (user_number, program_code));
CREATE TABLE attributes(
  program_code TEXT NOT NULL COLLATE NOCASE,
  user_number  INTEGER NOT NULL,
  name         BLOB NOT NULL,
  is_integer   INTEGER NOT NULL,
  value        BLOB NOT NULL,
  PRIMARY KEY (program_code, user_number, name));
)sql";

// One prepared statement, finalised when it goes.
class Statement {
 public:
  // A failed prepare leaves stmt_ null and rc_ holding the error. sqlite3_step on a null statement
  // returns SQLITE_MISUSE, so a caller that skips prepared() still sees the failure at Step.
  Statement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  // sqlite3_finalize accepts a null statement, so a failed prepare needs no special case here.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool prepared() const { return rc_ == SQLITE_OK; }
  void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  // Texts are bound as bytes: CP1252 is not UTF-8.
  void Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once. A temporary string, such as the
    // std::to_string result in SetAttribute, may therefore go right after binding.
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  // Code columns are ASCII and compared with NOCASE, which needs text.
  void BindCode(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return rc_ = sqlite3_step(stmt_); }
  int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) {
    // The pointer is taken before the byte count, the order SQLite recommends. A NULL column gives
    // a null pointer and so an empty string.
    const void* p = sqlite3_column_blob(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), static_cast<size_t>(n));
  }
  int rc() const { return rc_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  // Holds the prepare result until the first Step, then the result of the latest Step.
  int rc_;
};

// Salted one-way hash of an access code (the system's strongest crypt
// method). Empty on failure.
std::string HashAccessCode(const std::string& code) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // With a null prefix and a zero count, libxcrypt picks its default method and cost and draws the
  // random salt bytes itself.
  if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof(salt)) == nullptr) return std::string();
  // crypt_data is large, so it lives on the heap rather than the stack. crypt_r writes only into
  // it, keeping calls from different threads apart.
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(code.c_str(), salt, data.get());
  // crypt_r signals failure with a string starting with '*', which is never a hash, so it is
  // treated like null.
  if (hash == nullptr || hash[0] == '*') return std::string();
  return hash;
}

bool HashMatches(const std::string& code, const std::string& stored) {
  if (stored.empty()) return false;
  auto data = std::make_unique<crypt_data>();
  // Passing the stored hash as the setting makes crypt_r reuse its method and salt, so the right
  // code yields exactly the stored string.
  const char* hash = crypt_r(code.c_str(), stored.c_str(), data.get());
  if (hash == nullptr || hash[0] == '*') return false;
  size_t n = std::strlen(hash);
  if (n != stored.size()) return false;
  unsigned char diff = 0;  // constant time: the comparison does not tell where it differs
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(hash[i] ^ stored[i]);
  return diff == 0;
}

// A NUL would cut the code short at c_str() on its way to crypt_r, so "ab\0cd" would hash as "ab".
// CR and LF are refused as well, keeping the code to one line.
bool ValidCode(const std::string& code) {
  if (code.empty()) return false;
  for (char c : code) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

StoredUser ReadUser(Statement& s) {
  StoredUser u;
  u.number = static_cast<int32_t>(s.Int(0));
  u.name = s.Text(1);
  u.alias = s.Text(2);
  u.administrator = s.Int(3) != 0;
  return u;
}

// This column order fixes the indexes ReadProgram reads (0 to 9) and the parameters BindProgram
// fills (?1 to ?10). All three must change together.
constexpr const char* kProgramColumns =
    "code, id, name, drive, archive_drive, key_drive, complete_path, key, year, flag_program";

StoredProgram ReadProgram(Statement& s) {
  StoredProgram p;
  p.code = s.Text(0);
  p.id = static_cast<int32_t>(s.Int(1));
  p.name = s.Text(2);
  p.drive = s.Text(3);
  p.archive_drive = s.Text(4);
  p.key_drive = s.Text(5);
  p.complete_path = s.Text(6);
  p.key = s.Text(7);
  p.year = s.Text(8);
  p.flag_program = static_cast<int16_t>(s.Int(9));
  return p;
}

void BindProgram(Statement& s, const StoredProgram& p) {
  // Only the code is bound as text, so the column's NOCASE collation applies to it. Every other
  // string goes as bytes.
  s.BindCode(1, p.code);
  s.Bind(2, p.id);
  s.Bind(3, p.name);
  s.Bind(4, p.drive);
  s.Bind(5, p.archive_drive);
  s.Bind(6, p.key_drive);
  s.Bind(7, p.complete_path);
  s.Bind(8, p.key);
  s.Bind(9, p.year);
  s.Bind(10, p.flag_program);
}

Status OpenDatabase(const std::string& path, int flags, sqlite3** db) {
  *db = nullptr;
  // FULLMUTEX makes SQLite serialise calls on this connection across threads.
  int rc = sqlite3_open_v2(path.c_str(), db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = *db != nullptr ? sqlite3_errmsg(*db) : sqlite3_errstr(rc);
    // SQLite can return a handle even when opening fails, so it is closed here. sqlite3_close
    // ignores a null one.
    sqlite3_close(*db);
    *db = nullptr;
    // CANTOPEN covers a missing file opened without the create flag and becomes NotFound. Every
    // other failure becomes an I/O error.
    if (rc == SQLITE_CANTOPEN) return Status::NotFound("user store " + path + " cannot be opened: " + msg);
    return Status::IoError("user store " + path + ": " + msg);
  }
  sqlite3_busy_timeout(*db, kBusyTimeoutMs);
  // Only primary result codes are used, so the equality tests against SQLITE_CONSTRAINT,
  // SQLITE_BUSY and the rest in Error and the add methods match every variant of a failure.
  sqlite3_extended_result_codes(*db, 0);
  return Status::Ok();
}

}  // namespace

UserStore::~UserStore() { sqlite3_close(db_); }

std::string UserStore::PathIn(const std::string& folder) {
  // An empty folder gives the bare file name, relative to the current directory. "/srv/x" and
  // "/srv/x/" both give "/srv/x/" followed by kFileName.
  if (folder.empty()) return kFileName;
  return folder.back() == '/' ? folder + kFileName : folder + "/" + kFileName;
}

Status UserStore::Error(const std::string& what) const {
  // Reads the connection's last error, so it must run right after the failing call, before
  // anything else uses db_. A broken unique, key or check constraint maps to AlreadyExists, a
  // damaged or foreign file to Invalid, and a lock held too long to Busy.
  int rc = sqlite3_errcode(db_);
  std::string msg = what + " in " + path_ + ": " + sqlite3_errmsg(db_);
  if (rc == SQLITE_CONSTRAINT) return Status::AlreadyExists(msg);
  if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) return Status::Invalid(msg);
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return Status::Busy(msg);
  return Status::IoError(msg);
}

Status UserStore::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Error("store command failed");
  return Status::Ok();
}

Status UserStore::Create(const std::string& folder, const std::string& access_code,
                         std::unique_ptr<UserStore>* store) {
  store->reset();
  if (!ValidCode(access_code)) return Status::Invalid("the access code must be one line of text, not empty");
  std::string path = PathIn(folder);
  // Never replace an existing store: open without creating first.
  sqlite3* probe = nullptr;
  // A read-only open never creates a file. SQLite reads nothing at open time, so any existing file
  // at the path counts as a store and is left untouched.
  if (sqlite3_open_v2(path.c_str(), &probe, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_close(probe);
    return Status::AlreadyExists("a user store already exists at " + path);
  }
  // A failed open may still have returned a handle, which is closed here.
  sqlite3_close(probe);

  // The hash is made before the database is opened with the create flag, so a hashing failure
  // creates nothing.
  std::string hash = HashAccessCode(access_code);
  if (hash.empty()) return Status::IoError("the access code could not be hashed");

  sqlite3* db = nullptr;
  Status s = OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db);
  if (!s.ok()) return s;
  std::unique_ptr<UserStore> created(new UserStore(db, path));
  // IMMEDIATE takes the write lock at once. Of two processes creating the store together, only one
  // finds sqlite_master empty below; the other waits up to the busy timeout and then sees the
  // tables.
  s = created->Exec("BEGIN IMMEDIATE");
  if (!s.ok()) return s;
  // A store another process created in the meantime is left alone.
  {
    Statement count(db, "SELECT count(*) FROM sqlite_master");
    if (!count.prepared() || count.Step() != SQLITE_ROW) return created->Error("cannot read the new store");
    if (count.Int(0) != 0) {
      created->Exec("ROLLBACK");
      return Status::AlreadyExists("a user store already exists at " + path);
    }
  }
  s = created->Exec(kSchema);
  if (s.ok()) {
    std::string pragmas = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                          "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
    s = created->Exec(pragmas.c_str());
  }
  if (s.ok()) {
    Statement ins(db, "INSERT INTO meta(name, value) VALUES ('access_code', ?1)");
    // The hash is ASCII, so binding it as text keeps the value column's TEXT type.
    ins.BindCode(1, hash);
    if (ins.Step() != SQLITE_DONE) s = created->Error("cannot record the access code");
  }
  if (s.ok()) s = created->Exec("COMMIT");
  if (!s.ok()) {
    created->Exec("ROLLBACK");
    return s;
  }
  *store = std::move(created);
  return Status::Ok();
}

Status UserStore::Open(const std::string& folder, std::unique_ptr<UserStore>* store) {
  store->reset();
  std::string path = PathIn(folder);
  sqlite3* db = nullptr;
  // Without the create flag, a missing file fails here with NotFound.
  Status s = OpenDatabase(path, SQLITE_OPEN_READWRITE, &db);
  if (!s.ok()) return s;
  std::unique_ptr<UserStore> opened(new UserStore(db, path));
  Statement app(db, "PRAGMA application_id");
  if (!app.prepared() || app.Step() != SQLITE_ROW) {
    return Status::Invalid("user store " + path + " is not readable: " + sqlite3_errmsg(db));
  }
  // Any SQLite database that lacks the id Create writes is refused here, even one that opens and
  // reads without error.
  if (app.Int(0) != kApplicationId) return Status::Invalid(path + " is not a user store");
  Statement ver(db, "PRAGMA user_version");
  if (!ver.prepared() || ver.Step() != SQLITE_ROW || ver.Int(0) != kSchemaVersion) {
    return Status::Invalid("user store " + path + " has a layout this program does not know");
  }
  // quick_check returns the single row "ok" when it finds no damage and one row per problem
  // otherwise, so reading the first row is enough.
  Statement check(db, "PRAGMA quick_check");
  if (!check.prepared() || check.Step() != SQLITE_ROW || check.Text(0) != "ok") {
    return Status::Invalid("user store " + path + " is damaged");
  }
  // Foreign keys are a per-connection setting. With them on, deleting a user or a program cascades
  // to its grants.
  s = opened->Exec("PRAGMA foreign_keys = ON");
  if (!s.ok()) return s;
  *store = std::move(opened);
  return Status::Ok();
}

bool UserStore::CheckAccessCode(const std::string& code) {
  // A store without the access_code row, or one that cannot be read, refuses every code.
  Statement s(db_, "SELECT value FROM meta WHERE name = 'access_code'");
  if (!s.prepared() || s.Step() != SQLITE_ROW) return false;
  return HashMatches(code, s.Text(0));
}

Status UserStore::SetAccessCode(const std::string& code) {
  if (!ValidCode(code)) return Status::Invalid("the access code must be one line of text, not empty");
  std::string hash = HashAccessCode(code);
  if (hash.empty()) return Status::IoError("the access code could not be hashed");
  // The name key makes this replace the one access_code row, or add it when missing.
  Statement s(db_, "INSERT OR REPLACE INTO meta(name, value) VALUES ('access_code', ?1)");
  s.BindCode(1, hash);
  if (s.Step() != SQLITE_DONE) return Error("cannot record the access code");
  return Status::Ok();
}

// ---- users ----

Status UserStore::AddUser(const StoredUser& user) {
  // This is checked before SQLite, which would report the CHECK (number > 0) as a constraint
  // failure, and so as AlreadyExists.
  if (user.number < 1) return Status::Invalid("a user number must be 1 or more");
  Statement s(db_, "INSERT INTO users(number, name, alias, administrator) VALUES (?1, ?2, ?3, ?4)");
  s.Bind(1, user.number);
  s.Bind(2, user.name);
  s.Bind(3, user.alias);
  s.Bind(4, user.administrator ? 1 : 0);
  if (s.Step() != SQLITE_DONE) {
    // With the number already checked, a constraint failure here can only be the primary key: the
    // number is taken.
    if (sqlite3_errcode(db_) == SQLITE_CONSTRAINT) {
      return Status::AlreadyExists("user " + std::to_string(user.number) + " already exists");
    }
    return Error("cannot add user " + std::to_string(user.number));
  }
  return Status::Ok();
}

Status UserStore::UpdateUser(const StoredUser& user) {
  Statement s(db_, "UPDATE users SET name = ?2, alias = ?3, administrator = ?4 WHERE number = ?1");
  s.Bind(1, user.number);
  s.Bind(2, user.name);
  s.Bind(3, user.alias);
  s.Bind(4, user.administrator ? 1 : 0);
  if (s.Step() != SQLITE_DONE) return Error("cannot change user " + std::to_string(user.number));
  // An UPDATE that matches no row still succeeds. A change count of 0 is what marks an unknown
  // number.
  if (sqlite3_changes(db_) == 0) return Status::NotFound("there is no user " + std::to_string(user.number));
  return Status::Ok();
}

Status UserStore::RemoveUser(int32_t number) {
  Status st = Exec("BEGIN IMMEDIATE");
  if (!st.ok()) return st;
  // attributes has no foreign key, so the user's own attribute rows are deleted by hand. Grants
  // follow by cascade.
  Statement attrs(db_, "DELETE FROM attributes WHERE user_number = ?1");
  attrs.Bind(1, number);
  Statement user(db_, "DELETE FROM users WHERE number = ?1");
  user.Bind(1, number);
  if (attrs.Step() != SQLITE_DONE || user.Step() != SQLITE_DONE) {
    // Error runs before ROLLBACK, because ROLLBACK would replace the connection's last error.
    st = Error("cannot remove user " + std::to_string(number));
    Exec("ROLLBACK");
    return st;
  }
  // sqlite3_changes counts the last statement run, the users delete. A count of 0 means no such
  // user, and the rollback also restores any attribute rows of that number deleted just before.
  if (sqlite3_changes(db_) == 0) {
    Exec("ROLLBACK");
    return Status::NotFound("there is no user " + std::to_string(number));
  }
  return Exec("COMMIT");
}

Status UserStore::FindUser(int32_t number, std::optional<StoredUser>* user) {
  user->reset();
  Statement s(db_, "SELECT number, name, alias, administrator FROM users WHERE number = ?1");
  s.Bind(1, number);
  int rc = s.Step();
  // A missing user is not an error: the result is Ok with user left empty.
  if (rc == SQLITE_ROW) *user = ReadUser(s);
  else if (rc != SQLITE_DONE) return Error("cannot read user " + std::to_string(number));
  return Status::Ok();
}

Status UserStore::ListUsers(std::vector<StoredUser>* users) {
  users->clear();
  Statement s(db_, "SELECT number, name, alias, administrator FROM users ORDER BY number");
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) users->push_back(ReadUser(s));
  if (rc != SQLITE_DONE) return Error("cannot list the users");
  return Status::Ok();
}

// ---- programs ----

Status UserStore::AddProgram(const StoredProgram& program) {
  // The schema's CHECK would catch an empty code too, but a constraint failure is reported as a
  // duplicate.
  if (program.code.empty()) return Status::Invalid("a program needs a code");
  std::string sql = std::string("INSERT INTO programs(") + kProgramColumns +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
  Statement s(db_, sql.c_str());
  BindProgram(s, program);
  if (s.Step() != SQLITE_DONE) {
    if (sqlite3_errcode(db_) == SQLITE_CONSTRAINT) {
      // The failing constraint may be the code, compared without case, or the unique id, so the
      // message names both.
      return Status::AlreadyExists("a program with code " + program.code + " or id " + std::to_string(program.id) +
                                   " already exists");
    }
    return Error("cannot add program " + program.code);
  }
  return Status::Ok();
}

Status UserStore::UpdateProgram(const StoredProgram& program) {
  Statement s(db_,
              "UPDATE programs SET id = ?2, name = ?3, drive = ?4, archive_drive = ?5, key_drive = ?6, "
              "complete_path = ?7, key = ?8, year = ?9, flag_program = ?10 WHERE code = ?1");
  // The row is found by code with NOCASE, so an update never changes the code. A constraint
  // failure can then only be an id another program holds.
  BindProgram(s, program);
  if (s.Step() != SQLITE_DONE) {
    if (sqlite3_errcode(db_) == SQLITE_CONSTRAINT) {
      return Status::AlreadyExists("another program already has id " + std::to_string(program.id));
    }
    return Error("cannot change program " + program.code);
  }
  if (sqlite3_changes(db_) == 0) return Status::NotFound("there is no program " + program.code);
  return Status::Ok();
}

Status UserStore::RemoveProgram(const std::string& code) {
  Status st = Exec("BEGIN IMMEDIATE");
  if (!st.ok()) return st;
  Statement attrs(db_, "DELETE FROM attributes WHERE program_code = ?1");
  attrs.BindCode(1, code);
  Statement prog(db_, "DELETE FROM programs WHERE code = ?1");
  prog.BindCode(1, code);
  if (attrs.Step() != SQLITE_DONE || prog.Step() != SQLITE_DONE) {
    st = Error("cannot remove program " + code);
    Exec("ROLLBACK");
    return st;
  }
  // As in RemoveUser, the count is that of the programs delete.
  if (sqlite3_changes(db_) == 0) {
    Exec("ROLLBACK");
    return Status::NotFound("there is no program " + code);
  }
  return Exec("COMMIT");
}

Status UserStore::FindProgram(const std::string& code, std::optional<StoredProgram>* program) {
  program->reset();
  std::string sql = std::string("SELECT ") + kProgramColumns + " FROM programs WHERE code = ?1";
  Statement s(db_, sql.c_str());
  // NOCASE finds "ABC" when asked for "abc", and the result keeps the stored spelling.
  s.BindCode(1, code);
  int rc = s.Step();
  if (rc == SQLITE_ROW) *program = ReadProgram(s);
  else if (rc != SQLITE_DONE) return Error("cannot read program " + code);
  return Status::Ok();
}

Status UserStore::ListPrograms(std::vector<StoredProgram>* programs) {
  programs->clear();
  std::string sql = std::string("SELECT ") + kProgramColumns + " FROM programs ORDER BY code";
  Statement s(db_, sql.c_str());
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) programs->push_back(ReadProgram(s));
  if (rc != SQLITE_DONE) return Error("cannot list the programs");
  return Status::Ok();
}

Status UserStore::GrantProgram(int32_t user_number, const std::string& code) {
  std::optional<StoredUser> user;
  std::optional<StoredProgram> program;
  // Both rows are looked up first, so a missing user or program gives NotFound rather than a
  // foreign key failure that Error would call AlreadyExists.
  Status st = FindUser(user_number, &user);
  if (st.ok()) st = FindProgram(code, &program);
  if (!st.ok()) return st;
  if (!user) return Status::NotFound("there is no user " + std::to_string(user_number));
  if (!program) return Status::NotFound("there is no program " + code);
  // OR IGNORE makes a repeated grant succeed without adding a second row.
  Statement s(db_, "INSERT OR IGNORE INTO grants(user_number, program_code) VALUES (?1, ?2)");
  s.Bind(1, user_number);
  // The stored spelling of the code goes into the grant rather than the caller's.
  s.BindCode(2, program->code);
  if (s.Step() != SQLITE_DONE) return Error("cannot grant program " + code);
  return Status::Ok();
}

Status UserStore::RevokeProgram(int32_t user_number, const std::string& code) {
  Statement s(db_, "DELETE FROM grants WHERE user_number = ?1 AND program_code = ?2");
  s.Bind(1, user_number);
  s.BindCode(2, code);
  if (s.Step() != SQLITE_DONE) return Error("cannot revoke program " + code);
  // A count of 0 means there was no such grant row. An administrator reached only through the flag
  // lands here too.
  if (sqlite3_changes(db_) == 0) {
    return Status::NotFound("user " + std::to_string(user_number) + " was not granted program " + code);
  }
  return Status::Ok();
}

Status UserStore::ProgramsOfUser(int32_t user_number, std::vector<StoredProgram>* programs) {
  programs->clear();
  // An administrator gets every program, and any other user only those with a grant row. An
  // unknown number gets an empty list and Ok, since no users row matches.
  std::string sql = std::string("SELECT ") + kProgramColumns +
                    " FROM programs WHERE EXISTS (SELECT 1 FROM users u WHERE u.number = ?1 AND"
                    " (u.administrator <> 0 OR EXISTS (SELECT 1 FROM grants g"
                    " WHERE g.user_number = u.number AND g.program_code = programs.code)))"
                    " ORDER BY code";
  Statement s(db_, sql.c_str());
  s.Bind(1, user_number);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) programs->push_back(ReadProgram(s));
  if (rc != SQLITE_DONE) return Error("cannot list the programs of user " + std::to_string(user_number));
  return Status::Ok();
}

// ---- attributes ----

Status UserStore::GetAttribute(const std::string& program_code, int32_t user_number, const std::string& name,
                               std::optional<StoredValue>* value) {
  value->reset();
  // The user's own value first, the shared one (user 0) otherwise.
  Statement s(db_,
              "SELECT is_integer, value FROM attributes WHERE program_code = ?1 AND name = ?3"
              " AND user_number IN (?2, 0) ORDER BY user_number DESC LIMIT 1");
  s.BindCode(1, program_code);
  s.Bind(2, user_number);
  s.Bind(3, name);
  // DESC puts the user's own row ahead of the shared one. For user 7 with rows for 7 and 0 on
  // "width", the 7 row comes back; with only the 0 row, that one does.
  int rc = s.Step();
  if (rc == SQLITE_ROW) {
    StoredValue v;
    v.is_integer = s.Int(0) != 0;
    v.text = s.Text(1);
    // Integers are kept as decimal text. atoi reads them back and the cast narrows to 16 bits, so
    // "12" gives 12, and the text is then cleared.
    if (v.is_integer) {
      v.integer = static_cast<int16_t>(std::atoi(v.text.c_str()));
      v.text.clear();
    }
    *value = v;
  } else if (rc != SQLITE_DONE) {
    return Error("cannot read attribute " + name + " of program " + program_code);
  }
  return Status::Ok();
}

Status UserStore::SetAttribute(const std::string& program_code, int32_t user_number, const std::string& name,
                               const StoredValue& value) {
  // user_number 0 stands for the shared value that GetAttribute falls back on.
  if (program_code.empty() || name.empty()) return Status::Invalid("an attribute needs a program code and a name");
  Statement s(db_,
              "INSERT OR REPLACE INTO attributes(program_code, user_number, name, is_integer, value)"
              " VALUES (?1, ?2, ?3, ?4, ?5)");
  s.BindCode(1, program_code);
  s.Bind(2, user_number);
  s.Bind(3, name);
  s.Bind(4, value.is_integer ? 1 : 0);
  // An integer is written as its decimal text, the form GetAttribute and ListAttributes read back
  // with atoi.
  s.Bind(5, value.is_integer ? std::to_string(value.integer) : value.text);
  if (s.Step() != SQLITE_DONE) return Error("cannot store attribute " + name + " of program " + program_code);
  return Status::Ok();
}

Status UserStore::RemoveAttribute(const std::string& program_code, int32_t user_number, const std::string& name) {
  // Only the exact user's row goes. Removing user 7's value leaves the shared user 0 value for
  // GetAttribute to return.
  Statement s(db_, "DELETE FROM attributes WHERE program_code = ?1 AND user_number = ?2 AND name = ?3");
  s.BindCode(1, program_code);
  s.Bind(2, user_number);
  s.Bind(3, name);
  if (s.Step() != SQLITE_DONE) return Error("cannot remove attribute " + name);
  if (sqlite3_changes(db_) == 0) return Status::NotFound("there is no attribute " + name + " of " + program_code);
  return Status::Ok();
}

Status UserStore::ListAttributes(const std::string& program_code, std::vector<StoredAttribute>* attributes) {
  attributes->clear();
  Statement s(db_,
              "SELECT program_code, user_number, name, is_integer, value FROM attributes"
              " WHERE ?1 = '' OR program_code = ?1 ORDER BY program_code, user_number, name");
  // An empty code binds '' as text, so the first test is true and the attributes of every program
  // are listed.
  s.BindCode(1, program_code);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    StoredAttribute a;
    a.program_code = s.Text(0);
    a.user_number = static_cast<int32_t>(s.Int(1));
    a.name = s.Text(2);
    a.value.is_integer = s.Int(3) != 0;
    a.value.text = s.Text(4);
    if (a.value.is_integer) {
      a.value.integer = static_cast<int16_t>(std::atoi(a.value.text.c_str()));
      a.value.text.clear();
    }
    attributes->push_back(std::move(a));
  }
  if (rc != SQLITE_DONE) return Error("cannot list the attributes");
  return Status::Ok();
}

}  // namespace zefora
