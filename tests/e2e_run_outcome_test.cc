// End to end: what a run says about itself. Exit statuses for each kind of
// outcome, storage faults that stop the run before its first line, the
// reject files and their round trip, the JSON report against its schema,
// the run log, stop signals while a message box waits at a terminal, and
// zefora-archive reading without writing.
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_checks.h"
#include "e2e_support.h"
#include "env/held_lock_file.h"
#include "platform/instance_lock.h"

namespace zefora::e2e {
namespace {

constexpr int kAgentNumber = 2, kAgentKey = 57;
const std::string kRossi = "RSSMRA80A01H501U1";
const std::string kVerdi = "VRDGLI85E52F839N1";
const std::string kBianchi = "BNCLRA75B41L219X1";
const std::string kUnknown = "ZZZZZZ99Z99Z999Z1";

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Whether the run report in file `report` is valid against its schema.
bool MatchesReportSchema(const std::string& report) {
  const std::string check = std::string("python3 -c 'import json,sys,jsonschema; "
                                        "jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))"
                                        ".validate(json.load(open(sys.argv[2])))' ") +
                            ZEFORA_SOURCE_DIR "/docs/run-report.schema.json '" + report + "'";
  return std::system(check.c_str()) == 0;
}

// The records of the tables the import writes, with the fields that two
// runs of the same lines may differ in masked.
Tables MaskedImportTables(DemoInstallation& demo) {
  Tables tables = DumpImportTables(demo, "001");
  for (auto& [table, records] : tables) {
    for (std::string& r : records) r = Masked(table, std::move(r));
  }
  return tables;
}

class RunOutcomeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(demo_.installed()) << "zefora-demo-install failed"; }

  // The operation lock file of agent `number` (four digits), as another
  // workstation holds it while it works on the agent.
  std::string AgentLockFile(const std::string& number) const {
    return demo_.LockFolder() + "/CER2023-001-" + number + ".ope";
  }

  DemoInstallation demo_;
};

// ---- exit statuses ----

TEST_F(RunOutcomeTest, ExitStatusTellsAScriptWhatHappened) {
  // Agents Rossi and Verdi exist; Verdi's lines are held by another
  // workstation during the last case.
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi), AgentInputLine(kVerdi)})},
                   {"PERC-ANA", FileOf({PayeeInputLine(kBianchi)})}});
  ASSERT_EQ(demo_.Run({DemoParameters()}).status, 0);

  const std::string aut_rossi = IncomeInputLine(kAutLength, kRossi, kBianchi);
  struct Case {
    const char* what;
    std::vector<std::string> lines;  // CU-AUT
    bool hold_verdi;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"clean", {aut_rossi}, false, 0, "1 income record added\n"},
      {"data skips only", {aut_rossi, IncomeInputLine(kAutLength, std::string(17, ' '), kBianchi)}, false, 0,
       "1 skipped: 1 blank key"},
      {"unknown agent", {aut_rossi, IncomeInputLine(kAutLength, kUnknown, kBianchi)}, false, 5,
       "1 skipped: 1 unknown agent"},
      {"lock refused", {aut_rossi, IncomeInputLine(kAutLength, kVerdi, kBianchi)}, true, 5,
       "1 skipped: 1 lock refused"},
  };
  Env* env = Env::Default();
  CreateDirs(env, demo_.LockFolder());
  for (const Case& c : cases) {
    demo_.SetInputs({{"CU-AUT", FileOf(c.lines)}});
    std::unique_ptr<HeldLock> held;
    if (c.hold_verdi) {
      ASSERT_TRUE(TakeHeldLockFile(env, AgentLockFile("0002"), LockFileContents(7, "Anna Neri", 999999), &held).ok());
    }
    ProgramRun run = demo_.Run({DemoParameters()});
    if (held) ReleaseHeldLockFile(env, &held);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, c.said)) << c.what << "\n" << run.err;
  }
}

