// The crash suite: the real `zefora` imports a generated set and is killed
// with SIGKILL at points spread over its run, on SQLite and on PostgreSQL.
// After each kill the archives are read back through zefora-archive and
// checked:
//   - every table still opens and dumps;
//   - no record is torn (its length is its table's) or half-filled (an
//     agent or payee is the one an uninterrupted run writes, an income or
//     commission record is one of the uninterrupted run's records with only
//     its progressive number changed);
//   - no key 1 is stored twice;
//   - every income and commission record has its agent and its payee, every
//     status record its agent;
//   - the run's progress record, committed with the lines it counts, names
//     exactly the lines whose records are stored;
//   - after the resume, the reject files of the killed and the resumed run
//     together hold each line that is not imported exactly once (the set has
//     lines with a blank key among its commissions);
// and then the next run is started on the same archive: no stale lock file
// or record lock may refuse it a line, and it must finish. That next run
// resumes the killed one (`zefora --resume`), after which the archive must
// hold exactly what an uninterrupted run writes (dumps compared byte by
// byte, the time of the import stamp aside).
//
// ZEFORA_CRASH_KILLS sets the kills per store (30 by default); the figures
// are printed at the end of each store's test.
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "archive_checks.h"
#include "archive_sql.h"
#include "e2e_support.h"
#include "gen_input/generator.h"
#include "gen_input/input_layouts.h"
#include "generated_inputs.h"
#include "stored_progress.h"

namespace zefora::e2e {
namespace {

int KillsPerStore() {
  const char* text = std::getenv("ZEFORA_CRASH_KILLS");
  int kills = text != nullptr ? std::atoi(text) : 0;
  return kills > 0 ? kills : 30;
}

// What the suite counted over one store.
struct Figures {
  int kills = 0;
  int killed_mid_run = 0;   // the kill came before the run had finished
  int torn = 0;             // wrong length or half-filled
  int duplicate_keys = 0;
  int orphans = 0;          // income/commission/status without agent or payee
  int blocked = 0;          // next runs that a lock refused or that failed
  int resumed_equal = 0;    // resumed runs whose archive equals the uninterrupted one
  int resumed = 0;
  int progress_checked = 0;   // kills after which the progress record was compared with the archive
  int progress_disagrees = 0; // progress records that name other lines than those stored
  int rejects_disagree = 0;   // kills after which the reject files did not hold each skipped line once
};

// The input files in their order, and the table that one line of each
// stores a record in.
constexpr const char* kInputNames[] = {"CU-ANA", "PERC-ANA", "CU-AUT", "CU-PRO"};
constexpr int16_t kTableOfInput[] = {1, 4, 26, 23};

// The store a test installation keeps its archives in.
class Store {
 public:
  virtual ~Store() = default;
  virtual std::string Name() const = 0;
  // Makes the installation use this store.
  virtual void Configure(DemoInstallation* demo) = 0;
  // Removes what the test left in the store.
  virtual void CleanUp(const std::vector<std::string>& archives) { (void)archives; }
  // The values of the progress records in archive number `archive`.
  virtual std::vector<std::string> ProgressValues(const DemoInstallation& demo, const std::string& archive) = 0;
};

class SqliteStore : public Store {
 public:
  std::string Name() const override { return "SQLite"; }
  void Configure(DemoInstallation*) override {}
  std::vector<std::string> ProgressValues(const DemoInstallation& demo, const std::string& archive) override {
    return SqliteProgressValues(demo.ProcedureFolder() + "/ARCHIVI/" + archive + "/vqstudio.sqlite");
  }
};

class PostgresStore : public Store {
 public:
  explicit PostgresStore(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  std::string Name() const override { return "PostgreSQL"; }
  void Configure(DemoInstallation* demo) override {
    WriteHostFile(demo->DriveC("NARO-STD/RecMan.ini"),
                  "[Storage]\r\nBackend=PostgreSQL\r\nBusyTimeoutMs=5000\r\n[PostgreSQL]\r\nConnInfo=" + conninfo_ + "\r\n");
  }
  // Drops the data sets of the archive numbers used (schema and registry
  // rows), so that the server's database is left as it was found.
  void CleanUp(const std::vector<std::string>& archives) override {
    PGconn* conn = PQconnectdb(conninfo_.c_str());
    if (PQstatus(conn) == CONNECTION_OK) {
      PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
      for (const std::string& archive : archives) {
        std::string schema = "vqstudio_cer_" + archive;
        PQclear(PQexec(conn, ("DROP SCHEMA IF EXISTS " + schema + " CASCADE").c_str()));
        const char* values[1] = {schema.c_str()};
        for (const char* sql : {"DELETE FROM recman.files WHERE data_set = $1",
                                "DELETE FROM recman.progress WHERE data_set = $1"}) {
          PQclear(PQexecParams(conn, sql, 1, nullptr, values, nullptr, nullptr, 0));
        }
      }
    }
    PQfinish(conn);
  }
  std::vector<std::string> ProgressValues(const DemoInstallation&, const std::string& archive) override {
    return PostgresProgressValues(conninfo_, "vqstudio_cer_" + archive);
  }

 private:
  std::string conninfo_;
};

class CrashSuite {
 public:
  CrashSuite(Store* store, int first_archive) : store_(store), next_archive_(first_archive) {}
  ~CrashSuite() { store_->CleanUp(used_archives_); }

