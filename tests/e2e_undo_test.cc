// `zefora-archive undo` on generated sets imported by the real `zefora`, on
// SQLite and PostgreSQL: a run taken back leaves the archives byte for byte
// (positions included) as they were before it -- new agents and payees,
// their updates, income and commission records, and a run killed and
// resumed; a record changed after the run refuses the undo, and --force puts
// back only the fields the run set.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive_dump/archive_reader.h"
#include "e2e_support.h"
#include "gen_input/input_layouts.h"
#include "generated_inputs.h"
#include "store_test.h"

namespace zefora::e2e {
namespace {

// Every table the import writes: agents, payees, status, income, commissions.
constexpr int16_t kTables[] = {1, 4, 88, 26, 23};
constexpr int16_t kAgentTable = 1, kAgentFile = 1;

// What lets a run import CU-AUT and CU-PRO files that an earlier run imported.
const std::vector<std::string> kAgain = {"--again"};

using Snapshot = std::map<int16_t, std::vector<std::pair<uint32_t, std::string>>>;

// `lines` with the field `name` of `layout` set to `text` (blank-padded).
std::string EditedLines(const std::string& file, const gen::InputLayout& layout, const std::string& name,
                        const std::string& text) {
  const gen::LayoutField* field = layout.Find(name);
  EXPECT_NE(field, nullptr) << name;
  if (field == nullptr) return file;
  std::string out = file;
  const size_t line = static_cast<size_t>(layout.record_length()) + 2;
  for (size_t at = 0; at + line <= out.size(); at += line) {
    out.replace(at + static_cast<size_t>(field->column - 1), static_cast<size_t>(field->length),
                Pad(text, static_cast<size_t>(field->length)));
  }
  return out;
}

// Where two snapshots differ, shortly: "" when they are equal.
std::string Difference(const Snapshot& got, const Snapshot& want) {
  for (int16_t table : kTables) {
    auto g = got.find(table), w = want.find(table);
    const auto none = std::vector<std::pair<uint32_t, std::string>>();
    const auto& a = g == got.end() ? none : g->second;
    const auto& b = w == want.end() ? none : w->second;
    if (a == b) continue;
    std::string text = "table " + std::to_string(table) + ": " + std::to_string(a.size()) + " records, expected " +
                       std::to_string(b.size());
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i] == b[i]) continue;
      size_t at = 0;
      while (at < a[i].second.size() && at < b[i].second.size() && a[i].second[at] == b[i].second[at]) ++at;
      return text + "; record " + std::to_string(i) + " (position " + std::to_string(a[i].first) + ", expected " +
             std::to_string(b[i].first) + ") differs from byte " + std::to_string(at + 1) + ": \"" +
             a[i].second.substr(at, 20) + "\" instead of \"" + b[i].second.substr(at, 20) + "\"";
    }
    return text;
  }
  return "";
}

class E2eUndoTest : public StoreTest {
 protected:
  void SetUp() override {
    SetUpStore("zefora_e2e_undo");
    if (IsSkipped() || HasFatalFailure()) return;
    files_ = GeneratedFiles({4, 6, 12, 5, 3});
  }

  Snapshot Take() {
    Snapshot s;
    for (int16_t table : kTables) {
      for (StoredRecord& r : demo_->Dump(table)) s[table].emplace_back(r.position, std::move(r.bytes));
    }
    return s;
  }

  void Import(const std::map<std::string, std::string>& files, const std::vector<std::string>& options = {}) {
    demo_->SetInputs(files);
    std::vector<std::string> args = options;
    args.push_back(DemoParameters());
    ProgramRun run = demo_->Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
  }

  // The import of `files`, built with the fault layer, which sends itself
  // `signal` (sigkill, sigstop) half way through its reading of CU-AUT: the
  // input check reads the file once before the first line, so half its size
  // more lands among the income lines, whatever the speed of the machine.
  RunningZefora StartHalfWayThrough(const std::string& signal, const std::map<std::string, std::string>& files) {
    const size_t income = files.at("CU-AUT").size();
    return demo_->StartProgram(ZEFORA_WITH_FAULTS, {DemoParameters()}, "",
                               {"ZEFORA_FAULT_PLAN=" + signal + ",-," + std::to_string(income + income / 2) +
                                ",/IMPORT/CU-AUT"});
  }