TEST_F(RunOutcomeTest, UsageErrorsComeBeforeThePrinterAndTheSecondCopyChecks) {
  // Another copy holds the workstation: a usage error still says so, and
  // only a valid parameter string meets the held workstation.
  std::unique_ptr<HeldLock> lock;
  ASSERT_TRUE(AcquireInstanceLock(Env::Default(), demo_.prefix(), "zefora", &lock).ok());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {{}, 2, "zefora: no parameter string"},
      {{""}, 2, "zefora: no parameter string"},
      {{"-h"}, 2, "zefora: unknown option -h"},
      {{"1C:\\IMPORT"}, 2, "three-digit user number"},
      {{"ABCC:\\IMPORT"}, 2, "three-digit user number"},
      {{"001"}, 2, "names no input folder"},
      {{"--report"}, 2, "--report needs a file name"},
      {{DemoParameters()}, 1, "zefora: another run holds this workstation (prefix " + demo_.prefix() + ", process "},
  };
  for (const Case& c : cases) {
    ProgramRun run = demo_.Run(c.args, "", {"PRINTER="});
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(run.status, c.status) << what << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, c.said)) << what << "\n" << run.err;
    EXPECT_EQ(Count(run.err, "\n"), 1u) << "one line: " << what << "\n" << run.err;
  }
}

TEST_F(RunOutcomeTest, OptionsStandBeforeOrAfterTheParameterString) {
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}});
  const std::string report = demo_.DriveC("report.json");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--report", report, DemoParameters()},
        std::vector<std::string>{DemoParameters(), "--report=" + report}}) {
    std::remove(report.c_str());
    ProgramRun run = demo_.Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(ReadHostFile(report), "\"exit_status\": 0")) << args[0];
  }
  ProgramRun help = demo_.Run({DemoParameters(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "usage: zefora")) << help.out;
  EXPECT_EQ(help.err, "");
}

// ---- storage faults ----

// Each fault ends the run with status 3 and exactly one message before any
// line is read; the message names the cause and the setting to fix.
TEST_F(RunOutcomeTest, UnreachableArchivesEndTheRunBeforeItsFirstLine) {
  struct Case {
    std::string what;
    std::string recman_ini;  // RecMan.ini of the installation; empty: none
    std::string cause;       // in the message
    std::string setting;     // in the message
  };
  std::vector<Case> cases = {
      {"bad config entry", "[Storage]\r\nBackend=SQLite\r\nBusyTimeout=5\r\n", "BusyTimeout is not a known entry",
       "Check: the entries of RecMan.ini"},
      {"unreachable port", "[Storage]\r\nBackend=PostgreSQL\r\n[PostgreSQL]\r\nHost=127.0.0.1\r\nPort=1\r\n"
                           "Database=zefora\r\nUser=zefora\r\nConnectTimeout=2\r\n",
       "cannot connect to the PostgreSQL server", "Host=, Port= and Database="},
      {"read-only archive folder", "", "ARCHIVI", "Check: the archives folder"},
  };
  const char* conninfo = std::getenv("ZEFORA_TEST_PG_CONNINFO");
  const char* checked = std::getenv("ZEFORA_TEST_PG_CHECKED_USER");
  const std::string pass_file = demo_.DriveC("pgpass");
  if (conninfo != nullptr && checked != nullptr) {
    WriteHostFile(pass_file, std::string("*:*:*:") + checked + ":not-the-password\n");
    chmod(pass_file.c_str(), 0600);
    cases.push_back({"refused login", std::string("[Storage]\r\nBackend=PostgreSQL\r\n[PostgreSQL]\r\nConnInfo=") +
                                          conninfo + "\r\nUser=" + checked + "\r\nPassFile=" + pass_file + "\r\n",
                     "password authentication failed", "the password in the password file"});
  } else {
    std::cerr << "refused login not tested: no test PostgreSQL (source scripts/test-postgres.sh start)\n";
  }

  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}});
  // The archives exist, as in an installation in use.
  ASSERT_EQ(demo_.Run({"000C:\\IMPORT"}).status, 0);
  ASSERT_EQ(demo_.Run({DemoParameters()}).status, 0);
  const std::string data_set = demo_.DriveC("NARO-STD/2023/CU-2023/ARCHIVI/001");
  const std::string database = data_set + "/vqstudio.sqlite";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.recman_ini.empty()) WriteHostFile(demo_.DriveC("NARO-STD/RecMan.ini"), c.recman_ini);
    std::string moved;
    if (c.what == "read-only archive folder") {
      if (geteuid() != 0) {
        chmod(data_set.c_str(), 0555);
        // The write-ahead log's files are gone once no one has the data set open.
        std::remove((database + "-wal").c_str());
        std::remove((database + "-shm").c_str());
      } else {
        // Root writes anywhere: a folder where the database should be stands
        // for a data set that cannot be opened for writing.
        moved = database + ".kept";
        ASSERT_EQ(std::rename(database.c_str(), moved.c_str()), 0);
        ASSERT_EQ(mkdir(database.c_str(), 0755), 0);
      }
    }
    ProgramRun run = demo_.Run({DemoParameters()});
    if (!c.recman_ini.empty()) std::remove(demo_.DriveC("NARO-STD/RecMan.ini").c_str());
    if (c.what == "read-only archive folder") {
      if (moved.empty()) {
        chmod(data_set.c_str(), 0755);
      } else {
        rmdir(database.c_str());
        std::rename(moved.c_str(), database.c_str());
      }
    }
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(Count(run.err, "\n== "), 1u) << "one message\n" << run.err;
    EXPECT_TRUE(Contains(run.err, "The archives cannot be opened: no line has been imported.")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.cause)) << run.err;
    EXPECT_TRUE(Contains(run.err, c.setting)) << run.err;
    EXPECT_TRUE(Contains(run.err, "the archives could not be opened: no line was read")) << run.err;
    EXPECT_FALSE(Contains(run.err, "lines not imported are in")) << run.err;
    EXPECT_FALSE(Contains(run.err, "not-the-password")) << run.err;
  }
  // The archives are as the first run left them.
  EXPECT_EQ(demo_.Records(1).size(), 1u);
}

