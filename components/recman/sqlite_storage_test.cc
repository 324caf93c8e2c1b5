// The SQLite storage where it differs from PostgreSQL: a unit of work whose
// transaction SQLite rolls back by itself, and writers of one database
// taking turns at its write lock.

#include "sqlite_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "fault/sqlite_fault_vfs.h"
#include "recman_test_support.h"
#include "write_turn_file.h"

namespace zefora::recman::testing {
namespace {

using namespace recman_status;

std::string Key1(const std::string& name) { return AnagRecord("001", name, 0, "").substr(0, kAnagKey1Length); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SqliteUnitLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Databases opened from here on go through the VFS that can fail writes.
    ASSERT_TRUE(fault::InstallSqliteFaultVfs({}));
    inst_ = std::make_unique<Installation>(Backend::kSqlite);
    component_ = inst_->NewComponent();
    file_ = OpenFile(c(), kAnag);
    ASSERT_EQ(c()->PutProgress("run", "before"), kOk) << c()->TextERRORSQL();
    other_ = inst_->NewComponent();
    seen_ = OpenFile(other_.get(), kAnag);
  }

  RecmanComponent* c() { return component_.get(); }

  // Runs `sql` on the archive-number database with a connection of its own.
  bool ExecOnArchive(const std::string& sql) {
    SqliteOptions options;
    options.archives_folder = inst_->archives();
    std::string path = SqliteBackend(Env::Default(), options).DataSetPath(inst_->ArchiveDataSet());
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
  }

  // What another component reads: whether the record is stored, and the
  // progress record.
  bool Stored(const std::string& name) { return seen_.GetEqual(Key1(name)).status == kOk; }
  std::string StoredProgress() {
    std::string value;
    int16_t status = other_->GetProgress("run", value);
    return status == kOk ? value : "status " + std::to_string(status);
  }

  // A unit that the database did not roll back goes on as usual afterwards.
  void ExpectNextUnitCommits(const std::string& name) {
    ASSERT_EQ(c()->BeginWork(), kOk);
    ASSERT_EQ(file_.Insert(AnagRecord("001", name, 1, name)).status, kOk) << c()->TextERRORSQL();
    ASSERT_EQ(c()->PutProgress("run", name), kOk) << c()->TextERRORSQL();
    ASSERT_EQ(c()->CommitWork(), kOk) << c()->TextERRORSQL();
    EXPECT_TRUE(Stored(name));
    EXPECT_EQ(StoredProgress(), name);
  }

