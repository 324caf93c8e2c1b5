/*
 * Exercises RunProgress, the record of one import run kept through DbSqlComponent, and the helpers
 * that name and identify a run. A run claims the record, begins it with the identities of its
 * input files, and reports stored lines, completed files and reject lengths. A later RunProgress
 * built on the same record name loads that state and goes on from it. The tests also check the
 * record's text form and what it refuses, how input files and folders make a run's identity and
 * record name, and how a lock file lets only one run write a record at a time.
 */
#include "run/run_progress.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "archive/fake_recman_component.h"
#include "env/held_lock_file.h"
#include "platform/drive_map.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

constexpr char kProc[] = "/srv/naro/NARO-STD/2023/CU-2023";
constexpr char kInput[] = "/srv/naro/IMPORT";
// Every record here belongs to this identity, and DecodeRunProgress refuses a record encoded for
// any other.
const RunIdentity kRun{kProc, kInput, "001"};

class RunProgressTest : public ::testing::Test {
 protected:
  // A raw pointer is kept before ownership moves to db_sql_, so tests can still set `refuse` or
  // plant records in `records` afterwards.
  RunProgressTest() : db_sql_(DbSqlComponentContext{}) {
    auto component = std::make_unique<ProgressKeepingComponent>();
    component_ = component.get();
    db_sql_.SetComponent(std::move(component));
    // Only files 0 and 2 are present; files 1 and 3 keep a default InputIdentity, and the record
    // must give all four back unchanged.
    inputs_[0] = {true, 1023, 0x1234};
    inputs_[2] = {true, 972, 0xabcdef0123456789ull};
  }

  // The record as a resumed run reads it.
  Status Load(RunProgressState* state) { return RunProgress(&db_sql_, "run-1", kRun).Load(state); }

  // Declared before progress_, so it is built first; progress_ is constructed with its address.
  DbSqlComponent db_sql_;
  ProgressKeepingComponent* component_ = nullptr;
  // Writes record "run-1"; Load builds a second RunProgress on the same name, so reads go through
  // the stored record and not through this object's memory.
  RunProgress progress_{&db_sql_, "run-1", kRun};
  std::array<InputIdentity, 4> inputs_{};
};

TEST_F(RunProgressTest, TheRecordFollowsTheRunAndAResumeGoesOnFromIt) {
  ASSERT_TRUE(progress_.Begin(inputs_).ok());
  progress_.LinesStored(0, 2);
  progress_.FileCompleted(0);
  // LinesStored takes the count so far, not an increment: 5 and then 9 leaves 9 in the record.
  progress_.LinesStored(2, 5);
  // Six lengths, the sixth being values.log's, as the decode test with five lengths shows.
  progress_.RejectsKept("C:\\ARCHIVI\\ELAB\\REJECT\\X", {10, 0, 20, 0, 90, 70});
  // Lines stored after the reject lengths must still reach the record, not only the last kind of
  // update.
  progress_.LinesStored(2, 9);
  ASSERT_TRUE(progress_.status().ok());

  RunProgressState state;
  ASSERT_TRUE(Load(&state).ok());
  EXPECT_FALSE(state.finished);
  EXPECT_EQ(state.inputs, inputs_);
  EXPECT_EQ(state.files[0], (FileProgress{true, 2}));
  EXPECT_EQ(state.files[1], (FileProgress{}));
  EXPECT_EQ(state.files[2], (FileProgress{false, 9})) << "every group's lines are stored with it";
  EXPECT_EQ(state.reject_folder, "C:\\ARCHIVI\\ELAB\\REJECT\\X");
  EXPECT_EQ(state.reject_lengths, (std::array<uint64_t, 6>{10, 0, 20, 0, 90, 70}));

  // A resumed run records on top of where the interrupted one stood.
  RunProgress resumed(&db_sql_, "run-1", kRun);
  // Loading first is what lets the resumed run keep file 0 at {completed, 2 lines}; its later
  // writes go on top of that state.
  ASSERT_TRUE(resumed.Load(&state).ok());
  // 12 replaces the interrupted run's 9 for file 2.
  resumed.LinesStored(2, 12);
  resumed.FileCompleted(2);
  resumed.RunFinished();
  ASSERT_TRUE(Load(&state).ok());
  EXPECT_TRUE(state.finished);
  EXPECT_EQ(state.inputs, inputs_);
  EXPECT_EQ(state.files[0], (FileProgress{true, 2}));
  EXPECT_EQ(state.files[2], (FileProgress{true, 12}));

  // A new run begins the record anew, naming its own reject folder.
  progress_.RejectsKept("C:\\NEW", {});
  ASSERT_TRUE(progress_.Begin(inputs_).ok());
  ASSERT_TRUE(Load(&state).ok());
  RunProgressState fresh;
  fresh.inputs = inputs_;
  fresh.reject_folder = "C:\\NEW";
  EXPECT_EQ(state, fresh);
}