// ---- reject files, report and log ----

TEST_F(RunOutcomeTest, RejectFilesHoldTheLinesLeftOutAndBringThemInOnceFixed) {
  // Rossi and Verdi are agents; the CU-AUT file has two good lines, one of
  // an agent mistyped (unknown), one of Verdi while another workstation
  // holds him, and one with a blank key; CU-ANA one blank-key line.
  const std::string good1 = Put(IncomeInputLine(kAutLength, kRossi, kBianchi), 61, "1");
  const std::string good2 = Put(IncomeInputLine(kAutLength, kRossi, kBianchi), 61, "2");
  const std::string mistyped = Put(IncomeInputLine(kAutLength, kUnknown, kBianchi), 61, "3");
  const std::string held = Put(IncomeInputLine(kAutLength, kVerdi, kBianchi), 61, "4");
  const std::string blank = IncomeInputLine(kAutLength, std::string(17, ' '), kBianchi);
  const std::string blank_agent = AgentInputLine(std::string(17, ' '));
  // A NUL and a byte above 127 in the held line: kept byte for byte.
  const std::string held_raw = Put(Put(held, 900, std::string(1, '\0')), 901, "\xE8");
  const std::vector<std::string> agents = {AgentInputLine(kRossi), AgentInputLine(kVerdi)};

  DemoInstallation reference(/*samples=*/false, "reference");
  ASSERT_TRUE(reference.installed());
  const std::string fixed = Put(mistyped, 4, kRossi);
  reference.SetInputs({{"CU-ANA", FileOf(agents)},
                       {"PERC-ANA", FileOf({PayeeInputLine(kBianchi)})},
                       {"CU-AUT", FileOf({good1, good2, fixed, held_raw})}});
  // The byte 0xE8 of the held line stands in an amount (columns 896-907): a
  // value to check, stored as read.
  ASSERT_EQ(reference.Run({DemoParameters()}).status, 6);

  demo_.SetInputs({{"CU-ANA", FileOf({agents[0], blank_agent, agents[1]})},
                   {"PERC-ANA", FileOf({PayeeInputLine(kBianchi)})}});
  ASSERT_EQ(demo_.Run({DemoParameters()}).status, 0);
  // That run's only reject: the blank key, a rule of the data.
  demo_.SetInputs({{"CU-AUT", FileOf({good1, mistyped, held_raw, blank, good2})}});
  Env* env = Env::Default();
  CreateDirs(env, demo_.LockFolder());
  std::unique_ptr<HeldLock> lock;
  ASSERT_TRUE(TakeHeldLockFile(env, AgentLockFile("0002"), LockFileContents(7, "Anna Neri", 999999), &lock).ok());
  const std::string report = demo_.DriveC("report.json");
  ProgramRun run = demo_.Run({DemoParameters(), "--report", report});
  ReleaseHeldLockFile(env, &lock);
  EXPECT_EQ(run.status, 5) << run.err;

  const std::string folder = RejectFolder(demo_, run.err);
  ASSERT_FALSE(folder.empty()) << run.err;
  EXPECT_EQ(ReadHostFile(folder + "/CU-AUT.rej"), FileOf({mistyped, held_raw, blank}));
  EXPECT_FALSE(Exists(folder + "/CU-ANA.rej"));
  EXPECT_EQ(ReadHostFile(folder + "/rejects.log"),
            "file\tline\tkey\treason\tclass\n"
            "CU-AUT\t2\t" + kUnknown + "\tunknown agent\tneeds_action\n"
            "CU-AUT\t3\t" + kVerdi + "\tlock refused\tneeds_action\n"
            "CU-AUT\t4\t" + std::string(17, ' ') + "\tblank key\tdata_rule\n");

  // The report: valid against its schema, and saying the same.
  const std::string report_text = ReadHostFile(report);
  EXPECT_TRUE(MatchesReportSchema(report)) << report_text;
  for (const char* part : {"\"exit_status\": 5", "\"outcome\": \"needs_action\"", "\"unknown_agent\": 1",
                           "\"lock_refused\": 1", "\"blank_key\": 1", "\"skipped_needs_action\": 2",
                           "\"income_added\": 2", "\"archive_number\": \"001\"", "\"user_alias\": \"MROSSI\"",
                           "CU-AUT.rej\"", "\"installation\": \"C:\\\\NARO-STD"}) {
    EXPECT_TRUE(Contains(report_text, part)) << part << "\n" << report_text;
  }

  // The log: start and end lines of both runs, with counts and status.
  const std::string log = ReadHostFile(demo_.DriveC("NARO-STD/2023/CU-2023/ARCHIVI/LOG/ZEFORA.LOG"));
  EXPECT_EQ(Count(log, " start: parameter string \"" + DemoParameters() + "\""), 2u) << log;
  EXPECT_TRUE(Contains(log, " end: status 5 (needs_action); CU-AUT 5 read, 2 imported, 1 blank key, "
                            "1 unknown agent, 1 lock refused; archive 001; next: see the lines waiting in C:\\NARO-STD\\"))
      << log;

  // Fixed (the mistyped key corrected) and imported from the reject files
  // under their input names: the archive is as if the good input had gone
  // in at once (the lines brought in later numbered after the others).
  std::string rejects = ReadHostFile(folder + "/CU-AUT.rej");
  rejects.replace(0, kAutLength + 2, fixed + "\r\n");
  demo_.SetInputs({{"CU-AUT", rejects}}, "REJECTS");
  run = demo_.Run({DemoParameters("C:\\REJECTS")});
  EXPECT_EQ(run.status, 6) << "the held line's value to check\n" << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-AUT   3 lines read: 2 income records added\n"
                                "           1 skipped: 1 blank key\n"))
      << run.err;
  for (int16_t table : {1, 4, 26}) {
    EXPECT_EQ(demo_.Records(table), reference.Records(table)) << "table " << table;
  }
}

