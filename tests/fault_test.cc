// Fault injection, end to end: `zefora_with_faults` (the program over a
// host that fails as its fault plan says, tests/fault/) imports a generated
// set while the disk fills up, writes fail, the archive folder is read-only
// or the lock folder vanishes. After each fault:
//   - the run ends with the documented exit status and says the cause once;
//   - the archives pass the crash suite's checks (archive_checks.h): no torn
//     record, no key twice, nothing without its agent or payee; and no
//     half-filled one (every record is one an uninterrupted run writes);
//   - once the fault is gone, the way docs/reliability.md gives to finish
//     the work (`zefora --resume`, or the reject files) completes, and the
//     archives are then byte for byte those of an uninterrupted run.
#include <signal.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive_checks.h"
#include "archive_sql.h"
#include "e2e_support.h"
#include "gen_input/generator.h"
#include "gen_input/input_layouts.h"
#include "generated_inputs.h"
#include "pg_test_database.h"
#include "stored_progress.h"

namespace zefora::e2e {
namespace {

const std::string kWithFaults = ZEFORA_WITH_FAULTS;

// The archives of an uninterrupted run of the set, to which every failed
// run's archives are compared: each of their records must be one it writes
// (only an income record's progressive number may differ, and a status
// record's marks and stamp while lines are missing), and once the failed
// run's work is finished they must be equal (the stamp aside).
class ReferenceArchive {
 public:
  explicit ReferenceArchive(Tables tables) : tables_(std::move(tables)) {
    for (const auto& [table, records] : tables_) {
      for (const std::string& r : records) masked_[table].insert(Masked(table, r));
    }
  }

  // Records of `tables` that no uninterrupted run writes (a half-filled
  // record), each also reported as a test failure.
  int CountUnknown(const Tables& tables) const {
    int unknown = 0;
    for (const auto& [table, records] : tables) {
      if (table == 88) continue;  // its marks follow the lines imported
      for (const std::string& r : records) {
        if (masked_.at(table).count(Masked(table, r)) != 0) continue;
        ++unknown;
        ADD_FAILURE() << "table " << table << ": a record that no uninterrupted run writes: " << At(r, 1, 80);
      }
    }
    return unknown;
  }

  size_t Count(int16_t table) const { return tables_.at(table).size(); }

  bool Equals(const Tables& tables) const {
    for (const auto& [table, want] : tables_) {
      const std::vector<std::string>& got = tables.at(table);
      if (got.size() != want.size()) return false;
      for (size_t i = 0; i < got.size(); ++i) {
        if (table == 88 ? Masked(88, got[i]) != Masked(88, want[i]) : got[i] != want[i]) return false;
      }
    }
    return true;
  }

 private:
  Tables tables_;
  std::map<int16_t, std::set<std::string>> masked_;
};

// The crash suite's checks of an archive: nothing torn or half-filled, no
// key twice, nothing without its agent or payee. True when all hold.
bool ArchiveIsSound(const Tables& tables, const ReferenceArchive& reference) {
  int problems = CountTornLengths(tables) + CountDuplicateKeys(tables) + CountOrphans(tables) +
                 reference.CountUnknown(tables);
  return problems == 0;
}

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The messages in a run's standard error: message boxes and the program's
// own lines, the summary aside.
int MessagesIn(const std::string& err) {
  int n = 0;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind("== ", 0) == 0 || (line.rfind("zefora: ", 0) == 0 && line.rfind("zefora: import summary", 0) != 0)) ++n;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

// The income records (CU-AUT) that the summary in `err` says were added;
// -1 when it does not say.
long IncomeAddedInSummary(const std::string& err) {
  const std::string marker = " lines read: ";
  size_t at = err.find("  CU-AUT ");
  if (at == std::string::npos || (at = err.find(marker, at)) == std::string::npos) return -1;
  return std::strtol(err.c_str() + at + marker.size(), nullptr, 10);
}

// Whether each file of the summary in `err` reads as many lines as it
// counts imported and skipped; `why` names the first that does not.
bool SummaryAddsUp(const std::string& err, std::string* why) {
  static const std::regex read_line(R"(^  (\S*)\s+(\d+) lines? read: ([^\n]*)$)");
  static const std::regex skipped_line(R"(^\s+(\d+) skipped: )");
  std::vector<std::string> lines;
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    lines.push_back(err.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? err.size() : end + 1;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, read_line)) continue;
    const uint64_t read = std::stoull(m[2]);
    std::string done = std::regex_replace(m[3].str(), std::regex(R"(\s*\(\d+ unchanged\))"), "");
    uint64_t counted = 0;
    for (size_t at = 0; at < done.size();) {
      counted += std::strtoull(done.c_str() + at, nullptr, 10);
      size_t comma = done.find(", ", at);
      at = comma == std::string::npos ? done.size() : comma + 2;
    }
    std::smatch s;
    if (i + 1 < lines.size() && std::regex_search(lines[i + 1], s, skipped_line)) counted += std::stoull(s[1]);
    if (counted != read) {
      *why = lines[i];
      return false;
    }
  }
  return true;
}

// A generated input set: `income` CU-AUT lines and what goes with them.
std::map<std::string, std::string> GeneratedSet(int agents, int payees, int income, int commissions) {
  return GeneratedFiles({agents, payees, income, commissions, 15});
}