TEST_F(RunProgressTest, NoRecordAndFailedWrites) {
  RunProgressState state;
  // With no record stored, Load reports not found, which is how a run tells it has nothing to
  // resume.
  EXPECT_TRUE(Load(&state).IsNotFound());

  // From here every write the component receives fails.
  component_->refuse = true;
  EXPECT_FALSE(progress_.Begin(inputs_).ok());
  progress_.LinesStored(0, 1);
  // The later LinesStored does not replace or clear the failure that Begin met.
  EXPECT_FALSE(progress_.status().ok()) << "the first failure is kept";
  // A refused Begin leaves no record behind.
  EXPECT_TRUE(Load(&state).IsNotFound());
}

TEST_F(RunProgressTest, ARecordOfAnotherRunOrUnreadableIsRefused) {
  RunProgressState state;
  state.inputs = inputs_;
  state.files[1] = {true, 40};
  state.reject_lengths = {1, 2, 3, 4, 5, 6};
  // Encoding then decoding must give the state back exactly, including file 1's 40 lines and all
  // six lengths.
  const std::string good = EncodeRunProgress(kRun, state);
  RunProgressState back;
  ASSERT_TRUE(DecodeRunProgress(good, kRun, &back).ok());
  EXPECT_EQ(back, state);
  // A record written before values.log was kept names five lengths: read
  // with none for values.log.
  {
    std::string older = good;
    // 16 is the length of the six-length reject line being replaced.
    older.replace(older.find("R\t-\t1\t2\t3\t4\t5\t6\n"), 16, "R\t-\t1\t2\t3\t4\t5\n");
    RunProgressState read;
    ASSERT_TRUE(DecodeRunProgress(older, kRun, &read).ok());
    RunProgressState expected = state;
    expected.reject_lengths[5] = 0;
    EXPECT_EQ(read, expected);
  }

  // When a pattern is not in the text, the failure is flagged and the unchanged good text is
  // returned; that text decodes, so the loop below fails too and a stale pattern cannot pass
  // unnoticed.
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string text;
  };
  // Each text differs from a valid record in one way: identity, version header, reject line, file
  // lines (which end with lines and completed flag), the 16-digit hash, the end line, or the final
  // line break.
  const Case cases[] = {
      {"another archive", EncodeRunProgress({kProc, kInput, "002"}, state)},
      {"another input folder", EncodeRunProgress({kProc, "/srv/naro/ALTRO", "001"}, state)},
      {"an earlier version", replaced("ZEFORA-PROGRESS\t4", "ZEFORA-PROGRESS\t3")},
      {"reject lengths missing", replaced("R\t-\t1\t2\t3\t4\t5\t6\n", "R\t-\t1\t2\t3\t4\n")},
      {"a reject length too many", replaced("R\t-\t1\t2\t3\t4\t5\t6\n", "R\t-\t1\t2\t3\t4\t5\t6\t7\n")},
      {"reject length not a number", replaced("R\t-\t1\t", "R\t-\tx\t")},
      {"no reject line", replaced("R\t-\t1\t2\t3\t4\t5\t6\n", "")},
      {"a file line missing", replaced("F\t3\tabsent\t-\t0\t0\n", "")},
      {"files out of order", replaced("F\t1\t", "F\t3\t")},
      {"lines not a number", replaced("\t40\t1\n", "\tx\t1\n")},
      {"hash not hex", replaced("0000000000001234", "000000000000123z")},
      {"completed neither 0 nor 1", replaced("\t40\t1\n", "\t40\t2\n")},
      {"no end line", replaced("E\t0\n", "")},
      {"last line cut", good.substr(0, good.size() - 1)},
      {"empty", ""},
  };
  // `back` is reused across cases; only the returned status is checked.
  for (const Case& c : cases) EXPECT_FALSE(DecodeRunProgress(c.text, kRun, &back).ok()) << c.name;

  // A record of another archive stored under this name makes Load report kInvalid rather than not
  // found, so a resume tells a foreign or broken record from none.
  component_->records["run-1"] = cases[0].text;
  EXPECT_EQ(Load(&back).code(), Status::Code::kInvalid);
}

