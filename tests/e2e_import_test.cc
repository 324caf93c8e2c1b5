// End to end: the demo installation made by zefora-demo-install, `zefora`
// run on it as a process, the archives read back byte by byte.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "env/held_lock_file.h"
#include "platform/instance_lock.h"
#include "user_store.h"

namespace zefora::e2e {
namespace {

// Record positions in the demo's archive tables.
constexpr int kAgentNumber = 2, kAgentKey = 57;
constexpr int kPayeeNumber = 13, kPayeeKey = 58;
constexpr int kIncomeAgent = 2, kIncomeTable = 6, kIncomeProgressive = 12, kIncomePayee = 71;
constexpr int kStampDate = 20, kStampTime = 28, kStampUser = 34;
constexpr int16_t kStatusFile = 45, kPayeeFile = 4;
// Record keys of crafted agents and payees.
const std::string kRossi = "RSSMRA80A01H501U1";
const std::string kVerdi = "VRDGLI85E52F839N1";

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(demo_.installed()) << "zefora-demo-install failed"; }

  // The record key columns 4-20 of a line replaced.
  static std::string WithKey(const std::string& line, const std::string& key17) { return Put(line, 4, key17); }

  DemoInstallation demo_;
};

// Numbers from 1 to n, written in `width` digits.
std::set<std::string> OneTo(size_t n, size_t width) {
  std::set<std::string> out;
  for (size_t i = 1; i <= n; ++i) {
    std::string text = std::to_string(i);
    out.insert(std::string(width - text.size(), '0') + text);
  }
  return out;
}

// "1 line read", "3 lines read" and the like, as the summary says them.
std::string Counted(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The distinct record keys (columns 4-20) of input lines.
std::set<std::string> KeysOf(const std::vector<std::string>& lines) {
  std::set<std::string> keys;
  for (const std::string& l : lines) keys.insert(l.substr(3, 17));
  return keys;
}

TEST_F(E2eTest, SamplesAreImportedAndASecondRunUpdates) {
  // Whatever the samples hold: their agents and payees are created once,
  // every income and commission line is added.
  const std::vector<std::string> ana = SampleLines("CU-ANA", kAnaLength), perc = SampleLines("PERC-ANA", kPercLength),
                                 aut = SampleLines("CU-AUT", kAutLength), pro = SampleLines("CU-PRO", kProLength);
  const std::set<std::string> agent_keys = KeysOf(ana), payee_keys = KeysOf(perc);
  ASSERT_FALSE(ana.empty());
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutRunId(run.err),
            "zefora: import summary for C:\\IMPORT\\ into archive 001\n"
            "  CU-ANA   " + Counted(ana.size(), "line", "lines") + " read: " +
                Counted(agent_keys.size(), "agent", "agents") + " created, " +
                std::to_string(ana.size() - agent_keys.size()) + " updated\n" +
            "  PERC-ANA " + Counted(perc.size(), "line", "lines") + " read: " +
                Counted(payee_keys.size(), "payee", "payees") + " created, " +
                std::to_string(perc.size() - payee_keys.size()) + " updated\n" +
            "  CU-AUT   " + Counted(aut.size(), "line", "lines") + " read: " +
                Counted(aut.size(), "income record", "income records") + " added\n" +
            "  CU-PRO   " + Counted(pro.size(), "line", "lines") + " read: " +
                Counted(pro.size(), "commission record", "commission records") + " added\n");

  // Agents and payees numbered from 1 in the order of their lines.
  std::vector<std::string> agents = demo_.Records(1);
  ASSERT_EQ(agents.size(), agent_keys.size());
  EXPECT_EQ(At(agents[0], kAgentNumber, 4), "0001");
  EXPECT_EQ(At(agents[0], kAgentKey, 17), ana[0].substr(3, 17));
  std::vector<std::string> payees = demo_.Records(4);
  ASSERT_EQ(payees.size(), payee_keys.size());
  EXPECT_EQ(At(payees[0], kPayeeNumber, 5), "00001");
  EXPECT_EQ(At(payees[0], kPayeeKey, 17), perc[0].substr(3, 17));
  std::map<std::string, std::string> agent_number;
  for (const std::string& a : agents) agent_number[At(a, kAgentKey, 17)] = At(a, kAgentNumber, 4);
  std::map<std::string, std::string> payee_number;
  for (const std::string& p : payees) payee_number[At(p, kPayeeKey, 17)] = At(p, kPayeeNumber, 5);

  // The first income record of the first CU-AUT line's agent, with its payee.
  std::vector<std::string> income = demo_.Records(26);
  ASSERT_EQ(income.size(), aut.size());
  const std::string first_agent = agent_number[aut[0].substr(3, 17)];
  auto first = std::find_if(income.begin(), income.end(),
                            [&](const std::string& r) { return At(r, kIncomeAgent, 4) == first_agent; });
  ASSERT_NE(first, income.end());
  EXPECT_EQ(At(*first, kIncomeTable, 6) + At(*first, kIncomeProgressive, 5), "02600000001");
  if (payee_number.count(aut[0].substr(20, 17))) {
    EXPECT_EQ(At(*first, kIncomePayee, 5), payee_number[aut[0].substr(20, 17)]);
  }
  EXPECT_EQ(demo_.Records(23).size(), pro.size());

  std::vector<std::string> stamps = demo_.Records(88);
  ASSERT_EQ(stamps.size(), agent_keys.size());
  for (const std::string& s : stamps) {
    EXPECT_EQ(At(s, kStampDate, 8), Today());
    EXPECT_EQ(At(s, kStampTime, 6).find_first_not_of("0123456789 "), std::string::npos);
    EXPECT_EQ(At(s, kStampUser, 10), "MROSSI    ");
  }

  // The second run (--again: the same CU-AUT and CU-PRO) finds the agents
  // and payees and adds the income again, numbered after the first run's
  // records.
  run = demo_.Run({"--again", DemoParameters()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-ANA   " + Counted(ana.size(), "line", "lines") + " read: 0 agents created, " +
                                    std::to_string(ana.size()) + " updated"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "PERC-ANA " + Counted(perc.size(), "line", "lines") + " read: 0 payees created, " +
                                    std::to_string(perc.size()) + " updated"))
      << run.err;
  EXPECT_EQ(demo_.Records(1).size(), agent_keys.size());
  EXPECT_EQ(demo_.Records(4).size(), payee_keys.size());
  income = demo_.Records(26);
  ASSERT_EQ(income.size(), 2 * aut.size());
  std::map<std::string, std::vector<std::string>> progressives;
  for (const std::string& r : income) progressives[At(r, kIncomeAgent, 4)].push_back(At(r, kIncomeProgressive, 5));
  for (const auto& [agent, list] : progressives) {
    std::set<std::string> numbers = OneTo(list.size(), 5);
    std::vector<std::string> expected(numbers.begin(), numbers.end());
    EXPECT_EQ(list, expected) << agent;
  }
  EXPECT_EQ(demo_.Records(23).size(), 2 * pro.size());

  // The user had no working archive number: "001", now stored for him.
  std::unique_ptr<UserStore> store;
  ASSERT_TRUE(UserStore::Open(demo_.DriveC("NARO-STD"), &store).ok());
  std::optional<StoredValue> file_lav;
  ASSERT_TRUE(store->GetAttribute("CER2023", 1, "FileLav", &file_lav).ok());
  ASSERT_TRUE(file_lav.has_value());
  EXPECT_EQ(file_lav->text, "001");
}

