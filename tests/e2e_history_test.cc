// The archive's history of runs and the refusal of a second import, as
// users meet them: each run's id in its summary, report and run log and in
// `zefora-archive runs`; a CU-AUT or CU-PRO file imported completely into an
// archive number is refused the next time (from any folder) unless --again
// or the program attribute ImportAgain; a stop that comes before the first
// line ends the run without reading the input files to their end.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "e2e_support.h"
#include "stored_progress.h"

namespace zefora::e2e {
namespace {

inline const std::string kWithFaults = ZEFORA_WITH_FAULTS;
constexpr int16_t kIncomeTable = 26;  // self-employment income

constexpr char kAgentKey[] = "RSSMRA80A01H501U0";
constexpr char kPayeeKey[] = "BNCNNA85B41F205Y0";  // with its right check character

// The run id a summary names: "(run <id>)" on its first line.
std::string RunIdOf(const std::string& err) {
  const std::string mark = " (run ";
  size_t at = err.find(mark);
  if (at == std::string::npos) return std::string();
  at += mark.size();
  return err.substr(at, err.find(')', at) - at);
}

// The lines of `zefora-archive runs` without its header, split at tabs.
std::vector<std::vector<std::string>> RunRows(DemoInstallation& demo) {
  ProgramRun runs = demo.Archive({"runs"});
  EXPECT_EQ(runs.status, 0) << runs.err;
  std::vector<std::vector<std::string>> rows;
  size_t at = runs.out.find('\n');
  while (at != std::string::npos && at + 1 < runs.out.size()) {
    size_t end = runs.out.find('\n', at + 1);
    std::string line = runs.out.substr(at + 1, end - at - 1);
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    rows.push_back(fields);
    at = end;
  }
  return rows;
}

class E2eHistoryTest : public ::testing::Test {
 protected:
  E2eHistoryTest() : demo_(false) {}

  void SetAttribute(const std::string& name, const std::string& value) {
    ProgramRun set = demo_
                         .StartProgram(ZEFORA_USERS_TOOL, {"attr", "set", "CER2023", name, value}, "",
                                       {"ZEFORA_USERS_STORE=C:\\NARO-STD\\"})
                         .Wait();
    ASSERT_EQ(set.status, 0) << set.err << set.out;
  }
  size_t Income() { return demo_.Records(kIncomeTable).size(); }
  std::string RunLog() { return ReadHostFile(demo_.DriveC("NARO-STD/2023/CU-2023/ARCHIVI/LOG/ZEFORA.LOG")); }