  std::unique_ptr<Installation> inst_;
  std::unique_ptr<RecmanComponent> component_;
  std::unique_ptr<RecmanComponent> other_;
  FileHandle file_;
  FileHandle seen_;
};

// A trigger's RAISE(ROLLBACK) ends the unit's transaction wherever the
// refused insert falls. From there on every write of the unit (inserts,
// the progress record, an undo of the step) answers 2 saying so, and the
// commit fails: nothing of the unit is stored, nothing after the failure
// is committed on its own. Steps: "+X" inserts X, "!" inserts the record
// the trigger refuses, "|" marks, "p" writes the progress record, "<"
// undoes the step.
TEST_F(SqliteUnitLossTest, UnitRolledBackByATriggerFailsWhole) {
  ASSERT_TRUE(ExecOnArchive(
      "CREATE TRIGGER refuse BEFORE INSERT ON f1_anag_dat WHEN instr(NEW.rec, X'424F4F4D') > 0 "
      "BEGIN SELECT RAISE(ROLLBACK, 'refused by the test trigger'); END"));
  struct Case {
    const char* what;
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases = {
      {"first write of the unit", {"!", "+A", "|", "+B", "|", "p", "+C"}},
      {"first write of a later step", {"+A", "|", "p", "|", "!", "+B", "|", "+C", "|", "+D"}},
      {"after a write of the step", {"+A", "|", "+B", "!", "+C", "|", "p", "|", "+D"}},
      {"then the step undone", {"+A", "|", "+B", "!", "<", "+C", "|", "p"}},
  };
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const std::string prefix = std::to_string(++n);
    ASSERT_EQ(c()->BeginWork(), kOk);
    bool lost = false;
    std::vector<std::string> written;
    for (const std::string& step : test.steps) {
      SCOPED_TRACE(step);
      const int16_t expected = lost ? kIoError : kOk;
      if (step == "|") {
        EXPECT_EQ(c()->MarkWork(), kOk);
        continue;
      }
      int16_t status;
      if (step == "!") {
        status = file_.Insert(AnagRecord("001", prefix + "BOOM", 9, prefix + "BOOM")).status;
        EXPECT_EQ(status, kIoError);
        lost = true;
      } else if (step == "<") {
        EXPECT_EQ(status = c()->UndoWork(), expected);
      } else if (step == "p") {
        EXPECT_EQ(status = c()->PutProgress("run", prefix + " after " + std::to_string(written.size())),
                  expected);
      } else {
        written.push_back(prefix + step.substr(1));
        EXPECT_EQ(status = file_.Insert(AnagRecord("001", written.back(), 1, written.back())).status, expected)
            << c()->TextERRORSQL();
      }
      if (status != kOk) {
        EXPECT_TRUE(Contains(c()->TextERRORSQL(), "rolled back the whole unit")) << c()->TextERRORSQL();
        EXPECT_TRUE(Contains(c()->TextERRORSQL(), "refused by the test trigger")) << c()->TextERRORSQL();
      }
    }
    EXPECT_EQ(c()->CommitWork(), kIoError);
    EXPECT_TRUE(Contains(c()->TextERRORSQL(), "refused by the test trigger")) << c()->TextERRORSQL();
    for (const std::string& name : written) EXPECT_FALSE(Stored(name)) << name;
    EXPECT_EQ(StoredProgress(), "before");
  }
  ExpectNextUnitCommits("NEXT");
}

// A disk that fills up, or fails, while a unit writes: SQLite gives up the
// unit's transaction when a write of its pages fails (here, large records
// overflow the page cache in the middle of the unit). Once the disk is
// mended, the rest of the unit is still refused and its commit fails:
// nothing written after the failure was committed on its own.
TEST_F(SqliteUnitLossTest, WriteFaultInTheMiddleOfAUnitFailsItWhole) {
  const std::string big(256 * 1024, 'x');
  struct Case {
    const char* what;
    int error;
  };
  int n = 0;
  for (const Case& test : {Case{"disk full", ENOSPC}, Case{"write error", EIO}}) {
    SCOPED_TRACE(test.what);
    const std::string prefix = std::to_string(++n);
    ASSERT_EQ(c()->BeginWork(), kOk);
    ASSERT_EQ(file_.Insert(AnagRecord("001", prefix + "A", 1, prefix + "A")).status, kOk) << c()->TextERRORSQL();
    ASSERT_EQ(c()->MarkWork(), kOk);
    fault::FaultRule rule;
    rule.kind = fault::FaultKind::kDbWrite;
    rule.error = test.error;
    rule.path_part = inst_->archives() + "/001/";
    ASSERT_TRUE(fault::InstallSqliteFaultVfs({rule}));
    int16_t status = kOk;
    for (int i = 0; i < 40 && status == kOk; ++i) {
      std::string name = prefix + "BIG" + std::to_string(i);
      status = file_.Insert(AnagRecord("001", name, 1, name) + big).status;
    }
    ASSERT_TRUE(fault::InstallSqliteFaultVfs({}));  // the disk mended
    ASSERT_EQ(status, kIoError) << "the page cache overflowed into the failing log";
    EXPECT_EQ(file_.Insert(AnagRecord("001", prefix + "B", 1, prefix + "B")).status, kIoError);
    EXPECT_TRUE(Contains(c()->TextERRORSQL(), "rolled back the whole unit")) << c()->TextERRORSQL();
    ASSERT_EQ(c()->MarkWork(), kOk);
    EXPECT_EQ(file_.Insert(AnagRecord("001", prefix + "C", 1, prefix + "C")).status, kIoError);
    EXPECT_EQ(c()->PutProgress("run", prefix + " done"), kIoError);
    EXPECT_EQ(c()->CommitWork(), kIoError);
    EXPECT_FALSE(c()->TextERRORSQL().empty());
    for (const char* name : {"A", "B", "C", "BIG0"}) EXPECT_FALSE(Stored(prefix + name)) << name;
    EXPECT_EQ(StoredProgress(), "before");
  }
  ExpectNextUnitCommits("NEXT");
}

// An update that keeps a record's keys leaves the key indexes alone, and one
// that changes any of them moves exactly those: the record is found by each
// of its new keys, no longer by a key it left. Key 1 is stored upper-cased,
// so a name written in other case keeps it; key 2 admits duplicates.
TEST(SqliteUpdateTest, AnUpdateMovesExactlyTheKeysItChanges) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"data only", AnagRecord("001", "ROSSI", 11, "C11"), AnagRecord("001", "ROSSI", 11, "C11", "new")},
      {"name in other case", AnagRecord("001", "VERDI", 12, "C12"), AnagRecord("001", "verdi", 12, "C12")},
      {"key 1", AnagRecord("001", "NERI", 13, "C13"), AnagRecord("001", "NERONI", 13, "C13")},
      {"key 2", AnagRecord("001", "BIANCHI", 14, "C14"), AnagRecord("001", "BIANCHI", 24, "C14")},
      {"key 3", AnagRecord("001", "GIALLI", 15, "C15"), AnagRecord("001", "GIALLI", 15, "C25")},
      {"every key", AnagRecord("001", "BRUNI", 16, "C16"), AnagRecord("001", "BRUNO", 26, "C26")},
  };
  // The stored form of key `k` (0-based) of a record, as GetEqual takes it.
  auto key = [](const std::string& record, int k) {
    if (k == 1) return record.substr(13, 4);
    if (k == 2) return record.substr(17, 8);
    return record.substr(0, kAnagKey1Length);
  };
  auto upper = [](std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
  };
  Installation inst(Backend::kSqlite);
  auto component = inst.NewComponent();
  FileHandle f = OpenFile(component.get(), kAnag);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(f.Insert(c.before).status, kOk) << component->TextERRORSQL();
    ASSERT_EQ(f.GetEqual(key(c.before, 0)).status, kOk);
    const uint32_t position = f.Position();
    ASSERT_EQ(f.Update(c.after).status, kOk) << component->TextERRORSQL();
    for (int k = 0; k < 3; ++k) {
      CallResult found = f.GetEqual(key(c.after, k), k);
      ASSERT_EQ(found.status, kOk) << "by key " << k + 1;
      EXPECT_EQ(found.data, c.after) << "by key " << k + 1;
      EXPECT_EQ(f.Position(), position) << "by key " << k + 1;
      if (upper(key(c.before, k)) != upper(key(c.after, k))) {
        EXPECT_EQ(f.GetEqual(key(c.before, k), k).status, kKeyNotFound) << "by the old key " << k + 1;
      }
    }
  }
}