TEST_F(E2eTest, TheParameterStringNamesTheArchiveNumberAndTheFolder) {
  demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})}}, "DATI CU");
  ProgramRun run = demo_.Run({DemoParameters("C:\\DATI~CU", "5")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(WithoutRunId(run.err), "for C:\\DATI CU\\ into archive 005\n  CU-ANA   1 line read: 1 agent created")) << run.err;
  EXPECT_EQ(demo_.Records(1, "005").size(), 1u);
  EXPECT_TRUE(demo_.Records(1, "001").empty());
}

TEST_F(E2eTest, NumberingSkippedLinesAndTheMarksOfTable88) {
  const std::string other = "04123456784     1";
  const std::string aut = IncomeInputLine(kAutLength, kRossi, kVerdi);
  const std::string pro = IncomeInputLine(kProLength, kRossi, kVerdi);
  // The key is read upper-cased, and a code with blanks on its left reads
  // left-justified.
  demo_.SetInputs({
      {"CU-ANA", FileOf({AgentInputLine(kRossi), AgentInputLine(kRossi), AgentInputLine(std::string(17, ' ')),
                         AgentInputLine(other)})},
      {"PERC-ANA", FileOf({PayeeInputLine(kVerdi)})},
      {"CU-AUT", FileOf({aut, WithKey(aut, "ZZZZZZ99Z99Z999Z1"), WithKey(aut, "rssmra80a01h501u1"),
                         WithKey(aut, "     041234567841")})},
      {"CU-PRO", FileOf({pro})},
  });
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_EQ(run.status, 5) << "an unknown agent's line needs action\n" << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-ANA   4 lines read: 2 agents created, 1 updated (1 unchanged)\n"
                                "           1 skipped: 1 blank key\n")) << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-AUT   4 lines read: 3 income records added\n"
                                "           1 skipped: 1 unknown agent")) << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-PRO   1 line read: 1 commission record added")) << run.err;

  // The same line twice: one agent, numbered 0001; the next one 0002.
  std::vector<std::string> agents = demo_.Records(1);
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(At(agents[0], kAgentNumber, 4) + At(agents[0], kAgentKey, 17), "0001" + kRossi);
  EXPECT_EQ(At(agents[1], kAgentNumber, 4) + At(agents[1], kAgentKey, 17), "0002" + other);
  EXPECT_EQ(At(demo_.Records(4)[0], kPayeeNumber, 5), "00001");
  std::vector<std::string> income = demo_.Records(26);
  ASSERT_EQ(income.size(), 3u);
  EXPECT_EQ(At(income[0], 2, 15), "000102600000001");
  EXPECT_EQ(At(income[1], 2, 15), "000102600000002");
  EXPECT_EQ(At(income[2], 2, 15), "000202600000001");
  ASSERT_EQ(demo_.Records(88).size(), 2u);

  // Another program marks the agent's commissions as not to be imported:
  // the CU-PRO line is skipped, the CU-AUT lines still go in.
  // (The same CU-PRO as before: --again.)
  ASSERT_TRUE(demo_.Patch(88, kStatusFile, "0001088000", 288, "X"));
  demo_.SetInputs({{"CU-AUT", FileOf({aut})}, {"CU-PRO", FileOf({pro})}});
  run = demo_.Run({"--again", DemoParameters()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-AUT   1 line read: 1 income record added\n")) << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-PRO   1 line read: 0 commission records added\n"
                                "           1 skipped: 1 marked in table 88")) << run.err;
  EXPECT_EQ(demo_.Records(26).size(), 4u);
  EXPECT_EQ(demo_.Records(23).size(), 1u);

  // And the self-employment income too (the same files: --again).
  ASSERT_TRUE(demo_.Patch(88, kStatusFile, "0001088000", 285, "X"));
  run = demo_.Run({"--again", DemoParameters()});
  EXPECT_TRUE(Contains(run.err, "CU-AUT   1 line read: 0 income records added\n"
                                "           1 skipped: 1 marked in table 88")) << run.err;
  EXPECT_EQ(demo_.Records(26).size(), 4u);
}

