// Writes sent ahead on PostgreSQL: the record manager holds back an update
// that the server could not refuse and sends it with the next write, without
// waiting for its answer. When the server refuses it all the same (here a
// trigger of an administrator), the run undoes the group and does its lines
// again one at a time, every write waiting for its answer: the archives, the
// summary and the reject files are then those of a run that never sent
// anything ahead (ZEFORA_PG_NO_SEND_AHEAD=1).
#include <libpq-fe.h>

#include <signal.h>

#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive_checks.h"
#include "archive_sql.h"
#include "e2e_support.h"
#include "gen_input/input_layouts.h"
#include "env/held_lock_file.h"
#include "pg_test_database.h"
#include "store_test.h"

namespace zefora::e2e {
namespace {

const std::string kAgentA = "RSSMRA80A01H501U1";
const std::string kAgentB = "BNCLRA75B41F205X1";
const std::string kPayee = "VRDGLI85E52F839N1";
constexpr char kMarker[] = "REFUSED BY THE STATUS TRIGGER";

// Runs `sql` on every data set's table of the archive file `file_name`,
// "{table}" and "{schema}" standing for its table and schema.
void ExecOnEveryArchive(const PgTestDatabase& database, const std::string& file_name, const std::string& sql) {
  PGconn* conn = PQconnectdb((std::string(PgConnInfo()) + " dbname=" + database.name()).c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  const char* values[1] = {file_name.c_str()};
  PGresult* r = PQexecParams(conn, "SELECT data_set, tbl FROM recman.files WHERE name = $1", 1, nullptr, values,
                             nullptr, nullptr, 0);
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
  EXPECT_GT(PQntuples(r), 0) << file_name;
  for (int row = 0; row < PQntuples(r); ++row) {
    const std::string schema = PQgetvalue(r, row, 0);
    std::string filled = sql;
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"{table}", schema + "." + PQgetvalue(r, row, 1)}, {"{schema}", schema}}) {
      for (size_t at = filled.find(name); at != std::string::npos; at = filled.find(name, at + value.size())) {
        filled.replace(at, name.size(), value);
      }
    }
    PGresult* done = PQexec(conn, filled.c_str());
    EXPECT_EQ(PQresultStatus(done), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(done);
  }
  PQclear(r);
  PQfinish(conn);
}

// An income line of `agent` with the payee, its description `description`.
std::string IncomeLine(const std::string& agent, const std::string& description) {
  std::string line = IncomeInputLine(kAutLength, agent, kPayee);
  const gen::LayoutField* field = gen::AutLayout().Find("TXT_170");
  EXPECT_NE(field, nullptr);
  if (field != nullptr) line = Put(line, field->column, Pad(description, static_cast<size_t>(field->length)));
  return line;
}

// What a run left: every record the import writes (the status records'
// stamp masked), the summary without its run id and reject folder, and the
// reject files.
struct RunResult {
  Tables tables;
  std::string summary;
  std::map<std::string, std::string> rejects;
};

RunResult ResultOf(DemoInstallation& demo, const std::string& archive, const ProgramRun& run) {
  RunResult result;
  result.tables = DumpImportTables(demo, archive);
  for (std::string& record : result.tables[88]) record = Masked(88, record);
  const std::string folder = RejectFolder(demo, run.err);
  std::string summary = WithoutRunId(run.err);
  if (!folder.empty()) {
    std::vector<std::string> names;
    EXPECT_TRUE(Env::Default()->ListDir(folder, &names).ok());
    for (const std::string& name : names) {
      result.rejects[name] = ReadHostFile(folder + "/" + name);
    }
  }
  // The reject folder's name (time, process) and the archive number aside.
  for (size_t at = 0, end; at < summary.size(); at = end + 1) {
    end = summary.find('\n', at);
    if (end == std::string::npos) end = summary.size();
    const std::string line = summary.substr(at, end - at);
    if (Contains(line, "REJECT") || Contains(line, "archive")) continue;
    result.summary += line + "\n";
  }
  return result;
}

// The trigger refuses the update of an agent's status record while the
// income record with the marker is stored: the line that brings it is
// refused (its status record's update is held back when the line is not the
// agent's first in its group, and sent with the next line's income record),
// the line is undone whole and counted as not saved; the lines after it go in.
// An installation on a database of its own, its agents and payee imported
// into archives 001 (the reference, waiting for every answer) and 002; the
// status records' updates refused, after `delay_s` seconds, while the income
// record with the marker is stored.
class RefusingArchives {
 public:
  explicit RefusingArchives(double delay_s) : demo_(/*samples=*/false), database_("zefora_e2e_send_ahead") {
    if (!demo_.installed() || !database_.ok()) return;
    WriteHostFile(demo_.DriveC(std::string(demo::kInstallRootName) + "/RecMan.ini"),
                  PostgresRecManIni(database_.name()));
    demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kAgentA), AgentInputLine(kAgentB)})},
                     {"PERC-ANA", FileOf({PayeeInputLine(kPayee)})}});
    for (const std::string archive : {"001", "002"}) {
      ProgramRun run = demo_.Run({DemoParameters("C:\\IMPORT", archive)});
      if (run.status != 0 && run.status != 6) return;  // 6: values to check
    }
    ExecOnEveryArchive(database_, "CERTIF.DAT",
                       "CREATE OR REPLACE FUNCTION {schema}.refuse_status() RETURNS trigger LANGUAGE plpgsql AS "
                       "$f$ BEGIN IF EXISTS (SELECT 1 FROM {table} WHERE position('" + std::string(kMarker) +
                           "'::bytea in rec) > 0) THEN PERFORM pg_sleep(" + std::to_string(delay_s) +
                           "); RAISE EXCEPTION 'refused by the test'; END IF; RETURN NEW; END $f$");
    ExecOnEveryArchive(database_, "STATOCU.DAT",
                       "CREATE TRIGGER refuse_status BEFORE UPDATE ON {table} FOR EACH ROW EXECUTE FUNCTION "
                       "{schema}.refuse_status()");
    ready_ = true;
  }
  bool ready() const { return ready_; }
  DemoInstallation& demo() { return demo_; }
  const PgTestDatabase& database() const { return database_; }

  // 30 income lines, the one numbered `refused` with the marker.
  void SetIncome(size_t refused) { SetIncome(std::set<size_t>{refused}, {}); }
  // The same, the lines in `refused` with the marker and those in `values`
  // with an amount written with a decimal comma (a value to check).
  // `marker` is the text the refused lines carry.
  void SetIncome(const std::set<size_t>& refused, const std::set<size_t>& values,
                 const std::string& marker = kMarker) {
    std::vector<std::string> income;
    for (size_t line = 1; line <= 30; ++line) {
      const std::string& agent = line == 13 || line == 17 ? kAgentB : kAgentA;
      std::string text = IncomeLine(agent, refused.count(line) != 0 ? marker : "SERVICE " + std::to_string(line));
      if (values.count(line) != 0) text = Put(text, 135, "1500,50");
      income.push_back(text);
    }
    demo_.SetInputs({{"CU-AUT", FileOf(income)}});
  }
  ProgramRun RunReference() {
    return demo_.Run({"--again", DemoParameters("C:\\IMPORT", "001")}, "", {"ZEFORA_PG_NO_SEND_AHEAD=1"});
  }
  // The same input into archive 002, sending ahead; `done_again` says
  // whether the run's log says it did a group again.
  ProgramRun RunAhead(bool* done_again) {
    const std::string log_file = demo_.ProcedureFolder() + "/ARCHIVI/LOG/ZEFORA.LOG";
    const size_t log_before = ReadHostFile(log_file).size();
    ProgramRun ahead = demo_.Run({"--again", DemoParameters("C:\\IMPORT", "002")});
    *done_again = Contains(ReadHostFile(log_file).substr(log_before), "are done again");
    return ahead;
  }
  // The run into 002 ended as the reference into 001: status, archives,
  // summary and reject files.
  void ExpectAsReference(const ProgramRun& reference, const ProgramRun& ahead) {
    EXPECT_EQ(reference.status, ahead.status) << reference.err << ahead.err;
    RunResult want = ResultOf(demo_, "001", reference);
    RunResult got = ResultOf(demo_, "002", ahead);
    EXPECT_EQ(got.tables, want.tables);
    EXPECT_EQ(got.summary, want.summary) << ahead.err;
    EXPECT_EQ(got.rejects, want.rejects);
  }

 private:
  DemoInstallation demo_;
  PgTestDatabase database_;
  bool ready_ = false;
};