// Every row of every file of the database at `path`, and its progress
// records, as text: what a unit left.
std::string StoredRows(const std::string& path) {
  sqlite3* db = nullptr;
  std::string out;
  auto dump = [&](const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      out += "cannot read: " + sql + "\n";
      return;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        out += (text != nullptr ? reinterpret_cast<const char*>(text) : "NULL") + std::string(" ");
      }
      out += "\n";
    }
    sqlite3_finalize(stmt);
  };
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    std::vector<std::string> tables;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, tbl FROM recman_files ORDER BY name", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      out += std::string("file ") + reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)) + "\n";
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    }
    sqlite3_finalize(stmt);
    for (const std::string& table : tables) dump("SELECT *, hex(rec) FROM " + table + " ORDER BY pos");
    dump("SELECT name, value FROM recman_progress ORDER BY name");
  }
  sqlite3_close(db);
  return out;
}

std::string StoredRows(const Installation& inst) {
  SqliteOptions options;
  options.archives_folder = inst.archives();
  return StoredRows(SqliteBackend(Env::Default(), options).DataSetPath(inst.ArchiveDataSet()));
}

// The script with every step undone ("<": back to the last mark "|") left
// out, and the writes a trigger refuses ("!X", "^X") with them.
std::vector<std::string> WithoutUndoneSteps(const std::vector<std::string>& steps) {
  std::vector<std::string> kept;
  for (const std::string& step : steps) {
    if (step[0] == '!' || step[0] == '^') continue;
    if (step != "<") {
      kept.push_back(step);
      continue;
    }
    while (!kept.empty() && kept.back() != "|") kept.pop_back();
  }
  return kept;
}