TEST_F(E2eTest, NoFreePayeeNumber) {
  // Another program has stored payee 99998, the highest a new one may have:
  // a new payee's line is refused with message 1001, an existing one is
  // still updated.
  demo_.SetInputs({{"PERC-ANA", FileOf({PayeeInputLine(kVerdi)})}});
  ASSERT_EQ(demo_.Run({DemoParameters()}).status, 0);
  const std::string other = "NREPLA70A01H501Z1";
  std::string highest = Put(Put(std::string(600, ' '), 1, "I"), 13, "99998");
  highest = Put(Put(Put(highest, 58, other), 186, other), 202, "1");
  ASSERT_TRUE(demo_.Insert(4, kPayeeFile, highest));

  demo_.SetInputs({{"PERC-ANA", FileOf({PayeeInputLine("BNCNNA90C41F205A1"),
                                        Put(Put(PayeeInputLine(kVerdi), 136, "X"), 137, "F205")})}});
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_EQ(run.status, 5) << "a line needs action\n" << run.err;
  EXPECT_TRUE(Contains(run.err, "PERC-ANA 2 lines read: 0 payees created, 1 updated\n"
                                "           1 skipped: 1 no free number\n")) << run.err;
  EXPECT_TRUE(Contains(run.err, "Percipienti")) << run.err;
  std::vector<std::string> payees = demo_.Records(4);
  ASSERT_EQ(payees.size(), 2u);
  EXPECT_EQ(At(payees[0], kPayeeNumber, 5) + At(payees[0], 257, 4), "00001F205");
  EXPECT_EQ(At(payees[1], kPayeeNumber, 5), "99998");
}

TEST_F(E2eTest, InputFileChecks) {
  const std::vector<std::string> ana = {AgentInputLine(kRossi), AgentInputLine("04123456784     1"),
                                        AgentInputLine("BNCLRA75B41L219X1")};
  std::vector<std::string> perc, aut;
  for (const char* key : {"VRDGLI85E52F839N1", "NREPLA70A01H501Z1", "BNCNNA90C41F205A1", "02345678904     1"}) {
    perc.push_back(PayeeInputLine(key));
  }
  for (const std::string& a : ana) aut.push_back(Put(IncomeInputLine(kAutLength, a.substr(3, 17), kVerdi), 61, "1"));
  const std::string eof(1, '\x1a');
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    int status;
    std::string said;        // a part of standard error
    size_t agents, payees;   // records afterwards
  };
  const Case cases[] = {
      {"extension alone", {{"CU-ANA.TXT", FileOf(ana)}, {"PERC-ANA", FileOf(perc)}}, 4,
       "Il file CU-ANA ha un'estensione", 0, 0},
      {"bad length", {{"CU-ANA", FileOf(ana) + "x"}, {"PERC-ANA", FileOf(perc)}}, 4,
       "Il file CU-ANA non ha una lunghezza valida", 0, 0},
      {"bad last byte", {{"PERC-ANA", FileOf(perc) + "\x1b"}}, 4, "Il file PERC-ANA non ha una lunghezza valida", 0, 0},
      {"end-of-file mark", {{"CU-ANA", FileOf(ana) + eof}, {"CU-AUT", FileOf(aut) + eof}}, 0,
       "CU-AUT   3 lines read: 3 income records added", 3, 0},
      {"empty file", {{"CU-ANA", ""}, {"PERC-ANA", FileOf(perc)}}, 0, "CU-ANA   0 lines read", 0, 4},
      {"a file without extension comes first", {{"CU-ANA", FileOf(ana)}, {"CU-ANA.TXT", "x"}}, 0,
       "CU-ANA   3 lines read: 3 agents created", 3, 0},
      {"no input file", {}, 4, "zefora: no input file (CU-ANA, PERC-ANA, CU-AUT, CU-PRO) in C:\\IMPORT\\", 0, 0},
  };
  for (const Case& c : cases) {
    DemoInstallation fresh(false);
    ASSERT_TRUE(fresh.installed());
    fresh.SetInputs(c.files);
    ProgramRun run = fresh.Run({DemoParameters()});
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, c.said)) << c.what << "\n" << run.err;
    EXPECT_EQ(fresh.Records(1).size(), c.agents) << c.what;
    EXPECT_EQ(fresh.Records(4).size(), c.payees) << c.what;
  }
}

TEST_F(E2eTest, NothingIsImportedForUserZero) {
  for (const std::string& parameters : {std::string("-EMBEDDING"), std::string("-embedding"),
                                        std::string("000C:\\IMPORT")}) {
    ProgramRun run = demo_.Run({parameters});
    EXPECT_EQ(run.status, 0) << parameters << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, "user number 0: no file was imported")) << run.err;
  }
  EXPECT_TRUE(demo_.Records(1).empty());
}

