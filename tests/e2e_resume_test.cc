// `zefora --resume` as users start it: the interrupted run is found by what
// it is (archive number, folders, input files), whatever the spelling of the
// prefix or the folder and from any workstation of the installation, and
// finished without storing a line twice; without an interrupted run of the
// same files to finish, nothing is imported (status 4); two runs of the same
// files at once never leave a record that a resume would follow wrongly.
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive_checks.h"
#include "e2e_support.h"
#include "env/held_lock_file.h"
#include "stored_progress.h"

namespace zefora::e2e {
namespace {

inline const std::string kWithFaults = ZEFORA_WITH_FAULTS;

constexpr char kAgentKey[] = "RSSMRA80A01H501U0";
constexpr char kPayeeKey[] = "BNCNNA85B41F205Y0";
// Enough income lines that a run stopped as soon as it began has not
// stored them all.
constexpr size_t kIncomeLines = 1500;

// One agent, one payee and `income` CU-AUT lines of theirs.
std::map<std::string, std::string> InputsWithIncome(size_t income) {
  std::vector<std::string> lines(income, IncomeInputLine(kAutLength, kAgentKey, kPayeeKey));
  return {{"CU-ANA", FileOf({AgentInputLine(kAgentKey)})},
          {"PERC-ANA", FileOf({PayeeInputLine(kPayeeKey)})},
          {"CU-AUT", FileOf(lines)}};
}

// Whether archive `archive` holds the progress record of a run not
// finished that names at least `income_stored` CU-AUT lines stored.
bool RunUnderWay(const DemoInstallation& demo, const std::string& archive, uint64_t income_stored) {
  for (const std::string& value :
       SqliteProgressValues(demo.ProcedureFolder() + "/ARCHIVI/" + archive + "/vqstudio.sqlite")) {
    StoredProgress progress = ParseStoredProgress(value);
    if (!progress.finished && progress.files[2].lines_done >= income_stored) return true;
  }
  return false;
}

// A run of C:\IMPORT into `archive`, once its progress record names
// `income_stored` CU-AUT lines stored (ten seconds at most).
RunningZefora StartedRun(DemoInstallation& demo, const std::string& archive, uint64_t income_stored) {
  RunningZefora running = demo.Start({DemoParameters("C:\\IMPORT", archive)});
  for (int waited = 0; waited < 10000 && !RunUnderWay(demo, archive, income_stored); waited += 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return running;
}

// A run into `archive` stopped (SIGTERM) once it stored income lines, not
// all of them; answers how many.
size_t StoppedRun(DemoInstallation& demo, const std::string& archive) {
  RunningZefora running = StartedRun(demo, archive, 1);
  running.Signal(SIGTERM);
  ProgramRun stopped = running.Wait();
  EXPECT_EQ(stopped.status, 143) << stopped.err;
  size_t stored = demo.Records(26, archive).size();
  EXPECT_GT(stored, 0u) << "the stop came before the income lines: a resume could not store one twice";
  EXPECT_LT(stored, kIncomeLines) << "the stop came after the end: nothing was left to resume";
  return stored;
}

// The interrupted run is found however --resume is started, as long as it
// names the same folders and files, and is finished: each line once.
TEST(E2eResumeTest, FinishesTheRunFromAnySpellingOrWorkstation) {
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  demo.SetInputs(InputsWithIncome(kIncomeLines));
  const std::string workstation = demo.AddWorkstation("ws2");
  // Drive D of the same prefix leads to the same folder as drive C.
  ASSERT_TRUE(DriveMap(Env::Default(), demo.prefix()).MapDrive('D', demo.DriveC("")).ok());

  struct Case {
    const char* name;
    std::string archive;
    std::string program;
    std::string prefix;  // empty: the installation's own
    std::vector<std::string> environment;
    std::string input_folder;
  };
  const Case cases[] = {
      {"as the run was started", "010", kZefora, "", {}, "C:\\IMPORT"},
      {"the prefix spelled with a trailing slash", "011", kZefora, demo.prefix() + "/", {}, "C:\\IMPORT"},
      {"another host name", "012", kWithFaults, "", {"ZEFORA_TEST_HOST_NAME=elsewhere"}, "C:\\IMPORT"},
      {"another workstation of the installation", "013", kZefora, workstation, {}, "C:\\IMPORT"},
      {"the input folder through another drive", "014", kZefora, "", {}, "D:\\IMPORT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoppedRun(demo, c.archive);
    ProgramRun resumed =
        demo.StartProgram(c.program, {"--resume", DemoParameters(c.input_folder, c.archive)}, c.prefix,
                          c.environment)
            .Wait();
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(demo.Records(26, c.archive).size(), kIncomeLines) << "each line stored once\n" << resumed.err;
    EXPECT_EQ(demo.Records(1, c.archive).size(), 1u);
    EXPECT_EQ(demo.Records(4, c.archive).size(), 1u);
  }
}

// A run stopped by SIGTERM copies the lines it no longer imports to its
// reject files as "not reached"; the resume imports them, so once it has
// finished they are no longer there: each line is stored or in the reject
// files, never both (importing the reject files would store it twice).
TEST(E2eResumeTest, TheLinesAResumeStoresLeaveTheRejectFiles) {
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  demo.SetInputs(InputsWithIncome(kIncomeLines));
  RunningZefora running = StartedRun(demo, "020", 1);
  running.Signal(SIGTERM);
  ProgramRun stopped = running.Wait();
  ASSERT_EQ(stopped.status, 143) << stopped.err;
  const std::string folder = RejectFolder(demo, stopped.err);
  ASSERT_FALSE(folder.empty()) << "the lines not reached are in the reject files\n" << stopped.err;
  ASSERT_LT(demo.Records(26, "020").size(), kIncomeLines) << "the stop came after the end\n" << stopped.err;

  ProgramRun resumed = demo.Run({"--resume", DemoParameters("C:\\IMPORT", "020")});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  ASSERT_EQ(demo.Records(26, "020").size(), kIncomeLines) << "each line stored once\n" << resumed.err;
  const std::string log = ReadHostFile(folder + "/rejects.log");
  EXPECT_FALSE(Contains(log, "\tnot reached\t")) << "lines stored by the resume are still in the reject files:\n"
                                                  << log.substr(0, 400);
  EXPECT_EQ(ReadHostFile(folder + "/CU-AUT.rej").size(), 0u) << "bytes of CU-AUT lines in CU-AUT.rej";
}

// A run stopped by SIGTERM that --resume can finish does not copy the
// lines it did not reach: rejects.log names them as a range per file. The
// resume cuts the ranges off and goes on in the same folder, so that the
// archives and the reject files are those of a run never stopped.
TEST(E2eResumeTest, AStoppedRunListsTheLinesNotReachedAsRangesAndTheResumeEndsAsARunNeverStopped) {
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  // Every 100th income line names an agent of no line (rejected, needs
  // action); CU-PRO follows CU-AUT, so a stop among the CU-AUT lines
  // leaves it whole for the resume.
  std::map<std::string, std::string> inputs = InputsWithIncome(kIncomeLines);
  std::vector<std::string> income;
  for (size_t i = 1; i <= kIncomeLines; ++i) {
    income.push_back(IncomeInputLine(kAutLength, i % 100 == 0 ? "ZZZZZZ99Z99Z999Z0" : kAgentKey, kPayeeKey));
  }
  inputs["CU-AUT"] = FileOf(income);
  inputs["CU-PRO"] = FileOf({IncomeInputLine(kProLength, kAgentKey, kPayeeKey),
                             IncomeInputLine(kProLength, kAgentKey, kPayeeKey)});
  demo.SetInputs(inputs);

  ProgramRun whole = demo.Run({DemoParameters("C:\\IMPORT", "040")});
  ASSERT_EQ(whole.status, 5) << whole.err;
  const std::string whole_folder = RejectFolder(demo, whole.err);
  ASSERT_FALSE(whole_folder.empty()) << whole.err;

  RunningZefora running = StartedRun(demo, "041", 1);
  running.Signal(SIGTERM);
  ProgramRun stopped = running.Wait();
  ASSERT_EQ(stopped.status, 143) << stopped.err;
  const size_t stored = demo.Records(26, "041").size();
  ASSERT_LT(stored, kIncomeLines - kIncomeLines / 100) << "the stop came after the CU-AUT lines\n" << stopped.err;
  const std::string folder = RejectFolder(demo, stopped.err);
  ASSERT_FALSE(folder.empty()) << stopped.err;
  const std::string log = ReadHostFile(folder + "/rejects.log");
  EXPECT_FALSE(Contains(log, "\tnot reached\t")) << "lines not reached copied one by one:\n" << log;
  EXPECT_TRUE(Contains(log, " of CU-AUT not reached; finish with zefora --resume\tneeds_action\n")) << log;
  EXPECT_TRUE(Contains(log, "CU-PRO\t1-2\t\tlines 1-2 of CU-PRO not reached; finish with zefora --resume\t"))
      << log;
  EXPECT_FALSE(Contains(ReadHostFile(folder + "/CU-AUT.rej"), ReadHostFile(demo.InputFolder() + "/CU-AUT").substr(
                                                                   0, 2 * (kAutLength + 2))))
      << "lines of a known agent (stored, or not reached) copied to CU-AUT.rej";
  // The counts stay: every line read is imported or skipped.
  EXPECT_TRUE(Contains(stopped.err, "not reached")) << stopped.err;

  ProgramRun resumed = demo.Run({"--resume", DemoParameters("C:\\IMPORT", "041")});
  ASSERT_EQ(resumed.status, whole.status) << resumed.err;
  EXPECT_EQ(RejectFolder(demo, resumed.err), folder) << resumed.err;
  for (const char* name : {"rejects.log", "CU-AUT.rej", "CU-PRO.rej", "CU-ANA.rej", "PERC-ANA.rej"}) {
    EXPECT_EQ(ReadHostFile(folder + "/" + name), ReadHostFile(whole_folder + "/" + name)) << name;
  }
  const Tables expected = DumpImportTables(demo, "040");
  const Tables after = DumpImportTables(demo, "041");
  for (const auto& [table, records] : expected) {
    std::vector<std::string> a, b;
    for (const std::string& r : records) a.push_back(Masked(table, r));
    for (const std::string& r : after.at(table)) b.push_back(Masked(table, r));
    EXPECT_EQ(a, b) << "table " << table;
  }
}

// Every file of the reject folder `folder` (and the folder) changed at the
// start of 2020.
void MakeRejectFolderOld(const std::string& folder) {
  const timeval old[2] = {{1577880000, 0}, {1577880000, 0}};
  std::vector<std::string> names;
  Env::Default()->ListDir(folder, &names);
  for (const std::string& name : names) ::lutimes((folder + "/" + name).c_str(), old);
  ::lutimes(folder.c_str(), old);
}

// zefora-archive rejects removes the reject folders of finished runs and
// keeps that of a run --resume still has to finish, whatever its archive
// number.
TEST(E2eResumeTest, OldRejectFoldersGoButThatOfAnUnfinishedRun) {
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  std::map<std::string, std::string> inputs = InputsWithIncome(kIncomeLines);
  inputs["CU-ANA"] = FileOf({AgentInputLine(kAgentKey), AgentInputLine(std::string(17, ' '))});  // a blank key
  demo.SetInputs(inputs);
  ProgramRun finished = demo.Run({DemoParameters("C:\\IMPORT", "050")});
  ASSERT_EQ(finished.status, 0) << finished.err;
  const std::string finished_folder = RejectFolder(demo, finished.err);
  ASSERT_FALSE(finished_folder.empty()) << finished.err;
  RunningZefora running = StartedRun(demo, "051", 1);
  running.Signal(SIGTERM);
  ProgramRun stopped = running.Wait();
  ASSERT_EQ(stopped.status, 143) << stopped.err;
  const std::string unfinished_folder = RejectFolder(demo, stopped.err);
  ASSERT_FALSE(unfinished_folder.empty()) << stopped.err;
  ASSERT_NE(unfinished_folder, finished_folder);
  const std::string unfinished = unfinished_folder.substr(unfinished_folder.rfind('/') + 1);
  const std::string gone = finished_folder.substr(finished_folder.rfind('/') + 1);

  ProgramRun listed = demo.Archive({"rejects"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(Contains(listed.out, gone + "\t")) << listed.out;
  EXPECT_TRUE(Contains(listed.out, "\tunfinished\t1\t")) << "the unfinished run, one CU-ANA line\n" << listed.out;

  MakeRejectFolderOld(finished_folder);
  MakeRejectFolderOld(unfinished_folder);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // both runs began a second ago at least
  ProgramRun removed = demo.Archive({"rejects", "--remove-older-than", "0s"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_TRUE(Contains(removed.out, "removed " + gone)) << removed.out;
  EXPECT_TRUE(Contains(removed.out, "kept " + unfinished + ": its run is unfinished")) << removed.out;
  FileInfo info;
  EXPECT_FALSE(Env::Default()->GetFileInfo(finished_folder, &info).ok());
  EXPECT_TRUE(Env::Default()->GetFileInfo(unfinished_folder + "/rejects.log", &info).ok());

  ProgramRun resumed = demo.Run({"--resume", DemoParameters("C:\\IMPORT", "051")});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(demo.Records(26, "051").size(), kIncomeLines);
  EXPECT_EQ(demo.Archive({"rejects", "--remove-older-than", "x"}).status, 2);
}

// The reject folder of the run of process `pid`, once it is made (and,
// when `file` is given, holds that file); empty when it is not so within
// five seconds.
std::string RejectFolderOfProcess(DemoInstallation& demo, pid_t pid, const std::string& file = "") {
  const std::string suffix = "-" + std::to_string(pid);
  const std::string rejects = demo.ProcedureFolder() + "/ARCHIVI/ELAB/REJECT";
  for (int waited = 0; waited < 5000; waited += 2) {
    std::vector<std::string> names;
    Env::Default()->ListDir(rejects, &names);
    for (const std::string& name : names) {
      FileInfo info;
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
          (file.empty() || Env::Default()->GetFileInfo(rejects + "/" + name + "/" + file, &info).ok())) {
        return name;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return "";
}

// A run that writes its reject files without a progress record (another
// run of the same files holds it) and has written nothing to them for
// longer than the age given -- here stopped, as a run held up would be --
// keeps its reject folder while it runs: the lines it rejects afterwards
// are still written, none lost.
TEST(E2eResumeTest, TheRejectFolderOfARunUnderWayWithoutAProgressRecordIsKept) {
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  // Every 300th agent has a blank fiscal code, the first among them.
  constexpr int kAgents = 6000, kEvery = 300;
  std::vector<std::string> ana;
  for (int i = 0; i < kAgents; ++i) {
    ana.push_back(AgentInputLine(i % kEvery == 0 ? std::string(16, ' ') + "1" : CompanyCode(100000000 + i) + "     1"));
  }
  demo.SetInputs({{"CU-ANA", FileOf(ana)}});
  // The first run holds the progress record of these files; the second,
  // started while it runs, goes on without one, and is stopped once it has
  // written to its reject folder (so it holds the folder's writing lock).
  // The first is waited for only after the second goes on: stopped, the
  // second may hold the write lock of the archives, or wait for it.
  RunningZefora holder = demo.Start({DemoParameters()});
  ASSERT_FALSE(RejectFolderOfProcess(demo, holder.pid()).empty());
  RunningZefora declined = demo.Start({DemoParameters()}, demo.AddWorkstation("ws2"));
  const std::string folder = RejectFolderOfProcess(demo, declined.pid(), "CU-ANA.rej");
  declined.Signal(SIGSTOP);
  ASSERT_FALSE(folder.empty());
  const std::string host_folder = demo.ProcedureFolder() + "/ARCHIVI/ELAB/REJECT/" + folder;
  MakeRejectFolderOld(host_folder);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the run began a second ago at least

  ProgramRun removal = demo.Archive({"rejects", "--remove-older-than", "1s"});
  declined.Signal(SIGCONT);
  ProgramRun second = declined.Wait();
  ProgramRun first = holder.Wait();
  EXPECT_FALSE(Contains(removal.out, "removed " + folder)) << removal.out;
  ASSERT_TRUE(Contains(second.err, "the progress of this run is not recorded")) << first.err << second.err;
  EXPECT_FALSE(Contains(second.err, "could not be written")) << second.err;
  EXPECT_EQ(ReadHostFile(host_folder + "/CU-ANA.rej").size(), static_cast<size_t>(kAgents / kEvery) * (kAnaLength + 2))
      << second.err;
}

// --resume without an interrupted run of the same files: it says so and
// imports nothing, status 4.
TEST(E2eResumeTest, ImportsNothingWithoutAnInterruptedRun) {
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  const std::map<std::string, std::string> inputs = InputsWithIncome(kIncomeLines);
  std::map<std::string, std::string> changed = inputs;
  changed["CU-AUT"] = FileOf({IncomeInputLine(kAutLength, kAgentKey, kPayeeKey)});

  enum class Before { kNothing, kFinishedRun, kStoppedRunThenFilesChanged };
  struct Case {
    const char* name;
    std::string archive;
    Before before;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"no run into this archive", "021", Before::kNothing,
       {"cannot resume: no interrupted run of these input files", "run without --resume"}},
      {"the last run finished", "022", Before::kFinishedRun,
       {"nothing to resume: the last run of these input files", "into archive 022 finished"}},
      {"an input file changed since the interrupted run", "023", Before::kStoppedRunThenFilesChanged,
       {"cannot resume: no interrupted run of these input files", "an input file may have changed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    demo.SetInputs(inputs);
    switch (c.before) {
      case Before::kNothing:
        break;
      case Before::kFinishedRun:
        ASSERT_EQ(demo.Run({DemoParameters("C:\\IMPORT", c.archive)}).status, 0);
        break;
      case Before::kStoppedRunThenFilesChanged:
        StoppedRun(demo, c.archive);
        demo.SetInputs(changed);
        break;
    }
    std::map<int16_t, size_t> before;
    for (int16_t table : {1, 4, 26}) before[table] = demo.Records(table, c.archive).size();

    ProgramRun run = demo.Run({"--resume", DemoParameters("C:\\IMPORT", c.archive)});
    EXPECT_EQ(run.status, 4) << run.err;
    for (const std::string& part : c.said) EXPECT_TRUE(Contains(run.err, part)) << part << "\n" << run.err;
    for (int16_t table : {1, 4, 26}) {
      EXPECT_EQ(demo.Records(table, c.archive).size(), before[table]) << "table " << table << "\n" << run.err;
    }
  }
}

// Two runs of the same files into one archive at once: the first holds the
// progress record. A resume while it goes on is refused; a second run
// (with --again) imports its lines but leaves the record alone, so that the
// resume of the first, once it was killed, stores each of its lines once.
TEST(E2eResumeTest, TwoRunsOfTheSameFilesAtOnce) {
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  demo.SetInputs(InputsWithIncome(kIncomeLines));
  const std::string workstation = demo.AddWorkstation("ws2");
  const std::string archive = "031";
  const std::string parameters = DemoParameters("C:\\IMPORT", archive);

  // The first run, held still while it holds its record.
  RunningZefora first = StartedRun(demo, archive, 1);
  first.Signal(SIGSTOP);
  ProgramRun refused = demo.Run({"--resume", parameters}, workstation);
  EXPECT_EQ(refused.status, 4) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "cannot resume: another run of these input files")) << refused.err;
  std::vector<std::string> names;
  Env::Default()->ListDir(demo.LockFolder(), &names);
  std::string claim;
  for (const std::string& name : names) {
    if (name.rfind("ZEFORA-run-", 0) == 0) claim = demo.LockFolder() + "/" + name;
  }
  first.Signal(SIGKILL);
  first.Wait();
  const size_t stored_by_first = demo.Records(26, archive).size();
  ASSERT_GT(stored_by_first, 0u) << "the first run stored no income line: the test proves nothing";
  ASSERT_LT(stored_by_first, kIncomeLines) << "the first run went to its end: the test proves nothing";
  ASSERT_FALSE(claim.empty()) << "the first run held no lock file for its record";

  // A second run begins while a run of the same files holds the record
  // (the test holds its lock file as that run would). Without --again its
  // income file would be refused while that run is under way.
  std::unique_ptr<HeldLock> held;
  ASSERT_TRUE(TakeHeldLockFile(Env::Default(), claim, LockFileContents(1, "OTHER", 1), &held).ok());
  ProgramRun second = demo.Run({"--again", parameters}, workstation);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(Contains(second.err, "the progress of this run is not recorded")) << second.err;
  EXPECT_TRUE(Contains(second.err, "this run cannot be resumed")) << second.err;
  EXPECT_EQ(demo.Records(26, archive).size(), stored_by_first + kIncomeLines) << second.err;
  ReleaseHeldLockFile(Env::Default(), &held);

  // The resume finishes the first run: its every line once, beside the
  // second run's.
  ProgramRun resumed = demo.Run({"--resume", parameters});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(demo.Records(26, archive).size(), 2 * kIncomeLines) << resumed.err;
}

}  // namespace
}  // namespace zefora::e2e