// How the work of a failed run is finished once its fault is mended.
enum class Recovery {
  kNone,     // the run stored everything: nothing to finish
  kResume,   // zefora --resume
  kRunAgain, // nothing stored, no progress recorded: --resume finds no run to finish; run anew
  kRejects,  // the reject files imported as input files
};

struct FaultCase {
  const char* name;
  // The fault plan (fault_plan.h); "%A" stands for the case's archive number.
  std::string plan;
  int status;
  // The one message that names the cause (a part of it).
  std::string message;
  Recovery recovery;
  // Messages the run shows in all: the one above, and the warnings of the
  // record or lock layer that come before it when the fault has two sides.
  int messages = 1;
};

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.installed());
    demo_.SetInputs(GeneratedSet(8, 30, 120, 40));
    // The first run of an installation brings its table files up to date;
    // the second, on an archive of its own, is the reference.
    ASSERT_EQ(demo_.Run({DemoParameters("C:\\IMPORT", "100")}).status, 0);
    ProgramRun reference = demo_.Run({DemoParameters("C:\\IMPORT", "101")});
    ASSERT_EQ(reference.status, 0) << reference.err;
    reference_ = std::make_unique<ReferenceArchive>(DumpImportTables(demo_, "101"));
  }

  // The reject files of the run that wrote `err`, under their input names.
  std::map<std::string, std::string> RejectFilesOf(const std::string& err) {
    std::map<std::string, std::string> files;
    const std::string marker = "\\ELAB\\REJECT\\";
    size_t at = err.find(marker);
    if (at == std::string::npos) return files;
    at += marker.size();
    std::string folder = demo_.ProcedureFolder() + "/ARCHIVI/ELAB/REJECT/" + err.substr(at, err.find(' ', at) - at);
    for (const gen::InputLayout* layout : gen::AllLayouts()) {
      std::string name(layout->file_name());
      std::string bytes = ReadHostFile(folder + "/" + name + ".rej");
      if (!bytes.empty()) files[name] = bytes;
    }
    return files;
  }

  void RunCase(const FaultCase& c, const std::string& archive) {
    SCOPED_TRACE(c.name);
    std::string plan = c.plan;
    for (size_t at = plan.find("%A"); at != std::string::npos; at = plan.find("%A")) plan.replace(at, 2, archive);
    // The archive exists, with its files and no record: a run on an empty
    // input folder opens (so makes) it.
    demo_.SetInputs({}, "EMPTY");
    ASSERT_EQ(demo_.Run({DemoParameters("C:\\EMPTY", archive)}).status, 4);
    const std::string parameters = DemoParameters("C:\\IMPORT", archive);
    ProgramRun failed =
        demo_.StartProgram(kWithFaults, {parameters}, "", {"ZEFORA_FAULT_PLAN=" + plan}).Wait();
    EXPECT_EQ(failed.status, c.status) << failed.err;
    EXPECT_EQ(Occurrences(failed.err, c.message), 1) << "one message naming the cause\n" << failed.err;
    EXPECT_EQ(MessagesIn(failed.err), c.messages) << "one message naming the cause\n" << failed.err;
    Tables stored = DumpImportTables(demo_, archive);
    EXPECT_TRUE(ArchiveIsSound(stored, *reference_));
    // The summary counts only what is stored, and every line read.
    std::string why;
    EXPECT_TRUE(SummaryAddsUp(failed.err, &why)) << "lines read = imported + skipped: " << why << "\n" << failed.err;
    if (failed.status != 0 && IncomeAddedInSummary(failed.err) >= 0) {
      EXPECT_EQ(IncomeAddedInSummary(failed.err), static_cast<long>(stored[26].size())) << failed.err;
    }

    ProgramRun next;
    switch (c.recovery) {
      case Recovery::kNone:
        break;
      case Recovery::kResume:
        next = demo_.Run({"--resume", parameters});
        EXPECT_EQ(next.status, 0) << next.err;
        break;
      case Recovery::kRunAgain:
        next = demo_.Run({"--resume", parameters});
        EXPECT_EQ(next.status, 4) << next.err;
        EXPECT_TRUE(Contains(next.err, "cannot resume: no interrupted run")) << next.err;
        next = demo_.Run({parameters});
        EXPECT_EQ(next.status, 0) << next.err;
        break;
      case Recovery::kRejects: {
        std::map<std::string, std::string> rejects = RejectFilesOf(failed.err);
        ASSERT_FALSE(rejects.empty()) << failed.err;
        demo_.SetInputs(rejects, "REJECTS");
        next = demo_.Run({DemoParameters("C:\\REJECTS", archive)});
        EXPECT_EQ(next.status, 0) << next.err;
        break;
      }
    }
    Tables after = DumpImportTables(demo_, archive);
    EXPECT_TRUE(ArchiveIsSound(after, *reference_));
    EXPECT_TRUE(reference_->Equals(after)) << "the archives after the fault and its mending differ from an "
                                                     "uninterrupted run's\n"
                                                  << failed.err << next.err;
  }

  DemoInstallation demo_{/*samples=*/false};
  std::unique_ptr<ReferenceArchive> reference_;
};