TEST_F(E2eTest, UsageAndParameterErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {{"001"}, 2, "names no input folder"},
      {{"001~~~~"}, 2, "names no input folder"},
      {{"0011:\\IMPORT"}, 2, "names no input folder"},
      {{"9e9C:\\IMPORT"}, 2, "user number"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--help"}, 0, "usage: zefora [--report FILE] [--resume | --preview] [--again] [--strict] [--procedure DIR] <parameter string>"},
      {{"--resume", "--preview", DemoParameters()}, 2, "--resume and --preview cannot go together"},
      {{"--version"}, 0, "zefora 0.1.0\n"},
      // A user that user management does not know ends the run with its message.
      {{DemoParameters().replace(0, 3, "009")}, 3, "Errore chiamata"},
  };
  for (const Case& c : cases) {
    ProgramRun run = demo_.Run(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0] << "\n" << run.err;
    // Help and version on standard output, everything else on standard error.
    EXPECT_TRUE(Contains(c.args[0] == "--help" || c.args[0] == "--version" ? run.out : run.err, c.said))
        << c.args[0] << "\n" << run.err;
  }
  EXPECT_TRUE(demo_.Records(1).empty());
}

TEST_F(E2eTest, SecondCopyOnTheSameWorkstationSaysWhoHoldsItInOneLine) {
  std::unique_ptr<HeldLock> lock;
  ASSERT_TRUE(AcquireInstanceLock(Env::Default(), demo_.prefix(), "zefora", &lock).ok());
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zefora: another run holds this workstation (prefix " + demo_.prefix() + ", process " +
                         std::to_string(getpid()) + "): nothing was done\n");
  EXPECT_TRUE(demo_.Records(1).empty());
}

// Agents for the stop test, and many CU-AUT lines for them.
const std::string kStopAgents[] = {kRossi, "04123456784     1", "BNCLRA75B41L219X1"};
std::string ManyIncomeLines(size_t count) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) {
    lines.push_back(Put(IncomeInputLine(kAutLength, kStopAgents[i % std::size(kStopAgents)], kVerdi), 61, "1"));
  }
  return FileOf(lines);
}

TEST_F(E2eTest, AStopSignalFinishesTheRecordInHandAndLeavesTheArchiveWhole) {
  std::vector<std::string> agents;
  for (const std::string& key : kStopAgents) agents.push_back(AgentInputLine(key));
  demo_.SetInputs({{"CU-ANA", FileOf(agents)}, {"PERC-ANA", FileOf({PayeeInputLine(kVerdi)})},
                   {"CU-AUT", ManyIncomeLines(3)}});
  ASSERT_EQ(demo_.Run({DemoParameters()}).status, 0);
  size_t stored = demo_.Records(26).size();
  for (int signal : {SIGTERM, SIGINT}) {
    const std::string lines = ManyIncomeLines(20000);
    demo_.SetInputs({{"CU-AUT", lines}});
    // The run, built with the fault layer, stops itself (SIGSTOP) half way
    // through its reading of the income lines (the input check reads the
    // file once before the first line), whatever the speed of the machine;
    // the signal waits for it there and lands when it goes on.
    RunningZefora running = demo_.StartProgram(
        ZEFORA_WITH_FAULTS, {DemoParameters()}, "",
        {"ZEFORA_FAULT_PLAN=sigstop,-," + std::to_string(lines.size() + lines.size() / 2) + ",/IMPORT/CU-AUT"});
    ASSERT_TRUE(running.WaitUntilStopped()) << "the run did not stop itself half way";
    running.Signal(signal);
    running.Signal(SIGCONT);
    ProgramRun run = running.Wait();
    ASSERT_EQ(run.status, 128 + signal) << run.err;
    EXPECT_TRUE(Contains(run.err, signal == SIGTERM ? "stopped by signal 15 (SIGTERM)" : "stopped by signal 2 (SIGINT)"))
        << run.err;

    // Every line counted as added is in the archive, each with its own number.
    size_t at = run.err.find("CU-AUT   ");
    ASSERT_NE(at, std::string::npos) << run.err;
    size_t added = std::stoul(run.err.substr(run.err.find(": ", at) + 2));
    EXPECT_GT(added, 0u);
    EXPECT_LT(added, 20000u);
    std::vector<std::string> income = demo_.Records(26);
    EXPECT_EQ(income.size(), stored + added);
    std::set<std::string> keys;
    for (const std::string& r : income) keys.insert(At(r, 2, 15));
    EXPECT_EQ(keys.size(), income.size());
    stored = income.size();

    // No lock file is held by anybody.
    std::vector<std::string> locks;
    Env::Default()->ListDir(demo_.LockFolder(), &locks);
    for (const std::string& name : locks) {
      std::unique_ptr<HeldLock> held;
      EXPECT_TRUE(Env::Default()->TryLockFile(demo_.LockFolder() + "/" + name, false, &held).ok()) << name;
    }
  }

  // The next run works on every agent.
  demo_.SetInputs({{"CU-AUT", ManyIncomeLines(4)}});
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "CU-AUT   4 lines read: 4 income records added")) << run.err;
}

// The record key of the `n`-th crafted agent or payee of a workstation:
// 11 digits (agents) or "PY" and 14 digits (payees), type 1.
std::string AgentKeyOf(int n) { return CompanyCode(100000000 + n) + "     1"; }
std::string PayeeKeyOf(int n) { return "PY" + std::to_string(10000000000000 + n) + "1"; }

// The numbers of a summary line "<file> N lines read: A <what> created, B
// updated": A and B.
std::pair<int, int> CreatedAndUpdated(const std::string& err, const std::string& file) {
  size_t at = err.find(file);
  if (at == std::string::npos) return {-1, -1};
  size_t colon = err.find(": ", at);
  size_t comma = err.find(", ", colon);
  return {std::stoi(err.substr(colon + 2)), std::stoi(err.substr(comma + 2))};
}