// A step undone inside a unit leaves what the unit would have left without
// it: the other steps' records at the same positions, with the same
// versions and bytes, the progress record as the last kept step wrote it,
// a file the undone step made gone. Each case runs as written and, in a
// second installation, with the undone steps left out; the two must store
// the same. Steps: "+X" inserts X, "~Xn" rewrites X with n in it, "-X"
// deletes X, "pn" writes n as the progress record, "wn" makes the work file
// and writes n in it, "|" marks, "<" undoes back to the mark; "!X" inserts
// X and "^X" rewrites X, each refused by a trigger (the step goes on).
TEST(SqliteUndoTest, AnUndoneStepLeavesWhatTheUnitWouldHaveWithoutIt) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases = {
      {"the last step", {"+A", "p1", "|", "+B", "~A1", "p2", "<", "+C"}},
      {"a middle step, after rewrites and a delete",
       {"+A", "+B", "|", "~A1", "-B", "+C", "p1", "|", "+D", "~C1", "~A2", "p2", "<", "+E", "~C3", "|", "+F"}},
      {"the same step twice", {"+A", "|", "+B", "<", "+C", "~A1", "<", "+D"}},
      {"the first step", {"+A", "~A1", "p1", "<", "+B", "|", "+C"}},
      {"steps in a row", {"+A", "|", "~A1", "<", "|", "+B", "<", "|", "+C", "p1"}},
      {"a file made in the undone step", {"+A", "|", "+B", "w1", "+C", "<", "+D", "|", "+E"}},
      {"a file made in a kept step", {"+A", "|", "+B", "w1", "+C", "|", "+D", "~B1", "<", "+E"}},
      {"a file made before, a step undone after", {"+A", "|", "w1", "+B", "|", "+C", "~A1", "w2", "<", "+D"}},
      {"a file made as the undone step's first write", {"+A", "|", "w1", "+B", "<", "+C"}},
      {"refused writes in kept steps, a later step undone",
       {"+A", "!X", "~A1", "|", "^A", "+B", "!Y", "|", "+C", "~B1", "<", "+D", "^B", "~A2"}},
      {"a refused write in the undone step", {"+A", "|", "+B", "!X", "~A1", "<", "+C"}},
      {"a refused write as the undone step's only write", {"+A", "|", "!X", "<", "+B", "|", "^A", "<", "~A1"}},
      {"a refused first write of the unit, the first step undone", {"!X", "+A", "<", "+B", "|", "+C"}},
      {"undos in several steps, each after kept writes",
       {"+A", "|", "+B", "<", "+C", "|", "~A1", "+D", "<", "|", "+E", "~A2", "<", "+F", "|", "+G", "~C1"}},
      {"undone steps around a refused rewrite", {"+A", "|", "~A1", "<", "|", "^A", "~A2", "<", "|", "~A3", "p3"}},
  };
  auto run = [](const std::vector<std::string>& steps, std::string* rows) {
    Installation inst(Backend::kSqlite);
    auto c = inst.NewComponent();
    FileHandle f = OpenFile(c.get(), kAnag);
    {
      // Refuses (RAISE(ABORT): the statement only) a record carrying BOOM.
      SqliteOptions options;
      options.archives_folder = inst.archives();
      const std::string path = SqliteBackend(Env::Default(), options).DataSetPath(inst.ArchiveDataSet());
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      for (const char* event : {"INSERT", "UPDATE"}) {
        const std::string sql = std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
                                " ON f1_anag_dat WHEN instr(NEW.rec, X'424F4F4D') > 0 "
                                "BEGIN SELECT RAISE(ABORT, 'refused by the test trigger'); END";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      }
      sqlite3_close(db);
    }
    ASSERT_EQ(c->BeginWork(), kOk);
    for (const std::string& step : steps) {
      SCOPED_TRACE(step);
      const std::string name = step.substr(1, 1);
      const std::string tag = step.size() > 2 ? step.substr(2) : "";
      if (step == "|") {
        ASSERT_EQ(c->MarkWork(), kOk);
      } else if (step == "<") {
        ASSERT_EQ(c->UndoWork(), kOk) << c->TextERRORSQL();
      } else if (step[0] == 'p') {
        ASSERT_EQ(c->PutProgress("run", "step " + step.substr(1)), kOk) << c->TextERRORSQL();
      } else if (step[0] == 'w') {
        FileHandle w = OpenFile(c.get(), kWork);
        ASSERT_EQ(w.Insert("W" + step.substr(1) + "        ").status, kOk) << c->TextERRORSQL();
      } else if (step[0] == '+') {
        ASSERT_EQ(f.Insert(AnagRecord("001", name, 1, name)).status, kOk) << c->TextERRORSQL();
      } else if (step[0] == '!') {
        ASSERT_NE(f.Insert(AnagRecord("001", name, 1, name, "BOOM")).status, kOk);
      } else if (step[0] == '^') {
        ASSERT_EQ(f.GetEqual(Key1(name)).status, kOk) << c->TextERRORSQL();
        ASSERT_NE(f.Update(AnagRecord("001", name, 1, name, "BOOM")).status, kOk);
      } else {
        ASSERT_EQ(f.GetEqual(Key1(name)).status, kOk) << c->TextERRORSQL();
        if (step[0] == '-') {
          ASSERT_EQ(f.Delete(), kOk) << c->TextERRORSQL();
        } else {
          const std::string payload = "rewrite " + tag;
          ASSERT_EQ(f.Update(AnagRecord("001", name, 1, name, payload)).status, kOk) << c->TextERRORSQL();
        }
      }
    }
    ASSERT_EQ(c->CommitWork(), kOk) << c->TextERRORSQL();
    c.reset();
    *rows = StoredRows(inst);
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::string as_written;
    std::string reference;
    run(test.steps, &as_written);
    run(WithoutUndoneSteps(test.steps), &reference);
    EXPECT_NE(reference.find("file ANAG.DAT"), std::string::npos) << reference;
    const std::vector<std::string> kept = WithoutUndoneSteps(test.steps);
    if (std::any_of(kept.begin(), kept.end(), [](const std::string& step) { return step[0] == 'w'; })) {
      EXPECT_NE(reference.find("file WRK"), std::string::npos) << "the work file lies in the same database";
    }
    EXPECT_EQ(as_written, reference);
  }
}