TEST(SendAheadTest, ARefusedHeldBackUpdateGivesWhatWaitingForEveryAnswerGives) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  ASSERT_FALSE(HasFailure());
  DemoInstallation& demo = archives.demo();

  struct Case {
    const char* what;
    size_t refused;  // the line with the marker (from 1), of 30
  };
  const Case cases[] = {
      {"in the middle of the group, the next line another agent's", 12},
      {"in the middle of the group, the next line the same agent's", 20},
      {"the file's last line: the update goes with the commit", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    archives.SetIncome(c.refused);
    ProgramRun reference = archives.RunReference();
    ProgramRun ahead = demo.Run({"--again", DemoParameters("C:\\IMPORT", "002")});
    EXPECT_TRUE(Contains(ahead.err, "1 not saved") || Contains(ahead.err, "not saved: 1")) << ahead.err;
    archives.ExpectAsReference(reference, ahead);
    // Both numbered on as lines one after another are: the number of the
    // line undone (the reference) or of the group done again is given again.
    for (const std::string archive : {"001", "002"}) {
      EXPECT_EQ(CountNumberingGaps(DumpImportTables(demo, archive)), 0) << archive;
    }
  }
}

// Runs the import into archive 002, kills it (SIGKILL) once the refusal
// `refusal_s` seconds into the run is likely being dealt with (the group done
// again), resumes it, and expects the archive and rejects of the reference
// run into archive 001.
void KillWhileDoneAgainThenResume(DemoInstallation& demo, const ProgramRun& reference, double refusal_s) {
  RunResult want = ResultOf(demo, "001", reference);
  const std::string parameters = DemoParameters("C:\\IMPORT", "002");
  const auto started = std::chrono::steady_clock::now();
  RunningZefora running = demo.Start({"--again", parameters});
  std::this_thread::sleep_until(started + std::chrono::milliseconds(static_cast<int>(refusal_s * 1000 * 1.6)));
  running.Signal(SIGKILL);
  running.Wait();
  const std::string log = ReadHostFile(demo.ProcedureFolder() + "/ARCHIVI/LOG/ZEFORA.LOG");
  if (!Contains(log, "are done again")) std::cout << "note: the kill came before the group was done again\n";
  ProgramRun resumed = demo.Run({"--resume", "--again", parameters});
  EXPECT_EQ(resumed.status, reference.status) << resumed.err;
  RunResult got = ResultOf(demo, "002", resumed);
  EXPECT_EQ(got.tables, want.tables);
  EXPECT_EQ(got.rejects, want.rejects);
}

// A run killed while it does a group again (the refusal takes the server a
// while, held back and again when the line is done again: the kill aims at
// the second), then resumed: the archives and reject files of the reference.
// Wherever the kill lands, the resume must give them.
TEST(SendAheadTest, AKillWhileAGroupIsDoneAgainThenResumeGivesTheReference) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  constexpr double kRefusalSeconds = 1.5;
  RefusingArchives archives(kRefusalSeconds);
  ASSERT_TRUE(archives.ready());
  ASSERT_FALSE(HasFailure());
  DemoInstallation& demo = archives.demo();
  archives.SetIncome(20);
  ProgramRun reference = archives.RunReference();
  KillWhileDoneAgainThenResume(demo, reference, kRefusalSeconds);
}

// More than one refusal in a group, on a line with a value to check, and the
// lines with values to check in a group done again (values.log).
TEST(SendAheadTest, RefusalsAndValuesToCheckInAGroupDoneAgainGiveTheReference) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  ASSERT_FALSE(HasFailure());

  struct Case {
    const char* what;
    std::set<size_t> refused;
    std::set<size_t> values;
  };
  const Case cases[] = {
      {"two refusals in the group", {12, 20}, {}},
      {"two refusals, the second on the file's last line", {12, 30}, {}},
      {"a refusal on the line after the agent's first", {2}, {}},
      {"lines with values to check before and after the refusal", {20}, {3, 25}},
      {"the refused line has a value to check", {20}, {20}},
      {"values to check on the file's last line, refused", {30}, {29, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    archives.SetIncome(c.refused, c.values);
    ProgramRun reference = archives.RunReference();
    bool done_again = false;
    ProgramRun ahead = archives.RunAhead(&done_again);
    EXPECT_TRUE(done_again) << "the group was done again";
    archives.ExpectAsReference(reference, ahead);
  }
}

// The run's id, as its summary's first line names it.
std::string RunIdOf(const std::string& err) {
  const size_t at = err.find(" (run ");
  if (at == std::string::npos) return "";
  return err.substr(at + 6, err.find(')', at) - at - 6);
}

// A run that did a group again is taken back whole by the archive tool's
// undo: the archives as before it.
TEST(SendAheadTest, UndoOfARunThatDidAGroupAgainGivesTheArchivesBeforeIt) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  ASSERT_FALSE(HasFailure());
  DemoInstallation& demo = archives.demo();
  archives.SetIncome({12, 20}, {25});
  const Tables before = DumpImportTables(demo, "002");
  ProgramRun ahead = demo.Run({"--again", DemoParameters("C:\\IMPORT", "002")});
  const std::string run = RunIdOf(ahead.err);
  ASSERT_FALSE(run.empty()) << ahead.err;
  ASSERT_NE(DumpImportTables(demo, "002"), before);
  ProgramRun undone = demo.Archive({"--archive", "002", "undo", run});
  EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
  EXPECT_EQ(DumpImportTables(demo, "002"), before);
}

// A run asked to stop (SIGTERM) while the refused update is on its way (the
// stop's own commit is refused, and the group is read again as not reached)
// or while it does the group again, then resumed: the archives and reject
// files of the reference, and every line counted once between the two runs.
TEST(SendAheadTest, AStopWhileAGroupIsDoneAgainThenResumeGivesTheReference) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  constexpr double kRefusalSeconds = 1.0;
  for (double stop_after : {0.5, 1.6}) {
    SCOPED_TRACE(stop_after);
    RefusingArchives archives(kRefusalSeconds);
    ASSERT_TRUE(archives.ready());
    ASSERT_FALSE(HasFailure());
    DemoInstallation& demo = archives.demo();
    archives.SetIncome({20}, {25});
    ProgramRun reference = archives.RunReference();
    RunResult want = ResultOf(demo, "001", reference);

    const std::string parameters = DemoParameters("C:\\IMPORT", "002");
    const auto started = std::chrono::steady_clock::now();
    RunningZefora running = demo.Start({"--again", parameters});
    std::this_thread::sleep_until(started +
                                  std::chrono::milliseconds(static_cast<int>(kRefusalSeconds * 1000 * stop_after)));
    running.Signal(SIGTERM);
    ProgramRun stopped = running.Wait();
    EXPECT_TRUE(Contains(stopped.err, "stopped by signal 15")) << stopped.err;
    const std::string log = ReadHostFile(demo.ProcedureFolder() + "/ARCHIVI/LOG/ZEFORA.LOG");
    if (!Contains(log, "are done again")) std::cout << "note: the stop came before the group was done again\n";
    ProgramRun resumed = demo.Run({"--resume", "--again", parameters});
    EXPECT_EQ(resumed.status, reference.status) << resumed.err;
    RunResult got = ResultOf(demo, "002", resumed);
    EXPECT_EQ(got.tables, want.tables);
    EXPECT_EQ(got.rejects, want.rejects);
  }
}