TEST_F(E2eTest, TwoWorkstationsImportAtOnceIntoOneArchive) {
  // Each workstation: its own agents; payees shared by both, new to both and
  // listed in the same order (so that the one behind, which only finds
  // them, catches up with the one creating them), between payees of its
  // own; income lines of its agents naming the shared payees, commission
  // lines naming its own.
  const int kAgentsEach = 60, kOwnPayees = 40, kShared = 500;
  auto files = [&](int first_own) {
    std::vector<std::string> agents, payees, income, commissions;
    for (int i = 0; i < kAgentsEach; ++i) agents.push_back(AgentInputLine(AgentKeyOf(first_own + i)));
    for (int i = 0; i < kShared; ++i) {
      payees.push_back(PayeeInputLine(PayeeKeyOf(i)));
      if (i < kOwnPayees) payees.push_back(PayeeInputLine(PayeeKeyOf(first_own + i)));
    }
    for (int i = 0; i < kAgentsEach; ++i) {
      for (int p : {i % kShared, (i + 1) % kShared}) {
        income.push_back(IncomeInputLine(kAutLength, AgentKeyOf(first_own + i), PayeeKeyOf(p)));
      }
      commissions.push_back(
          IncomeInputLine(kProLength, AgentKeyOf(first_own + i), PayeeKeyOf(first_own + i % kOwnPayees)));
    }
    return std::map<std::string, std::string>{{"CU-ANA", FileOf(agents)},
                                              {"PERC-ANA", FileOf(payees)},
                                              {"CU-AUT", FileOf(income)},
                                              {"CU-PRO", FileOf(commissions)}};
  };
  demo_.SetInputs(files(1000), "IMPORT1");
  demo_.SetInputs(files(2000), "IMPORT2");
  std::string second = demo_.AddWorkstation("workstation2");
  // The first run of an installation brings its table files up to date
  // under the program's exclusive lock, which a second run at the same
  // moment finds taken ("Ci sono altri utenti"): that run is made first.
  ASSERT_EQ(demo_.Run({"-EMBEDDING"}).status, 0);

  RunningZefora one = demo_.Start({DemoParameters("C:\\IMPORT1")});
  RunningZefora two = demo_.Start({DemoParameters("C:\\IMPORT2")}, second);
  ProgramRun run1 = one.Wait();
  ProgramRun run2 = two.Wait();
  EXPECT_EQ(run1.status, 0) << run1.err;
  EXPECT_EQ(run2.status, 0) << run2.err;
  const int payee_lines = kShared + kOwnPayees;
  for (const ProgramRun* run : {&run1, &run2}) {
    EXPECT_TRUE(Contains(run->err, "CU-ANA   60 lines read: 60 agents created, 0 updated\n")) << run->err;
    EXPECT_TRUE(Contains(run->err, "PERC-ANA " + std::to_string(payee_lines) + " lines read: ")) << run->err;
    EXPECT_TRUE(Contains(run->err, "CU-AUT   120 lines read: 120 income records added\n")) << run->err;
    EXPECT_TRUE(Contains(run->err, "CU-PRO   60 lines read: 60 commission records added\n")) << run->err;
    EXPECT_FALSE(Contains(run->err, "skipped")) << run->err;
  }
  // Each shared payee was created by one workstation and found by the other.
  auto [created1, updated1] = CreatedAndUpdated(run1.err, "PERC-ANA ");
  auto [created2, updated2] = CreatedAndUpdated(run2.err, "PERC-ANA ");
  EXPECT_EQ(created1 + created2, kShared + 2 * kOwnPayees) << run1.err << run2.err;
  EXPECT_EQ(updated1 + updated2, kShared) << run1.err << run2.err;

  // Agents: every one once, numbered 0001 to 0120 without a gap.
  std::vector<std::string> agents = demo_.Records(1);
  ASSERT_EQ(agents.size(), 2u * kAgentsEach);
  std::set<std::string> numbers, codes;
  for (const std::string& a : agents) {
    numbers.insert(At(a, kAgentNumber, 4));
    codes.insert(At(a, kAgentKey, 17));
  }
  EXPECT_EQ(numbers, OneTo(agents.size(), 4));
  EXPECT_EQ(codes.size(), agents.size());

  // Payees: every one exactly once, shared ones included, numbered without
  // a gap.
  std::vector<std::string> payees = demo_.Records(4);
  std::set<std::string> payee_numbers;
  std::map<std::string, int> payee_codes;
  std::map<std::string, std::string> payee_of_number;
  for (const std::string& p : payees) {
    payee_numbers.insert(At(p, kPayeeNumber, 5));
    ++payee_codes[At(p, kPayeeKey, 17)];
    payee_of_number[At(p, kPayeeNumber, 5)] = At(p, kPayeeKey, 17);
  }
  EXPECT_EQ(payees.size(), static_cast<size_t>(kShared + 2 * kOwnPayees));
  EXPECT_EQ(payee_numbers, OneTo(payees.size(), 5));
  for (int i = 0; i < kShared; ++i) EXPECT_EQ(payee_codes[PayeeKeyOf(i)], 1) << PayeeKeyOf(i);
  for (int first : {1000, 2000}) {
    for (int i = 0; i < kOwnPayees; ++i) EXPECT_EQ(payee_codes[PayeeKeyOf(first + i)], 1) << PayeeKeyOf(first + i);
  }

  // Income and commissions: every line once, numbered 1, 2... per agent and
  // per table, each naming the payee of its line.
  std::vector<std::string> income = demo_.Records(26);
  EXPECT_EQ(income.size(), 4u * kAgentsEach);
  std::map<std::string, std::vector<std::string>> progressives;
  for (const std::string& r : income) {
    progressives[At(r, kIncomeAgent, 4)].push_back(At(r, kIncomeProgressive, 5));
    EXPECT_EQ(payee_of_number[At(r, kIncomePayee, 5)].substr(0, 2), "PY") << At(r, 2, 15);
  }
  for (const auto& [agent, list] : progressives) {
    EXPECT_EQ(list, (std::vector<std::string>{"00001", "00002"})) << agent;
  }
  std::vector<std::string> commissions = demo_.Records(23);
  EXPECT_EQ(commissions.size(), 2u * kAgentsEach);
  std::set<std::string> commission_keys;
  for (const std::string& r : commissions) {
    commission_keys.insert(At(r, 2, 15));
    EXPECT_EQ(At(r, kIncomeProgressive, 5), "00001");
  }
  EXPECT_EQ(commission_keys.size(), commissions.size());

  // Again new payees on both at once, shared ones and their own: a number
  // that the other took first is taken again, no line lost, and each shared
  // payee is made once.
  const int kNewOwn = 100, kNewShared = 500;
  auto new_payees = [&](int first_own) {
    std::vector<std::string> lines;
    for (int i = 0; i < kNewShared; ++i) {
      lines.push_back(PayeeInputLine(PayeeKeyOf(3000 + i)));
      if (i % 5 == 0) lines.push_back(PayeeInputLine(PayeeKeyOf(first_own + i / 5)));
    }
    return FileOf(lines);
  };
  demo_.SetInputs({{"PERC-ANA", new_payees(5000)}}, "IMPORT1");
  demo_.SetInputs({{"PERC-ANA", new_payees(6000)}}, "IMPORT2");
  size_t before = demo_.Records(4).size();
  RunningZefora three = demo_.Start({DemoParameters("C:\\IMPORT1")});
  RunningZefora four = demo_.Start({DemoParameters("C:\\IMPORT2")}, second);
  int created = 0;
  for (RunningZefora* r : {&three, &four}) {
    ProgramRun run = r->Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(Contains(run.err, "skipped")) << run.err;
    created += CreatedAndUpdated(run.err, "PERC-ANA ").first;
  }
  EXPECT_EQ(created, kNewShared + 2 * kNewOwn);
  payees = demo_.Records(4);
  EXPECT_EQ(payees.size(), before + kNewShared + 2u * kNewOwn);
  payee_numbers.clear();
  payee_codes.clear();
  for (const std::string& p : payees) {
    payee_numbers.insert(At(p, kPayeeNumber, 5));
    ++payee_codes[At(p, kPayeeKey, 17)];
  }
  EXPECT_EQ(payee_numbers, OneTo(payees.size(), 5));
  EXPECT_EQ(payee_codes.size(), payees.size());

  // No lock file is left behind.
  std::vector<std::string> locks;
  Env::Default()->ListDir(demo_.LockFolder(), &locks);
  EXPECT_TRUE(locks.empty()) << locks.size() << " lock files, " << (locks.empty() ? "" : locks.front());
}

