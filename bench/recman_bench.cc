// Record-manager throughput: Get Equal, Get Less Than, Insert and Update per
// second through the component on each backend, and the same work done with
// raw prepared SQLite statements on an equivalent table (same columns and
// indexes, same WAL and synchronous settings) in the same run. At the end a
// table gives every figure and its ratio to raw SQLite.
//
//   zefora_recman_bench [--records=N] [benchmark options]
//
// PostgreSQL is measured when ZEFORA_BENCH_PG_CONNINFO or
// ZEFORA_TEST_PG_CONNINFO names a server (scripts/test-postgres.sh starts a
// private one); its schemas are removed at the end.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/recman_component.h"
#include "platform/env.h"
#include "platform/test_temp_dir.h"
#include "recman_component_impl.h"
#include "recman_test_support.h"

namespace zefora::bench {
namespace {

using recman::RecmanComponentImpl;

// Both sizes follow the file description below: 400 is its RECLEN, and 20 is key 1's three
// segments (3 + 16 + 1 bytes), which Key1 fills exactly.
constexpr int kRecordLength = 400;
constexpr int kKey1Length = 20;

// Agents-like file: key 1 = table code + fiscal code (case-insensitive) +
// type, key 2 = a group with duplicates, key 3 = a unique code.
constexpr const char* kFil =
    "<FILES><FILE ID='001' NAME='AGENTI.DAT' RECLEN='400' PATH='ARC'/></FILES>";
// Key positions are 1-based, so key 2 starts at record byte 20 and key 3 at byte 24. Record and
// RawSqlite::BindKeys place and read the fields at these same offsets.
constexpr const char* kInd =
    "<INDICI><FILE ID='001'>"
    "<KEY ID='01'><SEG POS='1' LEN='3'/><SEG POS='4' LEN='16' ATTR='32'/><SEG POS='20' LEN='1'/></KEY>"
    "<KEY ID='02'><SEG POS='21' LEN='4' ATTR='1' TYPE='1'/></KEY>"
    "<KEY ID='03'><SEG POS='25' LEN='8'/></KEY>"
    "</FILE></INDICI>";

// Number of records preloaded into each target. main sets it from --records=N with a floor of 100.
// The floor keeps g_records - 1 in RunGetLessThan above zero.
int g_records = 20000;

// Eight zero-padded digits keep byte order equal to numeric order for i below 10^8. For example, i
// = 42 gives "RSSMRA00000042H", which is 15 characters, padded with one space to 16.
std::string FiscalCode(int64_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "RSSMRA%08lldH", static_cast<long long>(i));
  std::string s(buf);
  s.resize(16, ' ');
  return s;
}

// The 20-byte key 1: table code "001", the 16-byte fiscal code, then type "1". Key1(41) sorts just
// below Key1(42), which RunGetLessThan relies on.
std::string Key1(int64_t i) { return "001" + FiscalCode(i) + "1"; }

// Key 2 is a group number i % 97 written little-endian into bytes 20..23, so about g_records / 97
// records share each group. Key 3 is "C" plus seven digits in bytes 24..31. `salt` changes only
// the payload text, so Record(i, s) keeps the keys of Record(i).
std::string Record(int64_t i, int salt = 0) {
  std::string r(kRecordLength, ' ');
  r.replace(0, kKey1Length, Key1(i));
  uint32_t group = static_cast<uint32_t>(i % 97);
  for (int b = 0; b < 4; ++b) r[20 + b] = static_cast<char>((group >> (8 * b)) & 0xFF);
  char code[16];
  std::snprintf(code, sizeof code, "C%07lld", static_cast<long long>(i));
  r.replace(24, 8, code);
  r.replace(40, 20, "payload " + std::to_string(salt));
  return r;
}

// Little-endian 4-byte form of a record position. This is the byte order Position() reads back
// from the position block.
std::string Position4(uint32_t p) {
  std::string s(4, '\0');
  for (int b = 0; b < 4; ++b) s[b] = static_cast<char>((p >> (8 * b)) & 0xFF);
  return s;
}

// ---- the component ----

class RecmanTarget {
 public:
  // Sets up a private archive: the file and index descriptions and RecMan.ini go into a temporary
  // folder before the component is made and initialized. File 1 is then created and opened, with
  // block_ reset to spaces before each call. ok_ records whether the open returned 0.
  RecmanTarget(const std::string& backend_ini, const std::string& partial_name) {
    Env* env = Env::Default();
    env->CreateDir(dir_.Sub("proc"));
    env->WriteFileAtomic(dir_.Sub("proc/FIL_BEN.XML"), kFil);
    env->WriteFileAtomic(dir_.Sub("proc/IND_BEN.XML"), kInd);
    env->WriteFileAtomic(dir_.Sub("RecMan.ini"), backend_ini);
    component_ = std::make_unique<RecmanComponentImpl>(env, nullptr);
    component_->SetPartialNameDB(partial_name);
    component_->SetSys_NumArc("001");
    component_->SetPathProgramma(dir_.Sub("proc"));
    component_->Initialize(dir_.path(), "BEN", "");
    block_.assign(kRecmanPositionBlockSize, ' ');
    component_->MyBtrCall_CreateExt(1, -1, block_);
    block_.assign(kRecmanPositionBlockSize, ' ');
    ok_ = component_->MyBtrCall_OpenExt(1, 0, block_) == 0;
    if (!ok_) error_ = component_->TextERRORSQL();
    component_->SetILIN(1);
  }
  // dir_ is declared before component_, so the component is destroyed before the temporary folder.
  ~RecmanTarget() { component_->Dispose(); }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // Every operation goes through here with the shared position block. The length is the data
  // buffer's size, and the key length is the key buffer's size. The length is a local, so any
  // length the call writes back is dropped.
  int16_t Call(int16_t (RecmanComponent::*method)(int16_t, std::string&, std::string&, int32_t&,
                                                  std::string&, int16_t, int16_t),
               int16_t op, std::string& data, std::string& key, int key_number = 0) {
    int32_t length = static_cast<int32_t>(data.size());
    return (component_.get()->*method)(op, block_, data, length, key,
                                       static_cast<int16_t>(key.size()),
                                       static_cast<int16_t>(key_number));
  }

