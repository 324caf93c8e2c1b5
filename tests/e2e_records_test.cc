// End to end: no record merged, orphaned or counted as stored when it was
// not. `zefora` run on demo installations; the archives read back with
// zefora-archive; refused writes made by a trigger in the record manager's
// SQLite data set, or on PostgreSQL when a test server runs (what a full
// disk or a failing server does).
#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_sql.h"
#include "e2e_support.h"
#include "pg_test_database.h"
#include "store_test.h"
#include "user_store.h"

namespace zefora::e2e {
namespace {

constexpr int kAgentNumber = 2, kAgentKey = 57;
constexpr int kPayeeKey = 58;
// The marks that a stored self-employment income record sets in the
// agent's status record.
constexpr int kIncomeMarks[] = {284, 361, 348};

const std::string kRossi = "RSSMRA80A01H501U1";
const std::string kVerdi = "VRDGLI85E52F839N1";

// A CU-ANA line of an agent that is not a natural person: person kind
// `kind`, a company name.
std::string CompanyInputLine(const std::string& key17, const std::string& kind = "1") {
  return Put(Put(AgentInputLine(key17), 21, kind), 476, "ALFA SRL");
}

// Every file under `folder` (host path) whose name is `name`.
void FindFiles(const std::string& folder, const std::string& name, std::vector<std::string>* found) {
  std::vector<std::string> entries;
  if (!Env::Default()->ListDir(folder, &entries).ok()) return;
  for (const std::string& e : entries) {
    std::string path = folder + "/" + e;
    FileInfo info;
    if (!Env::Default()->GetFileInfo(path, &info).ok()) continue;
    if (info.is_directory) {
      FindFiles(path, name, found);
    } else if (e == name) {
      found->push_back(path);
    }
  }
}

class E2eRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(demo_.installed()) << "zefora-demo-install failed"; }

  // From now on the record manager's storage refuses `operation` (INSERT
  // or UPDATE) on the archive file `file_name` (as the catalogue names it),
  // as a full disk would. The data set must exist (after a first run).
  void RefuseWrites(const std::string& file_name, const std::string& operation) {
    std::vector<std::string> data_sets;
    FindFiles(demo_.DriveC(""), "vqstudio.sqlite", &data_sets);
    ASSERT_EQ(data_sets.size(), 1u);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(data_sets[0].c_str(), &db), SQLITE_OK);
    const std::string table = SqliteTableOf(db, file_name);
    ASSERT_FALSE(table.empty()) << file_name;
    std::string sql = "CREATE TRIGGER refuse_" + operation + "_" + table + " BEFORE " + operation + " ON " + table +
                      " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  DemoInstallation demo_;
};

TEST_F(E2eRecordsTest, LinesWhoseAgentCouldNotBeFoundAgainAreRefused) {
  // Person kind "2" is not in the value list of the demo ("0|1"): it would
  // be stored as 0 while the company fields follow the digit. A company's
  // fiscal code keeps 11 characters. A blank fiscal code names nobody.
  const std::string company = "01234567897     1";
  const std::string long_code = "CMPNYL80A01H501E1";
  const std::string blank_code = std::string(16, ' ') + "1";
  const std::vector<std::string> ana = {
      CompanyInputLine(kRossi, "2"), CompanyInputLine(long_code), AgentInputLine(blank_code),
      AgentInputLine(blank_code),    CompanyInputLine(company),   AgentInputLine(kVerdi)};
  std::vector<std::string> aut;
  for (const std::string& key : {kRossi, long_code, blank_code, company, kVerdi}) {
    aut.push_back(Put(IncomeInputLine(kAutLength, key, kVerdi), 61, "1"));
  }
  demo_.SetInputs({{"CU-ANA", FileOf(ana)},
                   {"PERC-ANA", FileOf({PayeeInputLine(kVerdi), PayeeInputLine(blank_code)})},
                   {"CU-AUT", FileOf(aut)}});

  // The same files twice (--again): the second run creates nothing.
  for (const char* created : {"2 agents created, 0 updated", "0 agents created, 2 updated (2 unchanged)"}) {
    ProgramRun run = demo_.Run({"--again", DemoParameters()});
    EXPECT_EQ(run.status, 5) << "lines that need action\n" << run.err;
    EXPECT_TRUE(Contains(run.err, std::string("CU-ANA   6 lines read: ") + created + "\n"
                                  "           4 skipped: 2 blank fiscal code, 2 key not storable\n"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "           1 skipped: 1 blank fiscal code\n")) << run.err;
    EXPECT_TRUE(Contains(run.err, "CU-AUT   5 lines read: 2 income records added\n"
                                  "           3 skipped: 1 blank fiscal code, 2 unknown agent\n"))
        << run.err;
  }

  // Two agents, each stored under its own key; no payee of a blank code.
  std::vector<std::string> agents = demo_.Records(1);
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(At(agents[0], kAgentNumber, 4) + At(agents[0], kAgentKey, 17), "0001" + company);
  EXPECT_EQ(At(agents[1], kAgentNumber, 4) + At(agents[1], kAgentKey, 17), "0002" + kVerdi);
  std::vector<std::string> payees = demo_.Records(4);
  ASSERT_EQ(payees.size(), 1u);
  EXPECT_EQ(At(payees[0], kPayeeKey, 17), kVerdi);
  EXPECT_EQ(demo_.Records(26).size(), 4u);
}

