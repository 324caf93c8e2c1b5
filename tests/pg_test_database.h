// The test PostgreSQL server as the end-to-end tests use it: its connection
// text, and a database of a test's own on it.
#pragma once

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include <fmt/format.h>

namespace zefora::e2e {

// The connection text of the test server (scripts/test-postgres.sh), or null
// when none is running: the tests that need it then skip.
inline const char* PgConnInfo() {
  const char* conninfo = std::getenv("ZEFORA_TEST_PG_CONNINFO");
  return conninfo != nullptr && conninfo[0] != '\0' ? conninfo : nullptr;
}

// A database of its own on the test server, named from `prefix` and the
// process number, made anew and dropped at the end.
class PgTestDatabase {
 public:
  explicit PgTestDatabase(const std::string& prefix) : name_(fmt::format("{}_{}", prefix, getpid())) {
    ok_ = Exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)") && Exec("CREATE DATABASE " + name_);
  }
  ~PgTestDatabase() { Exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"); }
  PgTestDatabase(const PgTestDatabase&) = delete;
  PgTestDatabase& operator=(const PgTestDatabase&) = delete;

  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }

 private:
  static bool Exec(const std::string& sql) {
    PGconn* conn = PQconnectdb(PgConnInfo());
    bool done = false;
    if (PQstatus(conn) == CONNECTION_OK) {
      PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
      PGresult* r = PQexec(conn, sql.c_str());
      done = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    PQfinish(conn);
    return done;
  }

  std::string name_;
  bool ok_ = false;
};

// The two stores a test of the archives runs on, as its parameter.
enum class Store { kSqlite, kPostgres };
inline void PrintTo(Store store, std::ostream* os) { *os << (store == Store::kSqlite ? "SQLite" : "PostgreSQL"); }

// RecMan.ini of an installation whose archives are in `database` on the test
// server.
inline std::string PostgresRecManIni(const std::string& database) {
  return "[Storage]\r\nBackend=PostgreSQL\r\n[PostgreSQL]\r\nConnInfo=" + std::string(PgConnInfo()) +
         "\r\nDatabase=" + database + "\r\n";
}

}  // namespace zefora::e2e
