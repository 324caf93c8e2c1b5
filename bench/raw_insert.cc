// zefora-bench-raw-insert: the rows of a SQLite database inserted the way an
// application inserts rows, as the limit the import is measured against.
//
//   zefora-bench-raw-insert SOURCE_DB EMPTY_DB
//
// Copies the schema (tables and indexes) of SOURCE_DB into EMPTY_DB (which
// must not exist yet), then inserts every row of every table of SOURCE_DB
// into it with one prepared `INSERT INTO t VALUES (?, ...)` per table, each
// row's values bound one by one, all in one transaction, in the same journal
// (WAL) and synchronous (NORMAL) setting as the record manager's archives.
//
// Only the inserts and the commit are timed. The rows are read from the
// source in chunks before each chunk is inserted, and reading is left out of
// the clock, so the figure is what SQLite costs for rows that come from
// outside it. Prints one line: "WALL_SECONDS CPU_SECONDS ROWS", the CPU
// time being this process's user + system time spent inserting.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_clock.h"

using zefora::bench::CpuSeconds;
using zefora::bench::WallSeconds;

namespace {

// One column value of a row, as read from the source.
struct Value {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text or blob
};

using Row = std::vector<Value>;

constexpr size_t kChunkRows = 5000;

// Time spent inside the timed sections, summed over the chunks.
struct Clock {
  double wall = 0;
  double cpu = 0;
  double wall_start = 0;
  double cpu_start = 0;
  void Start() {
    wall_start = WallSeconds();
    cpu_start = CpuSeconds();
  }
  void Stop() {
    wall += WallSeconds() - wall_start;
    cpu += CpuSeconds() - cpu_start;
  }
};

bool Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "raw insert: %s: %s\n", sql.c_str(), error != nullptr ? error : "?");
  sqlite3_free(error);
  return false;
}

std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The CREATE statements of the source's tables (first) and indexes, and the
// names of its tables, leaving out SQLite's own.
bool ReadSchema(sqlite3* src, std::vector<std::string>* creates, std::vector<std::string>* tables) {
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND sql IS NOT NULL "
      "ORDER BY type = 'index', rowid";
  if (sqlite3_prepare_v2(src, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    creates->push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
    if (type == "table") tables->push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
  }
  return sqlite3_finalize(stmt) == SQLITE_OK;
}

// Up to kChunkRows rows from `read` (stepped on from where it stands; a
// statement stepped past its end would start again, hence *done); false at
// the end of the table.
bool ReadChunk(sqlite3_stmt* read, std::vector<Row>* rows, bool* done) {
  rows->clear();
  const int columns = sqlite3_column_count(read);
  while (!*done && rows->size() < kChunkRows) {
    if (sqlite3_step(read) != SQLITE_ROW) {
      *done = true;
      break;
    }
    Row row(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      Value& v = row[static_cast<size_t>(c)];
      v.type = sqlite3_column_type(read, c);
      if (v.type == SQLITE_INTEGER) v.integer = sqlite3_column_int64(read, c);
      if (v.type == SQLITE_FLOAT) v.real = sqlite3_column_double(read, c);
      if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
        const void* data = v.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(read, c))
                                                 : sqlite3_column_blob(read, c);
        v.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(read, c)));
      }
    }
    rows->push_back(std::move(row));
  }
  return !rows->empty();
}

bool InsertRow(sqlite3_stmt* insert, const Row& row) {
  for (size_t c = 0; c < row.size(); ++c) {
    const Value& v = row[c];
    const int i = static_cast<int>(c) + 1;
    switch (v.type) {
      case SQLITE_INTEGER: sqlite3_bind_int64(insert, i, v.integer); break;
      case SQLITE_FLOAT: sqlite3_bind_double(insert, i, v.real); break;
      case SQLITE_TEXT:
        sqlite3_bind_text(insert, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
        break;
      case SQLITE_BLOB:
        sqlite3_bind_blob(insert, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
        break;
      default: sqlite3_bind_null(insert, i); break;
    }
  }
  const bool ok = sqlite3_step(insert) == SQLITE_DONE;
  sqlite3_reset(insert);
  return ok;
}

// Every row of `table` from `src` into `dst`; only the inserts on the clock.
bool CopyTable(sqlite3* src, sqlite3* dst, const std::string& table, Clock* clock, int64_t* rows_done) {
  sqlite3_stmt* read = nullptr;
  if (sqlite3_prepare_v2(src, ("SELECT * FROM " + Quoted(table)).c_str(), -1, &read, nullptr) != SQLITE_OK) {
    return false;
  }
  std::string sql = "INSERT INTO " + Quoted(table) + " VALUES (";
  for (int c = 0; c < sqlite3_column_count(read); ++c) sql += c == 0 ? "?" : ", ?";
  sql += ")";
  sqlite3_stmt* insert = nullptr;
  clock->Start();
  bool ok = sqlite3_prepare_v2(dst, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
  clock->Stop();
  std::vector<Row> rows;
  bool done = false;
  while (ok && ReadChunk(read, &rows, &done)) {
    clock->Start();
    for (const Row& row : rows) {
      if (!InsertRow(insert, row)) {
        std::fprintf(stderr, "raw insert: %s: %s\n", table.c_str(), sqlite3_errmsg(dst));
        ok = false;
        break;
      }
    }
    clock->Stop();
    *rows_done += static_cast<int64_t>(rows.size());
  }
  sqlite3_finalize(insert);
  sqlite3_finalize(read);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zefora-bench-raw-insert SOURCE_DB EMPTY_DB\n");
    return 2;
  }
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  if (sqlite3_open_v2(argv[1], &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "raw insert: cannot open %s\n", argv[1]);
    return 1;
  }
  if (sqlite3_open_v2(argv[2], &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
                      nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "raw insert: cannot create %s\n", argv[2]);
    return 1;
  }
  std::vector<std::string> creates;
  std::vector<std::string> tables;
  if (!ReadSchema(src, &creates, &tables)) {
    std::fprintf(stderr, "raw insert: cannot read the schema of %s\n", argv[1]);
    return 1;
  }
  if (!Exec(dst, "PRAGMA journal_mode=WAL") || !Exec(dst, "PRAGMA synchronous=NORMAL")) return 1;
  for (const std::string& create : creates) {
    if (!Exec(dst, create)) return 1;
  }
  Clock clock;
  int64_t rows = 0;
  clock.Start();
  bool ok = Exec(dst, "BEGIN");
  clock.Stop();
  for (const std::string& table : tables) {
    if (ok) ok = CopyTable(src, dst, table, &clock, &rows);
  }
  clock.Start();
  ok = ok && Exec(dst, "COMMIT");
  clock.Stop();
  sqlite3_close(dst);
  sqlite3_close(src);
  if (!ok) return 1;
  std::printf("%.2f %.2f %lld\n", clock.wall, clock.cpu, static_cast<long long>(rows));
  return 0;
}
