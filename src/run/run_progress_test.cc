#include "run/run_progress.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "archive/fake_recman_component.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

constexpr char kProc[] = "C:\\NARO-STD\\2023\\CU-2023";
constexpr char kInput[] = "C:\\IMPORT\\";
const RunIdentity kRun{kProc, kInput, "001"};

// A record manager that keeps its progress records in a map; `refuse`
// makes the writes fail.
class ProgressKeepingComponent : public FakeRecmanComponent {
 public:
  int16_t PutProgress(const std::string& name, const std::string& value) override {
    if (refuse) return recman_status::kIoError;
    records[name] = value;
    return recman_status::kOk;
  }
  int16_t GetProgress(const std::string& name, std::string& value) override {
    auto it = records.find(name);
    if (it == records.end()) return recman_status::kKeyNotFound;
    value = it->second;
    return recman_status::kOk;
  }
  std::map<std::string, std::string> records;
  bool refuse = false;
};

class RunProgressTest : public ::testing::Test {
 protected:
  RunProgressTest() : db_sql_(DbSqlComponentContext{}) {
    auto component = std::make_unique<ProgressKeepingComponent>();
    component_ = component.get();
    db_sql_.SetComponent(std::move(component));
    inputs_[0] = {true, 1023, 0x1234};
    inputs_[2] = {true, 972, 0xabcdef0123456789ull};
  }

  // The record as a resumed run reads it.
  Status Load(RunProgressState* state) { return RunProgress(&db_sql_, "run-1", kRun).Load(state); }

  DbSqlComponent db_sql_;
  ProgressKeepingComponent* component_ = nullptr;
  RunProgress progress_{&db_sql_, "run-1", kRun};
  std::array<InputIdentity, 4> inputs_{};
};

TEST_F(RunProgressTest, TheRecordFollowsTheRunAndAResumeGoesOnFromIt) {
  ASSERT_TRUE(progress_.Begin(inputs_).ok());
  progress_.LinesStored(0, 2);
  progress_.FileCompleted(0);
  progress_.LinesStored(2, 5);
  progress_.RejectsKept("C:\\ARCHIVI\\ELAB\\REJECT\\X", {10, 0, 20, 0, 90});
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
  EXPECT_EQ(state.reject_lengths, (std::array<uint64_t, 5>{10, 0, 20, 0, 90}));

  // A resumed run records on top of where the interrupted one stood.
  RunProgress resumed(&db_sql_, "run-1", kRun);
  ASSERT_TRUE(resumed.Load(&state).ok());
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
  EXPECT_TRUE(Load(&state).IsNotFound());

  component_->refuse = true;
  EXPECT_FALSE(progress_.Begin(inputs_).ok());
  progress_.LinesStored(0, 1);
  EXPECT_FALSE(progress_.status().ok()) << "the first failure is kept";
  EXPECT_TRUE(Load(&state).IsNotFound());
}

TEST_F(RunProgressTest, ARecordOfAnotherRunOrUnreadableIsRefused) {
  RunProgressState state;
  state.inputs = inputs_;
  state.files[1] = {true, 40};
  state.reject_lengths = {1, 2, 3, 4, 5};
  const std::string good = EncodeRunProgress(kRun, state);
  RunProgressState back;
  ASSERT_TRUE(DecodeRunProgress(good, kRun, &back).ok());
  EXPECT_EQ(back, state);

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
  const Case cases[] = {
      {"another archive", EncodeRunProgress({kProc, kInput, "002"}, state)},
      {"another input folder", EncodeRunProgress({kProc, "C:\\ALTRO\\", "001"}, state)},
      {"another version", replaced("ZEFORA-PROGRESS\t3", "ZEFORA-PROGRESS\t2")},
      {"reject lengths missing", replaced("R\t-\t1\t2\t3\t4\t5\n", "R\t-\t1\t2\t3\t4\n")},
      {"reject length not a number", replaced("R\t-\t1\t", "R\t-\tx\t")},
      {"no reject line", replaced("R\t-\t1\t2\t3\t4\t5\n", "")},
      {"a file line missing", replaced("F\t3\tabsent\t-\t0\t0\n", "")},
      {"files out of order", replaced("F\t1\t", "F\t3\t")},
      {"lines not a number", replaced("\t40\t1\n", "\tx\t1\n")},
      {"hash not hex", replaced("0000000000001234", "000000000000123z")},
      {"completed neither 0 nor 1", replaced("\t40\t1\n", "\t40\t2\n")},
      {"no end line", replaced("E\t0\n", "")},
      {"last line cut", good.substr(0, good.size() - 1)},
      {"empty", ""},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeRunProgress(c.text, kRun, &back).ok()) << c.name;

  component_->records["run-1"] = cases[0].text;
  EXPECT_EQ(Load(&back).code(), Status::Code::kInvalid);
}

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
  ASSERT_TRUE(IdentifyInputFile(env, dir.Sub("none"), &missing).ok());
  EXPECT_TRUE(a.present);
  EXPECT_EQ(a.size, 8u);
  EXPECT_EQ(a.size, b.size);
  EXPECT_NE(a.hash, b.hash);
  EXPECT_NE(a, c);
  EXPECT_FALSE(missing.present);
}

TEST(RecordNameTest, OnePerWorkstationAndFoldersWhateverTheCase) {
  std::string a = RunProgress::RecordName("ws1", "/p", kProc, kInput);
  EXPECT_EQ(a, RunProgress::RecordName("ws1", "/p", "c:\\naro-std\\2023\\cu-2023", "c:\\import\\"));
  EXPECT_NE(a, RunProgress::RecordName("ws1", "/p", kProc, "C:\\ALTRO\\"));
  EXPECT_NE(a, RunProgress::RecordName("ws2", "/p", kProc, kInput)) << "another machine";
  EXPECT_NE(a, RunProgress::RecordName("ws1", "/q", kProc, kInput)) << "another prefix";
  EXPECT_EQ(a.size(), 4u + 16u);
  EXPECT_EQ(a.rfind("run-", 0), 0u);
}

}  // namespace
}  // namespace zefora