// The archives' own storage fails: the commit of a group of lines is
// refused, the run stops there and --resume finishes it (a run that could
// store nothing, not even its progress, is run again).
TEST_F(FaultTest, ArchiveStorageFails) {
  const FaultCase cases[] = {
      {"disk full once the agents are stored", "db-write,ENOSPC,40,/ARCHIVI/%A/vqstudio.sqlite", 3,
       "database or disk is full; mend the cause, then finish the run with zefora --resume", Recovery::kResume},
      {"write error from the first commit", "db-write,EIO,0,/ARCHIVI/%A/vqstudio.sqlite", 3,
       "disk I/O error; mend the cause, then finish the run with zefora --resume", Recovery::kRunAgain},
      {"read-only archive folder",
       "db-readonly,-,0,/ARCHIVI/%A/;write,EROFS,0,/ARCHIVI/%A/", 3,
       "the archives may only be read (read-only file system, or no write permission)", Recovery::kRunAgain},
  };
  int archive = 200;
  for (const FaultCase& c : cases) RunCase(c, std::to_string(archive++));
}

// A refused commit of the group that made the reject folder: its lines are
// written back as "not reached", and the log keeps the header line that
// every rejects.log begins with (a reader takes the first line for it).
TEST_F(FaultTest, TheRejectLogOfARefusedFirstCommitKeepsItsHeader) {
  // The first line has a blank key: its reject entry makes the folder just
  // before the commit that is refused.
  std::map<std::string, std::string> files = GeneratedSet(8, 30, 120, 40);
  std::string& agents = files["CU-ANA"];
  std::string blank = agents.substr(0, agents.find('\n') + 1);
  blank.replace(3, 17, std::string(17, ' '));
  agents.insert(0, blank);
  demo_.SetInputs(files, "BLANKFIRST");
  demo_.SetInputs({}, "EMPTY");
  ASSERT_EQ(demo_.Run({DemoParameters("C:\\EMPTY", "210")}).status, 4);
  ProgramRun failed = demo_
                          .StartProgram(kWithFaults, {DemoParameters("C:\\BLANKFIRST", "210")}, "",
                                        {"ZEFORA_FAULT_PLAN=db-write,EIO,0,/ARCHIVI/210/vqstudio.sqlite"})
                          .Wait();
  ASSERT_EQ(failed.status, 3) << failed.err;
  const std::string folder = RejectFolder(demo_, failed.err);
  ASSERT_FALSE(folder.empty()) << failed.err;
  const std::string log = ReadHostFile(folder + "/rejects.log");
  EXPECT_EQ(log.substr(0, log.find('\n') + 1), "file\tline\tkey\treason\tclass\n") << log.substr(0, 300);
  // Every line read is in it once, after the header: 1 + 8 + 30 + 120 + 40.
  EXPECT_EQ(Occurrences(log, "\tnot reached\t"), 199) << log.substr(0, 300);
}

// A commit within a file (a group full, or open long enough) is refused:
// the run stops there, and its summary counts only the groups stored.
TEST(FaultGroupTest, ACommitWithinAFileIsRefused) {
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  demo.SetInputs(GeneratedSet(8, 30, 3000, 40));
  ASSERT_EQ(demo.Run({DemoParameters("C:\\IMPORT", "100")}).status, 0);
  ProgramRun first = demo.Run({DemoParameters("C:\\IMPORT", "101")});
  ASSERT_EQ(first.status, 0) << first.err;
  ReferenceArchive reference(DumpImportTables(demo, "101"));
  demo.SetInputs({}, "EMPTY");
  ASSERT_EQ(demo.Run({DemoParameters("C:\\EMPTY", "102")}).status, 4);

  const std::string parameters = DemoParameters("C:\\IMPORT", "102");
  ProgramRun failed =
      demo.StartProgram(kWithFaults, {parameters}, "", {"ZEFORA_FAULT_PLAN=db-write,ENOSPC,1000,/ARCHIVI/102/"})
          .Wait();
  EXPECT_EQ(failed.status, 3) << failed.err;
  EXPECT_EQ(Occurrences(failed.err, "database or disk is full"), 1) << failed.err;
  EXPECT_EQ(MessagesIn(failed.err), 1) << failed.err;
  Tables stored = DumpImportTables(demo, "102");
  EXPECT_TRUE(ArchiveIsSound(stored, reference));
  EXPECT_GT(stored[26].size(), 0u) << "the fault is meant to come within CU-AUT";
  EXPECT_LT(stored[26].size(), 3000u) << "the fault is meant to come within CU-AUT";
  EXPECT_EQ(IncomeAddedInSummary(failed.err), static_cast<long>(stored[26].size())) << failed.err;

  ProgramRun resumed = demo.Run({"--resume", parameters});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(reference.Equals(DumpImportTables(demo, "102")));
}

// The files the run keeps beside the archives fail: the run log and the
// progress journal are reported and the import goes on; lock files that
// cannot be made refuse the lines that need them (or, at the start, the
// whole run), which the reject files then bring in.
TEST_F(FaultTest, RunFilesFail) {
  const FaultCase cases[] = {
      {"disk full under the run log", "write,ENOSPC,0,/ARCHIVI/LOG/", 0, "the run log could not be written",
       Recovery::kNone},
      {"write error on the run log", "write,EIO,0,/ARCHIVI/LOG/", 0, "the run log could not be written",
       Recovery::kNone},
      {"disk full under the lock folder from the start", "write,ENOSPC,0,/Utenti/Lock", 3,
       "every agent and new payee needs a lock file there", Recovery::kRunAgain},
      {"lock folder full mid-run", "write,ENOSPC,10,/Utenti/Lock", 5, "No space left on device",
       Recovery::kRejects},
      {"write error in the lock folder mid-run", "write,EIO,10,/Utenti/Lock", 5, "Input/output error",
       Recovery::kRejects},
      {"lock folder removed mid-run, made again", "gone,-,10,/Utenti/Lock", 3, "taken away while held",
       Recovery::kResume},
      // The lock files it held are lost, and the next cannot be made.
      {"lock folder gone for good mid-run", "gone,ENOENT,10,/Utenti/Lock", 3, "taken away while held",
       Recovery::kResume, 2},
  };
  int archive = 300;
  for (const FaultCase& c : cases) RunCase(c, std::to_string(archive++));
}

