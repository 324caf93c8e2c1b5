// Writes sent ahead on PostgreSQL: the record manager holds back an update
// that the server could not refuse and sends it with the next write, without
// waiting for its answer. When the server refuses it all the same (here a
// trigger of an administrator), the run undoes the group and does its lines
// again one at a time, every write waiting for its answer: the archives, the
// summary and the reject files are then those of a run that never sent
// anything ahead (ZEFORA_PG_NO_SEND_AHEAD=1).
#include <libpq-fe.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_checks.h"
#include "e2e_support.h"
#include "gen_input/input_layouts.h"
#include "pg_test_database.h"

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
TEST(SendAheadTest, ARefusedHeldBackUpdateGivesWhatWaitingForEveryAnswerGives) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  PgTestDatabase database("zefora_e2e_send_ahead");
  ASSERT_TRUE(database.ok());
  WriteHostFile(demo.DriveC(std::string(demo::kInstallRootName) + "/RecMan.ini"), PostgresRecManIni(database.name()));

  // Archive 001 is imported waiting for every answer, 002 sending ahead.
  const std::vector<std::string> reference_env = {"ZEFORA_PG_NO_SEND_AHEAD=1"};
  demo.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kAgentA), AgentInputLine(kAgentB)})},
                  {"PERC-ANA", FileOf({PayeeInputLine(kPayee)})}});
  for (const std::string archive : {"001", "002"}) {
    ProgramRun run = demo.Run({DemoParameters("C:\\IMPORT", archive)});
    ASSERT_TRUE(run.status == 0 || run.status == 6) << run.err;  // 6: values to check
  }
  ExecOnEveryArchive(database, "CERTIF.DAT",
                     "CREATE OR REPLACE FUNCTION {schema}.refuse_status() RETURNS trigger LANGUAGE plpgsql AS "
                     "$f$ BEGIN IF EXISTS (SELECT 1 FROM {table} WHERE position('" + std::string(kMarker) +
                         "'::bytea in rec) > 0) THEN RAISE EXCEPTION 'refused by the test'; END IF; RETURN NEW; "
                         "END $f$");
  ExecOnEveryArchive(database, "STATOCU.DAT",
                     "CREATE TRIGGER refuse_status BEFORE UPDATE ON {table} FOR EACH ROW EXECUTE FUNCTION "
                     "{schema}.refuse_status()");
  ASSERT_FALSE(HasFailure());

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
    std::vector<std::string> income;
    for (size_t line = 1; line <= 30; ++line) {
      const std::string& agent = line == 13 || line == 17 ? kAgentB : kAgentA;
      income.push_back(IncomeLine(agent, line == c.refused ? kMarker : "SERVICE " + std::to_string(line)));
    }
    demo.SetInputs({{"CU-AUT", FileOf(income)}});
    ProgramRun reference = demo.Run({"--again", DemoParameters("C:\\IMPORT", "001")}, "", reference_env);
    ProgramRun ahead = demo.Run({"--again", DemoParameters("C:\\IMPORT", "002")});
    EXPECT_EQ(reference.status, ahead.status) << reference.err << ahead.err;
    EXPECT_TRUE(Contains(ahead.err, "1 not saved") || Contains(ahead.err, "not saved: 1")) << ahead.err;
    RunResult want = ResultOf(demo, "001", reference);
    RunResult got = ResultOf(demo, "002", ahead);
    EXPECT_EQ(got.tables, want.tables);
    EXPECT_EQ(got.summary, want.summary);
    EXPECT_EQ(got.rejects, want.rejects);
  }
}

}  // namespace
}  // namespace zefora::e2e
