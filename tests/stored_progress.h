// The progress records that runs leave in an archive number, read straight
// from the store (the SQLite database of the archive number, or the
// PostgreSQL table recman.progress), for the tests that check them against
// the records stored beside them.
#pragma once

#include <libpq-fe.h>
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zefora::e2e {

// Where one input file stood in a progress record.
struct StoredFileProgress {
  uint64_t lines_done = 0;
  bool completed = false;
};

// What the tests read of a progress record (its text: a header line, one
// "F" line per input file ending in the lines stored and the completed
// flag, then "E" and the finished flag).
struct StoredProgress {
  std::array<StoredFileProgress, 4> files{};
  bool finished = false;
  bool readable = false;
};

inline StoredProgress ParseStoredProgress(const std::string& text) {
  StoredProgress progress;
  size_t files = 0;
  bool end = false;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields.size() == 6 && fields[0] == "F" && files < 4) {
      progress.files[files].lines_done = std::stoull(fields[4]);
      progress.files[files].completed = fields[5] == "1";
      ++files;
    } else if (fields.size() == 2 && fields[0] == "E") {
      progress.finished = fields[1] == "1";
      end = true;
    }
  }
  progress.readable = files == 4 && end;
  return progress;
}

// The values of the progress records in the SQLite database at `path`
// (none when it or its table does not exist yet).
inline std::vector<std::string> SqliteProgressValues(const std::string& path) {
  std::vector<std::string> values;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM recman_progress WHERE name LIKE 'run-%' ORDER BY name", -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const void* blob = sqlite3_column_blob(stmt, 0);
        values.emplace_back(static_cast<const char*>(blob == nullptr ? "" : blob), sqlite3_column_bytes(stmt, 0));
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return values;
}

// The values of the progress records of data set `data_set` (a schema name
// such as "vqstudio_cer_001") on the PostgreSQL server of `conninfo`.
inline std::vector<std::string> PostgresProgressValues(const std::string& conninfo, const std::string& data_set) {
  std::vector<std::string> values;
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) == CONNECTION_OK) {
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    const char* params[1] = {data_set.c_str()};
    PGresult* r = PQexecParams(conn, "SELECT value FROM recman.progress WHERE data_set = $1 AND name LIKE 'run-%' ORDER BY name", 1,
                               nullptr, params, nullptr, nullptr, 1);
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i) {
      values.emplace_back(PQgetvalue(r, i, 0), PQgetlength(r, i, 0));
    }
    PQclear(r);
  }
  PQfinish(conn);
  return values;
}

}  // namespace zefora::e2e