TEST_F(E2eRecordsTest, AWriteThatFailedIsNeverCountedAsDone) {
  // A first run stores an agent and a payee.
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}, {"PERC-ANA", FileOf({PayeeInputLine(kVerdi)})}});
  ASSERT_EQ(demo_.Run({DemoParameters()}).status, 0);
  std::vector<std::string> before = demo_.Records(1);

  // Then every rewrite of an agent or a payee fails.
  RefuseWrites("ANAGSOST.DAT", "UPDATE");
  RefuseWrites("ANAGPERC.DAT", "UPDATE");
  const std::string other = "BNCLRA75B41L219X1";
  demo_.SetInputs({{"CU-ANA", FileOf({Put(Put(AgentInputLine(kRossi), 101, "X"), 112, "VIA NUOVA"),
                                      AgentInputLine(other)})},
                   {"PERC-ANA", FileOf({Put(Put(PayeeInputLine(kVerdi), 136, "X"), 137, "F205")})}});
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_EQ(run.status, 5) << "lines not saved need action\n" << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-ANA   2 lines read: 0 agents created, 0 updated\n"
                                "           2 skipped: 2 not saved\n"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "PERC-ANA 1 line read: 0 payees created, 0 updated\n"
                                "           1 skipped: 1 not saved\n"))
      << run.err;
  // The existing agent is as it was, and the new one whose fill was refused
  // has left no record holding only its number.
  std::vector<std::string> agents = demo_.Records(1);
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0], before[0]);
}

TEST_F(E2eRecordsTest, TheStatusRecordIsMarkedOnlyForAStoredIncomeRecord) {
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}, {"PERC-ANA", FileOf({PayeeInputLine(kVerdi)})}});
  ASSERT_EQ(demo_.Run({DemoParameters()}).status, 0);
  auto marks = [this] {
    std::vector<std::string> status = demo_.Records(88);
    std::string text;
    for (int position : kIncomeMarks) text += status.empty() ? "?" : At(status[0], position, 1);
    return text;
  };
  ASSERT_EQ(marks(), "   ");

  // A line that fills nothing (its payee unknown, no amount) is skipped for
  // that; its agent's status record takes no mark.
  const std::string nothing = IncomeInputLine(kAutLength, kRossi, "ZZZZZZ99Z99Z999Z1");
  demo_.SetInputs({{"CU-AUT", FileOf({nothing})}});
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_TRUE(Contains(run.err, "CU-AUT   1 line read: 0 income records added\n"
                                "           1 skipped: 1 nothing to write\n"))
      << run.err;
  EXPECT_EQ(marks(), "   ");

  // The insert of an income record is refused: no mark either.
  RefuseWrites("CERTIF.DAT", "INSERT");
  demo_.SetInputs({{"CU-AUT", FileOf({IncomeInputLine(kAutLength, kRossi, kVerdi)})}});
  run = demo_.Run({DemoParameters()});
  EXPECT_TRUE(Contains(run.err, "CU-AUT   1 line read: 0 income records added\n"
                                "           1 skipped: 1 not saved\n"))
      << run.err;
  EXPECT_TRUE(demo_.Records(26).empty());
  EXPECT_EQ(marks(), "   ");
}

