#include "run/run_progress.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

constexpr char kProc[] = "C:\\NARO-STD\\2023\\CU-2023";
constexpr char kInput[] = "C:\\IMPORT\\";
constexpr char kArchive[] = "001";

class RunProgressTest : public ::testing::Test {
 protected:
  RunProgressTest() : journal_(dir_.Sub("progress/001.journal")), progress_(Env::Default(), journal_) {
    inputs_[0] = {true, 1023, 0x1234};
    inputs_[2] = {true, 972, 0xabcdef0123456789ull};
  }

  // Loads the journal as a resume reads it.
  Status Load(bool* interrupted) { return progress_.Load(kProc, kInput, kArchive, interrupted, &loaded_, &files_); }

  TempDir dir_;
  std::string journal_;
  RunProgress progress_;
  std::array<InputIdentity, 4> inputs_{};
  std::array<InputIdentity, 4> loaded_{};
  std::array<FileProgress, 4> files_{};
};

TEST_F(RunProgressTest, EveryGroupButTheLastIsStoredForSure) {
  const std::string key("0001026000\0" "00002", 16);
  ASSERT_TRUE(progress_.Begin(kProc, kInput, kArchive, inputs_).ok());
  progress_.GroupCommitting(0, 2, "");
  progress_.FileCompleted(0);
  progress_.GroupCommitting(2, 5, "");
  progress_.GroupCommitting(2, 9, key);
  ASSERT_TRUE(progress_.status().ok());

  bool interrupted = false;
  ASSERT_TRUE(Load(&interrupted).ok());
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(loaded_, inputs_);
  EXPECT_TRUE(files_[0].completed);
  EXPECT_EQ(files_[0].lines_done, 2u);
  EXPECT_EQ(files_[0].pending_line, 0u);
  EXPECT_FALSE(files_[2].completed);
  EXPECT_EQ(files_[2].lines_done, 5u) << "the group before the last one";
  EXPECT_EQ(files_[2].pending_line, 9u);
  EXPECT_EQ(files_[2].pending_key, key);

  // The file's end written after the last group: that group is stored.
  progress_.FileCompleted(2);
  ASSERT_TRUE(Load(&interrupted).ok());
  EXPECT_EQ(files_[2].lines_done, 9u);
  EXPECT_EQ(files_[2].pending_line, 0u);
  EXPECT_TRUE(files_[2].pending_key.empty());
}

TEST_F(RunProgressTest, NothingToResume) {
  bool interrupted = true;
  EXPECT_TRUE(Load(&interrupted).IsNotFound()) << "no journal";

  ASSERT_TRUE(progress_.Begin(kProc, kInput, kArchive, inputs_).ok());
  progress_.GroupCommitting(0, 1, "");
  progress_.RunFinished();
  ASSERT_TRUE(Load(&interrupted).ok());
  EXPECT_FALSE(interrupted) << "a finished run";
}

TEST_F(RunProgressTest, ALineCutByTheDeathOfTheProcessIsIgnored) {
  ASSERT_TRUE(progress_.Begin(kProc, kInput, kArchive, inputs_).ok());
  progress_.GroupCommitting(1, 7, "");
  progress_.GroupCommitting(1, 8, "");
  ASSERT_TRUE(Env::Default()->AppendFile(journal_, "P\t1\t9\t").ok());  // no line end
  bool interrupted = false;
  ASSERT_TRUE(Load(&interrupted).ok());
  EXPECT_EQ(files_[1].lines_done, 7u);
  EXPECT_EQ(files_[1].pending_line, 8u);
}

TEST_F(RunProgressTest, AJournalOfAnotherRunOrUnreadableIsRefused) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string header = std::string("ZEFORA-PROGRESS\t1\t") + kProc + "\t" + kInput + "\t" + kArchive + "\n";
  const std::string identities = "F\t0\tabsent\nF\t1\tabsent\nF\t2\tabsent\nF\t3\tabsent\n";
  const Case cases[] = {
      {"another archive", std::string("ZEFORA-PROGRESS\t1\t") + kProc + "\t" + kInput + "\t002\n" + identities},
      {"another version", std::string("ZEFORA-PROGRESS\t2\t") + kProc + "\t" + kInput + "\t001\n" + identities},
      {"identities missing", header + "F\t0\tabsent\n"},
      {"file index out of range", header + identities + "P\t4\t1\t\n"},
      {"line not a number", header + identities + "P\t0\tx\t\n"},
      {"key not hex", header + identities + "P\t2\t1\tzz\n"},
      {"unknown entry", header + identities + "Q\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Env::Default()->CreateDir(dir_.Sub("progress")).ok() ||
                Env::Default()->CreateDir(dir_.Sub("progress")).IsAlreadyExists());
    ASSERT_TRUE(Env::Default()->WriteFileAtomic(journal_, c.text).ok());
    bool interrupted = false;
    EXPECT_FALSE(Load(&interrupted).ok()) << c.name;
  }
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

TEST(JournalPathTest, OnePerFoldersAndArchiveWhateverTheCase) {
  std::string a = RunProgress::JournalPath("/p", kProc, kInput, "001");
  EXPECT_EQ(a, RunProgress::JournalPath("/p", "c:\\naro-std\\2023\\cu-2023", "c:\\import\\", "001"));
  EXPECT_NE(a, RunProgress::JournalPath("/p", kProc, "C:\\ALTRO\\", "001"));
  EXPECT_NE(a, RunProgress::JournalPath("/p", kProc, kInput, "002"));
  EXPECT_EQ(a.rfind("/p/progress/001-", 0), 0u);
}

}  // namespace
}  // namespace zefora