// The refusal on CU-AUT's last line goes with the commit at the end of the
// file; the CU-PRO lines after it, of the same agents, come in the next
// group (whose first status-record update is sent at once).
TEST(SendAheadTest, ARefusalOnOneFilesLastLineLeavesTheNextFileAsTheReference) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  ASSERT_FALSE(HasFailure());
  DemoInstallation& demo = archives.demo();
  archives.SetIncome({30}, {30});
  std::vector<std::string> commissions;
  for (const std::string& who : {kAgentA, kAgentA, kAgentB, kAgentA}) {
    commissions.push_back(IncomeInputLine(kProLength, who, kPayee));
  }
  const std::string income = ReadHostFile(demo.DriveC("IMPORT") + "/CU-AUT");
  demo.SetInputs({{"CU-AUT", income}, {"CU-PRO", FileOf(commissions)}});
  ProgramRun reference = archives.RunReference();
  bool done_again = false;
  ProgramRun ahead = archives.RunAhead(&done_again);
  EXPECT_TRUE(done_again) << "the group was done again";
  EXPECT_TRUE(Contains(ahead.err, "CU-PRO   4 lines read")) << ahead.err;
  archives.ExpectAsReference(reference, ahead);
}

// The server refuses the held-back update once only (a passing fault): the
// line done again goes in, and the run stores every line once, as a run
// that met no refusal (here the reference, run after the refusal was spent).
TEST(SendAheadTest, AGroupDoneAgainAfterAPassingRefusalStoresEveryLineOnce) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  ASSERT_FALSE(HasFailure());
  ExecOnEveryArchive(archives.database(), "CERTIF.DAT",
                     "CREATE SEQUENCE IF NOT EXISTS public.refusals_met; SET client_min_messages = warning; "
                     "CREATE OR REPLACE FUNCTION {schema}.refuse_status() RETURNS trigger LANGUAGE plpgsql AS "
                     "$f$ BEGIN IF EXISTS (SELECT 1 FROM {table} WHERE position('" + std::string(kMarker) +
                         "'::bytea in rec) > 0) AND nextval('public.refusals_met') = 1 THEN RAISE EXCEPTION "
                         "'refused by the test'; END IF; RETURN NEW; END $f$");
  ASSERT_FALSE(HasFailure());
  for (size_t refused : {20, 30}) {
    SCOPED_TRACE(refused);
    // The marked record that the case before stored goes, so that only the
    // line with the marker meets the refusal.
    ExecOnEveryArchive(archives.database(), "CERTIF.DAT",
                       "DELETE FROM {table} WHERE position('" + std::string(kMarker) +
                           "'::bytea in rec) > 0; ALTER SEQUENCE public.refusals_met RESTART");
    archives.SetIncome({refused}, {25});
    bool done_again = false;
    ProgramRun ahead = archives.RunAhead(&done_again);
    EXPECT_TRUE(done_again) << "the group was done again";
    EXPECT_TRUE(Contains(ahead.err, "30 income records added")) << ahead.err;
    ProgramRun reference = archives.RunReference();
    archives.ExpectAsReference(reference, ahead);
  }
}

// Agents and payees updated by their own files (a block flagged, a text in
// it): a trigger of the agents' and payees' files refuses an update that
// carries the marker. The update is held back once the group has written
// the record, and refused with the next line's write or the commit; the
// lines after it create agents or payees (new numbers) and update others,
// and the income lines name the payee whose line was refused.
// An income record refused at its insert (a trigger refusing the marker):
// its line is not saved, and its number is the next line's of the agent,
// whether that line follows it (the number given under the agent held is
// forgotten) or comes after another agent's.
TEST(SendAheadTest, ARefusedIncomeInsertLeavesItsNumberToTheAgentsNextLine) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  ASSERT_FALSE(HasFailure());
  DemoInstallation& demo = archives.demo();
  ExecOnEveryArchive(archives.database(), "CERTIF.DAT",
                     "CREATE OR REPLACE FUNCTION {schema}.refuse_marked_income() RETURNS trigger LANGUAGE plpgsql AS "
                     "$f$ BEGIN IF position('" + std::string(kMarker) + "'::bytea in NEW.rec) > 0 THEN RAISE "
                         "EXCEPTION 'refused by the test'; END IF; RETURN NEW; END $f$");
  ExecOnEveryArchive(archives.database(), "CERTIF.DAT",
                     "CREATE TRIGGER refuse_marked_income BEFORE INSERT ON {table} FOR EACH ROW EXECUTE FUNCTION "
                     "{schema}.refuse_marked_income()");
  ASSERT_FALSE(HasFailure());
  for (size_t refused : {12, 20}) {  // line 13 is another agent's; line 21 the same agent's
    SCOPED_TRACE(refused);
    archives.SetIncome(refused);
    bool done_again = false;
    ProgramRun ahead = archives.RunAhead(&done_again);
    EXPECT_TRUE(Contains(ahead.err, "29 income records added")) << ahead.err;
    ProgramRun reference = archives.RunReference();
    archives.ExpectAsReference(reference, ahead);
    for (const std::string archive : {"001", "002"}) {
      EXPECT_EQ(CountNumberingGaps(DumpImportTables(demo, archive)), 0) << archive;
    }
  }
}