// The first number after "<file> N lines read: " in a summary, and the
// number of lines of the file skipped (the line after it, when it says so).
int FirstCountOf(const std::string& err, const std::string& file) {
  size_t at = err.find(file);
  if (at == std::string::npos) return -1;
  return std::stoi(err.substr(err.find(": ", at) + 2));
}
int SkippedOf(const std::string& err, const std::string& file) {
  size_t at = err.find(file);
  if (at == std::string::npos) return -1;
  size_t next = err.find('\n', at) + 1;
  size_t end = err.find('\n', next);
  std::string line = err.substr(next, end - next);
  return Contains(line, " skipped: ") ? std::stoi(line) : 0;
}

TEST_F(E2eTest, TwoWorkstationsCreateASharedNewAgentOnce) {
  // Each workstation: agents shared by both, new to both and listed in the
  // same order, between agents of its own; payees of its own; one income
  // line for each of its agents and one for each shared agent, naming one
  // of its own payees (so that each stored line tells which workstation
  // brought it).
  const int kOwnAgents = 30, kSharedAgents = 60, kOwnPayees = 10;
  auto files = [&](int first_own) {
    std::vector<std::string> agents, payees, income;
    for (int i = 0; i < kSharedAgents; ++i) {
      agents.push_back(AgentInputLine(AgentKeyOf(i)));
      if (i < kOwnAgents) agents.push_back(AgentInputLine(AgentKeyOf(first_own + i)));
    }
    for (int i = 0; i < kOwnPayees; ++i) payees.push_back(PayeeInputLine(PayeeKeyOf(first_own + i)));
    for (int i = 0; i < kOwnAgents; ++i) {
      income.push_back(IncomeInputLine(kAutLength, AgentKeyOf(first_own + i), PayeeKeyOf(first_own + i % kOwnPayees)));
    }
    for (int i = 0; i < kSharedAgents; ++i) {
      income.push_back(IncomeInputLine(kAutLength, AgentKeyOf(i), PayeeKeyOf(first_own + i % kOwnPayees)));
    }
    return std::map<std::string, std::string>{
        {"CU-ANA", FileOf(agents)}, {"PERC-ANA", FileOf(payees)}, {"CU-AUT", FileOf(income)}};
  };
  demo_.SetInputs(files(1000), "IMPORT1");
  demo_.SetInputs(files(2000), "IMPORT2");
  std::string second = demo_.AddWorkstation("workstation2");
  ASSERT_EQ(demo_.Run({"-EMBEDDING"}).status, 0);

  RunningZefora one = demo_.Start({DemoParameters("C:\\IMPORT1")});
  RunningZefora two = demo_.Start({DemoParameters("C:\\IMPORT2")}, second);
  ProgramRun run1 = one.Wait();
  ProgramRun run2 = two.Wait();
  // A run that left lines out for a held lock says so with its status.
  for (const ProgramRun* run : {&run1, &run2}) {
    EXPECT_EQ(run->status, Contains(run->err, "lock refused") ? 5 : 0) << run->err;
  }

  // Every agent once, shared ones included, numbered without a gap; each
  // was created by one workstation.
  std::vector<std::string> agents = demo_.Records(1);
  EXPECT_EQ(agents.size(), static_cast<size_t>(2 * kOwnAgents + kSharedAgents));
  std::set<std::string> numbers;
  std::map<std::string, int> codes;
  std::map<std::string, std::string> agent_of_number;
  for (const std::string& a : agents) {
    numbers.insert(At(a, kAgentNumber, 4));
    ++codes[At(a, kAgentKey, 17)];
    agent_of_number[At(a, kAgentNumber, 4)] = At(a, kAgentKey, 17);
  }
  EXPECT_EQ(numbers, OneTo(agents.size(), 4));
  EXPECT_EQ(codes.size(), agents.size());
  for (int i = 0; i < kSharedAgents; ++i) EXPECT_EQ(codes[AgentKeyOf(i)], 1) << AgentKeyOf(i);
  EXPECT_EQ(FirstCountOf(run1.err, "CU-ANA ") + FirstCountOf(run2.err, "CU-ANA "), 2 * kOwnAgents + kSharedAgents)
      << run1.err << run2.err;

  // Income: each line of an own agent once. A line of a shared agent while
  // the other workstation holds that agent is skipped and counted ("lock
  // refused"); every other one is stored once, numbered 1, 2... per agent.
  std::map<std::string, std::string> payee_of_number;
  for (const std::string& p : demo_.Records(4)) payee_of_number[At(p, kPayeeNumber, 5)] = At(p, kPayeeKey, 17);
  std::map<std::string, std::vector<std::string>> progressives, payees_of_agent;
  std::vector<std::string> income = demo_.Records(26);
  for (const std::string& r : income) {
    const std::string& agent = agent_of_number[At(r, kIncomeAgent, 4)];
    progressives[agent].push_back(At(r, kIncomeProgressive, 5));
    payees_of_agent[agent].push_back(payee_of_number[At(r, kIncomePayee, 5)]);
  }
  for (int first : {1000, 2000}) {
    for (int i = 0; i < kOwnAgents; ++i) {
      EXPECT_EQ(payees_of_agent[AgentKeyOf(first + i)],
                (std::vector<std::string>{PayeeKeyOf(first + i % kOwnPayees)}))
          << AgentKeyOf(first + i);
    }
  }
  size_t shared_income = 0;
  for (int i = 0; i < kSharedAgents; ++i) {
    std::vector<std::string> got = payees_of_agent[AgentKeyOf(i)];
    std::sort(got.begin(), got.end());
    std::vector<std::string> both = {PayeeKeyOf(1000 + i % kOwnPayees), PayeeKeyOf(2000 + i % kOwnPayees)};
    EXPECT_TRUE(std::includes(both.begin(), both.end(), got.begin(), got.end()) &&
                std::adjacent_find(got.begin(), got.end()) == got.end())
        << AgentKeyOf(i);
    EXPECT_EQ(std::set<std::string>(progressives[AgentKeyOf(i)].begin(), progressives[AgentKeyOf(i)].end()),
              OneTo(got.size(), 5))
        << AgentKeyOf(i);
    shared_income += got.size();
  }
  const int refused = SkippedOf(run1.err, "CU-AUT ") + SkippedOf(run2.err, "CU-AUT ");
  EXPECT_EQ(shared_income + static_cast<size_t>(refused), 2u * kSharedAgents) << run1.err << run2.err;
  EXPECT_EQ(income.size(), static_cast<size_t>(FirstCountOf(run1.err, "CU-AUT ") + FirstCountOf(run2.err, "CU-AUT ")))
      << run1.err << run2.err;

  std::vector<std::string> locks;
  Env::Default()->ListDir(demo_.LockFolder(), &locks);
  EXPECT_TRUE(locks.empty()) << locks.size() << " lock files, " << (locks.empty() ? "" : locks.front());
}