  DemoInstallation demo_;
};

TEST_F(E2eHistoryTest, AFileImportedCompletelyIsRefusedUnlessAgain) {
  const std::string agents = FileOf({AgentInputLine(kAgentKey)});
  const std::string payees = FileOf({PayeeInputLine(kPayeeKey)});
  const std::string income = FileOf({IncomeInputLine(kAutLength, kAgentKey, kPayeeKey),
                                     IncomeInputLine(kAutLength, kAgentKey, kPayeeKey)});
  demo_.SetInputs({{"CU-ANA", agents}, {"PERC-ANA", payees}, {"CU-AUT", income}});
  const std::string report = demo_.DriveC("first.json");
  ProgramRun first = demo_.Run({"--report", report, DemoParameters()});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string first_id = RunIdOf(first.err);
  ASSERT_FALSE(first_id.empty()) << first.err;
  EXPECT_NE(ReadHostFile(report).find("\"run_id\": \"" + first_id + "\""), std::string::npos);
  EXPECT_NE(RunLog().find(first_id + " end: status 0"), std::string::npos) << RunLog();
  ASSERT_EQ(Income(), 2u);

  // The same CU-AUT again, from this folder or a copy of it elsewhere: refused
  // before anything is imported, naming when, by which run and from where.
  struct Case {
    const char* what;
    const char* folder;
  };
  for (const Case& c : {Case{"the same folder", "C:\\IMPORT"}, Case{"another folder", "C:\\OTHER"}}) {
    demo_.SetInputs({{"CU-ANA", agents}, {"PERC-ANA", payees}, {"CU-AUT", income}}, c.folder + 3);
    ProgramRun again = demo_.Run({DemoParameters(c.folder)});
    EXPECT_EQ(again.status, 4) << c.what << ": " << again.err;
    for (const std::string& part : {std::string("the input file CU-AUT"), "by run " + first_id,
                                    std::string("from the folder C:\\IMPORT\\"), std::string("--again")}) {
      EXPECT_NE(again.err.find(part), std::string::npos) << c.what << ": " << part << "\n" << again.err;
    }
    EXPECT_EQ(again.err.find("CU-ANA ("), std::string::npos) << "agents go on as ever: " << again.err;
    EXPECT_EQ(Income(), 2u) << c.what;
  }
  EXPECT_NE(RunLog().find("input file refused: the input file CU-AUT"), std::string::npos);

  // A preview says the same, and ends as the run would.
  ProgramRun previewed = demo_.Run({"--preview", DemoParameters()});
  EXPECT_EQ(previewed.status, 4) << previewed.err << previewed.out;
  EXPECT_NE(previewed.err.find("by run " + first_id), std::string::npos) << previewed.err;
  ProgramRun previewed_again = demo_.Run({"--preview", "--again", DemoParameters()});
  EXPECT_EQ(previewed_again.status, 0) << previewed_again.err << previewed_again.out;
  EXPECT_EQ(Income(), 2u) << "a preview stores nothing";

  // A file that differs by one byte is another file.
  std::string changed = income;
  changed[300] = changed[300] == '0' ? '1' : '0';
  demo_.SetInputs({{"CU-AUT", changed}}, "CHANGED");
  EXPECT_EQ(demo_.Run({DemoParameters("C:\\CHANGED")}).status, 0);
  EXPECT_EQ(Income(), 4u);

  // --again, or the program attribute, imports it all the same.
  ProgramRun forced = demo_.Run({"--again", DemoParameters()});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(Income(), 6u);
  SetAttribute("ImportAgain", "1");
  ProgramRun by_attribute = demo_.Run({DemoParameters()});
  EXPECT_EQ(by_attribute.status, 0) << by_attribute.err;
  EXPECT_EQ(Income(), 8u);
  SetAttribute("ImportAgain", "0");
  EXPECT_EQ(demo_.Run({DemoParameters()}).status, 4) << "the attribute set to 0 lets nothing in";
  EXPECT_EQ(Income(), 8u);

  // The history: every run that imported, oldest first, with its files,
  // hashes and counts; refused runs left no entry.
  std::vector<std::vector<std::string>> rows = RunRows(demo_);
  ASSERT_EQ(rows.size(), 3u + 1u + 3u + 3u) << "three files each, the changed CU-AUT alone";
  EXPECT_EQ(rows[0][0], first_id);
  EXPECT_EQ(rows[0][1], "finished");
  EXPECT_EQ(rows[0][2], "yes");
  EXPECT_EQ(rows[0][5], "C:\\IMPORT\\");
  EXPECT_EQ(rows[2][6], "CU-AUT");
  EXPECT_EQ(rows[2][7], std::to_string(income.size()));
  EXPECT_EQ(rows[2][9], "2") << "lines done";
  EXPECT_EQ(rows[2][10], "2") << "imported";
  EXPECT_EQ(rows[2][13], "yes") << "completed";
  EXPECT_EQ(rows[2][15], "-") << "not undone";
  EXPECT_EQ(rows[3][5], "C:\\CHANGED\\");
  EXPECT_NE(rows[3][8], rows[2][8]) << "another hash";
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_LE(rows[i - 1][0].substr(0, 15), rows[i][0].substr(0, 15)) << "ordered by time";
  }
}

// The commit that would record a file as imported completely is refused
// (here by a trigger on the record of completed imports): the file's lines
// are not stored, and the history does not say the file completed.
TEST_F(E2eHistoryTest, ARefusedCompletingCommitLeavesTheFileNotCompleted) {
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kAgentKey)})}, {"PERC-ANA", FileOf({PayeeInputLine(kPayeeKey)})}});
  ASSERT_EQ(demo_.Run({DemoParameters()}).status, 0);
  const std::string database = demo_.ProcedureFolder() + "/ARCHIVI/001/vqstudio.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  const int rc = sqlite3_exec(db,
                              "CREATE TRIGGER refuse_completion BEFORE INSERT ON recman_progress "
                              "WHEN NEW.name LIKE 'imported-%' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
                              nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK);

  demo_.SetInputs({{"CU-AUT", FileOf({IncomeInputLine(kAutLength, kAgentKey, kPayeeKey)})}});
  ProgramRun refused = demo_.Run({DemoParameters()});
  EXPECT_EQ(refused.status, 3) << refused.err;
  EXPECT_EQ(Income(), 0u);
  std::vector<std::vector<std::string>> rows = RunRows(demo_);
  ASSERT_FALSE(rows.empty());
  const std::vector<std::string>& last = rows.back();
  ASSERT_GE(last.size(), 14u);
  EXPECT_EQ(last[6], "CU-AUT");
  EXPECT_EQ(last[1], "failed");
  EXPECT_EQ(last[13], "no") << "completed";
}