// Lines not imported whose reject files cannot be written either: the run
// says so once, and the summary still counts them.
TEST_F(FaultTest, RejectFilesFail) {
  ProgramRun run = demo_
                       .StartProgram(kWithFaults, {DemoParameters("C:\\IMPORT", "400")}, "",
                                     {"ZEFORA_FAULT_PLAN=write,ENOSPC,10,/Utenti/Lock;write,ENOSPC,0,/ELAB/REJECT"})
                       .Wait();
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(Occurrences(run.err, "the reject files could not be written"), 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "lock refused")) << run.err;
  EXPECT_TRUE(ArchiveIsSound(DumpImportTables(demo_, "400"), *reference_));
}

// An input file that cannot be read: at all (the run stops before any line
// is imported), or from some line on (the lines before are stored, the run
// stops with status 3, and --resume finishes it).
TEST_F(FaultTest, InputFilesThatCannotBeRead) {
  const std::string aut = demo_.InputFolder() + "/CU-AUT";
  const uint64_t size = ReadHostFile(aut).size();
  ASSERT_GT(size, 0u);
  // The run reads each input once to check it (and to identify it), then to
  // import it: the import's read fails half way.
  RunCase({"read error half way through CU-AUT", "read,EIO," + std::to_string(size + size / 2) + ",/IMPORT/CU-AUT", 3,
           "could not be read after line", Recovery::kResume},
          "500");

  demo_.SetInputs({}, "EMPTY");
  ASSERT_EQ(demo_.Run({DemoParameters("C:\\EMPTY", "501")}).status, 4);
  ProgramRun unreadable = demo_
                              .StartProgram(kWithFaults, {DemoParameters("C:\\IMPORT", "501")}, "",
                                            {"ZEFORA_FAULT_PLAN=read,EIO,0,/IMPORT/CU-AUT"})
                              .Wait();
  EXPECT_EQ(unreadable.status, 3) << unreadable.err;
  EXPECT_TRUE(Contains(unreadable.err, "the input file CU-AUT cannot be read")) << unreadable.err;
  EXPECT_TRUE(DumpImportTables(demo_, "501")[1].empty()) << "nothing is imported";

  // A folder where the file should be.
  const std::string folder_inputs = demo_.DriveC("FOLDER");
  demo_.SetInputs({{"CU-ANA", ReadHostFile(demo_.InputFolder() + "/CU-ANA")}}, "FOLDER");
  ASSERT_TRUE(Env::Default()->CreateDir(folder_inputs + "/CU-AUT").ok());
  ProgramRun folder = demo_.Run({DemoParameters("C:\\FOLDER", "502")});
  EXPECT_EQ(folder.status, 3) << folder.err;
  EXPECT_TRUE(Contains(folder.err, "the input file CU-AUT cannot be read")) << folder.err;
}

// A read error half way through an input file that ends with the end-of-file
// byte (26) its check allows: the summary counts the file's lines, not one
// more for that byte.
TEST_F(FaultTest, AReadErrorCountsTheLinesOfAFileEndedByItsEofByte) {
  std::map<std::string, std::string> files = GeneratedSet(8, 30, 120, 40);
  files["CU-AUT"] += '\x1a';
  demo_.SetInputs(files, "EOFBYTE");
  const uint64_t size = files["CU-AUT"].size();
  demo_.SetInputs({}, "EMPTY");
  ASSERT_EQ(demo_.Run({DemoParameters("C:\\EMPTY", "505")}).status, 4);
  ProgramRun failed =
      demo_
          .StartProgram(kWithFaults, {DemoParameters("C:\\EOFBYTE", "505")}, "",
                        {"ZEFORA_FAULT_PLAN=read,EIO," + std::to_string(size + size / 2) + ",/EOFBYTE/CU-AUT"})
          .Wait();
  ASSERT_EQ(failed.status, 3) << failed.err;
  ASSERT_TRUE(Contains(failed.err, "could not be read after line")) << failed.err;
  EXPECT_TRUE(Contains(failed.err, "  CU-AUT   120 lines read: ")) << "the file has 120 lines\n" << failed.err;
}