  // Lets a run stopped by StopWhileTheRunHoldsAgent go on through its later
  // stops, until it ends; what it ended with.
  static ProgramRun ContinueToTheEnd(RunningZefora* running) {
    for (;;) {
      const std::string stat = ReadHostFile("/proc/" + std::to_string(running->pid()) + "/stat");
      const size_t end = stat.rfind(')');
      const char state = end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 'Z';
      if (state == 'Z' || state == 'X') break;
      if (state == 'T') running->Signal(SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return running->Wait();
  }

  // The import of `files` stopped (SIGSTOP) while it holds the lock of agent
  // `agent`. Where a stop lands between two units of work the run holds no
  // record lock (it gives them back at each commit), so the run stops itself
  // at several points of its reading of CU-AUT, and goes on from each stop
  // at which the agent is free. False when no stop found the agent held.
  bool StopWhileTheRunHoldsAgent(const std::map<std::string, std::string>& files, const std::string& agent,
                                 std::unique_ptr<RunningZefora>* running) {
    const size_t income = files.at("CU-AUT").size();
    std::string plan;
    for (int tenths = 3; tenths <= 8; ++tenths) {
      if (!plan.empty()) plan += ";";
      plan += "sigstop,-," + std::to_string(income + income * tenths / 10) + ",/IMPORT/CU-AUT";
    }
    *running = std::make_unique<RunningZefora>(
        demo_->StartProgram(ZEFORA_WITH_FAULTS, {DemoParameters()}, "", {"ZEFORA_FAULT_PLAN=" + plan}));
    for (int stop = 3; stop <= 8; ++stop) {
      if (!(*running)->WaitUntilStopped()) break;
      if (AgentInUse(agent)) return true;
      (*running)->Signal(SIGCONT);
      if (!(*running)->WaitUntilGoing()) break;
    }
    (*running)->Signal(SIGKILL);
    (*running)->Wait();
    return false;
  }

  // Whether another program holds the record lock of agent `number`: the
  // lock is asked for, without waiting, and given back at once.
  bool AgentInUse(const std::string& number) {
    ArchiveReader reader;
    Status s = reader.Open(Env::Default(), demo_->prefix(), demo_->DriveC(demo::kInstallRootName),
                           demo_->ProcedureFolder());
    EXPECT_TRUE(s.ok()) << s.ToString();
    if (!s.ok()) return false;
    RecmanComponent* rm = reader.component();
    std::string block;
    if (rm->MyBtrCall_OpenExt(reader.FileOf(kAgentTable), 0, block) != recman_status::kOk) return false;
    std::string data(4096, '\0'), key(255, '\0');
    key.replace(0, number.size(), number);
    int32_t length = static_cast<int32_t>(data.size());
    const int16_t status = rm->MyBtrCall_GetEqual(static_cast<int16_t>(5 + kRecmanLockBias), block, data, length,
                                                  key, static_cast<int16_t>(key.size()), 0);
    std::string none;
    int32_t zero = 0;
    rm->MyBtrCall_Close(1, block, none, zero, none, 0, 0);
    return status == recman_status::kRecordInUse;
  }

  // The runs with a journal in archive 001, oldest first.
  std::vector<std::string> Runs() {
    ArchiveReader reader;
    Status s = reader.Open(Env::Default(), demo_->prefix(), demo_->DriveC(demo::kInstallRootName),
                           demo_->ProcedureFolder());
    EXPECT_TRUE(s.ok()) << s.ToString();
    std::string listed;
    std::vector<std::string> runs;
    if (!s.ok() || reader.component()->JournalRuns(listed) != 0) return runs;
    for (size_t at = 0, end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1) {
      runs.push_back(listed.substr(at, end - at));
    }
    return runs;
  }
  std::string LastRun() {
    std::vector<std::string> runs = Runs();
    return runs.empty() ? "" : runs.back();
  }

  ProgramRun Undo(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"undo"};
    args.insert(args.end(), options.begin(), options.end());
    return demo_->Archive(args);
  }

  // Every record of the run `run` taken back: the archives as in `before`.
  void ExpectUndoneTo(const std::string& run, const Snapshot& before) {
    ProgramRun undone = Undo({run});
    ASSERT_EQ(undone.status, 0) << undone.out << undone.err;
    EXPECT_NE(undone.out.find("run " + run + " undone"), std::string::npos) << undone.out;
    EXPECT_EQ(Difference(Take(), before), "");
    ProgramRun again = Undo({run});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("0 records put back"), std::string::npos) << "nothing left to do: " << again.out;
  }