  // key_ is a 20-space buffer sized for key 1, because the insert takes its key from the record.
  int16_t Insert(const std::string& record) {
    data_ = record;
    key_.assign(kKey1Length, ' ');
    return Call(&RecmanComponent::MyBtrCall_Insert, 2, data_, key_);
  }
  // data_ is sized to a full record so the read has room to fill it.
  int16_t GetEqual(const std::string& key) {
    data_.assign(kRecordLength, '\0');
    key_ = key;
    return Call(&RecmanComponent::MyBtrCall_GetEqual, 5, data_, key_);
  }
  int16_t GetLessThan(const std::string& key) {
    data_.assign(kRecordLength, '\0');
    key_ = key;
    return Call(&RecmanComponent::MyBtrCall_GetLessThan, 10, data_, key_);
  }
  // The position to read is passed in the first 4 bytes of the data buffer. It comes from
  // Loaded::positions, as Position() gave it after the insert.
  int16_t GetDirect(uint32_t position) {
    data_ = Position4(position) + std::string(kRecordLength - 4, '\0');
    key_.assign(kKey1Length, ' ');
    return Call(&RecmanComponent::MyBtrCall_GetDirect, 23, data_, key_);
  }
  int16_t Update(const std::string& record) {
    data_ = record;
    key_.assign(kKey1Length, ' ');
    return Call(&RecmanComponent::MyBtrCall_Update, 3, data_, key_);
  }
  // Reads the last 4 bytes of the position block, little-endian. Preload calls it right after each
  // insert to learn the new record's position.
  uint32_t Position() const {
    uint32_t p = 0;
    for (int b = 0; b < 4; ++b) {
      p |= static_cast<uint32_t>(static_cast<unsigned char>(block_[kRecmanPositionBlockSize - 4 + b])) << (8 * b);
    }
    return p;
  }
  std::string TextError() const { return component_->TextERRORSQL(); }