// A unit whose writes kept for an undo outgrow their bound sets a savepoint
// at each mark from there on; an undo before or after that point leaves
// the same as the unit without the undone steps. Steps as above ("+X",
// "~Xn", "|", "<"), on the storage itself, with a bound of three records.
TEST(SqliteUndoTest, AUnitOutgrowingWhatItKeepsForAnUndoUndoesTheSame) {
  const std::vector<std::vector<std::string>> cases = {
      {"+A", "+B", "|", "+C", "+D", "+E", "+F", "<", "+G"},
      {"+A", "|", "+B", "+C", "+D", "+E", "~A1", "|", "+F", "~B1", "<", "+G"},
      {"+A", "|", "+B", "<", "+C", "|", "~A1", "+D", "+E", "|", "~C1", "<", "|", "+F"},
  };
  constexpr size_t kRecord = 200;
  auto run = [&](const std::vector<std::string>& steps, size_t max_redo_bytes, std::string* rows) {
    TempDir dir;
    SqliteOptions options;
    options.archives_folder = dir.path();
    options.max_redo_bytes = max_redo_bytes;
    SqliteBackend backend(Env::Default(), options);
    FileSpec spec;
    spec.data_set.partial_name = "t";
    spec.data_set.archive_number = "001";
    spec.name = "F.DAT";
    spec.keys = {KeyColumn{true, true}};
    spec.key_signature = "k";
    ASSERT_EQ(backend.CreateFile(spec), kOk) << backend.error_text();
    std::unique_ptr<StoredFile> file;
    ASSERT_EQ(backend.OpenFile(spec, &file), kOk) << backend.error_text();
    // Where each record is and its version, as of now and as of the mark.
    std::map<std::string, StoredRecord> now;
    std::map<std::string, StoredRecord> at_mark;
    ASSERT_EQ(backend.BeginWork(), kOk);
    for (const std::string& step : steps) {
      SCOPED_TRACE(step);
      const std::string name = step.substr(1, 1);
      if (step == "|") {
        ASSERT_EQ(backend.MarkWork(), kOk);
        at_mark = now;
      } else if (step == "<") {
        ASSERT_EQ(backend.UndoWork(), kOk) << backend.error_text();
        now = at_mark;
      } else if (step[0] == '+') {
        StoredRecord out;
        ASSERT_EQ(file->Insert(1, name + std::string(kRecord - 1, '.'), {name}, &out), kOk) << backend.error_text();
        now[name] = out;
      } else {
        StoredRecord& record = now[name];
        int64_t version = 0;
        ASSERT_EQ(file->Update(record.position, record.version, 1, name + step.substr(2) + std::string(kRecord - 2, ','),
                               {name}, &version),
                  kOk)
            << backend.error_text();
        record.version = version;
      }
    }
    ASSERT_EQ(backend.CommitWork(), kOk) << backend.error_text();
    *rows = StoredRows(backend.DataSetPath(spec.data_set));
  };
  for (const std::vector<std::string>& steps : cases) {
    SCOPED_TRACE(::testing::PrintToString(steps));
    std::string as_written;
    std::string reference;
    run(steps, 3 * kRecord, &as_written);
    run(WithoutUndoneSteps(steps), SqliteOptions().max_redo_bytes, &reference);
    EXPECT_NE(reference.find("file F.DAT"), std::string::npos) << reference;
    EXPECT_EQ(as_written, reference);
  }
}