  std::map<std::string, std::string> files_;
};

// New agents, payees, income and commission records, then updates of the
// same agents and payees (CU-ANA and PERC-ANA edited) with more income:
// each run taken back, last first, gives the archives before it.
TEST_P(E2eUndoTest, EachRunTakenBackGivesTheArchivesBeforeIt) {
  const Snapshot empty = Take();
  Import(files_);
  const std::string first = LastRun();
  ASSERT_FALSE(first.empty());
  const Snapshot after_first = Take();
  ASSERT_FALSE(after_first.at(26).empty());

  std::map<std::string, std::string> updates = files_;
  updates["CU-ANA"] = EditedLines(files_["CU-ANA"], gen::AnaLayout(), "INDIRIZZO_A", "VIA NUOVA 1");
  updates["PERC-ANA"] = EditedLines(files_["PERC-ANA"], gen::PercLayout(), "INDIRIZZO_A", "VIA NUOVA 1");
  Import(updates, kAgain);
  const std::string second = LastRun();
  ASSERT_NE(second, first);
  ASSERT_NE(Difference(Take(), after_first), "");

  ProgramRun preview = Undo({"--preview", second});
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_NE(preview.out.find("restore  agent"), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find("INDIRIZZO_A"), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find("delete   income record"), std::string::npos) << preview.out;
  EXPECT_NE(Difference(Take(), after_first), "") << "a preview changes nothing";

  ExpectUndoneTo(second, after_first);
  ExpectUndoneTo(first, empty);

  // The history says so, and the files of a run taken back import again
  // without --again.
  ProgramRun runs = demo_->Archive({"runs"});
  ASSERT_EQ(runs.status, 0) << runs.err;
  for (const std::string& run : {first, second}) {
    const size_t line = runs.out.find("\n" + run + "\t");
    ASSERT_NE(line, std::string::npos) << runs.out;
    const std::string text = runs.out.substr(line + 1, runs.out.find('\n', line + 1) - line - 1);
    EXPECT_EQ(text.substr(text.rfind('\t') + 1).size(), std::string("YYYY-MM-DD HH:MM:SS").size()) << text;
  }
  Import(files_);
  EXPECT_EQ(demo_->Records(26).size(), after_first.at(26).size());
  EXPECT_EQ(demo_->Records(23).size(), after_first.at(23).size());
}

// A run killed part way and finished with --resume is one run: taken back
// whole.
TEST_P(E2eUndoTest, AResumedRunIsTakenBackWhole) {
  const Snapshot empty = Take();
  // Enough lines that the kill, once the first income lines are stored,
  // comes well before the end.
  const std::map<std::string, std::string> files = GeneratedFiles({6, 10, 8000, 300, 5});
  demo_->SetInputs(files);
  ProgramRun killed = StartHalfWayThrough("sigkill", files).Wait();
  ASSERT_EQ(killed.status, 128 + SIGKILL) << "the run ended before the kill: " << killed.err;
  ASSERT_LT(demo_->Records(26).size(), 8000u) << "the kill came after the last income line";
  ProgramRun resumed = demo_->Run({"--resume", DemoParameters()});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  ASSERT_EQ(Runs().size(), 1u) << "the resumed run goes on under the id of the run it finishes";
  ExpectUndoneTo(LastRun(), empty);
}