  void Run(int kills) {
    ASSERT_TRUE(demo_.installed());
    store_->Configure(&demo_);
    demo_.SetInputs(GeneratedSet());

    // The uninterrupted run: what every other run must come to, and how
    // long a run takes, over which the kills are spread.
    // The first run of an installation also brings its table files up to
    // date and makes the shared data set: it is not the one measured.
    ProgramRun warm_up = demo_.Run({DemoParameters("C:\\IMPORT", NewArchive())});
    ASSERT_EQ(warm_up.status, 0) << warm_up.err;
    const std::vector<std::string> warm_up_folders = NewRejectFolders({});
    std::string reference_archive = NewArchive();
    auto start = std::chrono::steady_clock::now();
    ProgramRun first = demo_.Run({DemoParameters("C:\\IMPORT", reference_archive)});
    double run_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(Contains(first.err, "skipped: " + std::to_string(kBlankKeyLines) + " blank key")) << first.err;
    reference_rejects_ = RejectEntries(NewRejectFolders({warm_up_folders.begin(), warm_up_folders.end()}));
    ASSERT_EQ(reference_rejects_.size(), static_cast<size_t>(kBlankKeyLines));
    reference_ = DumpAll(reference_archive);
    for (const ImportTable& t : kImportTables) ASSERT_FALSE(reference_[t.table].empty()) << "table " << t.table;
    for (const auto& [table, records] : reference_) {
      for (const std::string& r : records) reference_masked_[table].insert(Masked(table, r));
    }

    for (int i = 0; i < kills; ++i) {
      SCOPED_TRACE("kill " + std::to_string(i + 1));
      // Spread over the whole run, start-up included.
      auto delay = std::chrono::microseconds(static_cast<int64_t>(1000.0 * run_ms * (i + 0.5) / kills));
      KillAndCheck(NewArchive(), delay);
    }

    std::printf(
        "crash suite (%s): %d kills (%d before the run ended), %d torn or half-filled records, "
        "%d duplicate keys, %d records without agent or payee, %d blocked next runs, %d of %d "
        "resumed runs equal to the uninterrupted run, %d of %d progress records naming other lines than "
        "those stored, %d reject folders not holding each skipped line once\n",
        store_->Name().c_str(), figures_.kills, figures_.killed_mid_run, figures_.torn,
        figures_.duplicate_keys,
        figures_.orphans, figures_.blocked, figures_.resumed_equal, figures_.resumed, figures_.progress_disagrees,
        figures_.progress_checked, figures_.rejects_disagree);
    ::testing::Test::RecordProperty("kills", figures_.kills);
    EXPECT_EQ(figures_.torn, 0);
    EXPECT_EQ(figures_.duplicate_keys, 0);
    EXPECT_EQ(figures_.orphans, 0);
    EXPECT_EQ(figures_.blocked, 0);
    EXPECT_EQ(figures_.resumed_equal, figures_.resumed);
    EXPECT_EQ(figures_.progress_disagrees, 0);
    EXPECT_EQ(figures_.rejects_disagree, 0);
    EXPECT_GT(figures_.progress_checked, 0) << "no input stores one record a line: the progress went unchecked";
  }