TEST(SendAheadTest, RefusedAgentAndPayeeUpdatesGiveTheReference) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  ASSERT_FALSE(HasFailure());
  DemoInstallation& demo = archives.demo();
  for (const char* file : {"ANAGSOST.DAT", "ANAGPERC.DAT"}) {
    ExecOnEveryArchive(archives.database(), file,
                       "CREATE OR REPLACE FUNCTION {schema}.refuse_marked() RETURNS trigger LANGUAGE plpgsql AS "
                       "$f$ BEGIN IF position('REFUSED'::bytea in NEW.rec) > 0 THEN RAISE EXCEPTION "
                       "'refused by the test'; END IF; RETURN NEW; END $f$");
    ExecOnEveryArchive(archives.database(), file,
                       "CREATE TRIGGER refuse_marked BEFORE UPDATE ON {table} FOR EACH ROW EXECUTE FUNCTION "
                       "{schema}.refuse_marked()");
  }
  ASSERT_FALSE(HasFailure());
  // Lines with their first block flagged and `text` in it.
  const auto agent = [](const std::string& key, const std::string& text) {
    return Put(Put(AgentInputLine(key), 387, "X"), 400, text);
  };
  const auto payee = [](const std::string& key, const std::string& text) {
    return Put(Put(PayeeInputLine(key), 136, "X"), 141, text);
  };
  const std::string kNew1 = "FRRLGU70A01H501W1", kNew2 = "CSTMRA60A01F205Q1";
  const std::string kPayeeB = "BNCNNA80A41H501T1";
  struct Case {
    const char* what;
    std::vector<std::string> agents, payees;
  };
  const Case cases[] = {
      {"an agent's update refused, new agents and another's update after it",
       {agent(kAgentA, "FIRST"), agent(kAgentA, "REFUSED"), agent(kNew1, "NEW"), agent(kAgentB, "SECOND"),
        agent(kNew2, "NEW")},
       {}},
      {"an agent's update refused on the file's last line",
       {agent(kAgentA, "FIFTH"), agent(kAgentB, "THIRD"), agent(kAgentA, "REFUSED")},
       {}},
      {"a payee's update refused, new payees and another's update after it",
       {},
       {payee(kPayee, "FIRST"), payee(kPayee, "REFUSED"), payee(kNew1, "NEW"), payee(kPayeeB, "SECOND"),
        payee(kNew2, "NEW")}},
      {"a payee's update refused on the file's last line, agents after it",
       {agent(kAgentA, "FOURTH")},
       {payee(kPayee, "FIFTH"), payee(kPayeeB, "THIRD"), payee(kPayee, "REFUSED")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> income;
    for (const std::string& who : {kAgentA, kAgentB, kAgentA}) income.push_back(IncomeLine(who, "SERVICE"));
    std::map<std::string, std::string> inputs = {{"CU-AUT", FileOf(income)}};
    if (!c.agents.empty()) inputs["CU-ANA"] = FileOf(c.agents);
    if (!c.payees.empty()) inputs["PERC-ANA"] = FileOf(c.payees);
    demo.SetInputs(inputs);
    ProgramRun reference = archives.RunReference();
    bool done_again = false;
    ProgramRun ahead = archives.RunAhead(&done_again);
    EXPECT_TRUE(done_again) << "the group was done again";
    EXPECT_TRUE(Contains(ahead.err, "not saved")) << ahead.err;
    archives.ExpectAsReference(reference, ahead);
  }
}

// The payees that income lines name are read ahead, many in one statement,
// and each line's search is answered from that read and checked with the
// group's next write. A payee renamed after the read (here by a trigger of
// the income file, as the line that carries the marker is stored: a writer
// the record manager does not know of) fails the check: the group is done
// again, and every line then finds the payee as the server holds it. New
// payees of the same run, and lines that name no stored payee, are found
// as without reading ahead. Archives, summary and reject files are the
// reference's either way.
TEST(SendAheadTest, PayeesReadAheadGiveTheReference) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  ASSERT_FALSE(HasFailure());
  DemoInstallation& demo = archives.demo();
  const std::string kRename = "RENAME THE PAYEE";
  ExecOnEveryArchive(archives.database(), "ANAGPERC.DAT",
                     "CREATE OR REPLACE FUNCTION {schema}.rename_payee() RETURNS trigger LANGUAGE plpgsql AS "
                     "$f$ BEGIN UPDATE {table} SET rec = overlay(rec placing 'RENAMED'::bytea from 168 for 7), "
                     "ver = ver + 1; RETURN NEW; END $f$");
  ExecOnEveryArchive(archives.database(), "CERTIF.DAT",
                     "CREATE TRIGGER rename_payee AFTER INSERT ON {table} FOR EACH ROW WHEN (position('" + kRename +
                         "'::bytea in NEW.rec) > 0) EXECUTE FUNCTION " +
                         "{schema}.rename_payee()");
  ASSERT_FALSE(HasFailure());
  const std::string kNewPayee = "CSTMRA60A01F205Q1", kUnknownPayee = "BNCNNA80A41H501T1";
  struct Case {
    const char* what;
    std::vector<std::string> payees;  // PERC-ANA
    std::set<size_t> rename;           // lines (from 1, of 12) whose income record renames the payee
    bool done_again;
  };
  const Case cases[] = {
      {"nothing changes: no group done again", {}, {}, false},
      {"the payee renamed in the middle of the group", {}, {5}, true},
      {"renamed on the group's first line and again later", {}, {1, 9}, true},
      {"a payee new to the run named by income lines", {PayeeInputLine(kNewPayee)}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> income;
    for (size_t line = 1; line <= 12; ++line) {
      const std::string& agent = line % 4 == 0 ? kAgentB : kAgentA;
      const std::string& payee = line % 3 == 0 ? kNewPayee : line % 5 == 0 ? kUnknownPayee : kPayee;
      std::string text = IncomeInputLine(kAutLength, agent, payee);
      if (c.rename.count(line) != 0) {
        const gen::LayoutField* field = gen::AutLayout().Find("TXT_170");
        ASSERT_NE(field, nullptr);
        text = Put(text, field->column, Pad(kRename, static_cast<size_t>(field->length)));
      }
      income.push_back(text);
    }
    std::map<std::string, std::string> inputs = {{"CU-AUT", FileOf(income)}};
    if (!c.payees.empty()) inputs["PERC-ANA"] = FileOf(c.payees);
    demo.SetInputs(inputs);
    ProgramRun reference = archives.RunReference();
    bool done_again = false;
    ProgramRun ahead = archives.RunAhead(&done_again);
    EXPECT_EQ(done_again, c.done_again);
    archives.ExpectAsReference(reference, ahead);
  }
}

// Income and commission records carrying this text are refused at their
// insert by a trigger of the income file (an administrator's), after
// `delay_s` seconds.
constexpr char kInsertMarker[] = "REFUSED AT ITS INSERT";

void RefuseIncomeInserts(const PgTestDatabase& database, double delay_s) {
  ExecOnEveryArchive(database, "CERTIF.DAT",
                     "CREATE OR REPLACE FUNCTION {schema}.refuse_insert() RETURNS trigger LANGUAGE plpgsql AS "
                     "$f$ BEGIN IF position('" + std::string(kInsertMarker) +
                         "'::bytea in NEW.rec) > 0 THEN PERFORM pg_sleep(" + std::to_string(delay_s) +
                         "); RAISE EXCEPTION 'refused by the test'; END IF; RETURN NEW; END $f$");
  ExecOnEveryArchive(database, "CERTIF.DAT",
                     "CREATE TRIGGER refuse_insert BEFORE INSERT ON {table} FOR EACH ROW EXECUTE FUNCTION "
                     "{schema}.refuse_insert()");
}

// A commission line of `agent` with the payee, its description `description`.
std::string CommissionLine(const std::string& agent, const std::string& description) {
  std::string line = IncomeInputLine(kProLength, agent, kPayee);
  const gen::LayoutField* field = gen::ProLayout().Find("TXT_170");
  EXPECT_NE(field, nullptr);
  if (field != nullptr) line = Put(line, field->column, Pad(description, static_cast<size_t>(field->length)));
  return line;
}

// The income record's insert is sent ahead (its position taken ahead from
// the file's sequence) from the second insert of a run on; the first waits,
// and with it every insert that finds no position left (here lines 1, 10
// and 27 of CU-AUT). A trigger refuses an insert wherever it falls: the
// lines come out as when every write waits, the group being done again
// when the refused insert was sent ahead. The CU-PRO lines write into the
// same file, in a group of their own after CU-AUT's: their first line's
// insert, sent ahead, also opens the group's transaction.
TEST(SendAheadTest, RefusedIncomeInsertsGiveTheReference) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  RefuseIncomeInserts(archives.database(), 0);
  ASSERT_FALSE(HasFailure());
  DemoInstallation& demo = archives.demo();
  struct Case {
    const char* what;
    std::set<size_t> refused;      // CU-AUT lines with the marker (from 1), of 30
    size_t refused_commission;     // the CU-PRO line with the marker (from 1), 0 none
    bool done_again;
  };
  const Case cases[] = {
      {"in the middle of the group", {12}, 0, true},
      {"the file's last line: sent with the commit", {30}, 0, true},
      {"two refusals in one group", {12, 20}, 0, true},
      {"the file's first line: its insert waits", {1}, 0, false},
      {"the first line of CU-PRO's group", {}, 1, true},
      {"the last line of CU-AUT's group and the first of CU-PRO's", {30}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    archives.SetIncome(c.refused, {}, kInsertMarker);
    const std::string income = ReadHostFile(demo.DriveC("IMPORT") + "/CU-AUT");
    std::vector<std::string> commissions;
    size_t line = 0;
    for (const std::string& who : {kAgentA, kAgentB, kAgentA}) {
      commissions.push_back(CommissionLine(who, ++line == c.refused_commission ? kInsertMarker : "COMMISSION"));
    }
    demo.SetInputs({{"CU-AUT", income}, {"CU-PRO", FileOf(commissions)}});
    ProgramRun reference = archives.RunReference();
    EXPECT_TRUE(Contains(reference.err, "not saved")) << reference.err;
    bool done_again = false;
    ProgramRun ahead = archives.RunAhead(&done_again);
    EXPECT_EQ(done_again, c.done_again) << "whether the group was done again";
    archives.ExpectAsReference(reference, ahead);
  }
}

// Copies the income file's record carrying `text` from archive 002 into
// archive 001.
void CopyIncomeRecord(const PgTestDatabase& database, const std::string& text) {
  PGconn* conn = PQconnectdb((std::string(PgConnInfo()) + " dbname=" + database.name()).c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  PGresult* r = PQexec(conn, "SELECT data_set || '.' || tbl FROM recman.files WHERE name = 'CERTIF.DAT' ORDER BY "
                             "data_set LIKE '%_001' DESC");
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
  ASSERT_EQ(PQntuples(r), 2);
  const std::string into = PQgetvalue(r, 0, 0), from = PQgetvalue(r, 1, 0);
  PQclear(r);
  // Copied with its position, then given one of the archive's own.
  const std::string where = " WHERE position('" + text + "'::bytea in rec) > 0";
  for (const std::string& sql : {"INSERT INTO " + into + " OVERRIDING SYSTEM VALUE SELECT * FROM " + from + where,
                                 "UPDATE " + into + " SET pos = DEFAULT" + where}) {
    PGresult* done = PQexec(conn, sql.c_str());
    EXPECT_EQ(PQresultStatus(done), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    EXPECT_STREQ(PQcmdTuples(done), "1");
    PQclear(done);
  }
  PQfinish(conn);
}

// Another workstation stores, meanwhile, an income record with the key the
// import gave a line (a trigger of the income file does it through a
// connection of its own, committed at once, the first time it meets the
// marker). Sent ahead, the insert is refused with the next round trip and
// the group is done again: its numbering now finds the other record, so
// the line goes in under the next number, as when every write waits and
// the other record came before the line was numbered (the reference, the
// other record copied into its archive before it runs). (Waiting, an
// insert that meets the other record between the numbering and the insert
// answers 5 and its line is not saved: a narrower window of the same race.)
TEST(SendAheadTest, AnIncomeKeyStoredMeanwhileByAnotherConnectionGivesTheReference) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  ASSERT_FALSE(HasFailure());
  const std::string other = std::string(PgConnInfo()) + " dbname=" + archives.database().name();
  ExecOnEveryArchive(archives.database(), "CERTIF.DAT", "CREATE EXTENSION IF NOT EXISTS dblink");
  ExecOnEveryArchive(
      archives.database(), "CERTIF.DAT",
      "CREATE OR REPLACE FUNCTION {schema}.store_first() RETURNS trigger LANGUAGE plpgsql AS $f$ "
      "DECLARE r {table}%ROWTYPE; BEGIN "
      "IF position('" + std::string(kInsertMarker) + "'::bytea in NEW.rec) > 0 AND NOT EXISTS (SELECT 1 FROM "
      "{table} WHERE position('STORED FIRST'::bytea in rec) > 0) THEN "
      "r := NEW; r.pos := nextval(pg_get_serial_sequence('{table}', 'pos')); "
      "r.rec := overlay(NEW.rec placing 'STORED FIRST'::bytea from position('" + std::string(kInsertMarker) +
      "'::bytea in NEW.rec)); "
      "PERFORM dblink_exec('" + other + "', format('INSERT INTO {table} OVERRIDING SYSTEM VALUE SELECT * FROM "
      "json_populate_record(null::{table}, %L)', row_to_json(r)::text)); END IF; RETURN NEW; END $f$");
  ExecOnEveryArchive(archives.database(), "CERTIF.DAT",
                     "CREATE TRIGGER store_first BEFORE INSERT ON {table} FOR EACH ROW EXECUTE FUNCTION "
                     "{schema}.store_first()");
  ASSERT_FALSE(HasFailure());
  archives.SetIncome({12}, {}, kInsertMarker);
  bool done_again = false;
  ProgramRun ahead = archives.RunAhead(&done_again);
  EXPECT_TRUE(done_again) << "the group was done again";
  EXPECT_TRUE(Contains(ahead.err, "30 income records added")) << ahead.err;
  CopyIncomeRecord(archives.database(), "STORED FIRST");
  ProgramRun reference = archives.RunReference();
  archives.ExpectAsReference(reference, ahead);
}

// A run killed while it does a group again after a refused income insert
// (the refusal takes the server a while, sent ahead and again when the
// line is done again: the kill aims at the second), then resumed: the
// archives and reject files of the reference.
TEST(SendAheadTest, AKillWhileAGroupIsDoneAgainAfterARefusedInsertThenResumeGivesTheReference) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  constexpr double kRefusalSeconds = 1.5;
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  RefuseIncomeInserts(archives.database(), kRefusalSeconds);
  ASSERT_FALSE(HasFailure());
  DemoInstallation& demo = archives.demo();
  archives.SetIncome({20}, {25}, kInsertMarker);
  ProgramRun reference = archives.RunReference();
  KillWhileDoneAgainThenResume(demo, reference, kRefusalSeconds);
}

// Record errors made fatal (a message that ends the program): a write sent
// ahead whose refusal surfaces on a later line's operation does not end the
// run there; the group is done again, and the line whose write is refused
// then ends it as when every write waits: the lines before it kept, the
// rest not reached. Both refusals: a held-back status update, an income
// insert.
TEST(SendAheadTest, ARefusalSentAheadWithRecordErrorsFatalEndsTheRunAsTheReference) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  RefuseIncomeInserts(archives.database(), 0);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(MakeRecordErrorsFatal(archives.demo(), true));
  for (const char* marker : {kMarker, kInsertMarker}) {
    SCOPED_TRACE(marker);
    archives.SetIncome({20}, {}, marker);
    ProgramRun reference = archives.RunReference();
    EXPECT_TRUE(Contains(reference.err, "not reached")) << reference.err;
    bool done_again = false;
    ProgramRun ahead = archives.RunAhead(&done_again);
    EXPECT_TRUE(done_again) << "the group was done again";
    archives.ExpectAsReference(reference, ahead);
  }
  EXPECT_TRUE(MakeRecordErrorsFatal(archives.demo(), false));
}