TEST_F(E2eHistoryTest, AKilledRunsEntryCountsWhatIsStoredAndItsResumeGoesOnUnderItsId) {
  std::vector<std::string> lines(1500, IncomeInputLine(kAutLength, kAgentKey, kPayeeKey));
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kAgentKey)})},
                   {"PERC-ANA", FileOf({PayeeInputLine(kPayeeKey)})},
                   {"CU-AUT", FileOf(lines)}});
  RunningZefora running = demo_.Start({DemoParameters()});
  // Killed once its progress names some CU-AUT lines stored.
  const std::string database = demo_.ProcedureFolder() + "/ARCHIVI/001/vqstudio.sqlite";
  auto under_way = [&database] {
    for (const std::string& value : SqliteProgressValues(database)) {
      StoredProgress progress = ParseStoredProgress(value);
      if (!progress.finished && progress.files[2].lines_done >= 10) return true;
    }
    return false;
  };
  for (int waited = 0; waited < 10000 && !under_way(); waited += 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  running.Signal(SIGKILL);
  ProgramRun killed = running.Wait();
  ASSERT_EQ(killed.status, 128 + SIGKILL);
  const size_t stored = Income();
  ASSERT_GT(stored, 0u);
  ASSERT_LT(stored, lines.size()) << "the run was killed before its end";

  std::vector<std::vector<std::string>> rows = RunRows(demo_);
  ASSERT_EQ(rows.size(), 3u);
  const std::string id = rows[2][0];
  EXPECT_EQ(rows[2][1], "running") << "a killed run never ended";
  EXPECT_EQ(rows[2][2], "no");
  EXPECT_EQ(rows[2][10], std::to_string(stored)) << "the entry counts exactly the income records stored";
  EXPECT_EQ(rows[2][13], "no");

  // The resume keeps the run's id and finishes its entry.
  ProgramRun resumed = demo_.Run({"--resume", DemoParameters()});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(RunIdOf(resumed.err), id);
  EXPECT_NE(RunLog().find("resumes run " + id), std::string::npos);
  EXPECT_EQ(Income(), lines.size());
  rows = RunRows(demo_);
  ASSERT_EQ(rows.size(), 3u) << "one entry for the run and its resume";
  EXPECT_EQ(rows[2][0], id);
  EXPECT_EQ(rows[2][1], "finished");
  EXPECT_EQ(rows[2][9], std::to_string(lines.size()));
  EXPECT_EQ(rows[2][10], std::to_string(lines.size()));
  EXPECT_EQ(rows[2][13], "yes");
  EXPECT_EQ(rows[2][14], "1") << "resumed once";
  // Imported completely now: a new run of the same files is refused.
  EXPECT_EQ(demo_.Run({DemoParameters()}).status, 4);
}