TEST_F(RunOutcomeTest, IncomeLinesOfARefusedPayeeWaitWithItAndComeInOnceItIsMended) {
  // A payee known by its alternative identification code, whose PERC-ANA
  // line lacks the fiscal code: its CU-AUT and CU-PRO lines, which name it
  // by that code, must not be stored without it.
  const std::string alternative = "ESTERO-0001";
  const std::string payee = Put(PayeeInputLine(kBianchi), 241, alternative);
  const std::string payee_without_code = Put(payee, 4, std::string(16, ' '));
  auto naming_payee = [&alternative](int length, const std::string& amount) {
    return Put(Put(IncomeInputLine(length, kRossi, std::string(17, ' ')), 38, alternative), 61, amount);
  };
  const std::string aut_other = Put(IncomeInputLine(kAutLength, kRossi, kVerdi), 61, "1");
  const std::string aut = naming_payee(kAutLength, "2");
  const std::string pro = naming_payee(kProLength, "3");
  const std::string ana = AgentInputLine(kRossi);

  DemoInstallation reference(/*samples=*/false, "reference");
  ASSERT_TRUE(reference.installed());
  reference.SetInputs({{"CU-ANA", FileOf({ana})},
                       {"PERC-ANA", FileOf({PayeeInputLine(kVerdi), payee})},
                       {"CU-AUT", FileOf({aut_other, aut})},
                       {"CU-PRO", FileOf({pro})}});
  ASSERT_EQ(reference.Run({DemoParameters()}).status, 0);

  demo_.SetInputs({{"CU-ANA", FileOf({ana})},
                   {"PERC-ANA", FileOf({PayeeInputLine(kVerdi), payee_without_code})},
                   {"CU-AUT", FileOf({aut_other, aut})},
                   {"CU-PRO", FileOf({pro})}});
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-AUT   2 lines read: 1 income record added\n"
                                "           1 skipped: 1 payee not imported\n"
                                "  CU-PRO   1 line read: 0 commission records added\n"
                                "           1 skipped: 1 payee not imported\n"))
      << run.err;
  const std::string folder = RejectFolder(demo_, run.err);
  ASSERT_FALSE(folder.empty()) << run.err;
  EXPECT_EQ(ReadHostFile(folder + "/rejects.log"),
            "file\tline\tkey\treason\tclass\n"
            "PERC-ANA\t2\t" + std::string(16, ' ') + "1\tblank fiscal code\tneeds_action\n"
            "CU-AUT\t2\t" + kRossi + "\tpayee not imported\tneeds_action\n"
            "CU-PRO\t1\t" + kRossi + "\tpayee not imported\tneeds_action\n");

  // The payee's fiscal code filled in, the reject files imported: the
  // archives are those of the one run of the mended files.
  std::string payees = ReadHostFile(folder + "/PERC-ANA.rej");
  payees.replace(3, 16, kBianchi.substr(0, 16));
  demo_.SetInputs({{"PERC-ANA", payees},
                   {"CU-AUT", ReadHostFile(folder + "/CU-AUT.rej")},
                   {"CU-PRO", ReadHostFile(folder + "/CU-PRO.rej")}},
                  "REJECTS");
  run = demo_.Run({DemoParameters("C:\\REJECTS")});
  EXPECT_EQ(run.status, 0) << run.err;
  Tables imported = MaskedImportTables(demo_);
  for (const auto& [table, records] : MaskedImportTables(reference)) {
    EXPECT_EQ(imported[table], records) << "table " << table;
  }
}