// The identity of an input is presence, size and a hash of the content.
TEST(InputIdentityTest, SizeAndContentBothCount) {
  TempDir dir;
  Env* env = Env::Default();
  InputIdentity a, b, c, missing;
  ASSERT_TRUE(env->WriteFileAtomic(dir.Sub("a"), "ABCDEF\r\n").ok());
  ASSERT_TRUE(env->WriteFileAtomic(dir.Sub("b"), "ABCDEG\r\n").ok());
  ASSERT_TRUE(env->WriteFileAtomic(dir.Sub("c"), "ABCDEF\r\n\x1a").ok());
  ASSERT_TRUE(IdentifyInputFile(env, dir.Sub("a"), &a).ok());
  ASSERT_TRUE(IdentifyInputFile(env, dir.Sub("b"), &b).ok());
  ASSERT_TRUE(IdentifyInputFile(env, dir.Sub("c"), &c).ok());
  // A file that is not there is no error: it is identified as not present.
  ASSERT_TRUE(IdentifyInputFile(env, dir.Sub("none"), &missing).ok());
  EXPECT_TRUE(a.present);
  EXPECT_EQ(a.size, 8u);
  // a and b have the same size and differ in one byte, so only the hash tells them apart; c has
  // one extra byte.
  EXPECT_EQ(a.size, b.size);
  EXPECT_NE(a.hash, b.hash);
  EXPECT_NE(a, c);
  EXPECT_FALSE(missing.present);
}

// The name follows what makes the run that run, and nothing else.
TEST(RecordNameTest, OneForEachArchiveFoldersAndInputFiles) {
  std::array<InputIdentity, 4> inputs{};
  inputs[0] = {true, 1023, 0x1234};
  inputs[2] = {true, 972, 0xabcdef0123456789ull};
  // The name depends only on the run identity and the four input identities, so building the same
  // identity again gives the same name.
  const std::string name = RunProgress::RecordName(kRun, inputs);
  EXPECT_EQ(name, RunProgress::RecordName(RunIdentity{kProc, kInput, "001"}, inputs));
  // "run-" followed by 16 characters.
  EXPECT_EQ(name.size(), 4u + 16u);
  EXPECT_EQ(name.rfind("run-", 0), 0u);

  struct Case {
    const char* name;
    RunIdentity run;
    size_t file;          // the input changed, when `changed` is set
    InputIdentity input;
    bool changed;
  };
  // Changing any one of archive, procedure folder, input folder, or one file's size, content or
  // presence must give another name.
  const Case cases[] = {
      {"another archive", {kProc, kInput, "002"}, 0, {}, false},
      {"another procedure folder", {"/srv/naro/NARO-STD/2022/CU-2022", kInput, "001"}, 0, {}, false},
      {"another input folder", {kProc, "/srv/naro/ALTRO", "001"}, 0, {}, false},
      {"a file of another size", kRun, 0, {true, 1024, 0x1234}, true},
      {"a file of another content", kRun, 2, {true, 972, 0xabcdef0123456788ull}, true},
      {"a file that appeared", kRun, 3, {true, 0, 0xcbf29ce484222325ull}, true},
      {"a file that vanished", kRun, 0, {}, true},
  };
  for (const Case& c : cases) {
    std::array<InputIdentity, 4> other = inputs;
    if (c.changed) other[c.file] = c.input;
    EXPECT_NE(name, RunProgress::RecordName(c.run, other)) << c.name;
  }
}