// Another workstation changes a payee, and commits, while a group of income
// lines that name it goes on (here a trigger of the income file does it
// through a connection of its own when it meets the marker): the payees the
// group read ahead are no longer what the server holds, and each answer's
// check fails the group, which is done again; its lines then all meet the
// change, as those of a run that waits for every answer and starts after
// it (the reference). A change that no later line of the group meets
// leaves the group as it is, as when it comes after the group. Cases: the payee
// deleted, renamed (its version moves on), and a payee stored under a code
// that the earlier lines found nobody under, and a payee at a lower
// position (found first) given the payee's code; on the group's first line
// and on the file's last; commission lines.
TEST(SendAheadTest, PayeesChangedByAnotherWorkstationMidGroupGiveTheReference) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  RefusingArchives archives(0);
  ASSERT_TRUE(archives.ready());
  ASSERT_FALSE(HasFailure());
  DemoInstallation& demo = archives.demo();
  const std::string kChange = "CHANGE THE PAYEE";
  const std::string kUnknownPayee = "BNCNNA80A41H501T1";
  const std::string other = std::string(PgConnInfo()) + " dbname=" + archives.database().name();
  ExecOnEveryArchive(archives.database(), "CERTIF.DAT", "CREATE EXTENSION IF NOT EXISTS dblink");
  // The statement `change` runs in another connection on the payee file of
  // the archive ("{payees}" stands for its table), committed at once.
  auto change_payees_with = [&](const std::string& change) {
    ExecOnEveryArchive(
        archives.database(), "CERTIF.DAT",
        "CREATE OR REPLACE FUNCTION {schema}.change_payee() RETURNS trigger LANGUAGE plpgsql AS $f$ "
        "DECLARE payees text; BEGIN "
        "SELECT data_set || '.' || tbl INTO payees FROM recman.files WHERE data_set = TG_TABLE_SCHEMA AND "
        "name = 'ANAGPERC.DAT'; "
        "PERFORM dblink_exec('" + other + "', replace($c$" + change + "$c$, '{payees}', payees)); "
        "RETURN NEW; END $f$");
  };
  change_payees_with("SELECT 1");
  ExecOnEveryArchive(archives.database(), "CERTIF.DAT",
                     "CREATE TRIGGER change_payee AFTER INSERT ON {table} FOR EACH ROW WHEN (position('" + kChange +
                         "'::bytea in NEW.rec) > 0) EXECUTE FUNCTION {schema}.change_payee()");
  ASSERT_FALSE(HasFailure());
  const std::string payee_code = kPayee.substr(0, 16), unknown_code = kUnknownPayee.substr(0, 16);
  // kPayee's record copied under the unknown code and number 88888, once.
  const std::string store_unknown =
      "INSERT INTO {payees} (ver, ilin, rec, k1, k2, k3) SELECT 1, ilin, "
      "overlay(overlay(rec placing '" + unknown_code + "'::bytea from position('" + payee_code +
      "'::bytea in rec)) placing '88888'::bytea from 13), "
      "overlay(k1 placing '88888'::bytea from position(substring(rec from 13 for 5) in k1)), k2, "
      "overlay(k3 placing '" + unknown_code + "'::bytea from position('" + payee_code + "'::bytea in k3)) "
      "FROM {payees} WHERE position('" + payee_code + "'::bytea in k3) > 0 AND NOT EXISTS (SELECT 1 FROM "
      "{payees} WHERE position('" + unknown_code + "'::bytea in k3) > 0)";
  struct Case {
    const char* what;
    std::string change;  // on the payee file, when line `at` (from 1, of 12) is stored
    size_t at;
    bool done_again;  // and the reference meets the change before the group
    std::string before = "";  // on both archives' payee files before the case
    bool names_unknown = true;  // every third line names kUnknownPayee (else kPayee)
    bool commissions = false;   // the lines are CU-PRO's (else CU-AUT's)
    bool one_agent = false;     // every line kAgentA's (else every fourth kAgentB's)
  };
  const std::string delete_payee = "DELETE FROM {payees} WHERE position('" + payee_code + "'::bytea in k3) > 0";
  const Case cases[] = {
      {"the payee deleted", delete_payee, 5, true},
      {"the payee deleted on the group's first line", delete_payee, 1, true},
      {"the payee deleted on the file's last line: no line after it reads it", delete_payee, 12, false},
      {"the payee renamed",
       "UPDATE {payees} SET rec = overlay(rec placing 'OTHERWS'::bytea from 168 for 7), ver = ver + 1 "
       "WHERE position('" + payee_code + "'::bytea in k3) > 0",
       5, true},
      {"a payee stored where there was none", store_unknown, 5, true},
      // (The payee, deleted first, is imported again above the one stored
      // by the case before.)
      {"a payee at a lower position given the payee's code",
       "UPDATE {payees} SET k3 = overlay(k3 placing '" + payee_code + "'::bytea from position('" + unknown_code +
           "'::bytea in k3)), rec = overlay(rec placing '" + payee_code + "'::bytea from position('" +
           unknown_code + "'::bytea in rec)), ver = ver + 1 WHERE position('" + unknown_code + "'::bytea in k3) > 0",
       5, true, delete_payee, false},
      {"the payee deleted, commission lines", delete_payee, 5, true, "", true, true},
      // Nothing of the group reaches the server before its commit: the
      // checks go with the commit.
      {"the payee renamed, every line one agent's",
       "UPDATE {payees} SET rec = overlay(rec placing 'OTHERWS'::bytea from 168 for 7), ver = ver + 1 "
       "WHERE position('" + payee_code + "'::bytea in k3) > 0",
       5, true, "", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    change_payees_with(c.change);
    std::vector<std::string> income;
    for (size_t line = 1; line <= 12; ++line) {
      const std::string& agent = !c.one_agent && line % 4 == 0 ? kAgentB : kAgentA;
      std::string text = IncomeInputLine(c.commissions ? kProLength : kAutLength, agent,
                                         c.names_unknown && line % 3 == 0 ? kUnknownPayee : kPayee);
      if (line == c.at) {
        const gen::LayoutField* field = (c.commissions ? gen::ProLayout() : gen::AutLayout()).Find("TXT_170");
        ASSERT_NE(field, nullptr);
        text = Put(text, field->column, Pad(kChange, static_cast<size_t>(field->length)));
      }
      income.push_back(text);
    }
    if (!c.before.empty()) {
      std::string before = c.before;
      before.replace(before.find("{payees}"), 8, "{table}");
      ExecOnEveryArchive(archives.database(), "ANAGPERC.DAT", before);
    }
    // Every case starts from the payee as imported.
    demo.SetInputs({{"PERC-ANA", FileOf({PayeeInputLine(kPayee)})}});
    for (const std::string archive : {"001", "002"}) {
      ProgramRun run = demo.Run({"--again", DemoParameters("C:\\IMPORT", archive)});
      ASSERT_TRUE(run.status == 0 || run.status == 6) << run.err;
    }
    demo.SetInputs({{c.commissions ? "CU-PRO" : "CU-AUT", FileOf(income)}});
    // The group done again meets the change from its first line on, as a
    // run that waits for every answer and comes after the change: the
    // reference's archive gets it before its run (its trigger then finds
    // it made).
    if (c.done_again) {
      std::string in_001 = c.change;
      for (size_t at = in_001.find("{payees}"); at != std::string::npos; at = in_001.find("{payees}", at)) {
        in_001.replace(at, 8, "{table}");
      }
      ExecOnEveryArchive(archives.database(), "ANAGPERC.DAT",
                         "DO $d$ BEGIN IF '{schema}' LIKE '%\\_001' THEN EXECUTE $c$" + in_001 +
                             "$c$; END IF; END $d$");
    }
    ProgramRun reference = archives.RunReference();
    bool done_again = false;
    ProgramRun ahead = archives.RunAhead(&done_again);
    EXPECT_EQ(done_again, c.done_again);
    archives.ExpectAsReference(reference, ahead);
  }
}