// A message box that waits for a person while lines are grouped: the group
// is committed first, so that the archive's write lock is not held while
// nobody answers.
TEST_F(FaultTest, AMessageBoxThatWaitsHoldsNoWriteLock) {
  demo_.SetInputs({}, "EMPTY");
  ASSERT_EQ(demo_.Run({DemoParameters("C:\\EMPTY", "510")}).status, 4);
  ASSERT_TRUE(ExecOnArchive(demo_, "510", "CERTIF.DAT", RefuseIncomeFrom(60)));
  const std::string data_set = demo_.ProcedureFolder() + "/ARCHIVI/510/vqstudio.sqlite";
  ProgramRun run = demo_
                       .StartProgram(kWithFaults, {DemoParameters("C:\\IMPORT", "510")}, "",
                                     {"ZEFORA_FAULT_PLAN=prompt,-,300," + data_set})
                       .Wait();
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_TRUE(Contains(run.err, "fault probe: the write lock is free")) << run.err;
  EXPECT_FALSE(Contains(run.err, "fault probe: the write lock is held")) << run.err;
  Tables stored = DumpImportTables(demo_, "510");
  EXPECT_TRUE(ArchiveIsSound(stored, *reference_));
  EXPECT_EQ(stored[26].size(), 59u);
  EXPECT_EQ(IncomeAddedInSummary(run.err), 59) << run.err;
}

// A message whose style ends the program comes in the middle of a group:
// the lines before it are committed with their progress, the line in hand
// and the rest are not reached, and --resume (the cause mended) stores each
// line once.
TEST_F(FaultTest, AFatalMessageWithinAGroup) {
  ASSERT_TRUE(MakeRecordErrorsFatal(demo_, true));
  demo_.SetInputs({}, "EMPTY");
  ASSERT_EQ(demo_.Run({DemoParameters("C:\\EMPTY", "520")}).status, 4);
  ASSERT_TRUE(ExecOnArchive(demo_, "520", "CERTIF.DAT", RefuseIncomeFrom(40)));
  const std::string parameters = DemoParameters("C:\\IMPORT", "520");
  ProgramRun failed = demo_.Run({parameters});
  EXPECT_EQ(failed.status, 3) << failed.err;
  Tables stored = DumpImportTables(demo_, "520");
  EXPECT_TRUE(ArchiveIsSound(stored, *reference_));
  EXPECT_EQ(stored[26].size(), 39u);
  EXPECT_EQ(IncomeAddedInSummary(failed.err), 39) << failed.err;
  EXPECT_TRUE(Contains(failed.err, "not reached")) << failed.err;

  ASSERT_TRUE(MakeRecordErrorsFatal(demo_, false));
  ASSERT_TRUE(ExecOnArchive(demo_, "520", "CERTIF.DAT", "DROP TRIGGER refuse_income"));
  ProgramRun resumed = demo_.Run({"--resume", parameters});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  Tables after = DumpImportTables(demo_, "520");
  EXPECT_TRUE(ArchiveIsSound(after, *reference_));
  EXPECT_TRUE(reference_->Equals(after)) << "each line stored once\n" << failed.err << resumed.err;
}

// The interrupted run left a line out for a reason that needs action (an
// unknown agent, in its reject files) before a fatal message ended it: the
// resume that finishes the run does not end with status 0, as if every
// line had been imported, but with 5, as the uninterrupted run does.
TEST_F(FaultTest, AResumeEndsWithTheStatusOfTheLinesItsRunLeftOut) {
  std::map<std::string, std::string> files = GeneratedSet(8, 30, 120, 40);
  std::string& income = files["CU-AUT"];
  const size_t line_length = income.find('\n') + 1;
  income.replace(4 * line_length + 3, 16, "ZZZZZZ99Z99Z999Z");  // line 5: an agent of no line
  demo_.SetInputs(files, "UNKNOWN");
  const std::string parameters = DemoParameters("C:\\UNKNOWN", "540");
  ProgramRun whole = demo_.Run({DemoParameters("C:\\UNKNOWN", "541")});
  ASSERT_EQ(whole.status, 5) << whole.err;

  ASSERT_TRUE(MakeRecordErrorsFatal(demo_, true));
  demo_.SetInputs({}, "EMPTY");
  ASSERT_EQ(demo_.Run({DemoParameters("C:\\EMPTY", "540")}).status, 4);
  ASSERT_TRUE(ExecOnArchive(demo_, "540", "CERTIF.DAT", RefuseIncomeFrom(40)));
  ProgramRun failed = demo_.Run({parameters});
  ASSERT_TRUE(MakeRecordErrorsFatal(demo_, false));
  ASSERT_EQ(failed.status, 3) << failed.err;
  ASSERT_TRUE(Contains(failed.err, "1 unknown agent")) << failed.err;

  ASSERT_TRUE(ExecOnArchive(demo_, "540", "CERTIF.DAT", "DROP TRIGGER refuse_income"));
  ProgramRun resumed = demo_.Run({"--resume", parameters});
  const std::string log = ReadHostFile(RejectFolder(demo_, resumed.err) + "/rejects.log");
  ASSERT_TRUE(Contains(log, "\tunknown agent\tneeds_action")) << log;
  EXPECT_EQ(resumed.status, 5) << "a line of the run is left out and needs action\n" << resumed.err << log;
}

