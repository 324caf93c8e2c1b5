// End to end, `zefora --preview`: on a demo installation with archives that
// already hold a generated set, a second set (new agents and payees, one
// agent whose address changes, lines of every file, a blank key and an
// unknown agent) is previewed and then imported for real. The preview must
// leave the installation as it found it (the archives, dumped, byte for
// byte; no lock file, reject folder, progress record or table-file change;
// one line in the run log), and what it announced must be what the run then
// did: the counts, the numbers of the new agents and payees, the field that
// changes, the records added per agent, the lines skipped with their
// reasons, and the exit status. A second workstation imports while a
// preview runs, undisturbed. On SQLite, and on PostgreSQL when a test
// server runs (scripts/test-postgres.sh start).
#include <sqlite3.h>
#include <sys/stat.h>

#include <ftw.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "gen_input/generator.h"
#include "gen_input/input_layouts.h"
#include "generated_inputs.h"
#include "store_test.h"
#include "stored_progress.h"

namespace zefora::e2e {
namespace {

constexpr int16_t kReportedTables[] = {1, 4, 23, 26, 88};

// Rows of an SQL query over a JSON text (SQLite's JSON functions), `?1`
// standing for the text; each row's columns joined by a tab.
std::vector<std::string> JsonRows(const std::string& json, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_bind_text(stmt, 1, json.c_str(), -1, SQLITE_TRANSIENT);
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      row += (i == 0 ? "" : "\t") + std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

std::string JsonValue(const std::string& json, const std::string& path) {
  std::vector<std::string> rows = JsonRows(json, "SELECT json_extract(?1, '" + path + "')");
  return rows.empty() ? std::string() : rows[0];
}

// Every file under `root` with its size and time of change, but the run
// log and SQLite's shared-memory index (a reader may touch it).
std::map<std::string, std::string>* g_listing = nullptr;
int ListEntry(const char* path, const struct stat* st, int type, struct FTW*) {
  std::string p = path;
  if (p.find("ZEFORA.LOG") != std::string::npos || (p.size() >= 4 && p.compare(p.size() - 4, 4, "-shm") == 0)) {
    return 0;
  }
  (*g_listing)[p] = type == FTW_D ? "dir" : std::to_string(st->st_size) + "@" + std::to_string(st->st_mtim.tv_sec) +
                                                  "." + std::to_string(st->st_mtim.tv_nsec);
  return 0;
}
std::map<std::string, std::string> Listing(const std::string& root) {
  std::map<std::string, std::string> listing;
  g_listing = &listing;
  nftw(root.c_str(), ListEntry, 16, FTW_PHYS);
  g_listing = nullptr;
  return listing;
}

// The number of lines of `text`.
size_t LineCount(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

gen::GeneratorOptions SetOf(uint64_t seed) {
  gen::GeneratorOptions options;
  options.agents = 4;
  options.payees = 8;
  options.income = 12;
  options.commissions = 6;
  options.seed = seed;
  return options;
}

class E2ePreviewTest : public StoreTest {
 protected:
  void SetUp() override {
    SetUpStore("zefora_e2e_preview");
    if (IsSkipped() || HasFatalFailure()) return;
    // The archives hold a first set.
    demo_->SetInputs(GeneratedFiles(SetOf(1)));
    ProgramRun first = demo_->Run({DemoParameters()});
    ASSERT_EQ(first.status, 0) << first.err;
  }

  // The second set: its own agents, payees and lines, and the first set's
  // agents again with the first one's address changed; a line of blanks,
  // and an income line of an agent in no archive.
  std::map<std::string, std::string> SecondSet() {
    std::map<std::string, std::string> first = GeneratedFiles(SetOf(1)), files = GeneratedFiles(SetOf(2));
    const gen::LayoutField* address = gen::AnaLayout().Find("INDIRIZZO_A");
    EXPECT_NE(address, nullptr);
    std::string ana = first["CU-ANA"];
    ana.replace(static_cast<size_t>(address->column - 1), static_cast<size_t>(address->length),
                Pad("VIA DELL'ANTEPRIMA 7", static_cast<size_t>(address->length)));
    files["CU-ANA"] = ana + files["CU-ANA"] + std::string(1021, ' ') + "\r\n";
    files["CU-AUT"] += IncomeInputLine(970, Pad("ZZZZZZ99Z99Z999Z", 16) + "1", std::string(17, ' ')) + "\r\n";
    return files;
  }

  std::map<int16_t, std::vector<std::string>> DumpArchives() {
    std::map<int16_t, std::vector<std::string>> dump;
    for (int16_t table : kReportedTables) dump[table] = demo_->Records(table);
    return dump;
  }

  // Field `code` of every record of `table`, by zefora-archive's decoded export.
  // The progress records of archive 001.
  std::vector<std::string> Progress() {
    if (GetParam() == Store::kSqlite) {
      return SqliteProgressValues(demo_->ProcedureFolder() + "/ARCHIVI/001/vqstudio.sqlite");
    }
    return PostgresProgressValues(std::string(PgConnInfo()) + " dbname=" + pg_->name(), "vqstudio_cer_001");
  }

  std::multiset<std::string> ExportedField(int16_t table, const std::string& code) {
    ProgramRun run = demo_->Archive({"export", "--table", std::to_string(table), "--format", "jsonl"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::multiset<std::string> values;
    size_t at = 0;
    while (at < run.out.size()) {
      size_t end = run.out.find('\n', at);
      if (end == std::string::npos) end = run.out.size();
      values.insert(JsonValue(run.out.substr(at, end - at), "$." + code));
      at = end + 1;
    }
    return values;
  }
};

TEST_P(E2ePreviewTest, PreviewTellsWhatTheRunDoesAndLeavesNothing) {
  demo_->SetInputs(SecondSet());
  const auto archives_before = DumpArchives();
  const auto files_before = Listing(demo_->DriveC(""));
  const std::vector<std::string> progress_before = Progress();
  ASSERT_EQ(progress_before.size(), 1u);  // the first run's
  const std::string log_before = ReadHostFile(demo_->ProcedureFolder() + "/ARCHIVI/LOG/ZEFORA.LOG");
  const std::multiset<std::string> agents_before = ExportedField(1, "COD_SOST");
  const std::multiset<std::string> payees_before = ExportedField(4, "COD_PERC");
  const std::multiset<std::string> income_before = ExportedField(26, "COD_SOST");
  const std::multiset<std::string> commissions_before = ExportedField(23, "COD_SOST");

  const std::string preview_json = demo_->DriveC("preview.json");
  ProgramRun preview = demo_->Run({"--preview", "--report", preview_json, DemoParameters()});
  const std::string json = ReadHostFile(preview_json);
  ASSERT_FALSE(json.empty()) << preview.err;
  EXPECT_TRUE(Contains(preview.out, "nothing was written")) << preview.out;

  // Nothing of the preview lasts: the archives, every file of drive C (lock
  // files, reject folder, table files, the archives' files), one log line.
  EXPECT_EQ(DumpArchives(), archives_before);
  EXPECT_EQ(Progress(), progress_before);
  auto files_after = Listing(demo_->DriveC(""));
  files_after.erase(preview_json);
  EXPECT_EQ(files_after, files_before);
  const std::string log_after = ReadHostFile(demo_->ProcedureFolder() + "/ARCHIVI/LOG/ZEFORA.LOG");
  ASSERT_EQ(log_after.compare(0, log_before.size(), log_before), 0);
  EXPECT_EQ(LineCount(log_after.substr(log_before.size())), 1u);
  EXPECT_TRUE(Contains(log_after.substr(log_before.size()), "preview: ")) << log_after.substr(log_before.size());

  // The real run.
  const std::string run_json = demo_->DriveC("run.json");
  ProgramRun run = demo_->Run({"--report", run_json, DemoParameters()});
  const std::string report = ReadHostFile(run_json);
  ASSERT_FALSE(report.empty()) << run.err;
  EXPECT_EQ(preview.status, run.status) << preview.out << run.err;
  EXPECT_EQ(std::to_string(preview.status), JsonValue(json, "$.exit_status"));
  EXPECT_EQ(run.status, 5) << run.err;  // needs action: the unknown agent

  for (int file = 0; file < 4; ++file) {
    const std::string at = "$.files[" + std::to_string(file) + "]";
    SCOPED_TRACE(JsonValue(json, at + ".name"));
    EXPECT_EQ(JsonValue(json, at + ".lines_read"), JsonValue(report, at + ".lines_read"));
    const std::string created = JsonRows(json, "SELECT count(*) FROM json_each(?1, '" + at + ".created')")[0];
    const std::string updated = JsonRows(json, "SELECT count(*) FROM json_each(?1, '" + at + ".updated')")[0];
    const std::string added = JsonRows(json, "SELECT coalesce(sum(json_extract(value, '$.records')), 0) FROM "
                                             "json_each(?1, '" + at + ".added')")[0];
    const std::string done = at + ".imported_lines.";
    EXPECT_EQ(created, std::to_string(std::stoi("0" + JsonValue(report, done + "agents_created")) +
                                      std::stoi("0" + JsonValue(report, done + "payees_created"))));
    EXPECT_EQ(std::stoi(updated) + std::stoi(JsonValue(json, at + ".unchanged")),
              std::stoi("0" + JsonValue(report, done + "agents_updated")) +
                  std::stoi("0" + JsonValue(report, done + "payees_updated")));
    EXPECT_EQ(added, std::to_string(std::stoi("0" + JsonValue(report, done + "income_added")) +
                                    std::stoi("0" + JsonValue(report, done + "commissions_added"))));
  }

  // The numbers announced are those the run gave.
  auto NewValues = [](std::multiset<std::string> after, const std::multiset<std::string>& before) {
    for (const std::string& v : before) after.erase(after.find(v));
    return after;
  };
  auto Announced = [&](const std::string& sql) {
    std::vector<std::string> rows = JsonRows(json, sql);
    return std::multiset<std::string>(rows.begin(), rows.end());
  };
  EXPECT_EQ(Announced("SELECT json_extract(value, '$.number') FROM json_each(?1, '$.files[0].created')"),
            NewValues(ExportedField(1, "COD_SOST"), agents_before));
  EXPECT_EQ(Announced("SELECT json_extract(value, '$.number') FROM json_each(?1, '$.files[1].created')"),
            NewValues(ExportedField(4, "COD_PERC"), payees_before));
  // The records added, agent by agent.
  std::multiset<std::string> income, commissions;
  for (const std::string& row : JsonRows(json, "SELECT json_extract(value, '$.agent'), json_extract(value, "
                                               "'$.records') FROM json_each(?1, '$.files[2].added')")) {
    for (int i = std::stoi(row.substr(row.find('\t') + 1)); i > 0; --i) income.insert(row.substr(0, row.find('\t')));
  }
  for (const std::string& row : JsonRows(json, "SELECT json_extract(value, '$.agent'), json_extract(value, "
                                               "'$.records') FROM json_each(?1, '$.files[3].added')")) {
    for (int i = std::stoi(row.substr(row.find('\t') + 1)); i > 0; --i) {
      commissions.insert(row.substr(0, row.find('\t')));
    }
  }
  EXPECT_EQ(income, NewValues(ExportedField(26, "COD_SOST"), income_before));
  EXPECT_EQ(commissions, NewValues(ExportedField(23, "COD_SOST"), commissions_before));

  // The changed address, as the agent's record now holds it.
  std::vector<std::string> changes = JsonRows(
      json, "SELECT json_extract(c.value, '$.field'), json_extract(c.value, '$.after') FROM json_each(?1, "
            "'$.files[0].updated') u, json_each(u.value, '$.changes') c");
  EXPECT_EQ(changes, std::vector<std::string>{"INDIRIZZO_A\tVIA DELL'ANTEPRIMA 7"});
  EXPECT_TRUE(Contains(preview.out, "INDIRIZZO_A")) << preview.out;

  // The lines skipped, with their reasons: those of the run's reject log.
  std::vector<std::string> skipped;
  for (int file = 0; file < 4; ++file) {
    const std::string name = JsonValue(json, "$.files[" + std::to_string(file) + "].name");
    for (const std::string& row : JsonRows(json, "SELECT json_extract(value, '$.line'), json_extract(value, "
                                                 "'$.reason') FROM json_each(?1, '$.files[" +
                                                     std::to_string(file) + "].skipped')")) {
      skipped.push_back(name + "\t" + row);
    }
  }
  const std::string reject_folder = RejectFolder(*demo_, run.err);
  ASSERT_FALSE(reject_folder.empty()) << run.err;
  std::vector<std::string> rejected;
  const std::string log = ReadHostFile(reject_folder + "/rejects.log");
  for (size_t at = log.find('\n') + 1; at < log.size();) {
    size_t end = log.find('\n', at);
    std::vector<std::string> fields;
    for (size_t f = at; f <= end;) {
      size_t tab = std::min(log.find('\t', f), end);
      fields.push_back(log.substr(f, tab - f));
      f = tab + 1;
    }
    std::string reason = fields[3];
    for (char& c : reason) c = c == ' ' ? '_' : c;
    rejected.push_back(fields[0] + "\t" + fields[1] + "\t" + reason);
    at = end + 1;
  }
  EXPECT_EQ(skipped, rejected);
  EXPECT_EQ(skipped.size(), 2u);
}

// A second workstation imports while a preview runs on the first: neither
// waits for the other beyond a group, the import stores every line, and
// the preview leaves nothing of its own.
TEST_P(E2ePreviewTest, AnotherWorkstationImportsWhileAPreviewRuns) {
  gen::GeneratorOptions large = SetOf(3);
  large.agents = 40;
  large.payees = 120;
  large.income = 600;
  large.commissions = 200;
  demo_->SetInputs(GeneratedFiles(large));
  demo_->SetInputs(GeneratedFiles(SetOf(4)), "IMPORT2");
  const std::string other = demo_->AddWorkstation("second");

  RunningZefora preview = demo_->Start({"--preview", DemoParameters()});
  ProgramRun import = demo_->Run({DemoParameters("C:\\IMPORT2")}, other);
  ProgramRun previewed = preview.Wait();
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_FALSE(Contains(import.err, "skipped")) << import.err;
  EXPECT_EQ(previewed.status, 0) << previewed.err;
  EXPECT_TRUE(Contains(previewed.out, "nothing was written")) << previewed.out;
  std::vector<std::string> locks;
  Env::Default()->ListDir(demo_->LockFolder(), &locks);
  EXPECT_TRUE(locks.empty());

  // The archives hold the first set and the second workstation's set, and
  // nothing of the large set the preview read.
  ProgramRun again = demo_->Run({"--preview", "--report", demo_->DriveC("again.json"), DemoParameters()});
  const std::string json = ReadHostFile(demo_->DriveC("again.json"));
  EXPECT_EQ(JsonValue(json, "$.files[2].lines_read"), "600") << again.out << again.err;
  EXPECT_EQ(JsonRows(json, "SELECT count(*) FROM json_each(?1, '$.files[0].created')")[0], "40") << again.out;
}

INSTANTIATE_TEST_SUITE_P(Stores, E2ePreviewTest, ::testing::Values(Store::kSqlite, Store::kPostgres),
                         [](const ::testing::TestParamInfo<Store>& info) {
                           return info.param == Store::kSqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace zefora::e2e