// ---- lines refused in the middle of a group, on either store ----

// Lines whose writes a trigger refuses anywhere in a group (the group's
// first line, lines between kept ones, its last line): a new agent whose
// fill is refused after its insert, one whose key another workstation
// holds, a new payee, an income record refused after the
// agent's status record was rewritten by the lines before. Each refused
// line is undone whole, and the archive is the one a run without those
// lines leaves: the same agents with the same numbers, the same income
// records and progressive numbers, the same status records, byte for
// byte. The reference is archive 001, the refusals go to archive 002 of
// the same installation. The archive tool's undo of the run then gives
// archive 002 as it was before it.
class RefusedLinesInAGroupTest : public StoreTest {
 protected:
  void SetUp() override { SetUpStore("zefora_e2e_refused_lines"); }

  int triggers_ = 0;  // made so far, each named by its number
  // The archive numbers the test imports into.
  std::vector<std::string> archives_ = {"001", "002"};

  // Runs `sql` on the table of the archive file `file_name` in every
  // archive of archives_ ("{table}", "{schema}" as in ExecOnArchiveFile).
  void ExecOnEveryArchiveFile(const std::string& file_name, const std::string& sql) {
    if (GetParam() == Store::kPostgres) {
      ExecOnEveryArchive(*pg_, file_name, sql);
      return;
    }
    for (const std::string& archive : archives_) ExecOnSqliteArchiveFile(archive, file_name, sql);
  }