 private:
  TempDir dir_;
  std::unique_ptr<RecmanComponentImpl> component_;
  std::string block_;
  std::string data_;
  std::string key_;
  bool ok_ = false;
  std::string error_;
};

// ---- raw SQLite on an equivalent table ----

class RawSqlite {
 public:
  // The raw table mirrors the component's shape. pos is an autoincrement rowid capped at 32 bits
  // to match the 4-byte positions. k1 and k3 are unique, and k2 is indexed together with pos. Exec
  // and Prepare discard SQLite's return codes.
  RawSqlite() {
    std::string path = dir_.Sub("raw.sqlite");
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_busy_timeout(db_, 1000);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec("CREATE TABLE t (pos INTEGER PRIMARY KEY AUTOINCREMENT CHECK (pos <= 4294967295), "
         "ver INTEGER NOT NULL, ilin INTEGER NOT NULL, rec BLOB NOT NULL, k1 BLOB NOT NULL, "
         "k2 BLOB NOT NULL, k3 BLOB NOT NULL)");
    Exec("CREATE UNIQUE INDEX t_k1 ON t (k1)");
    Exec("CREATE INDEX t_k2 ON t (k2, pos)");
    Exec("CREATE UNIQUE INDEX t_k3 ON t (k3)");
    // Equal-key read: at most one row, because k1 is unique.
    Prepare(&get_equal_, "SELECT pos, ver, ilin, rec FROM t WHERE k1 = ?1 ORDER BY k1 LIMIT 1");
    // Less-than read: the greatest k1 strictly below the given key.
    Prepare(&get_less_, "SELECT pos, ver, ilin, rec FROM t WHERE k1 < ?1 ORDER BY k1 DESC LIMIT 1");
    Prepare(&insert_, "INSERT INTO t (ver, ilin, rec, k1, k2, k3) VALUES (1, ?1, ?2, ?3, ?4, ?5)");
    // Optimistic write: a row changes only when both pos and the version read still match, and ver
    // is raised by one. Update treats zero changed rows as failure.
    Prepare(&update_, "UPDATE t SET ver = ver + 1, ilin = ?3, rec = ?4, k1 = ?5, k2 = ?6, k3 = ?7 "
                      "WHERE pos = ?1 AND ver = ?2");
  }
  ~RawSqlite() {
    for (sqlite3_stmt* s : {get_equal_, get_less_, insert_, update_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  // The keys as the component stores them: key 1 with its fiscal code
  // upper-cased (the records here are upper case already).
  static void BindKeys(sqlite3_stmt* s, int first, const std::string& r) {
    // The blobs are bound SQLITE_STATIC, so `r` must stay alive until the step. Insert and Update
    // step within the same call, so it does.
    sqlite3_bind_blob(s, first, r.data(), kKey1Length, SQLITE_STATIC);
    sqlite3_bind_blob(s, first + 1, r.data() + 20, 4, SQLITE_STATIC);
    sqlite3_bind_blob(s, first + 2, r.data() + 24, 8, SQLITE_STATIC);
  }

  // Returns the new row's pos, or -1 on failure. RawAdapter counts only a positive result as
  // success.
  int64_t Insert(const std::string& r) {
    sqlite3_bind_int(insert_, 1, 1);
    sqlite3_bind_blob(insert_, 2, r.data(), static_cast<int>(r.size()), SQLITE_STATIC);
    BindKeys(insert_, 3, r);
    int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    return rc == SQLITE_DONE ? sqlite3_last_insert_rowid(db_) : -1;
  }
  // The row is copied into pos_, ver_ and rec_ before the reset, because the column pointers are
  // not valid after it. Column 2 (ilin) is selected but not read.
  bool Read(sqlite3_stmt* s, const std::string& key) {
    sqlite3_bind_blob(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    bool found = sqlite3_step(s) == SQLITE_ROW;
    if (found) {
      pos_ = sqlite3_column_int64(s, 0);
      ver_ = sqlite3_column_int64(s, 1);
      rec_.assign(static_cast<const char*>(sqlite3_column_blob(s, 3)), sqlite3_column_bytes(s, 3));
    }
    sqlite3_reset(s);
    return found;
  }
  bool GetEqual(const std::string& key) { return Read(get_equal_, key); }
  bool GetLessThan(const std::string& key) { return Read(get_less_, key); }
  bool Update(int64_t pos, int64_t ver, const std::string& r) {
    sqlite3_bind_int64(update_, 1, pos);
    sqlite3_bind_int64(update_, 2, ver);
    sqlite3_bind_int(update_, 3, 1);
    sqlite3_bind_blob(update_, 4, r.data(), static_cast<int>(r.size()), SQLITE_STATIC);
    BindKeys(update_, 5, r);
    int rc = sqlite3_step(update_);
    sqlite3_reset(update_);
    return rc == SQLITE_DONE && sqlite3_changes(db_) == 1;
  }

 private:
  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  void Prepare(sqlite3_stmt** s, const char* sql) { sqlite3_prepare_v2(db_, sql, -1, s, nullptr); }

  TempDir dir_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* get_equal_ = nullptr;
  sqlite3_stmt* get_less_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  int64_t pos_ = 0;
  int64_t ver_ = 0;
  std::string rec_;
};

// ---- the benchmarks ----

// Per target: the positions and versions of the preloaded records, and the
// next number for new records.
struct Loaded {
  std::vector<uint32_t> positions;
  std::vector<int64_t> versions;
  int64_t next_new = 0;
};

// A fixed seed gives every target and every repetition the same key sequence. The keys
// 0..g_records-1 all exist from the preload.
template <typename T>
void RunGetEqual(benchmark::State& state, T* target) {
  std::mt19937 rng(42);
  for (auto _ : state) {
    if (!target->GetEqual(Key1(rng() % g_records))) {
      state.SkipWithError("record not found");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// The index is 1 + rng() % (g_records - 1), so it runs from 1 to g_records-1 and record j-1 always
// lies below it. With g_records = 100, the key Key1(57) finds Key1(56). Records added by the
// Insert benchmark sort above every preloaded key, so they never get in the way.
template <typename T>
void RunGetLessThan(benchmark::State& state, T* target) {
  std::mt19937 rng(43);
  for (auto _ : state) {
    if (!target->GetLessThan(Key1(1 + rng() % (g_records - 1)))) {
      state.SkipWithError("record not found");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// next_new advances even when an insert fails, so a retry never reuses a number.
template <typename T>
void RunInsert(benchmark::State& state, T* target, Loaded* loaded) {
  for (auto _ : state) {
    if (!target->Insert(Record(g_records + loaded->next_new++))) {
      state.SkipWithError("insert failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Adapters giving both targets the same shape: true on success.
struct RecmanAdapter {
  RecmanTarget* t;
  bool GetEqual(const std::string& k) { return t->GetEqual(k) == 0; }
  bool GetLessThan(const std::string& k) { return t->GetLessThan(k) == 0; }
  bool Insert(const std::string& r) { return t->Insert(r) == 0; }
};
struct RawAdapter {
  RawSqlite* t;
  bool GetEqual(const std::string& k) { return t->GetEqual(k); }
  bool GetLessThan(const std::string& k) { return t->GetLessThan(k); }
  bool Insert(const std::string& r) { return t->Insert(r) > 0; }
};

// Update of a record just read (the program's pattern: read, change, write);
// only the Update is timed.
void RunRecmanUpdate(benchmark::State& state, RecmanTarget* target, Loaded* loaded) {
  std::mt19937 rng(44);
  int salt = 0;
  for (auto _ : state) {
    int i = static_cast<int>(rng() % g_records);
    if (target->GetDirect(loaded->positions[i]) != 0) {
      state.SkipWithError("read before update failed");
      break;
    }
    std::string record = Record(i, ++salt);
    auto start = std::chrono::steady_clock::now();
    int16_t status = target->Update(record);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (status != 0) {
      state.SkipWithError(("update failed: " + target->TextError()).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Seed 44 gives the same index sequence as RunRecmanUpdate. There is no read first: the version
// comes from Loaded and is raised after each success to follow the statement's ver + 1. Without
// that step, the next update of the same record would match no row.
void RunRawUpdate(benchmark::State& state, RawSqlite* raw, Loaded* loaded) {
  std::mt19937 rng(44);
  int salt = 0;
  for (auto _ : state) {
    int i = static_cast<int>(rng() % g_records);
    std::string record = Record(i, ++salt);
    auto start = std::chrono::steady_clock::now();
    bool ok = raw->Update(loaded->positions[i], loaded->versions[i], record);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ok) {
      state.SkipWithError("update failed");
      break;
    }
    ++loaded->versions[i];
  }
  state.SetItemsProcessed(state.iterations());
}

// Collects operations per second by benchmark name and prints the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Takes the rate of every repetition, and the median that Google
  // Benchmark computes itself: with --benchmark_report_aggregates_only the
  // repetitions are never reported, only the aggregates.
  void ReportRuns(const std::vector<Run>& runs) override {
    // Rates are keyed by function name, for example "Insert/raw-sqlite". Runs with errors or
    // without an items_per_second counter are ignored.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end()) continue;
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration) {
        rates_[name].push_back(rate->second.value);
      } else if (run.aggregate_name == "median") {
        medians_[name] = rate->second.value;
      }
    }
  }
  // One row per operation. Each ratio is the raw rate divided by the target's rate. Ratios are 0
  // when the component rate is 0, and the PostgreSQL columns show "-" when it was not measured.
  // The PostgreSQL ratio is cut to 6 characters.
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    char line[160];
    out << "\nOperations per second (wall clock, median of the repetitions, raw and component runs\n"
           "interleaved) and slowdown against raw\n"
           "SQLite (raw rate / component rate; goal: reads <= 2, writes <= 3)\n";
    std::snprintf(line, sizeof line, "%-14s %14s %14s %8s %14s %8s\n", "operation", "raw sqlite",
                  "recman sqlite", "ratio", "recman pg", "ratio");
    out << line;
    for (const char* op : {"GetEqual", "GetLessThan", "Insert", "Update"}) {
      double raw = Rate(op, "raw-sqlite");
      double lite = Rate(op, "recman-sqlite");
      double pg = Rate(op, "recman-postgresql");
      std::snprintf(line, sizeof line, "%-14s %14.0f %14.0f %8.2f %14s %8s\n", op, raw, lite,
                    lite > 0 ? raw / lite : 0.0, pg > 0 ? std::to_string(static_cast<long>(pg)).c_str() : "-",
                    pg > 0 ? std::to_string(raw / pg).substr(0, 6).c_str() : "-");
      out << line;
    }
  }

 private:
  // The median over the repetitions of that benchmark (wall-clock time).
  double Rate(const std::string& op, const std::string& target) const {
    // A library-computed median is used first. The fallback takes element size/2 of the sorted
    // rates, which is the middle of 5 (index 2) and the upper middle of 4 (also index 2). Matching
    // is by name prefix, so suffixes added to a run's name still match.
    for (const auto& [name, median] : medians_) {
      if (name.rfind(op + "/" + target, 0) == 0) return median;
    }
    for (const auto& [name, rates] : rates_) {
      if (name.rfind(op + "/" + target, 0) != 0 || rates.empty()) continue;
      std::vector<double> sorted = rates;
      std::sort(sorted.begin(), sorted.end());
      return sorted[sorted.size() / 2];
    }
    return 0;
  }
  std::map<std::string, std::vector<double>> rates_;
  std::map<std::string, double> medians_;
};

// The first of the two variables that is set and non-empty wins.
const char* PgConnInfo() {
  for (const char* name : {"ZEFORA_BENCH_PG_CONNINFO", "ZEFORA_TEST_PG_CONNINFO"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] != '\0') return v;
  }
  return nullptr;
}

// Inserts records 0..g_records-1 in order and keeps each one's position and a version of 1. It
// stops at the first failure, leaving the target unfit to measure.
bool Preload(RecmanTarget* target, Loaded* loaded) {
  for (int i = 0; i < g_records; ++i) {
    if (target->Insert(Record(i)) != 0) {
      std::fprintf(stderr, "preload failed at %d: %s\n", i, target->TextError().c_str());
      return false;
    }
    loaded->positions.push_back(target->Position());
    loaded->versions.push_back(1);
  }
  return true;
}

void RegisterRecman(const std::string& op, const std::string& label, RecmanTarget* target, Loaded* loaded) {
  // Allocated on the heap because the registered lambdas keep its pointer after this call returns.
  // Update uses the target directly instead, since RunRecmanUpdate needs GetDirect.
  RecmanAdapter* a = new RecmanAdapter{target};
  const std::string name = op + "/" + label;
  if (op == "GetEqual") benchmark::RegisterBenchmark(name.c_str(), [a](benchmark::State& s) { RunGetEqual(s, a); });
  if (op == "GetLessThan") {
    benchmark::RegisterBenchmark(name.c_str(), [a](benchmark::State& s) { RunGetLessThan(s, a); });
  }
  if (op == "Insert") {
    benchmark::RegisterBenchmark(name.c_str(), [a, loaded](benchmark::State& s) { RunInsert(s, a, loaded); });
  }
  if (op == "Update") {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [target, loaded](benchmark::State& s) { RunRecmanUpdate(s, target, loaded); })
        ->UseManualTime();
  }
}

// True when the command line sets `flag` (a --benchmark_... option).
bool Given(const std::vector<char*>& args, const char* flag) {
  // This is a prefix match, so both "--benchmark_repetitions" and "--benchmark_repetitions=3"
  // count as given.
  for (char* a : args) {
    if (std::strncmp(a, flag, std::strlen(flag)) == 0) return true;
  }
  return false;
}

}  // namespace
}  // namespace zefora::bench

int main(int argc, char** argv) {
  using namespace zefora::bench;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // --records= is consumed here and not passed to the library.
    if (std::strncmp(argv[i], "--records=", 10) == 0) {
      g_records = std::max(100, std::atoi(argv[i] + 10));
    } else {
      args.push_back(argv[i]);
    }
  }
  // Raw and component runs alternate: five repetitions of each, in a random
  // interleaved order, unless the command line says otherwise. On a shared
  // machine the load then falls on both alike.
  std::string repetitions = "--benchmark_repetitions=5";
  // args points into these strings, so they must stay alive through benchmark::Initialize. That is
  // why they are locals of main.
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  if (!Given(args, "--benchmark_repetitions")) args.push_back(repetitions.data());
  if (!Given(args, "--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  // count is passed by pointer because Initialize may take the flags it recognizes out of args.
  benchmark::Initialize(&count, args.data());

  // The process id makes each run's data-set name different. The same name is used at the end to
  // drop the PostgreSQL schemas.
  std::string partial = "bench" + std::to_string(getpid());

  RawSqlite raw;
  Loaded raw_loaded;
  // The row ids serve as positions. The CHECK on pos keeps them within the uint32_t range.
  for (int i = 0; i < g_records; ++i) {
    raw_loaded.positions.push_back(static_cast<uint32_t>(raw.Insert(Record(i))));
    raw_loaded.versions.push_back(1);
  }
  RawAdapter raw_adapter{&raw};

  RecmanTarget lite("[Storage]\r\nBackend=SQLite\r\n", partial);
  Loaded lite_loaded;
  if (!lite.ok() || !Preload(&lite, &lite_loaded)) {
    std::fprintf(stderr, "record manager on SQLite: %s\n", lite.error().c_str());
    return 1;
  }

  std::unique_ptr<RecmanTarget> pg;
  Loaded pg_loaded;
  if (PgConnInfo() != nullptr) {
    pg = std::make_unique<RecmanTarget>(
        std::string("[Storage]\r\nBackend=PostgreSQL\r\n[PostgreSQL]\r\nConnInfo=") + PgConnInfo() + "\r\n",
        partial);
    // A failed PostgreSQL target is dropped and the run goes on without it. A failed SQLite target
    // ends the program.
    if (!pg->ok() || !Preload(pg.get(), &pg_loaded)) {
      std::fprintf(stderr, "record manager on PostgreSQL: %s\n", pg->error().c_str());
      pg.reset();
    }
  } else {
    std::fprintf(stderr, "PostgreSQL not measured: set ZEFORA_BENCH_PG_CONNINFO or ZEFORA_TEST_PG_CONNINFO\n");
  }

  // Each operation's targets one after the other, raw first.
  for (const std::string op : {"GetEqual", "GetLessThan", "Insert", "Update"}) {
    // The lambdas capture main's locals by reference. This holds because those locals outlive
    // RunSpecifiedBenchmarks.
    const std::string name = op + "/raw-sqlite";
    if (op == "GetEqual") {
      benchmark::RegisterBenchmark(name.c_str(), [&](benchmark::State& s) { RunGetEqual(s, &raw_adapter); });
    } else if (op == "GetLessThan") {
      benchmark::RegisterBenchmark(name.c_str(), [&](benchmark::State& s) { RunGetLessThan(s, &raw_adapter); });
    } else if (op == "Insert") {
      benchmark::RegisterBenchmark(name.c_str(),
                                   [&](benchmark::State& s) { RunInsert(s, &raw_adapter, &raw_loaded); });
    } else {
      // Manual time, so only the measured update counts, matching the component's Update
      // benchmark.
      benchmark::RegisterBenchmark(name.c_str(), [&](benchmark::State& s) { RunRawUpdate(s, &raw, &raw_loaded); })
          ->UseManualTime();
    }
    RegisterRecman(op, "recman-sqlite", &lite, &lite_loaded);
    if (pg) RegisterRecman(op, "recman-postgresql", pg.get(), &pg_loaded);
  }

  // Passing this reporter is what prints the ratio table after the usual console output.
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (pg) {
    // The component is disposed before the schemas named by `partial` are dropped.
    pg.reset();
    zefora::recman::testing::DropPgDataSets(PgConnInfo(), partial);
  }
  return 0;
}