// Two processes write one archive: one keeps the write lock in 100 ms
// units, committing and beginning again at once (an import), the other
// needs many short write transactions (single writes, and units with a
// progress record). Each writer lets the other in after its commit, so the
// second gets its turns and neither ever answers 85.
TEST(SqliteTurnsTest, AWriterThatNeverPausesLetsAnotherOneIn) {
  Installation inst(Backend::kSqlite, /*busy_timeout_ms=*/1000);
  {
    auto setup = inst.NewComponent();
    FileHandle f = OpenFile(setup.get(), kAnag);
    ASSERT_EQ(f.Insert(AnagRecord("001", "SETUP", 1, "SETUP")).status, kOk) << setup->TextERRORSQL();
    setup->Dispose();
  }
  constexpr int kGo = 1;
  const Installation* installation = &inst;
  Peer holder([installation](Peer& p) {
    auto c = installation->NewComponent();
    FileHandle f = OpenFile(c.get(), kAnag);
    int refused = 0;
    for (int group = 0;; ++group) {
      c->BeginWork();
      const std::string name = "H" + std::to_string(group);
      if (f.Insert(AnagRecord("001", name, 1, name)).status != kOk) ++refused;
      if (group == 0) p.Send(kOk);  // it holds the write lock from here on
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (c->CommitWork() != kOk) ++refused;
      if (p.Receive(0) == kGo) break;
    }
    p.Send(refused);
  });
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.Receive(), kOk);

  auto c = inst.NewComponent();
  FileHandle f = OpenFile(c.get(), kAnag);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round meets the holder at another moment of its unit.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const std::string name = "W" + std::to_string(round);
    if (round % 2 == 0) {
      ASSERT_EQ(c->PutProgress("waiter", name), kOk) << c->TextERRORSQL();
      continue;
    }
    ASSERT_EQ(c->BeginWork(), kOk);
    ASSERT_EQ(f.Insert(AnagRecord("001", name, 1, name)).status, kOk) << c->TextERRORSQL();
    ASSERT_EQ(c->PutProgress("waiter", name), kOk) << c->TextERRORSQL();
    ASSERT_EQ(c->CommitWork(), kOk) << c->TextERRORSQL();
  }
  holder.Send(kGo);
  EXPECT_EQ(holder.Receive(), 0) << "writes of the holder refused";
  EXPECT_EQ(holder.Wait(), 0);
  std::string progress;
  ASSERT_EQ(c->GetProgress("waiter", progress), kOk);
  EXPECT_EQ(progress, "W11");
}