 private:
  // Commission lines with a blank key, spread over CU-PRO: skipped by a rule
  // of the data, into the reject files.
  static constexpr int kBlankKeyLines = 4;

  std::map<std::string, std::string> GeneratedSet() {
    std::map<std::string, std::string> files = GeneratedFiles({8, 30, 120, 40, 15});
    std::string& pro = files["CU-PRO"];
    const size_t line_length = pro.find('\n') + 1;
    for (int i = kBlankKeyLines; i >= 1; --i) {
      std::string blank = pro.substr(0, line_length);
      blank.replace(3, 17, std::string(17, ' '));
      pro.insert(line_length * static_cast<size_t>(i * 8), blank);
    }
    for (size_t i = 0; i < 4; ++i) {
      const std::string& text = files[kInputNames[i]];
      input_lines_[i] = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
    }
    return files;
  }

  // A fresh working archive number for each run to be killed.
  std::string NewArchive() {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", next_archive_++);
    used_archives_.push_back(text);
    return text;
  }

  Tables DumpAll(const std::string& archive) { return DumpImportTables(demo_, archive); }

  // The progress record against what is stored, after the kill or, with
  // `resumed`, after the resume (then finished, naming every line): for
  // each input file whose every line stores one record (as the
  // uninterrupted run shows), the records of its table are exactly the
  // lines the record names. No record at all: the run was killed before it
  // began importing, and nothing may be stored.
  void CheckProgress(const std::string& archive, const Tables& tables, bool resumed) {
    std::vector<std::string> values = store_->ProgressValues(demo_, archive);
    ASSERT_LE(values.size(), 1u) << "one run, one progress record";
    StoredProgress progress;
    if (!values.empty()) {
      progress = ParseStoredProgress(values[0]);
      ASSERT_TRUE(progress.readable) << values[0];
    }
    if (resumed) {
      EXPECT_TRUE(progress.finished) << "the resumed run finished: so must its progress record";
    }
    bool checked = false, agrees = true;
    for (size_t i = 0; i < 4; ++i) {
      int16_t table = kTableOfInput[i];
      if (reference_[table].size() != input_lines_[i]) continue;
      checked = true;
      const StoredFileProgress& file = progress.files[i];
      uint64_t named = file.completed ? input_lines_[i] : file.lines_done;
      if (tables.at(table).size() == named) continue;
      agrees = false;
      ADD_FAILURE() << kInputNames[i] << ": the progress record names " << named << " lines stored, table " << table
                    << " holds " << tables.at(table).size() << " records";
    }
    if (checked && !resumed) ++figures_.progress_checked;
    if (!agrees) ++figures_.progress_disagrees;
  }

  // The reject folders there are now beside `known`.
  std::vector<std::string> NewRejectFolders(const std::set<std::string>& known) {
    std::vector<std::string> names, made;
    Env::Default()->ListDir(RejectRoot(), &names);
    for (const std::string& name : names) {
      if (known.count(name) == 0) made.push_back(name);
    }
    return made;
  }
  std::string RejectRoot() const { return demo_.ProcedureFolder() + "/ARCHIVI/ELAB/REJECT"; }

