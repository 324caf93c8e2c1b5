// End to end, several workstations and crashes: workstations importing
// overlapping new agents and payees into one archive at the same time, over
// several rounds (the soak: 2 workstations on SQLite, 4 on PostgreSQL when a
// test server runs, see scripts/test-postgres.sh), and runs killed while they
// create agents. After each round no agent or payee of the inputs is missing
// or stored twice, no record holds only its key, no key 1 is stored twice, no
// record is torn, every income and commission record has its agent and payee,
// every run ended normally with each line stored or counted, and the archive
// holds as many income and commission records as the runs said they added.
//
// The soak runs three rounds; ZEFORA_SOAK_SECONDS=N makes it go on with new
// rounds until N seconds have passed (docs/reliability.md), and it prints its
// figures at the end.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "archive_checks.h"
#include "e2e_support.h"
#include "pg_test_database.h"
#include "store_test.h"

namespace zefora::e2e {
namespace {

// Record positions in the demo's archive tables.
constexpr int kAgentNumber = 2, kAgentKey = 57;
constexpr int kPayeeKey = 58;

std::string AgentKeyOf(int n) { return CompanyCode(100000000 + n) + "     1"; }
std::string PayeeKeyOf(int n) { return "PY" + std::to_string(10000000000000 + n) + "1"; }
bool Blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// The number after `label` ("3 income records added") in a run's summary
// for `file`; 0 when the summary does not say it.
uint64_t CountIn(const std::string& err, const std::string& file, const std::string& label) {
  size_t at = err.find(file + " ");
  if (at == std::string::npos) return 0;
  size_t end = err.find("\n" + std::string(1, file[0]), at + 1);  // the next file's block
  std::string block = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
  size_t hit = block.find(label);
  if (hit == std::string::npos) return 0;
  size_t start = block.find_last_not_of("0123456789", hit - 2);
  return std::stoull(block.substr(start + 1, hit - 1 - start - 1));
}

// How long the soak goes on: ZEFORA_SOAK_SECONDS, or 0 for three rounds.
int SoakSeconds() {
  const char* text = std::getenv("ZEFORA_SOAK_SECONDS");
  int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 0;
}

// What the soak counted over its rounds.
struct SoakFigures {
  int rounds = 0;
  int runs = 0;
  int duplicates = 0;        // agents or payees stored twice, key 1 stored twice
  uint64_t unaccounted = 0;  // lines neither stored nor counted as skipped
  int lost = 0;              // agents or payees of the inputs missing
  int key_only = 0;          // agents or payees holding only their number
  int torn = 0;
  int orphans = 0;           // income, commission or status records without agent or payee
  int blocked = 0;           // runs that ended otherwise than normally
};

// The absolute difference of two counts.
uint64_t Apart(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

class E2eWorkstationsTest : public StoreTest {
 protected:
  void SetUp() override {
    SetUpStore("zefora_e2e_ws");
    if (IsSkipped() || HasFatalFailure()) return;
  }

  // What the archives hold, checked against the agent and payee keys the
  // inputs brought: none missing, none twice, none holding only its key,
  // and every income record's agent and payee there.
  void ExpectWholeArchive(const std::set<std::string>& agent_keys, const std::set<std::string>& payee_keys,
                          const std::string& archive = "001") {
    SoakFigures figures;
    CheckArchive(DumpImportTables(*demo_, archive), agent_keys, payee_keys, &figures);
  }

  // The checks of ExpectWholeArchive on the dumped `tables`, and those of
  // the crash suite (key 1 once, no torn record, no record without its
  // agent or payee); what they find is added to *figures.
  void CheckArchive(const Tables& tables, const std::set<std::string>& agent_keys,
                    const std::set<std::string>& payee_keys, SoakFigures* figures) {
    std::map<std::string, int> agents, payees;
    int key_only = 0;
    for (const std::string& a : tables.at(1)) {
      std::string key = At(a, kAgentKey, 17);
      if (Blank(key)) ++key_only;
      ++agents[key];
    }
    for (const std::string& p : tables.at(4)) {
      std::string key = At(p, kPayeeKey, 17);
      if (Blank(key)) ++key_only;
      ++payees[key];
    }
    EXPECT_EQ(key_only, 0) << "agents or payees holding only their number";
    int lost = 0, twice = 0;
    for (const std::string& k : agent_keys) lost += agents.count(k) == 0 ? 1 : 0;
    for (const std::string& k : payee_keys) lost += payees.count(k) == 0 ? 1 : 0;
    for (const auto& [k, n] : agents) twice += n > 1 ? 1 : 0;
    for (const auto& [k, n] : payees) twice += n > 1 ? 1 : 0;
    EXPECT_EQ(lost, 0) << "agents or payees of the inputs missing";
    EXPECT_EQ(twice, 0) << "agents or payees stored twice";
    figures->key_only += key_only;
    figures->lost += lost;
    figures->duplicates += twice + CountDuplicateKeys(tables);
    figures->orphans += CountOrphans(tables);
    figures->torn += CountTornLengths(tables);
  }

};

// A run stopped as by a debugger (SIGSTOP) in the middle of its group of
// income lines, with the agent's status record rewritten by that open
// group, while another workstation imports lines of the same agent; then
// let go on (SIGCONT). Each run ends normally, every line of each is stored
// once or counted, and the archive holds as many income records as the two
// runs said they added, each with the status record's marks.
TEST_P(E2eWorkstationsTest, ARunStoppedInItsGroupWhileAnotherWritesTheSameAgentLosesNothing) {
  const std::string agent = AgentKeyOf(1), payee = PayeeKeyOf(1);
  demo_->SetInputs({{"CU-ANA", FileOf({AgentInputLine(agent)})}, {"PERC-ANA", FileOf({PayeeInputLine(payee)})}});
  ASSERT_EQ(demo_->Run({DemoParameters()}).status, 0);
  const size_t kStoppedLines = GetParam() == Store::kSqlite ? 20000 : 3000, kOtherLines = 3;
  auto income = [&](size_t lines, const char* mark) {
    std::vector<std::string> out;
    for (size_t i = 0; i < lines; ++i) out.push_back(Put(IncomeInputLine(kAutLength, agent, payee), 61, mark));
    return FileOf(out);
  };
  demo_->SetInputs({{"CU-AUT", income(kStoppedLines, "1")}}, "IMPORT1");
  demo_->SetInputs({{"CU-AUT", income(kOtherLines, "2")}}, "IMPORT2");
  const std::string second = demo_->AddWorkstation("ws2");

  // Built with the fault layer, the run stops itself (SIGSTOP) half way
  // through its reading of the income lines (the input check reads the file
  // once before the first line): groups of lines committed, one open.
  const size_t size = income(kStoppedLines, "1").size();
  RunningZefora stopped = demo_->StartProgram(
      ZEFORA_WITH_FAULTS, {DemoParameters("C:\\IMPORT1")}, "",
      {"ZEFORA_FAULT_PLAN=sigstop,-," + std::to_string(size + size / 2) + ",/IMPORT1/CU-AUT"});
  ASSERT_TRUE(stopped.WaitUntilStopped()) << "the run did not stop itself half way";
  const size_t seen_when_stopped = demo_->Records(26).size();
  ProgramRun other = demo_->Start({DemoParameters("C:\\IMPORT2")}, second).Wait();
  stopped.Signal(SIGCONT);
  ProgramRun first = stopped.Wait();
  if (GetParam() == Store::kSqlite && other.status != 5) {
    // One process writes an SQLite data set at a time: stopped inside its
    // unit of work, the run holds the data set's write lock, and the other
    // run waits for it as long as BusyTimeoutMs says, then stops before it
    // could store even its progress record, its lines not reached copied to
    // the reject files; imported again, they are stored. (Stopped in a unit
    // before its first write to the data set, the run holds the agent's
    // record lock but not yet the write lock: the other run's lines are then
    // refused for the lock, as on PostgreSQL, and counted below.)
    EXPECT_EQ(other.status, 3) << other.err;
    EXPECT_TRUE(Contains(other.err, std::to_string(kOtherLines) + " not reached")) << other.err;
    const std::string folder = RejectFolder(*demo_, other.err);
    EXPECT_EQ(ReadHostFile(folder + "/CU-AUT.rej"), income(kOtherLines, "2")) << other.err;
    other = demo_->Run({DemoParameters("C:\\IMPORT2")}, second);
  }
  ASSERT_GT(seen_when_stopped, 0u) << first.err;
  ASSERT_LT(seen_when_stopped, kStoppedLines) << "the stop came after the run's lines: the test proved nothing";

  uint64_t added = 0;
  for (const auto& [run, lines] : {std::pair<const ProgramRun*, size_t>{&first, kStoppedLines}, {&other, kOtherLines}}) {
    const int expected = run->err.find("skipped") != std::string::npos ? 5 : 0;
    EXPECT_EQ(run->status, expected) << run->err;
    const uint64_t stored =
        CountIn(run->err, "CU-AUT", "income records added") + CountIn(run->err, "CU-AUT", "income record added");
    EXPECT_EQ(stored + CountIn(run->err, "CU-AUT", "skipped"), lines) << run->err;
    added += stored;
  }
  EXPECT_EQ(demo_->Records(26).size(), added) << first.err << other.err;
}

INSTANTIATE_TEST_SUITE_P(Stores, E2eWorkstationsTest, ::testing::Values(Store::kSqlite, Store::kPostgres));

TEST_P(E2eWorkstationsTest, OverlappingNewAgentsAndPayeesOverSeveralRounds) {
  // Each round brings agents and payees new to every workstation, most of
  // them shared by all (listed from a different place by each, so that
  // they meet), some of each workstation's own, and income and commission
  // lines of the shared agents naming shared payees. A long soak moves to
  // the next archive number every kRoundsPerArchive rounds, well before
  // the agents' numbers (9999) run out.
  const int workstations = GetParam() == Store::kPostgres ? 4 : 2;
  const int kRounds = 3, kShared = 40, kOwn = 8, kSharedPayees = 20, kCommissions = 10, kRoundsPerArchive = 40;
  const int soak_seconds = SoakSeconds();
  std::vector<std::string> prefixes = {""};
  for (int w = 1; w < workstations; ++w) prefixes.push_back(demo_->AddWorkstation(fmt::format("ws{}", w + 1)));
  ASSERT_EQ(demo_->Run({"-EMBEDDING"}).status, 0);

  SoakFigures figures;
  std::set<std::string> agent_keys, payee_keys;
  uint64_t income_added = 0, commissions_added = 0;  // in the archive in hand
  const auto started = std::chrono::steady_clock::now();
  auto elapsed_s = [&started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  for (int round = 0; round < kRounds || elapsed_s() < soak_seconds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round + 1));
    const std::string archive = fmt::format("{:03d}", 1 + round / kRoundsPerArchive);
    if (round % kRoundsPerArchive == 0) {
      agent_keys.clear();
      payee_keys.clear();
      income_added = commissions_added = 0;
    }
    const int base = 100000 * (round + 1);
    std::vector<RunningZefora> running;
    for (int w = 0; w < workstations; ++w) {
      std::vector<std::string> agents, payees, income, commissions;
      for (int i = 0; i < kShared; ++i) {
        int shared = base + (i + w * kShared / workstations) % kShared;
        agents.push_back(AgentInputLine(AgentKeyOf(shared)));
        agent_keys.insert(AgentKeyOf(shared));
        if (i < kOwn) {
          agents.push_back(AgentInputLine(AgentKeyOf(base + 1000 * (w + 1) + i)));
          agent_keys.insert(AgentKeyOf(base + 1000 * (w + 1) + i));
        }
      }
      for (int i = 0; i < kSharedPayees; ++i) {
        int shared = base + (i + w * kSharedPayees / workstations) % kSharedPayees;
        payees.push_back(PayeeInputLine(PayeeKeyOf(shared)));
        payee_keys.insert(PayeeKeyOf(shared));
      }
      for (int i = 0; i < kShared; ++i) {
        income.push_back(IncomeInputLine(kAutLength, AgentKeyOf(base + i), PayeeKeyOf(base + i % kSharedPayees)));
      }
      for (int i = 0; i < kCommissions; ++i) {
        commissions.push_back(
            IncomeInputLine(kProLength, AgentKeyOf(base + kShared - 1 - i), PayeeKeyOf(base + i % kSharedPayees)));
      }
      std::string folder = fmt::format("IMPORT{}", w + 1);
      demo_->SetInputs({{"CU-ANA", FileOf(agents)},
                        {"PERC-ANA", FileOf(payees)},
                        {"CU-AUT", FileOf(income)},
                        {"CU-PRO", FileOf(commissions)}},
                       folder);
      // Every workstation's CU-AUT and CU-PRO are the same files, on
      // purpose: --again, or one finished before another begins would refuse them.
      running.push_back(
          demo_->Start({"--again", DemoParameters("C:\\" + folder, archive)}, prefixes[static_cast<size_t>(w)]));
    }
    for (RunningZefora& r : running) {
      ProgramRun run = r.Wait();
      ++figures.runs;
      // Lines left out for another workstation's lock need action: 5.
      const int expected = run.err.find("skipped") != std::string::npos ? 5 : 0;
      EXPECT_EQ(run.status, expected) << run.err;
      if (run.status != expected) ++figures.blocked;
      // Every line of each file stored or counted with its reason.
      uint64_t income_run = CountIn(run.err, "CU-AUT", "income records added") +
                            CountIn(run.err, "CU-AUT", "income record added");
      uint64_t commissions_run = CountIn(run.err, "CU-PRO", "commission records added") +
                                 CountIn(run.err, "CU-PRO", "commission record added");
      uint64_t unaccounted =
          Apart(income_run + CountIn(run.err, "CU-AUT", "skipped"), static_cast<uint64_t>(kShared)) +
          Apart(commissions_run + CountIn(run.err, "CU-PRO", "skipped"), static_cast<uint64_t>(kCommissions));
      EXPECT_EQ(unaccounted, 0u) << run.err;
      figures.unaccounted += unaccounted;
      income_added += income_run;
      commissions_added += commissions_run;
    }
    // The archive after the round, and the records the runs said they added.
    Tables tables = DumpImportTables(*demo_, archive);
    CheckArchive(tables, agent_keys, payee_keys, &figures);
    uint64_t unstored = Apart(tables.at(26).size(), income_added) + Apart(tables.at(23).size(), commissions_added);
    EXPECT_EQ(unstored, 0u) << "income and commission records in the archive against those the runs added";
    figures.unaccounted += unstored;
    ++figures.rounds;
    if (::testing::Test::HasFailure() && soak_seconds > 0) break;  // a long soak stops at its first fault
  }
  std::printf(
      "soak (%s, %d workstations): %d rounds, %d runs, %.0f s, %d duplicates, %llu unaccounted lines, "
      "%d agents or payees missing, %d holding only their number, %d torn records, %d records without agent or "
      "payee, %d runs that did not end normally\n",
      GetParam() == Store::kSqlite ? "SQLite" : "PostgreSQL", workstations, figures.rounds, figures.runs,
      elapsed_s(), figures.duplicates, static_cast<unsigned long long>(figures.unaccounted), figures.lost,
      figures.key_only, figures.torn, figures.orphans, figures.blocked);
  EXPECT_EQ(figures.blocked, 0);
}

TEST_P(E2eWorkstationsTest, TwoWorkstationsUpdatingTheSamePayeesStoreEveryLineWithOneOfTheirAmounts) {
  // The same payees updated by two workstations at once with different
  // amounts (block C, IMP_487), the second in the reverse order, so that
  // each may wait for a payee the other's open group holds. A payee that
  // the other workstation holds is waited for (PostgreSQL answers 84 until
  // that group commits), after committing the own group so that the two
  // never wait for each other, and its amount is written whole: never "not
  // saved", never a mix of the two amounts' bytes.
  const int kPayees = 300;
  constexpr int kAmountFlag = 348, kAmountColumn = 357, kAmountPosition = 487;
  auto payee_lines = [&](const std::string& amount, bool reversed) {
    std::vector<std::string> lines;
    for (int n = 0; n < kPayees; ++n) {
      const int i = reversed ? kPayees - 1 - n : n;
      lines.push_back(Put(Put(PayeeInputLine(PayeeKeyOf(i)), kAmountFlag, "X"), kAmountColumn, amount));
    }
    return FileOf(lines);
  };
  auto amount_of = [&](const std::string& payee) {
    double value = 0;
    if (payee.size() >= kAmountPosition - 1 + sizeof value) {
      std::memcpy(&value, payee.data() + kAmountPosition - 1, sizeof value);
    }
    return value;
  };
  demo_->SetInputs({{"PERC-ANA", payee_lines("100.00", false)}});
  ProgramRun first = demo_->Run({DemoParameters()});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(demo_->Records(4).size(), static_cast<size_t>(kPayees));

  const std::string second_prefix = demo_->AddWorkstation("ws2");
  const std::map<std::string, std::string> workstations = {{"IMPORT1", "1000.00"}, {"IMPORT2", "100.50"}};
  for (const auto& [folder, amount] : workstations) {
    demo_->SetInputs({{"PERC-ANA", payee_lines(amount, folder == "IMPORT2")}}, folder);
  }
  std::vector<RunningZefora> running;
  running.push_back(demo_->Start({DemoParameters("C:\\IMPORT1")}));
  running.push_back(demo_->Start({DemoParameters("C:\\IMPORT2")}, second_prefix));
  for (RunningZefora& r : running) {
    ProgramRun run = r.Wait();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(Contains(run.err, "not saved")) << run.err;
  }
  std::vector<std::string> payees = demo_->Records(4);
  EXPECT_EQ(payees.size(), static_cast<size_t>(kPayees));
  int mixed = 0;
  for (const std::string& p : payees) {
    const double amount = amount_of(p);
    if (amount != 1000.0 && amount != 100.5) {
      if (++mixed <= 3) ADD_FAILURE() << At(p, kPayeeKey, 17) << ": " << amount;
    }
  }
  EXPECT_EQ(mixed, 0) << "payees whose amount is neither imported value";
}

TEST_P(E2eWorkstationsTest, AKillDuringAgentCreationLeavesNoKeyOnlyAgent) {
  // A run creating many agents is killed at a different moment each time;
  // afterwards no agent holds only its number, and a run after it brings
  // every agent exactly once.
  // Enough agents that the run lasts well past the latest kill even when the
  // lock files and commits are cheap (about 0.2 ms a new agent on SQLite).
  const int kAgents = 2000;
  std::vector<std::string> agents;
  std::set<std::string> agent_keys;
  for (int i = 0; i < kAgents; ++i) {
    agents.push_back(AgentInputLine(AgentKeyOf(i)));
    agent_keys.insert(AgentKeyOf(i));
  }
  demo_->SetInputs({{"CU-ANA", FileOf(agents)}});
  bool killed_mid_file = false;
  for (int kill_after_ms : {100, 300, 600, 900}) {
    RunningZefora run = demo_->Start({DemoParameters()});
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
    run.Signal(SIGKILL);
    run.Wait();
    int key_only = 0;
    std::vector<std::string> stored = demo_->Records(1);
    for (const std::string& a : stored) key_only += Blank(At(a, kAgentKey, 17)) ? 1 : 0;
    EXPECT_EQ(key_only, 0) << "killed after " << kill_after_ms << " ms";
    killed_mid_file = killed_mid_file || (!stored.empty() && stored.size() < agent_keys.size());
  }
  EXPECT_TRUE(killed_mid_file) << "no kill fell in the middle of the file: the test proved nothing";
  ProgramRun last = demo_->Run({DemoParameters()});
  ASSERT_EQ(last.status, 0) << last.err;
  ExpectWholeArchive(agent_keys, {});
}

TEST_P(E2eWorkstationsTest, TheArchiveCheckFindsKeyOnlyRecordsAndTheRepairRemovesTheUnreferenced) {
  // Records an earlier version could leave: agents 0901 and 0902 and payee
  // 00901 holding only their numbers, and an income record of agent 0902.
  demo_->SetInputs({{"CU-ANA", FileOf({AgentInputLine(AgentKeyOf(1))})},
                    {"PERC-ANA", FileOf({PayeeInputLine(PayeeKeyOf(1))})},
                    {"CU-AUT", FileOf({IncomeInputLine(kAutLength, AgentKeyOf(1), PayeeKeyOf(1))})}});
  ASSERT_EQ(demo_->Run({DemoParameters()}).status, 0);
  constexpr int16_t kAgentFile = 1, kPayeeFile = 4, kIncomeFile = 41;
  auto blank = [](size_t n) { return std::string(n, ' '); };
  ASSERT_TRUE(demo_->Insert(1, kAgentFile, Put(Put(blank(1700), 1, "I"), 2, "0901")));
  ASSERT_TRUE(demo_->Insert(1, kAgentFile, Put(Put(blank(1700), 1, "I"), 2, "0902")));
  ASSERT_TRUE(demo_->Insert(4, kPayeeFile, Put(Put(blank(600), 1, "I"), 13, "00901")));
  ASSERT_TRUE(demo_->Insert(26, kIncomeFile, Put(Put(blank(900), 1, "I"), 2, "090202600000001")));

  ProgramRun check = demo_->Archive({"check"});
  EXPECT_EQ(check.status, 4) << check.err;
  EXPECT_TRUE(Contains(check.out, "agent 0901 (position")) << check.out;
  EXPECT_TRUE(Contains(check.out, "agent 0902 (position")) << check.out;
  EXPECT_TRUE(Contains(check.out, "1 other records refer to it: kept")) << check.out;
  EXPECT_TRUE(Contains(check.out, "payee 00901 (position")) << check.out;
  EXPECT_TRUE(Contains(check.out, "3 records holding only their number\n")) << check.out;
  EXPECT_EQ(demo_->Records(1).size(), 3u) << "the check alone changes nothing";

  ProgramRun repair = demo_->Archive({"check", "--repair"});
  EXPECT_EQ(repair.status, 4) << repair.err;
  EXPECT_TRUE(Contains(repair.out, "2 removed\n1 records holding only their number left\n")) << repair.out;
  std::vector<std::string> agents = demo_->Records(1);
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(At(agents[0], kAgentKey, 17), AgentKeyOf(1)) << "a whole agent is never touched";
  EXPECT_EQ(At(agents[1], kAgentNumber, 4), "0902");
  std::vector<std::string> payees = demo_->Records(4);
  ASSERT_EQ(payees.size(), 1u);
  EXPECT_EQ(At(payees[0], kPayeeKey, 17), PayeeKeyOf(1));
  EXPECT_EQ(demo_->Archive({"check"}).status, 4) << "the kept one is still reported";
}

}  // namespace
}  // namespace zefora::e2e