TEST_F(E2eHistoryTest, AStopBeforeTheFirstLineReadsNoFileToItsEnd) {
  // A CU-AUT of some megabytes; a SIGTERM while the check reads it (and
  // takes its identity), and one as the check reads its last piece.
  std::vector<std::string> lines(4000, IncomeInputLine(kAutLength, kAgentKey, kPayeeKey));
  const std::string income = FileOf(lines);
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kAgentKey)})},
                   {"PERC-ANA", FileOf({PayeeInputLine(kPayeeKey)})},
                   {"CU-AUT", income}});
  struct Case {
    const char* what;
    uint64_t after;
  };
  for (const Case& c : {Case{"during the check", 1 << 20}, Case{"at the end of the check", income.size() - 1000}}) {
    ProgramRun run = demo_
                         .StartProgram(kWithFaults, {DemoParameters()}, "",
                                       {"ZEFORA_FAULT_PLAN=sigterm,-," + std::to_string(c.after) + ",/IMPORT/CU-AUT"})
                         .Wait();
    EXPECT_EQ(run.status, 143) << c.what << ": " << run.err;
    EXPECT_EQ(RejectFolder(demo_, run.err), "") << c.what << ": no line was read, so none is kept aside\n" << run.err;
    EXPECT_EQ(run.err.find("lines read"), std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(Income(), 0u) << c.what;
  }
  // Nothing was begun: the files import as ever.
  EXPECT_EQ(demo_.Run({DemoParameters()}).status, 0);
  EXPECT_EQ(Income(), lines.size());
}

// A group of lines is committed on its own once it is full or has been open
// long enough, so the group that holds the last lines of a file may be
// committed before the end of the file is seen. A kill right after that
// commit (here: under a debugger, as the commit that the last line's end
// brought returns) leaves every line stored: a new run of the same file
// without --again must be refused as one of a file imported completely.
TEST_F(E2eHistoryTest, AKillAfterTheLastGroupOfAFileStillRefusesItsSecondImport) {
  if (access("/usr/bin/gdb", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/gdb to stop the run at that point";
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kAgentKey)})},
                   {"PERC-ANA", FileOf({PayeeInputLine(kPayeeKey)})}});
  ProgramRun agents = demo_.Run({DemoParameters()});
  ASSERT_EQ(agents.status, 0) << agents.err;
  std::vector<std::string> lines(1000, IncomeInputLine(kAutLength, kAgentKey, kPayeeKey));
  demo_.SetInputs({{"CU-AUT", FileOf(lines)}}, "INCOME");
  ProgramRun killed = demo_
                          .StartProgram("/usr/bin/gdb",
                                        {"-batch", "-nx",
                                         // At the last line's end the group has been open long enough.
                                         "-ex", "break zefora::WriteGroup::LineEnds", "-ex", "ignore 1 999", "-ex",
                                         "run", "-ex", "shell sleep 0.3", "-ex", "finish", "-ex", "kill", "--args",
                                         kZefora, DemoParameters("C:\\INCOME")})
                          .Wait();
  ASSERT_EQ(Income(), lines.size()) << "every line stored before the kill\n" << killed.err;

  ProgramRun again = demo_.Run({DemoParameters("C:\\INCOME")});
  EXPECT_EQ(again.status, 4) << again.err;
  EXPECT_EQ(Income(), lines.size()) << "no line stored twice";
  // The way to end the killed run still works.
  ProgramRun resumed = demo_.Run({"--resume", DemoParameters("C:\\INCOME")});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(Income(), lines.size());
}

// Two workstations start the same income file at once: the second may not
// store its lines while the first is storing them too (the check of files
// imported completely cannot see a run still under way).
TEST_F(E2eHistoryTest, TheSameFileStartedWhileItsRunIsUnderWayIsRefused) {
  std::vector<std::string> lines(5000, IncomeInputLine(kAutLength, kAgentKey, kPayeeKey));
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kAgentKey)})},
                   {"PERC-ANA", FileOf({PayeeInputLine(kPayeeKey)})},
                   {"CU-AUT", FileOf(lines)}});
  const std::string second_workstation = demo_.AddWorkstation("ws2");
  RunningZefora first = demo_.Start({DemoParameters()});
  for (int waited = 0; waited < 10000 && Income() == 0; waited += 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ProgramRun second = demo_.Run({DemoParameters()}, second_workstation);
  ProgramRun first_run = first.Wait();
  ASSERT_LT(first_run.status, 128) << first_run.err;
  EXPECT_EQ(second.status, 4) << second.err;
  EXPECT_EQ(Income(), lines.size()) << "each line stored once\n" << second.err;
}

}  // namespace
}  // namespace zefora::e2e