  // Makes the store refuse `event` (INSERT or UPDATE) of a record of
  // `file_name` that carries `marker`.
  void RefuseRecordsCarrying(const std::string& file_name, const std::string& event, const std::string& marker) {
    std::string hex;
    for (unsigned char ch : marker) hex += "0123456789abcdef"[ch >> 4], hex += "0123456789abcdef"[ch & 15];
    const std::string name = "refuse_" + std::to_string(++triggers_);
    if (GetParam() == Store::kSqlite) {
      ExecOnEveryArchiveFile(file_name, "CREATE TRIGGER " + name + " BEFORE " + event + " ON {table} WHEN instr(NEW.rec, X'" +
                                        hex + "') > 0 BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    } else {
      ExecOnEveryArchiveFile(file_name, "CREATE OR REPLACE FUNCTION {schema}." + name +
                                        "() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN IF position(decode('" +
                                        hex + "', 'hex') in NEW.rec) > 0 THEN RAISE EXCEPTION 'refused by the test'; "
                                        "END IF; RETURN NEW; END $f$; CREATE TRIGGER " + name + " BEFORE " + event +
                                        " ON {table} FOR EACH ROW EXECUTE FUNCTION {schema}." + name + "()");
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, RefusedLinesInAGroupTest, ::testing::Values(Store::kSqlite, Store::kPostgres));

TEST_P(RefusedLinesInAGroupTest, TheArchiveIsTheOneOfTheGroupWithoutThem) {
  constexpr char kRefused[] = "RIFIUTATO";
  auto new_agent = [](int n, bool refused) {
    return Put(AgentInputLine(CompanyCode(100000000 + n) + "     1"), 112, refused ? "VIA RIFIUTATO" : "VIA BUONA");
  };
  const std::string new_key = CompanyCode(100000000 + 2) + "     1";
  // Whether a line is refused, and the line.
  // Agent 6's key is held by another workstation all along: its line waits
  // (the lines before it committed first) and is refused for the lock.
  const std::string held_key = CompanyCode(100000000 + 6) + "     1";
  const std::vector<std::pair<bool, std::string>> agents = {
      {true, new_agent(1, true)},  {false, new_agent(2, false)},     {true, new_agent(6, false)},
      {true, new_agent(3, true)},  {false, new_agent(4, false)},     {false, AgentInputLine(kAgentA)},
      {true, new_agent(5, true)}};
  const std::vector<std::pair<bool, std::string>> income = {
      {true, IncomeLine(kAgentA, "RIFIUTATO 1")}, {false, IncomeLine(kAgentA, "UNO")},
      {true, IncomeLine(kAgentA, "RIFIUTATO 2")}, {false, IncomeLine(kAgentA, "DUE")},
      {false, IncomeLine(new_key, "TRE")},        {true, IncomeLine(kAgentA, "RIFIUTATO 3")},
      {true, IncomeLine(new_key, "RIFIUTATO 4")}, {false, IncomeLine(new_key, "QUATTRO")},
      {false, IncomeLine(kAgentA, "CINQUE")},     {true, IncomeLine(kAgentA, "RIFIUTATO 5")}};
  // New payees, those whose fill is refused numbered PY99999...
  auto new_payee = [](int n, bool refused) {
    return PayeeInputLine("PY" + std::to_string((refused ? 99999000000000 : 10000000000000) + n) + "1");
  };
  const std::vector<std::pair<bool, std::string>> payees = {{true, new_payee(1, true)},
                                                            {false, new_payee(2, false)},
                                                            {true, new_payee(3, true)},
                                                            {false, new_payee(4, false)},
                                                            {true, new_payee(5, true)}};
  auto lines = [](const std::vector<std::pair<bool, std::string>>& all, bool with_refused) {
    std::vector<std::string> out;
    for (const auto& [refused, line] : all) {
      if (with_refused || !refused) out.push_back(line);
    }
    return FileOf(out);
  };
  demo_->SetInputs({{"CU-ANA", FileOf({AgentInputLine(kAgentA)})}, {"PERC-ANA", FileOf({PayeeInputLine(kPayee)})}});
  for (const std::string& archive : archives_) {
    ProgramRun run = demo_->Run({DemoParameters("C:\\IMPORT", archive)});
    ASSERT_TRUE(run.status == 0 || run.status == 6) << run.err;
  }
  RefuseRecordsCarrying("ANAGSOST.DAT", "UPDATE", "VIA RIFIUTATO");
  RefuseRecordsCarrying("CERTIF.DAT", "INSERT", kRefused);
  RefuseRecordsCarrying("ANAGPERC.DAT", "INSERT", "PY99999");
  RefuseRecordsCarrying("ANAGPERC.DAT", "UPDATE", "PY99999");
  ASSERT_FALSE(HasFailure());

  demo_->SetInputs(
      {{"CU-ANA", lines(agents, false)}, {"PERC-ANA", lines(payees, false)}, {"CU-AUT", lines(income, false)}});
  ProgramRun reference = demo_->Run({DemoParameters("C:\\IMPORT", "001")});
  ASSERT_TRUE(reference.status == 0 || reference.status == 6) << reference.err;
  demo_->SetInputs(
      {{"CU-ANA", lines(agents, true)}, {"PERC-ANA", lines(payees, true)}, {"CU-AUT", lines(income, true)}});
  const Tables before = DumpImportTables(*demo_, "002");
  Env* env = Env::Default();
  CreateDirs(env, demo_->LockFolder());
  std::unique_ptr<HeldLock> held;
  ASSERT_TRUE(TakeHeldLockFile(env, demo_->LockFolder() + "/CER2023-002-" + held_key + "-T001.ope",
                               LockFileContents(7, "Anna Neri", 999999), &held)
                  .ok());
  ProgramRun refused = demo_->Run({DemoParameters("C:\\IMPORT", "002")});
  ReleaseHeldLockFile(env, &held);
  EXPECT_EQ(refused.status, 5) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "           4 skipped: 1 lock refused, 3 not saved\n")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "           3 skipped: 3 not saved\n")) << refused.err;  // payees
  EXPECT_TRUE(Contains(refused.err, "           5 skipped: 5 not saved\n")) << refused.err;
  const RunResult as_reference = ResultOf(*demo_, "001", reference);
  const RunResult with_refusals = ResultOf(*demo_, "002", refused);
  EXPECT_EQ(with_refusals.tables, as_reference.tables);
  EXPECT_EQ(as_reference.tables.at(1).size(), 3u) << "agent A and two new ones";
  EXPECT_EQ(as_reference.tables.at(4).size(), 3u) << "the payee and two new ones";
  EXPECT_EQ(as_reference.tables.at(26).size(), 5u);
  std::vector<std::string> refused_agents, refused_payees, refused_income;
  for (const auto& [is_refused, line] : agents) {
    if (is_refused) refused_agents.push_back(line);
  }
  for (const auto& [is_refused, line] : payees) {
    if (is_refused) refused_payees.push_back(line);
  }
  for (const auto& [is_refused, line] : income) {
    if (is_refused) refused_income.push_back(line);
  }
  const std::string folder = RejectFolder(*demo_, refused.err);
  EXPECT_EQ(ReadHostFile(folder + "/CU-ANA.rej"), FileOf(refused_agents));
  EXPECT_EQ(ReadHostFile(folder + "/PERC-ANA.rej"), FileOf(refused_payees));
  EXPECT_EQ(ReadHostFile(folder + "/CU-AUT.rej"), FileOf(refused_income));
  // The run's journal holds what its committed units stored, nothing of
  // the lines undone: the archive tool's undo gives the archive before it.
  const std::string run = RunIdOf(refused.err);
  ASSERT_FALSE(run.empty()) << refused.err;
  ProgramRun undone = demo_->Archive({"--archive", "002", "undo", run});
  EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
  EXPECT_EQ(DumpImportTables(*demo_, "002"), before);
}