TEST_F(RunOutcomeTest, RecordsStoredWithoutTheirPayeeAreCounted) {
  // The procedure's rule: an income or commission line whose payee is in
  // no file (or that names none) is stored without payee number and name.
  // The summary and the report say how many.
  const std::string no_payee(17, ' ');
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})},
                   {"PERC-ANA", FileOf({PayeeInputLine(kVerdi)})},
                   {"CU-AUT", FileOf({Put(IncomeInputLine(kAutLength, kRossi, kVerdi), 61, "1"),
                                      Put(IncomeInputLine(kAutLength, kRossi, kUnknown), 61, "2"),
                                      Put(IncomeInputLine(kAutLength, kRossi, no_payee), 61, "3")})},
                   {"CU-PRO", FileOf({Put(IncomeInputLine(kProLength, kRossi, kUnknown), 61, "4")})}});
  const std::string report = demo_.DriveC("report.json");
  ProgramRun run = demo_.Run({DemoParameters(), "--report", report});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-AUT   3 lines read: 3 income records added (2 stored without payee)\n"
                                "  CU-PRO   1 line read: 1 commission record added (1 stored without payee)\n"))
      << run.err;
  const std::string report_text = ReadHostFile(report);
  EXPECT_TRUE(MatchesReportSchema(report)) << report_text;
  for (const char* part : {"\"income_added\": 3", "\"commissions_added\": 1", "\"stored_without_payee\": 2",
                           "\"stored_without_payee\": 1"}) {
    EXPECT_TRUE(Contains(report_text, part)) << part << "\n" << report_text;
  }
  std::string payees;
  for (const std::string& r : demo_.Records(26)) payees += "[" + At(r, kIncomePayeeAt, 5) + "]";
  EXPECT_EQ(payees, "[00001][     ][     ]");
}

TEST_F(RunOutcomeTest, NothingIsWrittenBesideTheSummaryWhenEveryLineWentIn) {
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}});
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(Contains(run.err, "lines not imported")) << run.err;
  std::vector<std::string> names;
  Env::Default()->ListDir(demo_.DriveC("NARO-STD/2023/CU-2023/ARCHIVI/ELAB"), &names);
  for (const std::string& n : names) EXPECT_NE(n, "REJECT");
}