// A run that still goes on (here stopped with SIGSTOP part way: alive, its
// progress claim held) is not taken back under it: the undo is refused,
// naming the run, and changes nothing. Once the run is killed (nothing
// holds the claim any more, its history still says "running") the undo
// takes it back.
TEST_P(E2eUndoTest, ARunStillUnderWayIsNotTakenBackUntilItEnds) {
  const Snapshot empty = Take();
  const std::map<std::string, std::string> files = GeneratedFiles({6, 10, 8000, 300, 5});
  demo_->SetInputs(files);
  RunningZefora running = StartHalfWayThrough("sigstop", files);
  ASSERT_TRUE(running.WaitUntilStopped()) << "the run did not stop itself half way";
  const std::string run = LastRun();
  ASSERT_FALSE(run.empty()) << "the run committed no line before it was stopped";
  const Snapshot stopped = Take();
  ASSERT_LT(stopped.at(26).size(), 8000u) << "the stop came after the last income line";

  ProgramRun refused = Undo({run});
  EXPECT_EQ(refused.status, 4) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("cannot undo run " + run + ": it is still under way"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("wait for its end, or stop it"), std::string::npos) << refused.err;
  EXPECT_EQ(Difference(Take(), stopped), "") << "nothing was changed";

  running.Signal(SIGKILL);
  ProgramRun killed = running.Wait();
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
  ExpectUndoneTo(run, empty);
}

// The journals of older runs are dropped at the end of each run. A run
// killed half way whose journal was dropped so (here by a later run of other
// files, with one run kept undoable) and then resumed holds the journal of
// its resumed part only: its undo must not take back that part alone and
// say the run undone (its files would then import again without --again,
// storing the lines of its first part twice).
TEST_P(E2eUndoTest, AResumedRunWhoseFirstPartsJournalWasDroppedIsNotUndoneInPart) {
  ProgramRun set = demo_
                       ->StartProgram(ZEFORA_USERS_TOOL, {"attr", "set", "CER2023", "UndoableRuns", "1"}, "",
                                      {"ZEFORA_USERS_STORE=C:\\NARO-STD\\"})
                       .Wait();
  ASSERT_EQ(set.status, 0) << set.err << set.out;
  std::map<std::string, std::string> files = GeneratedFiles({6, 10, 8000, 300, 5});
  demo_->SetInputs(files);
  ASSERT_EQ(StartHalfWayThrough("sigkill", files).Wait().status, 128 + SIGKILL);
  const size_t first_part = demo_->Records(26).size();
  ASSERT_GT(first_part, 0u);
  ASSERT_LT(first_part, 8000u) << "the kill came after the last income line";
  const std::string killed_run = LastRun();

  // A run of other files (the agents with another address) ends, and drops
  // the journals of all runs but the last.
  demo_->SetInputs({{"CU-ANA", EditedLines(files["CU-ANA"], gen::AnaLayout(), "INDIRIZZO_A", "VIA NUOVA 1")}}, "OTHER");
  ProgramRun other = demo_->Run({DemoParameters("C:\\OTHER")});
  ASSERT_TRUE(other.status == 0 || other.status == 6) << other.err;
  ASSERT_NE(LastRun(), killed_run);

  ProgramRun resumed = demo_->Run({"--resume", DemoParameters()});
  ASSERT_TRUE(resumed.status == 0 || resumed.status == 6) << resumed.err;
  ASSERT_EQ(demo_->Records(26).size(), 8000u);
  const Snapshot after = Take();

  ProgramRun undone = Undo({killed_run});
  if (undone.status == 0) {
    EXPECT_EQ(demo_->Records(26).size(), 0u) << "the undo said the run undone, but kept the income records of its "
                                                 "first part\n" << undone.out;
  } else {
    EXPECT_EQ(Difference(Take(), after), "") << "a refused undo changes nothing";
  }
}