// A run whose groups have lines refused among kept ones (every fifth
// income line), killed at some point, then resumed: the archive of a run
// without those lines. Archives 002 to 004 are killed at different times;
// 001 is the reference.
TEST_P(RefusedLinesInAGroupTest, AKillThenResumeGivesTheArchiveWithoutThem) {
  archives_ = {"001", "002", "003", "004"};
  // Enough lines that the run is under way at the kills (SQLite stores them
  // several times faster).
  const size_t kLines = GetParam() == Store::kSqlite ? 20000 : 1500;
  std::vector<std::string> all, kept;
  for (size_t i = 0; i < kLines; ++i) {
    const bool refused = i % 5 == 2;
    all.push_back(IncomeLine(kAgentA, (refused ? "RIFIUTATO " : "BUONO ") + std::to_string(i)));
    if (!refused) kept.push_back(all.back());
  }
  demo_->SetInputs({{"CU-ANA", FileOf({AgentInputLine(kAgentA)})}, {"PERC-ANA", FileOf({PayeeInputLine(kPayee)})}});
  for (const std::string& archive : archives_) {
    ProgramRun run = demo_->Run({DemoParameters("C:\\IMPORT", archive)});
    ASSERT_TRUE(run.status == 0 || run.status == 6) << run.err;
  }
  RefuseRecordsCarrying("CERTIF.DAT", "INSERT", "RIFIUTATO");
  ASSERT_FALSE(HasFailure());
  demo_->SetInputs({{"CU-AUT", FileOf(kept)}});
  ProgramRun reference = demo_->Run({DemoParameters("C:\\IMPORT", "001")});
  ASSERT_EQ(reference.status, 0) << reference.err;
  const Tables want = ResultOf(*demo_, "001", reference).tables;
  ASSERT_EQ(want.at(26).size(), kept.size());
  demo_->SetInputs({{"CU-AUT", FileOf(all)}});
  int killed_mid_file = 0;
  const std::map<std::string, int> kill_after_ms = {{"002", 150}, {"003", 400}, {"004", 900}};
  for (const auto& [archive, ms] : kill_after_ms) {
    SCOPED_TRACE("archive " + archive + ", killed after " + std::to_string(ms) + " ms");
    const std::string parameters = DemoParameters("C:\\IMPORT", archive);
    RunningZefora running = demo_->Start({parameters});
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    running.Signal(SIGKILL);
    ProgramRun killed = running.Wait();
    if (killed.status == 5) {  // it ended before the kill
      EXPECT_EQ(ResultOf(*demo_, archive, killed).tables, want);
      continue;
    }
    const size_t stored = demo_->Records(26, archive).size();
    if (stored > 0 && stored < kept.size()) ++killed_mid_file;
    ProgramRun resumed = demo_->Run({"--resume", parameters});
    EXPECT_TRUE(resumed.status == 0 || resumed.status == 5) << resumed.err;
    EXPECT_EQ(ResultOf(*demo_, archive, resumed).tables, want);
  }
  if (killed_mid_file == 0) std::cout << "note: no kill fell in the middle of the income lines\n";
}

// Two workstations import at once into one archive, each the income lines
// of its own agent with every fifth line refused: each refused line is
// undone while the other workstation's writes wait or go on, and the
// archive holds every other line once, each agent's progressive numbers
// without a gap, as each summary says.
TEST_P(RefusedLinesInAGroupTest, TwoWorkstationsAtOnceStoreEachKeptLineOnce) {
  const size_t kLines = GetParam() == Store::kSqlite ? 4000 : 1000;
  demo_->SetInputs({{"CU-ANA", FileOf({AgentInputLine(kAgentA), AgentInputLine(kAgentB)})},
                    {"PERC-ANA", FileOf({PayeeInputLine(kPayee)})}});
  ProgramRun setup = demo_->Run({DemoParameters()});
  ASSERT_TRUE(setup.status == 0 || setup.status == 6) << setup.err;
  archives_ = {"001"};
  RefuseRecordsCarrying("CERTIF.DAT", "INSERT", "RIFIUTATO");
  ASSERT_FALSE(HasFailure());
  const std::map<std::string, std::string> agent_of = {{"IMPORT1", kAgentA}, {"IMPORT2", kAgentB}};
  for (const auto& [folder, agent] : agent_of) {
    std::vector<std::string> income;
    for (size_t i = 0; i < kLines; ++i) {
      income.push_back(IncomeLine(agent, (i % 5 == 2 ? "RIFIUTATO " : "BUONO ") + std::to_string(i)));
    }
    demo_->SetInputs({{"CU-AUT", FileOf(income)}}, folder);
  }
  const std::string second = demo_->AddWorkstation("ws2");
  std::vector<RunningZefora> running;
  running.push_back(demo_->Start({DemoParameters("C:\\IMPORT1")}));
  running.push_back(demo_->Start({DemoParameters("C:\\IMPORT2")}, second));
  const std::string summary = "CU-AUT   " + std::to_string(kLines) + " lines read: " +
                              std::to_string(kLines - kLines / 5) + " income records added\n"
                              "           " + std::to_string(kLines / 5) + " skipped: " +
                              std::to_string(kLines / 5) + " not saved\n";
  for (RunningZefora& r : running) {
    ProgramRun run = r.Wait();
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_TRUE(Contains(run.err, summary)) << run.err;
  }
  const Tables tables = DumpImportTables(*demo_, "001");
  EXPECT_EQ(tables.at(26).size(), 2 * (kLines - kLines / 5));
  EXPECT_EQ(CountDuplicateKeys(tables), 0);
  EXPECT_EQ(CountNumberingGaps(tables), 0);
  for (const std::string& record : tables.at(26)) {
    if (Contains(record, "RIFIUTATO")) ADD_FAILURE() << "a refused line stored";
  }
}

}  // namespace
}  // namespace zefora::e2e