// An agent whose record can no longer be found by its number when it is
// locked (deleted by another program between the look-up and the lock): the
// lock would make a record in its place, holding its number and nothing of
// it, which the next lines of the agent would then take for it. The line is
// refused and nothing of it stays.
TEST_F(FaultTest, AnAgentGoneBeforeItsLockLeavesNoRecordHoldingOnlyItsNumber) {
  demo_.SetInputs({{"CU-ANA", ReadHostFile(demo_.InputFolder() + "/CU-ANA")}}, "AGENTS");
  ASSERT_EQ(demo_.Run({DemoParameters("C:\\AGENTS", "530")}).status, 0);
  // The first agent's record names a number under which nothing is stored:
  // found by its fiscal code, it is then not found by its number, as if it
  // had been deleted in between.
  ASSERT_TRUE(ExecOnArchive(demo_, "530", "ANAGSOST.DAT",
                            "UPDATE %T SET rec = CAST(substr(rec, 1, 1) || '9998' || substr(rec, 6) AS BLOB) "
                            "WHERE pos = 1"));
  ProgramRun run = demo_.Run({DemoParameters("C:\\IMPORT", "530")});
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_TRUE(Contains(run.err, "lock refused")) << run.err;
  EXPECT_EQ(QueryOnArchive(demo_, "530", "ANAGSOST.DAT", "SELECT count(*) FROM %T WHERE k1 = CAST('9998' AS BLOB)"),
            "0")
      << "a record made under the vanished agent's number\n" << run.err;
}