// A new agent or payee whose key another workstation holds: the lock file
// of its key (as the program names it in the demo installation), where the
// line goes and what the summary and the refusal say of it.
struct NewKeyCase {
  const char* what;
  std::string (*key_of)(int n);
  std::string (*line_of)(const std::string& key17);
  const char* file;
  int16_t table;
  int key_at, number_at, number_width;
  std::string (*lock_file)(const DemoInstallation& demo, const std::string& key17);
  const char* summary;   // of the file: one created, one refused
  const char* subject;   // of the refusal, before the lock key
  // The other kind of record, with the key whose lock is held: it goes in.
  const char* other_file;
  std::string (*other_line_of)(const std::string& key17);
  const char* other_summary;
};

const NewKeyCase kNewKeyCases[] = {
    {"agent", AgentKeyOf, AgentInputLine, "CU-ANA", 1, kAgentKey, kAgentNumber, 4,
     [](const DemoInstallation& demo, const std::string& key17) {
       return demo.LockFolder() + "/CER2023-001-" + key17 + "-T001.ope";
     },
     "CU-ANA   2 lines read: 1 agent created, 0 updated\n"
     "           1 skipped: 1 lock refused\n",
     "La dichiarazione ", "PERC-ANA", PayeeInputLine, "PERC-ANA 1 line read: 1 payee created, 0 updated\n"},
    {"payee", PayeeKeyOf, PayeeInputLine, "PERC-ANA", 4, kPayeeKey, kPayeeNumber, 5,
     [](const DemoInstallation& demo, const std::string& key17) {
       return demo.LockFolder() + "/CER2023-T004-001-" + key17 + "-T004.ope";
     },
     "PERC-ANA 2 lines read: 1 payee created, 0 updated\n"
     "           1 skipped: 1 lock refused\n",
     "Il record ", "CU-ANA", AgentInputLine, "CU-ANA   1 line read: 1 agent created, 0 updated\n"},
};

