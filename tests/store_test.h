// StoreTest: an end-to-end test run once on each store. SetUpStore makes a
// demo installation whose archives are on the test's store: SQLite, or a
// database of its own on the test PostgreSQL server (skipped when none runs,
// see scripts/test-postgres.sh); ExecOnArchiveFile runs SQL on that store
// (to make it refuse a write, as a trigger of an administrator would).
#pragma once

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "archive_sql.h"
#include "e2e_support.h"
#include "pg_test_database.h"

namespace zefora::e2e {

class StoreTest : public ::testing::TestWithParam<Store> {
 protected:
  // The installation, its PostgreSQL database named from `database_prefix`.
  // Call from SetUp; check IsSkipped() and HasFatalFailure() after it.
  void SetUpStore(const std::string& database_prefix) {
    if (GetParam() == Store::kPostgres && PgConnInfo() == nullptr) {
      GTEST_SKIP() << "ZEFORA_TEST_PG_CONNINFO is not set: no PostgreSQL server to test against "
                      "(start one with: source scripts/test-postgres.sh start)";
    }
    demo_ = std::make_unique<DemoInstallation>(/*samples=*/false);
    ASSERT_TRUE(demo_->installed());
    if (GetParam() == Store::kPostgres) {
      pg_ = std::make_unique<PgTestDatabase>(database_prefix);
      ASSERT_TRUE(pg_->ok()) << "cannot create a database on " << PgConnInfo();
      WriteHostFile(demo_->DriveC(std::string(demo::kInstallRootName) + "/RecMan.ini"),
                    PostgresRecManIni(pg_->name()));
    }
  }

  // Runs `sql` on the store of the archives, "{table}" standing for the SQL
  // table of the archive file `file_name` (as the catalogue names it) and
  // "{schema}" for its schema (PostgreSQL). The data set must exist.
  void ExecOnArchiveFile(const std::string& file_name, std::string sql) {
    std::string table, schema;
    if (GetParam() == Store::kSqlite) {
      ExecOnSqliteArchiveFile("001", file_name, sql);
      return;
    }
    PGconn* conn = PQconnectdb((std::string(PgConnInfo()) + " dbname=" + pg_->name()).c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    const char* values[1] = {file_name.c_str()};
    PGresult* r = PQexecParams(conn, "SELECT data_set, tbl FROM recman.files WHERE name = $1", 1, nullptr, values,
                               nullptr, nullptr, 0);
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
      schema = PQgetvalue(r, 0, 0);
      table = schema + "." + PQgetvalue(r, 0, 1);
    }
    PQclear(r);
    EXPECT_FALSE(table.empty()) << file_name;
    if (!table.empty()) {
      PGresult* done = PQexec(conn, Filled(sql, table, schema).c_str());
      EXPECT_EQ(PQresultStatus(done), PGRES_COMMAND_OK) << PQerrorMessage(conn);
      PQclear(done);
    }
    PQfinish(conn);
  }

  // ExecOnArchiveFile on the SQLite data set of archive number `archive`.
  void ExecOnSqliteArchiveFile(const std::string& archive, const std::string& file_name, const std::string& sql) {
    sqlite3* db = nullptr;
    const std::string path = demo_->ProcedureFolder() + "/ARCHIVI/" + archive + "/vqstudio.sqlite";
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string table = SqliteTableOf(db, file_name);
    EXPECT_FALSE(table.empty()) << file_name;
    if (!table.empty()) {
      char* error = nullptr;
      EXPECT_EQ(sqlite3_exec(db, Filled(sql, table, "").c_str(), nullptr, nullptr, &error), SQLITE_OK)
          << (error ? error : "");
      sqlite3_free(error);
    }
    sqlite3_close(db);
  }

  static std::string Filled(std::string sql, const std::string& table, const std::string& schema) {
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"{table}", table}, {"{schema}", schema}}) {
      for (size_t at = sql.find(name); at != std::string::npos; at = sql.find(name, at + value.size())) {
        sql.replace(at, name.size(), value);
      }
    }
    return sql;
  }

  std::unique_ptr<DemoInstallation> demo_;
  std::unique_ptr<PgTestDatabase> pg_;
};

}  // namespace zefora::e2e
