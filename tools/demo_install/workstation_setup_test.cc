#include "demo_install/workstation_setup.h"

#include <dirent.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "demo_install/demo_sources.h"
#include "demo_install/pg_passfile.h"
#include "demo_install/postgres_login_check.h"
#include "platform/test_temp_dir.h"

namespace zefora::demo {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

std::string Read(const std::string& path) {
  std::string text;
  EXPECT_TRUE(Env::Default()->ReadFile(path, &text).ok()) << path;
  return text;
}

PostgresSettings Server(const std::string& host, const std::string& port, const std::string& database,
                        const std::string& user) {
  PostgresSettings pg;
  pg.host = host;
  pg.port = port;
  pg.database = database;
  pg.user = user;
  return pg;
}

// The password file gets the line of a server, database and user that it
// has no line for, keeps every other line, takes an escaped password and
// ends owner-only; a line that libpq would take first with another password
// (the same key, or a wildcard) is never replaced: refused, named, and the
// file left byte for byte.
TEST(StorePostgresPasswordTest, AddsMissingLineNeverReplacesAnotherPassword) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    const char* password;
    bool refused;
    const char* after;   // the file's text when not refused
    const char* named;   // part of the refusal
  };
  const Case cases[] = {
      {"no file", nullptr, "pw", false, "db1:5433:zefora:zefora:pw\n", ""},
      {"other servers kept", "other:5432:db:u:keep\n", "pw", false,
       "other:5432:db:u:keep\ndb1:5433:zefora:zefora:pw\n", ""},
      {"last line without newline", "other:5432:db:u:keep", "pw", false,
       "other:5432:db:u:keep\ndb1:5433:zefora:zefora:pw\n", ""},
      {"escaped password", "", "new:pa\\ss", false, "db1:5433:zefora:zefora:new\\:pa\\\\ss\n", ""},
      {"same password already", "# c\ndb1:5433:zefora:zefora:pw\n", "pw", false,
       "# c\ndb1:5433:zefora:zefora:pw\n", ""},
      {"another password", "other:5432:db:u:keep\ndb1:5433:zefora:zefora:old\n", "typo", true, nullptr, "line 2"},
      {"wildcard first", "*:*:*:zefora:old\ndb1:5433:zefora:zefora:pw\n", "pw", true, nullptr, "line 1"},
  };
  Env* env = Env::Default();
  const PostgresSettings pg = Server("db1", "5433", "zefora", "zefora");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.path() + "/pgpass";
    if (c.before != nullptr) {
      ASSERT_TRUE(env->WriteFileAtomic(file, c.before).ok());
      ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    }
    Status s = StorePostgresPassword(env, file, pg, c.password);
    if (c.refused) {
      EXPECT_EQ(s.code(), Status::Code::kInvalid) << s.ToString();
      EXPECT_NE(s.message().find(c.named), std::string::npos) << s.message();
      EXPECT_EQ(s.message().find("old"), std::string::npos) << "the refusal shows a password: " << s.message();
      EXPECT_EQ(Read(file), c.before);
      EXPECT_EQ(ModeOf(file), 0644u);
    } else {
      ASSERT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(Read(file), c.after);
      EXPECT_EQ(ModeOf(file), 0600u);
    }
  }
}

// ---- the checks before the set-up changes anything ----

// Everything of a folder tree as it lies on disk: for each entry below it,
// its kind, its mode and its content (a file) or its target (a link).
using Snapshot = std::map<std::string, std::string>;

void Take(const std::string& path, const std::string& name, Snapshot* out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  std::string entry = std::to_string(st.st_mode);
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    entry += " -> " + std::string(target, n > 0 ? n : 0);
  } else if (S_ISREG(st.st_mode)) {
    std::string text;
    Env::Default()->ReadFile(path, &text);
    entry += " " + text;
  } else if (S_ISDIR(st.st_mode)) {
    if (DIR* d = ::opendir(path.c_str())) {
      while (struct dirent* e = ::readdir(d)) {
        std::string child = e->d_name;
        if (child != "." && child != "..") Take(path + "/" + child, name + "/" + child, out);
      }
      ::closedir(d);
    }
  }
  (*out)[name] = entry;
}

Snapshot TakeSnapshot(const std::string& root) {
  Snapshot snapshot;
  Take(root, "", &snapshot);
  return snapshot;
}