TEST_F(E2eRecordsTest, IncomeLinesOfAPayeeWhoseRewriteWasRefusedAreNotStored) {
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}, {"PERC-ANA", FileOf({PayeeInputLine(kVerdi)})}});
  ASSERT_EQ(demo_.Run({DemoParameters()}).status, 0);

  // The payee's new address is refused: an income line stored now would
  // carry the payee as it was, and its line imported later would not reach
  // it. The line waits with the payee's.
  RefuseWrites("ANAGPERC.DAT", "UPDATE");
  const std::string income = Put(IncomeInputLine(kAutLength, kRossi, kVerdi), 61, "1");
  demo_.SetInputs({{"PERC-ANA", FileOf({Put(Put(PayeeInputLine(kVerdi), 136, "X"), 137, "F205")})},
                   {"CU-AUT", FileOf({income})}});
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-AUT   1 line read: 0 income records added\n"
                                "           1 skipped: 1 payee not imported\n"))
      << run.err;
  EXPECT_TRUE(demo_.Records(26).empty());
  const std::string folder = RejectFolder(demo_, run.err);
  ASSERT_FALSE(folder.empty()) << run.err;
  EXPECT_EQ(ReadHostFile(folder + "/CU-AUT.rej"), FileOf({income}));
}

TEST_F(E2eRecordsTest, AFolderBesideTheInputsIsNoInputFile) {
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}});
  ASSERT_TRUE(Env::Default()->CreateDir(demo_.InputFolder() + "/CU-PRO.OLD").ok());
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-ANA   1 line read: 1 agent created")) << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-PRO   not present")) << run.err;
}

TEST_F(E2eRecordsTest, AShortArchiveNumberOfTheSettingsNamesAThreeDigitFolder) {
  // The user's stored working archive number is "5".
  {
    std::unique_ptr<UserStore> store;
    ASSERT_TRUE(UserStore::Open(demo_.DriveC("NARO-STD"), &store).ok());
    StoredValue five;
    five.text = "5";
    ASSERT_TRUE(store->SetAttribute("CER2023", 1, "FileLav", five).ok());
  }
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}});
  ProgramRun run = demo_.Run({DemoParameters("C:\\IMPORT", "5")});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> folders;
  ASSERT_TRUE(Env::Default()->ListDir(demo_.ProcedureFolder() + "/ARCHIVI", &folders).ok());
  std::set<std::string> names(folders.begin(), folders.end());
  EXPECT_EQ(names.count("5xx"), 0u);
  EXPECT_EQ(names.count("005"), 1u);
  EXPECT_EQ(demo_.Records(1, "005").size(), 1u);
}

// ---- a refused write of the agent's status record ----

class StatusRecordRefusedTest : public StoreTest {
 protected:
  void SetUp() override {
    SetUpStore("zefora_e2e_status");
    if (IsSkipped() || HasFatalFailure()) return;
  }