TEST_F(E2eTest, ANewAgentOrPayeeWhoseKeyAnotherWorkstationHoldsWaitsForIt) {
  for (const NewKeyCase& c : kNewKeyCases) {
    SCOPED_TRACE(c.what);
    DemoInstallation demo(/*samples=*/false);
    ASSERT_TRUE(demo.installed());
    const std::string released = c.key_of(1), kept = c.key_of(2);
    demo.SetInputs({{c.file, FileOf({c.line_of(released), c.line_of(kept)})},
                    {c.other_file, FileOf({c.other_line_of(kept)})}});
    Env* env = Env::Default();
    CreateDirs(env, demo.LockFolder());
    std::unique_ptr<HeldLock> first, second;
    const std::string contents = LockFileContents(7, "Anna Neri", 999999);
    ASSERT_TRUE(TakeHeldLockFile(env, c.lock_file(demo, released), contents, &first).ok());
    ASSERT_TRUE(TakeHeldLockFile(env, c.lock_file(demo, kept), contents, &second).ok());

    // The first one's lock is let go after a while: its line waits and goes
    // in; the second one's is held beyond the wait: its line is left out,
    // and the holder is named. The same key of the other kind is not held.
    RunningZefora running = demo.Start({DemoParameters()});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ReleaseHeldLockFile(env, &first);
    ProgramRun run = running.Wait();
    ReleaseHeldLockFile(env, &second);
    EXPECT_EQ(run.status, 5) << "a line left out for a lock\n" << run.err;
    EXPECT_TRUE(Contains(run.err, c.summary)) << run.err;
    EXPECT_TRUE(Contains(run.err, c.other_summary)) << run.err;
    // Named once: the attempts before the last one are quiet.
    const std::string refusal = c.subject + kept + "-T00" + std::to_string(c.table);
    EXPECT_EQ(run.err.find(refusal), run.err.rfind(refusal)) << run.err;
    EXPECT_TRUE(Contains(run.err, refusal)) << run.err;
    EXPECT_TRUE(Contains(run.err, "Anna Neri")) << run.err;
    std::vector<std::string> records = demo.Records(c.table);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(At(records[0], c.key_at, 17), released);
    EXPECT_EQ(At(records[0], c.number_at, c.number_width), std::string(c.number_width - 1, '0') + "1");
  }
}

// A lock folder that cannot be used ends the run before any line, with one
// message that names it, instead of a box (and a wait) for every line.
TEST_F(E2eTest, ALockFolderThatCannotBeUsedEndsTheRunAtOnce) {
  struct Case {
    const char* what;
    bool link;  // a link to nowhere where the folder belongs, else a file
  } cases[] = {{"a file where the folder belongs", false}, {"a link to nowhere", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DemoInstallation demo(/*samples=*/false);
    ASSERT_TRUE(demo.installed());
    // The table files are brought up to date first (that takes the
    // program's exclusive lock, a file in the same folder).
    ASSERT_EQ(demo.Run({"-EMBEDDING"}).status, 0);
    Env* env = Env::Default();
    std::vector<std::string> names;
    if (env->ListDir(demo.LockFolder(), &names).ok()) {
      for (const std::string& n : names) env->RemoveFile(demo.LockFolder() + "/" + n);
      ASSERT_EQ(::rmdir(demo.LockFolder().c_str()), 0);
    }
    ASSERT_TRUE(CreateDirs(env, demo.DriveC("NARO-STD/Utenti")).ok());
    ASSERT_TRUE(c.link ? env->CreateSymlink(demo.DriveC("nowhere"), demo.LockFolder()).ok()
                       : env->WriteFileAtomic(demo.LockFolder(), "in the way").ok());
    std::vector<std::string> agents, payees;
    for (int n = 1; n <= 4; ++n) {
      agents.push_back(AgentInputLine(AgentKeyOf(n)));
      payees.push_back(PayeeInputLine(PayeeKeyOf(n)));
    }
    demo.SetInputs({{"CU-ANA", FileOf(agents)}, {"PERC-ANA", FileOf(payees)}});

    ProgramRun run = demo.Run({DemoParameters()});
    EXPECT_EQ(run.status, 3) << run.err;
    const std::string said = "lock folder C:\\NARO-STD\\Utenti\\Lock cannot be used";
    EXPECT_TRUE(Contains(run.err, said)) << run.err;
    EXPECT_EQ(run.err.find(said), run.err.rfind(said)) << "said once\n" << run.err;
    EXPECT_FALSE(Contains(run.err, "CreateLockFile")) << run.err;
    EXPECT_TRUE(demo.Records(1).empty());
    EXPECT_TRUE(demo.Records(4).empty());
  }
}

}  // namespace
}  // namespace zefora::e2e
