// SQL run straight on a demo installation's SQLite archives, for tests that
// make the storage refuse a write (as an administrator's trigger or a full
// disk would) or leave it in a state another program could leave it in.
#pragma once

#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace zefora::e2e {

// The SQL table that holds the archive file `file_name` (as the catalogue
// names it: "CERTIF.DAT") in the open SQLite data set `db`; empty when the
// file is not there.
inline std::string SqliteTableOf(sqlite3* db, const std::string& file_name) {
  sqlite3_stmt* stmt = nullptr;
  std::string table;
  if (sqlite3_prepare_v2(db, "SELECT tbl FROM recman_files WHERE name = ?1", -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, file_name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW) table = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return table;
}

// Runs `sql` on the SQLite data set of archive number `archive`, "%T"
// standing for the SQL table of the archive file `file_name` (as the
// catalogue names it: "CERTIF.DAT"). False, with a test failure, when it
// cannot.
inline bool ExecOnArchive(const DemoInstallation& demo, const std::string& archive, const std::string& file_name,
                          std::string sql) {
  const std::string path = demo.ProcedureFolder() + "/ARCHIVI/" + archive + "/vqstudio.sqlite";
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  sqlite3_busy_timeout(db, 5000);
  const std::string table = ok ? SqliteTableOf(db, file_name) : "";
  ok = ok && !table.empty();
  for (size_t at = sql.find("%T"); ok && at != std::string::npos; at = sql.find("%T")) sql.replace(at, 2, table);
  char* error = nullptr;
  ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
  if (!ok) ADD_FAILURE() << path << " " << file_name << ": " << sql << ": " << (error != nullptr ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
  return ok;
}

// The first column of the first row `sql` answers on the data set of
// archive number `archive` ("%T" as for ExecOnArchive), as text; empty when
// there is none.
inline std::string QueryOnArchive(const DemoInstallation& demo, const std::string& archive,
                                  const std::string& file_name, std::string sql) {
  const std::string path = demo.ProcedureFolder() + "/ARCHIVI/" + archive + "/vqstudio.sqlite";
  sqlite3* db = nullptr;
  std::string answer;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    const std::string table = SqliteTableOf(db, file_name);
    for (size_t at = sql.find("%T"); at != std::string::npos; at = sql.find("%T")) sql.replace(at, 2, table);
    sqlite3_stmt* stmt = nullptr;
    if (!table.empty() && sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
        answer = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      }
      sqlite3_finalize(stmt);
    }
  }
  sqlite3_close(db);
  if (answer.empty()) ADD_FAILURE() << path << " " << file_name << ": no answer to " << sql;
  return answer;
}

// A trigger by which the archive refuses every income record (CERTIF.DAT)
// from the `n`th on, for ExecOnArchive; DROP TRIGGER refuse_income takes it
// away.
inline std::string RefuseIncomeFrom(int n) {
  return "CREATE TRIGGER refuse_income BEFORE INSERT ON %T WHEN (SELECT count(*) FROM %T) >= " +
         std::to_string(n - 1) + " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END";
}

// Makes message 90016 (a record operation that failed) one that ends the
// program, or shows it again as it was. The procedure's message file is
// read at every run.
inline bool MakeRecordErrorsFatal(const DemoInstallation& demo, bool fatal) {
  const std::string path = demo.ProcedureFolder() + "/MESSAGGI.XML";
  std::string text = ReadHostFile(path);
  const std::string shown = "<Messaggio Id=\"90016\" Btns=\"48\">";
  const std::string ends = "<Messaggio Id=\"90016\" Btns=\"16\">";
  const std::string& from = fatal ? shown : ends;
  size_t at = text.find(from);
  if (at == std::string::npos) return text.find(fatal ? ends : shown) != std::string::npos;
  text.replace(at, from.size(), fatal ? ends : shown);
  WriteHostFile(path, text);
  return true;
}

}  // namespace zefora::e2e