  // From now on the store refuses `operation` (INSERT or UPDATE) on the
  // status records' archive file, as a full disk would.
  void RefuseStatusRecords(const std::string& operation) {
    if (GetParam() == Store::kSqlite) {
      ExecOnArchiveFile(kStatusFile, "CREATE TRIGGER refuse_" + operation + " BEFORE " + operation +
                                         " ON {table} BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    } else {
      ExecOnArchiveFile(kStatusFile,
                        "CREATE OR REPLACE FUNCTION {schema}.refuse() RETURNS trigger LANGUAGE plpgsql AS "
                        "$f$ BEGIN RAISE EXCEPTION 'could not extend file: No space left on device'; END $f$; "
                        "CREATE TRIGGER refuse_" + operation + " BEFORE " + operation +
                            " ON {table} FOR EACH ROW EXECUTE FUNCTION {schema}.refuse()");
    }
  }

  static constexpr char kStatusFile[] = "STATOCU.DAT";
};

INSTANTIATE_TEST_SUITE_P(Stores, StatusRecordRefusedTest, ::testing::Values(Store::kSqlite, Store::kPostgres));

// A message that ends the program comes in the middle of a group of lines
// (here the record layer's report of a refused income record, made fatal):
// the lines before it are committed with their progress, and once the cause
// is gone --resume stores the rest, each line once.
class FatalMessageTest : public StoreTest {
 protected:
  void SetUp() override { SetUpStore("zefora_e2e_fatal"); }
  void TearDown() override {
    if (demo_ != nullptr) MakeRecordErrorsFatal(*demo_, false);
  }
};

TEST_P(FatalMessageTest, TheLinesBeforeItAreKeptAndTheResumeStoresEachLineOnce) {
  constexpr size_t kIncomeLines = 60, kRefusedFrom = 40;
  demo_->SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}, {"PERC-ANA", FileOf({PayeeInputLine(kVerdi)})}});
  ASSERT_EQ(demo_->Run({DemoParameters()}).status, 0);
  const std::string refuse_from = std::to_string(kRefusedFrom - 1);
  if (GetParam() == Store::kSqlite) {
    ExecOnArchiveFile("CERTIF.DAT", "CREATE TRIGGER refuse_income BEFORE INSERT ON {table} WHEN (SELECT count(*) "
                                    "FROM {table}) >= " + refuse_from +
                                        " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  } else {
    ExecOnArchiveFile("CERTIF.DAT",
                      "CREATE OR REPLACE FUNCTION {schema}.refuse_income() RETURNS trigger LANGUAGE plpgsql AS "
                      "$f$ BEGIN IF (SELECT count(*) FROM {table}) >= " + refuse_from +
                          " THEN RAISE EXCEPTION 'refused by the test'; END IF; RETURN NEW; END $f$; "
                          "CREATE TRIGGER refuse_income BEFORE INSERT ON {table} FOR EACH ROW EXECUTE FUNCTION "
                          "{schema}.refuse_income()");
  }
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(MakeRecordErrorsFatal(*demo_, true));
  std::vector<std::string> income;
  for (size_t i = 0; i < kIncomeLines; ++i) income.push_back(IncomeInputLine(kAutLength, kRossi, kVerdi));
  demo_->SetInputs({{"CU-AUT", FileOf(income)}});

  ProgramRun failed = demo_->Run({DemoParameters()});
  EXPECT_EQ(failed.status, 3) << failed.err;
  EXPECT_EQ(demo_->Records(26).size(), kRefusedFrom - 1) << "the lines before the message\n" << failed.err;
  EXPECT_TRUE(Contains(failed.err, std::to_string(kIncomeLines - kRefusedFrom + 1) + " not reached")) << failed.err;

  ASSERT_TRUE(MakeRecordErrorsFatal(*demo_, false));
  ExecOnArchiveFile("CERTIF.DAT", GetParam() == Store::kSqlite ? "DROP TRIGGER refuse_income"
                                                                : "DROP TRIGGER refuse_income ON {table}");
  ProgramRun resumed = demo_->Run({"--resume", DemoParameters()});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(demo_->Records(26).size(), kIncomeLines) << "each line once\n" << failed.err << resumed.err;
}

INSTANTIATE_TEST_SUITE_P(Stores, FatalMessageTest, ::testing::Values(Store::kSqlite, Store::kPostgres));