  // The entries of the reject logs of `folders`, each with the bytes of its
  // line, counted.
  std::map<std::string, int> RejectEntries(const std::vector<std::string>& folders) {
    std::map<std::string, int> entries;
    for (const std::string& folder : folders) {
      const std::string path = RejectRoot() + "/" + folder;
      std::string log = ReadHostFile(path + "/rejects.log");
      std::map<std::string, std::string> rej;
      for (const char* name : kInputNames) rej[name] = ReadHostFile(path + "/" + name + ".rej");
      std::map<std::string, size_t> at;
      size_t begin = log.find('\n') + 1;  // after the header
      while (begin < log.size()) {
        size_t end = log.find('\n', begin);
        std::string entry = log.substr(begin, end - begin);
        std::string file = entry.substr(0, entry.find('\t'));
        const size_t length = rej[file].find('\n', at[file]) + 1 - at[file];
        entries[entry + "\t" + rej[file].substr(at[file], length)]++;
        at[file] += length;
        begin = end + 1;
      }
    }
    return entries;
  }

  void KillAndCheck(const std::string& archive, std::chrono::microseconds delay) {
    std::string parameters = DemoParameters("C:\\IMPORT", archive);
    std::vector<std::string> folders_before = NewRejectFolders({});
    const std::set<std::string> known(folders_before.begin(), folders_before.end());
    RunningZefora running = demo_.Start({parameters});
    std::this_thread::sleep_for(delay);
    running.Signal(SIGKILL);
    ProgramRun killed = running.Wait();
    ++figures_.kills;
    if (killed.status == 128 + SIGKILL) ++figures_.killed_mid_run;

    CheckProgress(archive, CheckArchive(archive, /*complete=*/false), /*resumed=*/false);

    // The next run: resumes the killed one and must finish, refused nothing.
    // A kill before the run began its progress record left nothing stored
    // and nothing to resume, and one after the run finished nothing to do:
    // --resume says so and imports nothing; the first is then run anew.
    std::vector<std::string> values = store_->ProgressValues(demo_, archive);
    const bool begun = !values.empty();
    const bool ended = begun && ParseStoredProgress(values[0]).finished;
    ProgramRun next = demo_.Run({"--resume", parameters});
    bool finished = next.status == (begun && !ended ? 0 : 4) && !Contains(next.err, "lock refused");
    if (finished && !begun) {
      EXPECT_TRUE(Contains(next.err, "no interrupted run")) << next.err;
      next = demo_.Run({parameters});
      finished = next.status == 0 && !Contains(next.err, "lock refused");
    }
    if (finished && ended) {
      EXPECT_TRUE(Contains(next.err, "nothing to resume")) << next.err;
    }
    if (!finished) {
      ++figures_.blocked;
      ADD_FAILURE() << "the run after the kill did not finish: status " << next.status << "\n" << next.err;
    }
    Tables after = CheckArchive(archive, /*complete=*/true);
    CheckProgress(archive, after, /*resumed=*/true);
    std::map<std::string, int> rejects = RejectEntries(NewRejectFolders(known));
    if (rejects != reference_rejects_) {
      ++figures_.rejects_disagree;
      std::string listed;
      for (const auto& [entry, count] : rejects) listed += std::to_string(count) + "x " + entry.substr(0, 60) + "\n";
      ADD_FAILURE() << "the reject files of the killed and the resumed run hold other lines than an uninterrupted "
                       "run's:\n" << listed;
    }
    ++figures_.resumed;
    if (finished && EqualToReference(after)) ++figures_.resumed_equal;
  }

  // The checks of an archive after a kill (`complete` false) or after the
  // run that followed it. Answers the dumps.
  Tables CheckArchive(const std::string& archive, bool complete) {
    Tables tables = DumpAll(archive);
    for (const ImportTable& t : kImportTables) {
      size_t length = reference_[t.table].front().size();
      for (const std::string& r : tables[t.table]) {
        // A status record takes the marks of the income files as their
        // lines come: before the end of the run it may lack them.
        bool known = reference_masked_[t.table].count(Masked(t.table, r)) != 0 || (t.table == 88 && !complete);
        if (r.size() != length || !known) {
          ++figures_.torn;
          std::string set;
          for (size_t i = 0; i < r.size(); ++i) {
            if (r[i] != '\0') set += std::to_string(i + 1) + "=" + std::to_string(static_cast<unsigned char>(r[i])) + " ";
          }
          ADD_FAILURE() << "table " << t.table << ": a record that no uninterrupted run writes: "
                        << At(r, 1, 80) << " [" << set.substr(0, 300) << "]";
        }
      }
    }

    figures_.duplicate_keys += CountDuplicateKeys(tables);
    figures_.orphans += CountOrphans(tables);
    if (complete) {
      for (const ImportTable& t : kImportTables) {
        EXPECT_EQ(tables[t.table].size(), reference_[t.table].size()) << "table " << t.table << " after the next run";
      }
    }
    return tables;
  }