// A waiter that announced itself and then stopped looking for the lock (a
// process stopped in a debugger or by SIGSTOP; here a second open of the
// turn file, which counts as another process) keeps its announcement. A
// writer lets waiters in only while they show life, so each of its writes,
// one on its own and a unit of work, goes on at once: far below the busy
// timeout, whether the waiter showed life for a while or never did.
TEST(SqliteTurnsTest, AWriterDoesNotWaitForAWaiterThatStoppedLooking) {
  constexpr int kBusyTimeoutMs = 30000;
  Installation inst(Backend::kSqlite, kBusyTimeoutMs);
  auto c = inst.NewComponent();
  FileHandle f = OpenFile(c.get(), kAnag);
  ASSERT_EQ(f.Insert(AnagRecord("001", "SETUP", 1, "SETUP")).status, kOk) << c->TextERRORSQL();
  SqliteOptions options;
  options.archives_folder = inst.archives();
  const std::string turns_path =
      SqliteBackend(Env::Default(), options).DataSetPath(inst.ArchiveDataSet()) + "-turns";

  struct Case {
    const char* what;
    int looks_before_it_stopped;
  };
  int n = 0;
  for (const Case& test : {Case{"it never looked", 0}, Case{"it looked, then stopped", 20}}) {
    SCOPED_TRACE(test.what);
    WriteTurnFile stopped;
    ASSERT_TRUE(stopped.Open(Env::Default(), turns_path).ok());
    stopped.Announce();
    ASSERT_TRUE(stopped.announced());
    for (int i = 0; i < test.looks_before_it_stopped; ++i) {
      stopped.ShowLife();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string name = "W" + std::to_string(++n);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(f.Insert(AnagRecord("001", name + "A", 1, name + "A")).status, kOk) << c->TextERRORSQL();
    ASSERT_EQ(c->BeginWork(), kOk);
    ASSERT_EQ(f.Insert(AnagRecord("001", name + "B", 1, name + "B")).status, kOk) << c->TextERRORSQL();
    ASSERT_EQ(c->CommitWork(), kOk) << c->TextERRORSQL();
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_LT(waited.count(), kBusyTimeoutMs / 10) << "the writer waited for a waiter that no longer looks";
  }
}

}  // namespace
}  // namespace zefora::recman::testing