// Every spelling of the folders, and every workstation whose drive leads to
// the same host folder, is the same run.
TEST(IdentifyRunTest, TheSameFoldersWhateverTheSpellingOrTheWorkstation) {
  TempDir dir;
  Env* env = Env::Default();
  const std::string root = dir.Sub("share");
  for (const char* folder : {"share", "share/NARO-STD", "share/NARO-STD/2023", "share/NARO-STD/2023/CU-2023",
                             "share/IMPORT", "ws1", "ws2"}) {
    ASSERT_TRUE(env->CreateDir(dir.Sub(folder)).ok()) << folder;
  }
  // The second workstation reaches the share through a link.
  ASSERT_TRUE(env->CreateSymlink(root, dir.Sub("mnt")).ok());
  ASSERT_TRUE(DriveMap(env, dir.Sub("ws1")).MapDrive('C', root).ok());
  ASSERT_TRUE(DriveMap(env, dir.Sub("ws2")).MapDrive('S', dir.Sub("mnt")).ok());

  std::string real_root;
  ASSERT_TRUE(env->RealPath(root, &real_root).ok());
  // Built from the resolved share path, as the identity holds the resolved host folder.
  RunIdentity expected{real_root + "/NARO-STD/2023/CU-2023", real_root + "/IMPORT", "001"};
  struct Case {
    const char* name;
    std::string prefix;
    std::string procedure;
    std::string input;
  };
  // The same two folders spelled with other case, separators, dot segments, trailing separators or
  // another drive must all resolve to the expected identity.
  const Case cases[] = {
      {"as the installation spells it", dir.Sub("ws1"), "C:\\NARO-STD\\2023\\CU-2023", "C:\\IMPORT\\"},
      {"prefix with a trailing slash", dir.Sub("ws1") + "/", "C:\\NARO-STD\\2023\\CU-2023", "C:\\IMPORT\\"},
      {"other case, no trailing separator", dir.Sub("ws1"), "c:\\naro-std\\2023\\cu-2023", "c:\\import"},
      {"forward slashes and dot segments", dir.Sub("ws1"), "C:/NARO-STD/2023/./CU-2023/", "C:/ALTRO/../IMPORT/"},
      {"another workstation, another drive", dir.Sub("ws2"), "S:\\NARO-STD\\2023\\CU-2023", "S:\\IMPORT\\"},
  };
  for (const Case& c : cases) {
    DriveMap drives(env, c.prefix);
    RunIdentity run;
    ASSERT_TRUE(IdentifyRun(env, drives, c.procedure, c.input, "001", &run).ok()) << c.name;
    EXPECT_EQ(run.procedure_folder, expected.procedure_folder) << c.name;
    EXPECT_EQ(run.input_folder, expected.input_folder) << c.name;
    EXPECT_EQ(run.archive, "001");
  }

  // A folder that is not there is named by its place; one on no drive fails.
  DriveMap drives(env, dir.Sub("ws1"));
  RunIdentity run;
  // NONE does not exist, yet the call succeeds and names it by its place under the share.
  ASSERT_TRUE(IdentifyRun(env, drives, "C:\\NARO-STD\\2023\\CU-2023", "C:\\NONE\\", "001", &run).ok());
  EXPECT_EQ(run.input_folder, real_root + "/NONE");
  // Q is mapped on neither workstation, so the path cannot be resolved.
  EXPECT_FALSE(IdentifyRun(env, drives, "C:\\NARO-STD\\2023\\CU-2023", "Q:\\IMPORT\\", "001", &run).ok());
}

// The lock file that claims a record: one run at a time, given up when the
// run goes; a declined run leaves the record alone.
TEST_F(RunProgressTest, OneRunAtATimeClaimsTheRecord) {
  TempDir dir;
  Env* env = Env::Default();
  const std::string contents = LockFileContents(1, "MROSSI", env->ProcessId());
  auto first = std::make_unique<RunProgress>(&db_sql_, "run-1", kRun);
  // Claim comes before Begin; the claim is taken by a lock file in the given folder.
  ASSERT_TRUE(first->Claim(env, dir.path(), contents).ok());
  ASSERT_TRUE(first->Begin(inputs_).ok());
  first->LinesStored(0, 7);

  RunProgress second(&db_sql_, "run-1", kRun);
  // The same record name means the same lock file, already held by the first run.
  EXPECT_TRUE(second.Claim(env, dir.path(), contents).IsBusy()) << "the first run holds it";
  // After Decline, Begin returns the declined status and the other calls write nothing, so file 0
  // keeps the first run's 7 lines and the record stays unfinished.
  second.Decline(Status::Busy("another run is under way"));
  EXPECT_TRUE(second.Begin(inputs_).IsBusy());
  second.LinesStored(0, 2);
  second.RunFinished();
  EXPECT_TRUE(second.status().IsBusy());
  RunProgressState state;
  ASSERT_TRUE(Load(&state).ok());
  EXPECT_EQ(state.files[0], (FileProgress{false, 7})) << "the declined run wrote nothing";
  EXPECT_FALSE(state.finished);

  RunProgress other_files(&db_sql_, "run-2", kRun);
  // A different record name gives a different lock file, so both claims can be held at once.
  EXPECT_TRUE(other_files.Claim(env, dir.path(), contents).ok()) << "another record, another lock file";

  const std::string claim_path = dir.Sub(first->ClaimFileName());
  EXPECT_EQ(first->ClaimFileName(), "ZEFORA-run-1.ope");
  // Destroying the run removes its lock file, so a third run can claim the record.
  first.reset();
  FileInfo info;
  EXPECT_TRUE(env->GetFileInfo(claim_path, &info).IsNotFound()) << "given up with the run";
  RunProgress third(&db_sql_, "run-1", kRun);
  EXPECT_TRUE(third.Claim(env, dir.path(), contents).ok());
}

}  // namespace
}  // namespace zefora