// A record changed after the run (here by another program) refuses the
// undo, naming it, and nothing changes; --force puts back only the fields
// the run set and keeps the later change.
TEST_P(E2eUndoTest, ARecordChangedSinceRefusesTheUndoUnlessForced) {
  Import(files_);
  const Snapshot after_first = Take();
  std::map<std::string, std::string> updates = files_;
  updates["CU-ANA"] = EditedLines(files_["CU-ANA"], gen::AnaLayout(), "INDIRIZZO_A", "VIA NUOVA 1");
  Import(updates, kAgain);
  const std::string run = LastRun();
  // Another program changes a field the run did not set (the agent's e-mail).
  const std::vector<std::string> agents = demo_->Records(1);
  ASSERT_FALSE(agents.empty());
  const std::string number = agents[0].substr(1, 4);
  constexpr int kEmailAt = 1569;
  ASSERT_TRUE(demo_->Patch(1, kAgentFile, number, kEmailAt, "other@program"));
  const Snapshot changed = Take();

  ProgramRun refused = Undo({run});
  EXPECT_EQ(refused.status, 4) << refused.err;
  EXPECT_NE(refused.err.find("agent " + number), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(Difference(Take(), changed), "") << "nothing was changed";

  ProgramRun forced = Undo({"--force", run});
  ASSERT_EQ(forced.status, 0) << forced.out << forced.err;
  Snapshot expected = after_first;
  for (auto& [position, bytes] : expected[1]) {
    if (bytes.substr(1, 4) == number) bytes.replace(kEmailAt - 1, 13, "other@program");
  }
  EXPECT_EQ(Difference(Take(), expected), "");
}

// A later run that changed the same records refuses the undo of the run
// before it; taking back the later run first lets it through.
TEST_P(E2eUndoTest, ALaterRunRefusesTheUndoUntilItIsTakenBack) {
  Import(files_);
  const Snapshot after_first = Take();
  std::map<std::string, std::string> updates = files_;
  updates["PERC-ANA"] = EditedLines(files_["PERC-ANA"], gen::PercLayout(), "INDIRIZZO_A", "VIA NUOVA 1");
  Import(updates, kAgain);
  const std::string second = LastRun();
  const Snapshot after_second = Take();
  updates["PERC-ANA"] = EditedLines(files_["PERC-ANA"], gen::PercLayout(), "INDIRIZZO_A", "VIA PIU NUOVA 2");
  Import(updates, kAgain);
  const std::string third = LastRun();
  ASSERT_NE(third, second);

  ProgramRun refused = Undo({second});
  EXPECT_EQ(refused.status, 4) << refused.err;
  EXPECT_NE(refused.err.find("payee 00001"), std::string::npos) << refused.err;
  ExpectUndoneTo(third, after_second);
  ExpectUndoneTo(second, after_first);
}

// Each agent's income and commission records, in the order they were
// stored, numbered 1, 2, 3 ... with no gap: what the numbering (the last
// number under the agent, plus 1) gives lines imported one after another.
// "" when so, else the first record that is not.
std::string NumberingGap(const Snapshot& s) {
  for (int16_t table : {26, 23}) {
    auto records = s.count(table) != 0 ? s.at(table) : std::vector<std::pair<uint32_t, std::string>>();
    std::sort(records.begin(), records.end());
    std::map<std::string, int> last;
    for (const auto& [position, bytes] : records) {
      const std::string agent = bytes.substr(1, 4);
      const int number = std::stoi(bytes.substr(11, 5));
      if (number != ++last[agent]) {
        return "table " + std::to_string(table) + ", agent " + agent + ": record " + std::to_string(number) +
               " at position " + std::to_string(position) + " where " + std::to_string(last[agent]) + " was next";
      }
    }
  }
  return "";
}

// Runs one after the other, an undo between: each agent's records go on
// from its last one (its lines follow each other in the input, so each
// number but an agent's first in a group comes from what the run gave).
TEST_P(E2eUndoTest, EachAgentsRecordsAreNumberedOnFromItsLastAcrossRunsAndAnUndo) {
  Import(files_);
  const Snapshot first = Take();
  EXPECT_EQ(NumberingGap(first), "");
  Import(files_, kAgain);
  const Snapshot second = Take();
  EXPECT_EQ(second.at(26).size(), 2 * first.at(26).size());
  EXPECT_EQ(NumberingGap(second), "");
  ExpectUndoneTo(LastRun(), first);
  Import(files_, kAgain);
  const Snapshot again = Take();
  EXPECT_EQ(again.at(26).size(), second.at(26).size());
  EXPECT_EQ(NumberingGap(again), "");
}

// An undo that meets an agent another run holds (stopped with SIGSTOP in
// the middle of its group of that agent's lines) stops at the agent before
// it changes any of its records, and says so; the run, let go on, numbers
// on from its own records; the undo, run again once it is over, takes back
// only the first run's records and keeps the agent they both wrote under.
TEST_P(E2eUndoTest, AnUndoStopsAtAnAgentThatARunHoldsAndTakesNothingOfItsRecords) {
  // One agent: its unit is the undo's first.
  const std::map<std::string, std::string> files = GeneratedFiles({1, 6, 12, 5, 3});
  Import(files);
  const std::string first = LastRun();
  const Snapshot after_first = Take();
  ASSERT_EQ(after_first.at(1).size(), 1u);
  const std::string agent = after_first.at(1).front().second.substr(1, 4);
  // The second run: its first income line 3000 times.
  const std::string line = files.at("CU-AUT").substr(0, static_cast<size_t>(kAutLength) + 2);
  std::string income;
  for (int i = 0; i < 3000; ++i) income += line;
  const std::map<std::string, std::string> second_files = {{"CU-AUT", income}};
  demo_->SetInputs(second_files);
  std::unique_ptr<RunningZefora> running;
  ASSERT_TRUE(StopWhileTheRunHoldsAgent(second_files, agent, &running))
      << "the run was never stopped holding agent " << agent;
  const Snapshot stopped = Take();
  ASSERT_LT(stopped.at(26).size(), after_first.at(26).size() + 3000) << "the stop came after the last line";

  // Its status record changed since the first run: --force, which puts back
  // only what the first run set.
  ProgramRun refused = Undo({"--force", first});
  EXPECT_EQ(refused.status, 4) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("agent " + agent + " is in use by another program"), std::string::npos) << refused.err;
  EXPECT_EQ(Difference(Take(), stopped), "") << "nothing was changed";

  ProgramRun second = ContinueToTheEnd(running.get());
  ASSERT_EQ(second.status, 0) << second.err;
  const Snapshot after_second = Take();
  EXPECT_EQ(after_second.at(26).size(), after_first.at(26).size() + 3000);
  EXPECT_EQ(NumberingGap(after_second), "");

  ProgramRun undone = Undo({"--force", first});
  ASSERT_EQ(undone.status, 0) << undone.out << undone.err;
  const Snapshot left = Take();
  ASSERT_EQ(left.at(26).size(), 3000u) << "the second run's records, every one";
  for (const auto& [position, bytes] : left.at(26)) EXPECT_EQ(bytes.substr(1, 4), agent);
  EXPECT_NE(undone.out.find("keep     agent " + agent), std::string::npos) << undone.out;
  ASSERT_EQ(left.at(1).size(), 1u);
  EXPECT_EQ(left.at(1).front().second.substr(1, 4), agent);
}

INSTANTIATE_TEST_SUITE_P(Stores, E2eUndoTest, ::testing::Values(Store::kSqlite, Store::kPostgres),
                         [](const auto& info) { return info.param == Store::kSqlite ? "SQLite" : "PostgreSQL"; });

}  // namespace
}  // namespace zefora::e2e