// Runs `sql` once for each archive file's table in the SQLite database at
// `path`, "%T" standing for the table's name. False when one fails.
bool ExecForEveryTable(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
  std::vector<std::string> tables;
  sqlite3_stmt* stmt = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "SELECT tbl FROM recman_files", -1, &stmt, nullptr) == SQLITE_OK;
  while (ok && sqlite3_step(stmt) == SQLITE_ROW) {
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  for (const std::string& table : tables) {
    std::string text = sql;
    for (size_t at = text.find("%T"); at != std::string::npos; at = text.find("%T")) text.replace(at, 2, table);
    ok = ok && sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_close(db);
  return ok && !tables.empty();
}

// SQLite rolls the transaction of a group of lines back by itself: here a
// trigger's RAISE(ROLLBACK) refuses the first income line, the first write
// of its group (an I/O error, a full disk or no memory do the same). The
// run stops with the refused commit (3) and says why, nothing written after
// the rollback is stored (no later line commits on its own), what is stored
// is what the progress record names, and once the cause is gone --resume
// gives the archives of an uninterrupted run.
TEST(FaultGroupTest, AGroupRolledBackByTheDatabaseIsRefusedWhole) {
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  // The first income line's description marks the record the trigger refuses.
  const std::string marker = "REFUSED BY THE TEST TRIGGER";
  std::map<std::string, std::string> inputs = GeneratedSet(8, 30, 120, 40);
  const gen::LayoutField* description = gen::AutLayout().Find("TXT_170");
  ASSERT_NE(description, nullptr);
  std::string padded = marker;
  padded.resize(static_cast<size_t>(description->length), ' ');
  inputs["CU-AUT"].replace(static_cast<size_t>(description->column - 1), padded.size(), padded);
  demo.SetInputs(inputs);
  ASSERT_EQ(demo.Run({DemoParameters("C:\\IMPORT", "100")}).status, 0);
  ProgramRun first = demo.Run({DemoParameters("C:\\IMPORT", "101")});
  ASSERT_EQ(first.status, 0) << first.err;
  Tables reference_tables = DumpImportTables(demo, "101");
  int marked = 0;
  for (const std::string& r : reference_tables[26]) marked += Contains(r, marker) ? 1 : 0;
  ASSERT_EQ(marked, 1) << "the income record keeps the description";
  ReferenceArchive reference(reference_tables);
  demo.SetInputs({}, "EMPTY");
  ASSERT_EQ(demo.Run({DemoParameters("C:\\EMPTY", "102")}).status, 4);

  const std::string database = demo.ProcedureFolder() + "/ARCHIVI/102/vqstudio.sqlite";
  ASSERT_TRUE(ExecForEveryTable(database, "CREATE TRIGGER refuse_%T BEFORE INSERT ON %T WHEN instr(NEW.rec, '" +
                                              marker + "') > 0 BEGIN SELECT RAISE(ROLLBACK, 'refused by the test "
                                              "trigger'); END"));
  const std::string parameters = DemoParameters("C:\\IMPORT", "102");
  ProgramRun failed = demo.Run({parameters});
  EXPECT_EQ(failed.status, 3) << failed.err;
  EXPECT_TRUE(Contains(failed.err, "the archives refused to commit")) << failed.err;
  EXPECT_TRUE(Contains(failed.err, "refused by the test trigger")) << failed.err;
  Tables stored = DumpImportTables(demo, "102");
  EXPECT_TRUE(ArchiveIsSound(stored, reference));
  EXPECT_EQ(stored[26].size(), 0u) << "the group of the first income line is refused whole";

  // The progress records of the empty run (finished) and of the failed one.
  std::vector<std::string> values;
  StoredProgress progress;
  for (const std::string& value : SqliteProgressValues(database)) {
    StoredProgress parsed = ParseStoredProgress(value);
    ASSERT_TRUE(parsed.readable) << value;
    if (parsed.finished) continue;
    values.push_back(value);
    progress = parsed;
  }
  ASSERT_EQ(values.size(), 1u) << "the failed run's progress record";
  // Income (CU-AUT) and commission (CU-PRO) lines store one record each.
  for (const auto& [file, table] : {std::pair<size_t, int16_t>{2, 26}, {3, 23}}) {
    const StoredFileProgress& named = progress.files[file];
    EXPECT_EQ(stored[table].size(), named.completed ? reference.Count(table) : named.lines_done)
        << "table " << table << " against the progress record\n" << values[0];
  }

  ASSERT_TRUE(ExecForEveryTable(database, "DROP TRIGGER refuse_%T"));
  ProgramRun resumed = demo.Run({"--resume", parameters});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  Tables after = DumpImportTables(demo, "102");
  EXPECT_TRUE(ArchiveIsSound(after, reference));
  EXPECT_TRUE(reference.Equals(after)) << "the archives after the resume differ from an uninterrupted run's\n"
                                       << failed.err << resumed.err;
}

// A PostgreSQL server of the test's own (scripts/test-postgres.sh), which
// the test may stop and start without disturbing the tests that share the
// common test server.
class OwnPostgresServer {
 public:
  OwnPostgresServer() {
    FILE* out = popen((Script() + " start 2>/dev/null").c_str(), "r");
    if (out == nullptr) return;
    char line[1024];
    while (fgets(line, sizeof line, out) != nullptr) {
      std::string text = line;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      Take(text, "export ZEFORA_TEST_PG_DIR=", &dir_);
      Take(text, "export ZEFORA_TEST_PG_CONNINFO=", &conninfo_);
    }
    pclose(out);
    // The script quotes blanks with a backslash.
    for (size_t at = conninfo_.find("\\ "); at != std::string::npos; at = conninfo_.find("\\ ")) conninfo_.erase(at, 1);
  }
  ~OwnPostgresServer() {
    if (!dir_.empty()) Shell("ZEFORA_TEST_PG_DIR='" + dir_ + "' " + Script() + " stop");
  }

  bool up() const { return !dir_.empty() && !conninfo_.empty(); }
  const std::string& conninfo() const { return conninfo_; }
  // Stops the server at once, as a crash or a power cut of the server does.
  bool Stop() { return Shell(Control() + " -m immediate stop"); }
  // Starts it again with the options it ran with. On a busy machine the
  // stopped server's last process may still hold its shared memory for a
  // moment: the start is tried a few times.
  bool Restart() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (Shell(Control() + " -l " + dir_ + "/server.log -w restart")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }

 private:
  static std::string Script() { return std::string(ZEFORA_SOURCE_DIR) + "/scripts/test-postgres.sh"; }
  static void Take(const std::string& line, const std::string& prefix, std::string* value) {
    if (line.rfind(prefix, 0) == 0) *value = line.substr(prefix.size());
  }
  static bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  // pg_ctl of the server's data folder, as the server's owner.
  std::string Control() const {
    std::string pg_ctl = "$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)/pg_ctl -D " + dir_ + "/data";
    return getuid() == 0 ? "runuser -u postgres -- " + pg_ctl : pg_ctl;
  }

  std::string dir_;
  std::string conninfo_;
};

// The database server stops in the middle of a run: the run ends with the
// refused commit (status 3) in its own time, and once the server is back
// `zefora --resume` finishes the run as if nothing had happened.
TEST(FaultPostgresTest, ServerStoppingMidRun) {
  if (PgConnInfo() == nullptr) GTEST_SKIP() << "no test PostgreSQL server (source scripts/test-postgres.sh start)";
  OwnPostgresServer server;
  ASSERT_TRUE(server.up()) << "scripts/test-postgres.sh start did not start a server";
  DemoInstallation demo(/*samples=*/false);
  ASSERT_TRUE(demo.installed());
  WriteHostFile(demo.DriveC("NARO-STD/RecMan.ini"),
                "[Storage]\r\nBackend=PostgreSQL\r\n[PostgreSQL]\r\nConnInfo=" + server.conninfo() + "\r\n");
  // Long enough a run to stop the server in its middle.
  demo.SetInputs(GeneratedSet(20, 100, 3000, 500));
  ASSERT_EQ(demo.Run({DemoParameters("C:\\IMPORT", "100")}).status, 0);
  auto start = std::chrono::steady_clock::now();
  ProgramRun first = demo.Run({DemoParameters("C:\\IMPORT", "101")});
  const auto run_time = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(first.status, 0) << first.err;
  ReferenceArchive reference(DumpImportTables(demo, "101"));

  const std::string parameters = DemoParameters("C:\\IMPORT", "102");
  RunningZefora running = demo.Start({parameters});
  std::this_thread::sleep_for(run_time * 2 / 5);
  ASSERT_TRUE(server.Stop());
  // The run must end by itself: a watchdog ends it after a minute.
  std::atomic<bool> ended{false}, hung{false};
  std::thread watchdog([&] {
    for (int waited = 0; waited < 60000 && !ended; waited += 100) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!ended) {
      hung = true;
      running.Signal(SIGKILL);
    }
  });
  ProgramRun stopped = running.Wait();
  ended = true;
  watchdog.join();
  EXPECT_FALSE(hung) << "the run waited for the stopped server";
  ASSERT_TRUE(server.Restart());
  if (stopped.status == 0) GTEST_SKIP() << "the run finished before the server stopped (a very fast machine)";
  EXPECT_EQ(stopped.status, 3) << stopped.err;
  EXPECT_EQ(Occurrences(stopped.err, "the archives refused to commit") + Occurrences(stopped.err, "cannot be opened"),
            1)
      << stopped.err;
  EXPECT_FALSE(Contains(stopped.err, "cannot be resumed")) << stopped.err;
  EXPECT_TRUE(ArchiveIsSound(DumpImportTables(demo, "102"), reference));

  ProgramRun resumed = demo.Run({"--resume", parameters});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  Tables after = DumpImportTables(demo, "102");
  EXPECT_TRUE(ArchiveIsSound(after, reference));
  EXPECT_TRUE(reference.Equals(after)) << "the archives after the resume differ from an uninterrupted run's";
}