// The sources as this build lays them out (the layout file beside the tests).
DemoSources BuildSources() {
  DemoSources sources;
  Env* env = Env::Default();
  Status s = LocateDemoSources(env, env->ExecutablePath(), InstalledLayout{}, &sources);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return sources;
}

const char* PgConnInfo() {
  const char* conninfo = std::getenv("ZEFORA_TEST_PG_CONNINFO");
  return conninfo != nullptr && conninfo[0] != '\0' ? conninfo : nullptr;
}

// A value of a libpq connection string ("host=... port=...").
std::string ConnInfoValue(const char* conninfo, const char* keyword) {
  std::string value;
  PQconninfoOption* options = PQconninfoParse(conninfo, nullptr);
  for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
    if (std::string(o->keyword) == keyword && o->val != nullptr) value = o->val;
  }
  PQconninfoFree(options);
  return value;
}

void AdminSql(const std::string& sql) {
  PGconn* conn = PQconnectdb(PgConnInfo());
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  PGresult* result = PQexec(conn, sql.c_str());
  EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(conn);
  PQclear(result);
  PQfinish(conn);
}

// One working workstation on a SQLite installation, a second shared folder
// with nothing in it yet, and the user's password file holding the line of
// a PostgreSQL server that works today.
class SetupFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    good_ = OptionsFor("ws", "share");
    ASSERT_TRUE(CreateDirs(env_, good_.install.shared_folder).ok());
    ASSERT_TRUE(CreateDirs(env_, dir_.Sub("share2")).ok());
    ASSERT_TRUE(CreateDirs(env_, dir_.Sub("home")).ok());
    ASSERT_TRUE(env_->WritePrivateFileAtomic(passfile(), "db1:5432:zefora:zefora:good\n").ok());
    std::string report;
    Status s = SetUpNewInstallation(env_, good_, &report);
    ASSERT_TRUE(s.ok()) << s.ToString();
  }

  std::string passfile() const { return dir_.Sub("home/.pgpass"); }

  SetupOptions OptionsFor(const std::string& prefix, const std::string& shared) {
    SetupOptions options;
    options.install.prefix = dir_.Sub(prefix);
    options.install.drive = 'S';
    options.install.shared_folder = dir_.Sub(shared);
    options.install.sources = sources_;
    options.pg_passfile = passfile();
    options.server_check = [](const PostgresSettings&, const std::string&) { return Status::Ok(); };
    return options;
  }

  // Turns the installation into one whose archives are on a PostgreSQL
  // server, with `password` in its secrets.
  void MakePostgresInstallation(const PostgresSettings& pg, const std::string& password) {
    const std::string root = good_.install.shared_folder + "/NARO-STD/";
    std::string secrets = Read(root + kSecretsFileName);
    ASSERT_TRUE(env_->WritePrivateFileAtomic(root + kSecretsFileName,
                                             secrets + "\r\n[PostgreSQL]\r\nPassword=" + password + "\r\n")
                    .ok());
    ASSERT_TRUE(env_->WriteFileAtomic(root + "RecMan.ini", "[Storage]\r\nBackend=PostgreSQL\r\n\r\n[PostgreSQL]\r\nHost=" +
                                                              pg.host + "\r\nPort=" + pg.port + "\r\nDatabase=" +
                                                              pg.database + "\r\nUser=" + pg.user + "\r\n")
                    .ok());
  }

  enum class Command { kNew, kJoin, kUpdate };

  // Runs the command, expects it refused with `code` and a message holding
  // `named`, and the whole test folder (prefixes, registries, shared
  // folders, the password file) byte for byte as it was.
  void ExpectRefusedAndUnchanged(Command command, const SetupOptions& options, Status::Code code,
                                 const std::string& named) {
    const Snapshot before = TakeSnapshot(dir_.path());
    std::string report;
    Status s = command == Command::kNew    ? SetUpNewInstallation(env_, options, &report)
               : command == Command::kJoin ? JoinInstallation(env_, options, &report)
                                           : UpdateInstallation(env_, options, &report);
    EXPECT_EQ(s.code(), code) << s.ToString();
    EXPECT_NE(s.message().find(named), std::string::npos) << s.message();
    const Snapshot after = TakeSnapshot(dir_.path());
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [path, entry] : before) {
      auto found = after.find(path);
      if (found == after.end()) {
        ADD_FAILURE() << path << " is gone";
      } else if (found->second != entry) {
        ADD_FAILURE() << path << " changed";
      }
    }
    for (const auto& [path, entry] : after) {
      if (before.count(path) == 0) ADD_FAILURE() << path << " was made";
    }
  }

  Env* env_ = Env::Default();
  TempDir dir_;
  DemoSources sources_ = BuildSources();
  SetupOptions good_;
};