  bool EqualToReference(const Tables& tables) {
    for (const ImportTable& t : kImportTables) {
      const std::vector<std::string>& got = tables.at(t.table);
      const std::vector<std::string>& want = reference_.at(t.table);
      if (got.size() != want.size()) return false;
      for (size_t i = 0; i < got.size(); ++i) {
        // The status record's stamp holds the time of the run.
        if (Masked(88, got[i]) != Masked(88, want[i]) && t.table == 88) return false;
        if (t.table != 88 && got[i] != want[i]) {
          ADD_FAILURE() << "table " << t.table << " record " << i << " differs from the uninterrupted run's";
          return false;
        }
      }
    }
    return true;
  }

  Store* store_;
  int next_archive_;
  std::vector<std::string> used_archives_;
  DemoInstallation demo_{/*samples=*/false};
  Tables reference_;
  std::map<std::string, int> reference_rejects_;
  std::map<int16_t, std::set<std::string>> reference_masked_;
  std::array<uint64_t, 4> input_lines_{};
  Figures figures_;
};

// Records of `tables` beyond what `reference` holds of the same record
// (the progressive number and the stamp aside): lines stored twice.
int CountStoredTwice(const Tables& tables, const Tables& reference) {
  int twice = 0;
  for (const auto& [table, records] : tables) {
    if (table == 88) continue;
    std::map<std::string, int> want;
    for (const std::string& r : reference.at(table)) ++want[Masked(table, r)];
    std::map<std::string, int> got;
    for (const std::string& r : records) ++got[Masked(table, r)];
    for (const auto& [record, n] : got) twice += std::max(0, n - want[record]);
  }
  return twice;
}

// The progress record in archive `archive` of the runs of the input folder
// `folder` (a host path), beside those of other folders; false when there
// is none.
bool ProgressOfFolder(const DemoInstallation& demo, const std::string& archive, const std::string& folder,
                      std::string* progress) {
  std::string canonical;
  if (!Env::Default()->RealPath(folder, &canonical).ok()) return false;
  for (const std::string& value :
       SqliteProgressValues(demo.ProcedureFolder() + "/ARCHIVI/" + archive + "/vqstudio.sqlite")) {
    const std::string header = value.substr(0, value.find('\n'));
    if (header.find("\t" + canonical + "\t") == std::string::npos) continue;
    *progress = value;
    return true;
  }
  return false;
}

// Kills while the archive refuses a write, and while a message that ends
// the program is shown (a refused write being made fatal): after each kill
// the refusal is taken away and the run resumed. No line is stored twice;
// after a fatal message none is lost either.
TEST(CrashTest, KillsAroundARefusedWriteAndAFatalMessage) {
  const int kills = std::max(4, KillsPerStore() / 5);
  for (bool fatal : {false, true}) {
    SCOPED_TRACE(fatal ? "fatal message" : "refused write");
    DemoInstallation demo(/*samples=*/false);
    ASSERT_TRUE(demo.installed());
    demo.SetInputs(GeneratedFiles({8, 30, 120, 40, 15}));
    ASSERT_EQ(demo.Run({DemoParameters("C:\\IMPORT", "100")}).status, 0);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(demo.Run({DemoParameters("C:\\IMPORT", "101")}).status, 0);
    const double run_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const Tables reference = DumpImportTables(demo, "101");
    int stored_twice = 0, resumed = 0, resumed_complete = 0;
    for (int i = 0; i < kills; ++i) {
      const std::string archive = std::to_string(110 + i);
      SCOPED_TRACE("kill " + std::to_string(i + 1) + ", archive " + archive);
      demo.SetInputs({}, "EMPTY");
      ASSERT_EQ(demo.Run({DemoParameters("C:\\EMPTY", archive)}).status, 4);
      ASSERT_TRUE(ExecOnArchive(demo, archive, "CERTIF.DAT", RefuseIncomeFrom(60)));
      ASSERT_TRUE(MakeRecordErrorsFatal(demo, fatal));
      const std::string parameters = DemoParameters("C:\\IMPORT", archive);
      RunningZefora running = demo.Start({parameters});
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(1000.0 * run_ms * (i + 0.5) / kills)));
      running.Signal(SIGKILL);
      ProgramRun killed = running.Wait();
      ASSERT_TRUE(ExecOnArchive(demo, archive, "CERTIF.DAT", "DROP TRIGGER refuse_income"));
      ASSERT_TRUE(MakeRecordErrorsFatal(demo, false));
      stored_twice += CountStoredTwice(DumpImportTables(demo, archive), reference);
      // Killed, or ended by the fatal message: resumed. (A run that ended
      // by itself, its refused lines in its reject files, has nothing to
      // resume.)
      if (killed.status == 128 + SIGKILL || killed.status == 3) {
        // A kill before the run began its progress record stored nothing and
        // left nothing to resume (--resume says so and imports nothing): the
        // run is started anew. One after it finished left nothing to do.
        std::string progress;
        const bool begun = ProgressOfFolder(demo, archive, demo.InputFolder(), &progress);
        const bool ended = begun && ParseStoredProgress(progress).finished;
        ProgramRun next = demo.Run({"--resume", parameters});
        if (!begun || ended) {
          EXPECT_EQ(next.status, 4) << killed.err << next.err;
          if (!begun) next = demo.Run({parameters});
        }
        if (!ended) {
          // Lines whose write was refused before the kill are the run's, in
        // its reject files: the run it finishes ends as one that left them out.
        if (fatal) {
          EXPECT_EQ(next.status, 0) << killed.err << next.err;
        } else {
          EXPECT_TRUE(next.status == 0 || next.status == 5) << killed.err << next.err;
        }
        }
        Tables after = DumpImportTables(demo, archive);
        stored_twice += CountStoredTwice(after, reference);
        ++resumed;
        // A fatal message leaves its line and the rest to the resumed run:
        // nothing of the uninterrupted run may be missing then. (A refused
        // write leaves its lines "not saved" in the reject files.)
        const int lost = CountStoredTwice(reference, after);
        if (fatal) {
          EXPECT_EQ(lost, 0) << killed.err << next.err;
        }
        if (!fatal || lost == 0) ++resumed_complete;
      } else {
        EXPECT_EQ(killed.status, 5) << killed.err;
      }
    }
    std::printf("crash suite, %s: %d kills, %d resumed (%d complete), %d records stored twice\n",
                fatal ? "fatal message" : "refused write", kills, resumed, resumed_complete, stored_twice);
    EXPECT_EQ(stored_twice, 0);
    EXPECT_EQ(resumed_complete, resumed);
  }
}

TEST(CrashTest, SqliteArchivesSurviveKillsAndResume) {
  SqliteStore store;
  CrashSuite suite(&store, 100);
  suite.Run(KillsPerStore());
}

TEST(CrashTest, PostgresArchivesSurviveKillsAndResume) {
  const char* conninfo = std::getenv("ZEFORA_TEST_PG_CONNINFO");
  if (conninfo == nullptr || *conninfo == '\0') {
    GTEST_SKIP() << "ZEFORA_TEST_PG_CONNINFO is not set (source scripts/test-postgres.sh start)";
  }
  PostgresStore store(conninfo);
  // Archive numbers of their own, apart from the other tests on the server.
  CrashSuite suite(&store, 600 + static_cast<int>(getpid() % 200));
  suite.Run(KillsPerStore());
}

}  // namespace
}  // namespace zefora::e2e