// The last line of the run log that begins with "end: " (after the id).
std::string LastEndLine(const std::string& log) {
  size_t at = log.rfind(" end: status ");
  if (at == std::string::npos) return std::string();
  return log.substr(at + 1, log.find('\n', at) - at - 1);
}

// A run that fails, stops short or refuses its files says why where it is
// kept: the cause it wrote on standard error is in the report
// (`problems`, `refused_files`) and in the log's end line, with what is
// left to do (`next_step`). Each case runs after the one before, on one
// archive.
TEST_F(FaultTest, TheReportAndTheLogSayWhyARunEndedAndWhatIsLeft) {
  std::map<std::string, std::string> files = GeneratedSet(8, 30, 120, 40);
  demo_.SetInputs(files, "SAY");
  std::map<std::string, std::string> cut = files;
  cut["CU-AUT"] = files["CU-AUT"].substr(0, 25);  // no whole record
  demo_.SetInputs(cut, "SAYCUT");
  const uint64_t aut = files["CU-AUT"].size();
  const std::string log_path = demo_.ProcedureFolder() + "/ARCHIVI/LOG/ZEFORA.LOG";
  const std::string report_path = demo_.TempPath("say-report.json");
  struct Case {
    const char* what;
    std::vector<std::string> args;  // before the parameter string
    const char* folder;
    std::vector<std::string> environment;
    int status;
    std::vector<std::string> report;  // parts of the report
    std::vector<std::string> end;     // parts of the log's end line
    const char* said;                 // part of standard error
  };
  const std::string resume_next = "\"next_step\": \"finish with `zefora --resume`";
  const Case cases[] = {
      {"no printer", {}, "C:\\SAY", {"PRINTER="}, 3,
       {"\"outcome\": \"failed\"", "\"problems\": [\n    \"no default printer: set PRINTER=none", "\"next_step\": null",
        "\"resumed\": false"},
       {"end: status 3 (failed); cause: no default printer: set PRINTER=none"}, "no default printer"},
      {"refused input", {}, "C:\\SAYCUT", {}, 4,
       {"\"outcome\": \"files_refused\"", "\"refused_files\": [\n    {\n      \"name\": \"CU-AUT\",\n      \"reason\": \"",
        "\"next_step\": null"},
       {"end: status 4 (files_refused)", "; cause: "}, "input files were refused"},
      {"refused commit", {}, "C:\\SAY", {"ZEFORA_FAULT_PLAN=db-write,EIO,60,/ARCHIVI/230/"}, 3,
       {"\"outcome\": \"failed\"", "\"problems\": [\n    \"the archives refused to commit the last", resume_next,
        "\"resumed\": false"},
       {"end: status 3 (failed)", "; cause: the archives refused to commit the last",
        "; next: finish with `zefora --resume`"},
       "the archives refused to commit"},
      {"resumed", {"--resume"}, "C:\\SAY", {}, -1, {"\"resumed\": true", "\"problems\": []"}, {"; resumes run "},
       "this run resumes run "},
      {"imported before", {}, "C:\\SAY", {}, 4,
       {"\"name\": \"CU-AUT\",\n      \"reason\": \"the input file CU-AUT", "\"name\": \"CU-PRO\",",
        "run with --again"},
       {"end: status 4 (files_refused)", "; cause: the input file CU-AUT"}, "imported completely"},
      {"stopped by SIGTERM", {"--again"}, "C:\\SAY", {"ZEFORA_FAULT_PLAN=sigterm,-," + std::to_string(aut + aut / 2) + ",/SAY/CU-AUT"},
       143, {"\"outcome\": \"stopped\"", "\"stop_signal\": \"SIGTERM\"", resume_next},
       {"end: status 143 (stopped)", "; stopped by SIGTERM", "; next: finish with `zefora --resume`"},
       "(SIGTERM): the record in hand was finished, the rest not imported; `zefora --resume` imports the rest"},
  };
  for (const Case& c : cases) {
    std::remove(report_path.c_str());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--report", report_path, DemoParameters(c.folder, "230")});
    ProgramRun run = demo_.StartProgram(kWithFaults, args, "", c.environment).Wait();
    if (c.status >= 0) {
      EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
    }
    EXPECT_TRUE(Contains(run.err, c.said)) << c.what << "\n" << run.err;
    const std::string report = ReadHostFile(report_path);
    const std::string check = std::string("python3 -c 'import json,sys,jsonschema; "
                                          "jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))"
                                          ".validate(json.load(open(sys.argv[2])))' ") +
                              ZEFORA_SOURCE_DIR "/docs/run-report.schema.json '" + report_path + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << c.what << "\n" << report;
    for (const std::string& part : c.report) EXPECT_TRUE(Contains(report, part)) << c.what << ": " << part << "\n" << report;
    const std::string end = LastEndLine(ReadHostFile(log_path));
    EXPECT_TRUE(Contains(end, "end: status " + std::to_string(run.status) + " (")) << c.what << "\n" << end;
    for (const std::string& part : c.end) EXPECT_TRUE(Contains(end, part)) << c.what << ": " << part << "\n" << end;
  }
}

}  // namespace
}  // namespace zefora::e2e