// The income record and the marks it puts on the agent's status record are
// one unit: when the status record is refused, the record is not kept
// either, and the line is counted as not saved.
TEST_P(StatusRecordRefusedTest, TheIncomeLineIsUndoneWhole) {
  demo_->SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}, {"PERC-ANA", FileOf({PayeeInputLine(kVerdi)})}});
  ASSERT_EQ(demo_->Run({DemoParameters()}).status, 0);
  ASSERT_EQ(demo_->Records(88).size(), 1u);

  struct Case {
    const char* what;
    const char* operation;     // refused on the status records
    bool status_record_gone;   // the agent has none (removed by another program)
  };
  const Case cases[] = {
      {"status record rewritten", "UPDATE", false},
      {"status record added", "INSERT", true},
  };
  const std::vector<std::string> aut = {Put(IncomeInputLine(kAutLength, kRossi, kVerdi), 61, "1"),
                                        Put(IncomeInputLine(kAutLength, kRossi, kVerdi), 61, "2")};
  const std::vector<std::string> pro = {Put(IncomeInputLine(kProLength, kRossi, kVerdi), 61, "3")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.status_record_gone) ExecOnArchiveFile(kStatusFile, "DELETE FROM {table}");
    RefuseStatusRecords(c.operation);
    const std::vector<std::string> status_before = demo_->Records(88);
    demo_->SetInputs({{"CU-AUT", FileOf(aut)}, {"CU-PRO", FileOf(pro)}});
    ProgramRun run = demo_->Run({DemoParameters()});
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_TRUE(Contains(run.err, "CU-AUT   2 lines read: 0 income records added\n"
                                  "           2 skipped: 2 not saved\n"
                                  "  CU-PRO   1 line read: 0 commission records added\n"
                                  "           1 skipped: 1 not saved\n"))
        << run.err;
    EXPECT_TRUE(demo_->Records(26).empty());
    EXPECT_TRUE(demo_->Records(23).empty());
    EXPECT_EQ(demo_->Records(88), status_before);
    const std::string folder = RejectFolder(*demo_, run.err);
    ASSERT_FALSE(folder.empty()) << run.err;
    EXPECT_EQ(ReadHostFile(folder + "/CU-AUT.rej"), FileOf(aut));
    EXPECT_EQ(ReadHostFile(folder + "/CU-PRO.rej"), FileOf(pro));
  }
}


// A status record the group rewrote already, its next rewrite refused (here
// every rewrite from the second of the run on): the lines whose rewrite was
// refused are not saved, the line before them is kept, as when the first
// rewrite is refused. The group is not given up for it.
TEST_P(StatusRecordRefusedTest, ALaterRewriteRefusedCostsOnlyItsLines) {
  demo_->SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}, {"PERC-ANA", FileOf({PayeeInputLine(kVerdi)})}});
  ASSERT_EQ(demo_->Run({DemoParameters()}).status, 0);
  ExecOnArchiveFile(kStatusFile, "UPDATE {table} SET ver = 1");
  if (GetParam() == Store::kSqlite) {
    ExecOnArchiveFile(kStatusFile, "CREATE TRIGGER refuse_later BEFORE UPDATE ON {table} WHEN NEW.ver >= 3 "
                                   "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  } else {
    ExecOnArchiveFile(kStatusFile,
                      "CREATE OR REPLACE FUNCTION {schema}.refuse_later() RETURNS trigger LANGUAGE plpgsql AS "
                      "$f$ BEGIN IF NEW.ver >= 3 THEN RAISE EXCEPTION 'refused by the test'; END IF; "
                      "RETURN NEW; END $f$; "
                      "CREATE TRIGGER refuse_later BEFORE UPDATE ON {table} FOR EACH ROW EXECUTE FUNCTION "
                      "{schema}.refuse_later()");
  }
  ASSERT_FALSE(HasFailure());
  const std::vector<std::string> aut = {Put(IncomeInputLine(kAutLength, kRossi, kVerdi), 61, "1"),
                                        Put(IncomeInputLine(kAutLength, kRossi, kVerdi), 61, "2"),
                                        Put(IncomeInputLine(kAutLength, kRossi, kVerdi), 61, "3")};
  demo_->SetInputs({{"CU-AUT", FileOf(aut)}});
  ProgramRun run = demo_->Run({DemoParameters()});
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-AUT   3 lines read: 1 income record added\n"
                                "           2 skipped: 2 not saved\n"))
      << run.err;
  EXPECT_EQ(demo_->Records(26).size(), 1u);
  const std::string folder = RejectFolder(*demo_, run.err);
  ASSERT_FALSE(folder.empty()) << run.err;
  EXPECT_EQ(ReadHostFile(folder + "/CU-AUT.rej"), FileOf({aut[1], aut[2]}));
}

}  // namespace
}  // namespace zefora::e2e