// Each refused set-up leaves the workstation that works, the shared
// folders and the password file as they were.
TEST_F(SetupFailureTest, RefusedSetUpChangesNothing) {
  struct Case {
    const char* name;
    Command command;
    std::function<void(SetupOptions*)> change;  // of the options of the working workstation
    Status::Code code;
    const char* named;
  };
  const std::string typo = dir_.Sub("shrae");
  const Case cases[] = {
      {"join, mistyped shared folder", Command::kJoin, [&](SetupOptions* o) { o->install.shared_folder = typo; },
       Status::Code::kNotFound, "shrae"},
      {"update, mistyped shared folder", Command::kUpdate, [&](SetupOptions* o) { o->install.shared_folder = typo; },
       Status::Code::kNotFound, "shrae"},
      {"update, folder without an installation", Command::kUpdate,
       [&](SetupOptions* o) { o->install.shared_folder = dir_.Sub("share2"); }, Status::Code::kNotFound,
       "no installation"},
      {"join on another drive, folder without an installation", Command::kJoin,
       [&](SetupOptions* o) {
         o->install.shared_folder = dir_.Sub("share2");
         o->install.drive = 'T';
       },
       Status::Code::kNotFound, "no installation"},
      {"new over an installation", Command::kNew, [](SetupOptions*) {}, Status::Code::kAlreadyExists, "join"},
      {"new, a part to install missing", Command::kNew,
       [&](SetupOptions* o) {
         o->install.shared_folder = dir_.Sub("share2");
         o->install.sources.reference_db = dir_.Sub("nowhere.sqlite");
       },
       Status::Code::kNotFound, "nowhere.sqlite"},
      {"new, prefix under a file", Command::kNew,
       [&](SetupOptions* o) {
         o->install.shared_folder = dir_.Sub("share2");
         o->install.prefix = passfile() + "/ws";
       },
       Status::Code::kInvalid, "not a folder"},
      {"new on PostgreSQL, the password file gives another password", Command::kNew,
       [&](SetupOptions* o) {
         o->install.shared_folder = dir_.Sub("share2");
         o->postgres = true;
         o->pg = Server("db1", "5432", "zefora", "zefora");
         o->pg_password = "typo";
       },
       Status::Code::kInvalid, ".pgpass line 1"},
      {"new on PostgreSQL, a schema name that is no plain identifier", Command::kNew,
       [&](SetupOptions* o) {
         o->install.shared_folder = dir_.Sub("share2");
         o->postgres = true;
         o->pg = Server("db1", "5432", "zefora", "zefora");
         o->pg.schema = "x\";DROP SCHEMA y";
         o->pg_password = "good";
       },
       Status::Code::kInvalid, "--schema"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupOptions options = good_;
    c.change(&options);
    ExpectRefusedAndUnchanged(c.command, options, c.code, c.named);
  }
}

// Joining with an access code that does not open the user store, or with
// a password the password file already gives otherwise, is refused before
// the new workstation gets anything.
TEST_F(SetupFailureTest, RefusedJoinChangesNothing) {
  SetupOptions second = OptionsFor("ws2", "share");
  const std::string secrets = good_.install.shared_folder + "/NARO-STD/" + kSecretsFileName;

  MakePostgresInstallation(Server("db1", "5432", "zefora", "zefora"), "changed");
  ExpectRefusedAndUnchanged(Command::kJoin, second, Status::Code::kInvalid, ".pgpass line 1");

  ASSERT_TRUE(env_->WritePrivateFileAtomic(secrets, "[Installation]\r\nAccessCode=000000x\r\n").ok());
  ExpectRefusedAndUnchanged(Command::kJoin, second, Status::Code::kPermission, "does not open the user store");
}

// A registry or password file that cannot be rewritten stops the set-up
// before it starts (not half-way); the check is of the file's mode, so it
// holds for root too.
TEST_F(SetupFailureTest, ReadOnlyFilesStopTheSetUpBeforeItStarts) {
  SetupOptions options = good_;
  const std::string registry = good_.install.prefix + "/registry.ini";
  ASSERT_EQ(::chmod(registry.c_str(), 0400), 0);
  ExpectRefusedAndUnchanged(Command::kJoin, options, Status::Code::kPermission, "registry.ini is read-only");
  ASSERT_EQ(::chmod(registry.c_str(), 0600), 0);

  ASSERT_EQ(::chmod(passfile().c_str(), 0400), 0);
  MakePostgresInstallation(Server("db2", "5432", "zefora", "zefora"), "pw");
  ExpectRefusedAndUnchanged(Command::kJoin, OptionsFor("ws2", "share"), Status::Code::kPermission,
                            ".pgpass is read-only");
}

// The same checks against the test PostgreSQL server: a password it
// refuses, a user without the right to create the archives' schemas, a
// server that does not answer. The real server check is used.
TEST_F(SetupFailureTest, ServerRefusalsChangeNothing) {
  const char* conninfo = PgConnInfo();
  if (conninfo == nullptr) GTEST_SKIP() << "ZEFORA_TEST_PG_CONNINFO is not set (source scripts/test-postgres.sh start)";
  const std::string host = ConnInfoValue(conninfo, "host");
  const std::string port = ConnInfoValue(conninfo, "port");
  const std::string database = ConnInfoValue(conninfo, "dbname");
  const char* checked = std::getenv("ZEFORA_TEST_PG_CHECKED_USER");
  const std::string no_create = "zefora_nocreate_" + std::to_string(::getpid());
  AdminSql("CREATE ROLE " + no_create + " LOGIN");

  struct Case {
    const char* name;
    std::string user;
    std::string port;
    Status::Code code;
    const char* named;
  };
  std::vector<Case> cases = {
      {"a user without CREATE", no_create, port, Status::Code::kPermission, "GRANT CREATE"},
      {"a server that does not answer", no_create, "1", Status::Code::kIoError, "cannot be reached"},
  };
  if (checked != nullptr && checked[0] != '\0') {
    cases.push_back({"a password the server refuses", checked, port, Status::Code::kPermission, "refuses the password"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupOptions options = good_;
    options.server_check = nullptr;
    options.install.shared_folder = dir_.Sub("share2");
    options.postgres = true;
    options.pg = Server(host, c.port, database, c.user);
    options.pg_password = "not-the-password";
    ExpectRefusedAndUnchanged(Command::kNew, options, c.code, c.named);
  }

  // Joining with the password the installation's secrets hold, which the
  // server refuses.
  if (checked != nullptr && checked[0] != '\0') {
    MakePostgresInstallation(Server(host, port, database, checked), "not-the-password");
    SetupOptions second = OptionsFor("ws2", "share");
    second.server_check = nullptr;
    ExpectRefusedAndUnchanged(Command::kJoin, second, Status::Code::kPermission, "refuses the password");
  }
  AdminSql("DROP ROLE " + no_create);
}

// The default schema name comes from the shared folder's own name, made a
// plain identifier; a name that would not be a valid one gives "zefora".
TEST(DefaultSchemaNameTest, IsThePlainNameOfTheSharedFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/zefora", "zefora"},
      {"/srv/zefora-tls/", "zefora_tls"},
      {"/mnt/Studio Rossi & Figli", "studio_rossi_figli"},
      {"/srv/a-very-long-name-of-a-shared-folder", "a_very_long_name_of"},
      {"/srv/2023", "zefora"},
      {"/srv/pgdata", "zefora"},
      {"/srv/vqstudio", "zefora"},
      {"/srv/---", "zefora"},
      {"/", "zefora"},
  };
  for (const auto& [folder, name] : cases) EXPECT_EQ(DefaultSchemaName(folder), name) << folder;
}

// Against the test PostgreSQL server: "new" marks its schema name; a
// second installation onto the same database under that name is refused,
// names the first one's shared folder and "join", and changes nothing, in
// the folders or in the marks; under its own (default) name it is made and
// stays apart; the first one's workstations join it under its name, and a
// "new" that stopped before its secrets runs again under its own mark.
TEST_F(SetupFailureTest, SecondInstallationUnderTakenSchemaNameIsRefused) {
  const char* conninfo = PgConnInfo();
  if (conninfo == nullptr) GTEST_SKIP() << "ZEFORA_TEST_PG_CONNINFO is not set (source scripts/test-postgres.sh start)";
  const std::string tag = std::to_string(::getpid());
  const std::string taken = "taken" + tag;
  struct DropMarks {
    std::string tag;
    ~DropMarks() {
      if (PgConnInfo() != nullptr) AdminSql("DELETE FROM recman.installations WHERE schema LIKE '%" + tag + "'");
    }
  } drop{tag};
  const PostgresSettings pg = Server(ConnInfoValue(conninfo, "host"), ConnInfoValue(conninfo, "port"),
                                     ConnInfoValue(conninfo, "dbname"), ConnInfoValue(conninfo, "user"));
  auto on_server = [&](const std::string& prefix, const std::string& shared, const std::string& schema) {
    SetupOptions options = OptionsFor(prefix, shared);
    options.server_check = nullptr;
    options.postgres = true;
    options.pg = pg;
    options.pg.schema = schema;
    options.pg_password = "any";
    return options;
  };
  ASSERT_TRUE(CreateDirs(env_, dir_.Sub("first")).ok());
  ASSERT_TRUE(CreateDirs(env_, dir_.Sub("office" + tag)).ok());
  std::string report;
  Status s = SetUpNewInstallation(env_, on_server("ws1", "first", taken), &report);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_NE(report.find("archive schemas   " + taken + "_*"), std::string::npos) << report;
  const std::string recman = Read(dir_.Sub("first/NARO-STD/RecMan.ini"));
  EXPECT_NE(recman.find("Schema=" + taken + "\r\n"), std::string::npos) << recman;

  auto marks = [] {
    PGconn* conn = PQconnectdb(PgConnInfo());
    PGresult* r = PQexec(conn, "SELECT string_agg(schema || ' ' || installation || ' ' || shared_folder, ';' "
                               "ORDER BY schema) FROM recman.installations");
    std::string text = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "unreadable";
    PQclear(r);
    PQfinish(conn);
    return text;
  };
  const std::string marks_before = marks();
  EXPECT_NE(marks_before.find(taken + " "), std::string::npos) << marks_before;
  ExpectRefusedAndUnchanged(Command::kNew, on_server("ws2", "office" + tag, taken), Status::Code::kAlreadyExists,
                            "join --shared " + dir_.Sub("first"));
  EXPECT_EQ(marks(), marks_before);

  // Under the default name, that of its own shared folder.
  report.clear();
  s = SetUpNewInstallation(env_, on_server("ws2", "office" + tag, ""), &report);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_NE(Read(dir_.Sub("office" + tag + "/NARO-STD/RecMan.ini")).find("Schema=office" + tag + "\r\n"),
            std::string::npos);

  SetupOptions join = OptionsFor("ws3", "first");
  join.server_check = nullptr;
  report.clear();
  s = JoinInstallation(env_, join, &report);
  EXPECT_TRUE(s.ok()) << s.ToString();

  ASSERT_EQ(::unlink(dir_.Sub("first/NARO-STD/" + std::string(kSecretsFileName)).c_str()), 0);
  report.clear();
  s = SetUpNewInstallation(env_, on_server("ws1", "first", taken), &report);
  EXPECT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(Read(dir_.Sub("first/NARO-STD/RecMan.ini")), recman) << "marked for the same installation";
}

// The server check passes a user that may create the schemas.
TEST(CheckPostgresLoginTest, AcceptsAUserThatMayCreateTheSchemas) {
  const char* conninfo = PgConnInfo();
  if (conninfo == nullptr) GTEST_SKIP() << "ZEFORA_TEST_PG_CONNINFO is not set (source scripts/test-postgres.sh start)";
  PostgresSettings pg = Server(ConnInfoValue(conninfo, "host"), ConnInfoValue(conninfo, "port"),
                               ConnInfoValue(conninfo, "dbname"), ConnInfoValue(conninfo, "user"));
  Status s = CheckPostgresLogin(pg, "any");
  EXPECT_TRUE(s.ok()) << s.ToString();
}

}  // namespace
}  // namespace zefora::demo