TEST_F(RunOutcomeTest, ThePasswordOfAConnectionNeverReachesTheLog) {
  WriteHostFile(demo_.DriveC("NARO-STD/RecMan.ini"),
                "[Storage]\r\nBackend=PostgreSQL\r\n[PostgreSQL]\r\nConnInfo=host=127.0.0.1 port=1 "
                "password=hunter2\r\nConnectTimeout=2\r\n");
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}});
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_EQ(run.status, 3) << run.err;
  const std::string log = ReadHostFile(demo_.DriveC("NARO-STD/2023/CU-2023/ARCHIVI/LOG/ZEFORA.LOG"));
  EXPECT_TRUE(Contains(log, " end: status 3")) << log;
  EXPECT_TRUE(Contains(log, " message: The archives cannot be opened: no line has been imported. | Cause: ")) << log;
  EXPECT_FALSE(Contains(log, "hunter2")) << log;
  EXPECT_FALSE(Contains(run.err, "hunter2")) << run.err;
}

// ---- stop signals while a message box waits at a terminal ----

// `zefora` on a pseudo-terminal: its output until `until` appears (or it
// ends), the signal, then the rest and the exit status.
struct TerminalRun {
  int status = -1;
  std::string output;
};

TerminalRun RunOnTerminalAndSignal(DemoInstallation* demo, const std::string& until, int signal) {
  TerminalRun result;
  int master = -1;
  std::string cwd = demo->ProcedureFolder();
  std::string prefix = "ZEFORA_PREFIX=" + demo->prefix();
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    putenv(const_cast<char*>(prefix.c_str()));
    putenv(const_cast<char*>("PRINTER=e2e-printer"));
    unsetenv("ZEFORA_ANSWER");
    std::string parameters = DemoParameters();
    execl(kZefora.c_str(), kZefora.c_str(), parameters.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool signalled = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the child has ended: the terminal is closed
      result.output.append(buffer, static_cast<size_t>(n));
    }
    if (!signalled && Contains(result.output, until)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(pid, signal);
      signalled = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TEST_F(RunOutcomeTest, AStopSignalAnswersAWaitingBoxWithItsDefaultAndEndsInOrder) {
  // A file with an extension stops the check with a warning box; on a
  // terminal the box waits for its answer.
  demo_.SetInputs({{"CU-ANA.TXT", FileOf({AgentInputLine(kRossi)})}});
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TerminalRun run = RunOnTerminalAndSignal(&demo_, "Answer (", signal);
    EXPECT_EQ(run.status, 128 + signal) << run.output;
    EXPECT_TRUE(Contains(run.output, "Answer: OK (default button)")) << run.output;
    EXPECT_TRUE(Contains(run.output, "zefora: import summary")) << run.output;
    EXPECT_TRUE(Contains(run.output, signal == SIGTERM ? "(SIGTERM)" : "(SIGHUP)")) << run.output;
  }
  EXPECT_TRUE(demo_.Records(1).empty());
}

// ---- zefora-archive reads without writing ----

TEST_F(RunOutcomeTest, TheArchiveToolReportsAMistypedArchiveNumberInsteadOfMakingIt) {
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}});
  ASSERT_EQ(demo_.Run({DemoParameters()}).status, 0);
  const std::string archives = demo_.DriveC("NARO-STD/2023/CU-2023/ARCHIVI");
  ASSERT_FALSE(Exists(archives + "/002"));

  ProgramRun run = demo_.RunTool({"--archive", "002", "dump", "--table", "1"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "does not exist")) << run.err;
  EXPECT_FALSE(Exists(archives + "/002")) << "made by a tool that reads";

  // A user who may only read the archives can still read them.
  if (geteuid() != 0) {
    const std::string data_set = archives + "/001";
    std::remove((data_set + "/vqstudio.sqlite-wal").c_str());
    std::remove((data_set + "/vqstudio.sqlite-shm").c_str());
    chmod(data_set.c_str(), 0555);
    std::vector<std::string> agents = demo_.Records(1);
    chmod(data_set.c_str(), 0755);
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(At(agents[0], kAgentKey, 17), kRossi);
    EXPECT_EQ(At(agents[0], kAgentNumber, 4), "0001");
  }
}

}  // namespace
}  // namespace zefora::e2e
