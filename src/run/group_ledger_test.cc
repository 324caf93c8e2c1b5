#include "run/group_ledger.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/test_temp_dir.h"
#include "run/input_files.h"

namespace zefora {
namespace {

constexpr size_t kAut = 2;  // CU-AUT in kInputFiles

class GroupLedgerTest : public ::testing::Test {
 protected:
  void SetUp() override { rejects_.SetFolder(dir_.Sub("rejects"), "C:\\REJECT"); }

  // Line `number` of CU-AUT counted as an income record added (stored
  // without payee when `without_payee`), or skipped
  // for `reason`, and entered in the ledger.
  void Line(uint64_t number, bool added, SkipReason reason = SkipReason::kUnknownAgent, bool without_payee = false) {
    FileSummary tally;
    if (added) {
      ++tally.income_added;
      if (without_payee) ++tally.without_payee;
    } else {
      tally.Skip(reason);
    }
    FileSummary& file = summary_.file(kAut);
    ++file.lines_read;
    file.Add(tally);
    ledger_.Add(kAut, number, "line " + std::to_string(number) + "\r\n", "KEY", tally);
  }

  // The group commits: its rejects are written first, then it is stored.
  void Commit() {
    ledger_.WriteRejects(&rejects_);
    rejects_.Sync();
    ledger_.Clear();
    rejects_.MarkCommitted();
  }

  std::string RejectLog() {
    std::string text;
    Env::Default()->ReadFile(dir_.Sub("rejects") + "/" + RejectFiles::kLogName, &text);
    return text;
  }

  TempDir dir_;
  ImportSummary summary_;
  RejectFiles rejects_{Env::Default()};
  GroupLedger ledger_;
};

TEST_F(GroupLedgerTest, ACommittedGroupWritesTheRejectsOfItsSkippedLines) {
  Line(1, true);
  Line(2, false);
  Commit();
  EXPECT_EQ(ledger_.size(), 0u);
  EXPECT_EQ(summary_.file(kAut).income_added, 1u);
  EXPECT_EQ(RejectLog(), std::string(RejectFiles::kLogHeader) + "CU-AUT\t2\tKEY\tunknown agent\tneeds_action\n");
}

TEST_F(GroupLedgerTest, ARefusedGroupCountsEveryLineAsNotReached) {
  Line(1, false, SkipReason::kMarked);
  Commit();  // an earlier group, stored
  Line(2, true);
  Line(3, false);
  Line(4, true, SkipReason::kUnknownAgent, /*without_payee=*/true);
  // Its rejects are written before the commit, which then fails: they are
  // cut back, and every line of the group is written as not reached.
  ledger_.WriteRejects(&rejects_);
  rejects_.BackToCommitted();
  ledger_.TakeBack(&summary_, &rejects_);
  const FileSummary& file = summary_.file(kAut);
  EXPECT_EQ(file.income_added, 0u);
  EXPECT_EQ(file.without_payee, 0u);
  EXPECT_EQ(file.skipped[static_cast<size_t>(SkipReason::kMarked)], 1u);
  EXPECT_EQ(file.skipped[static_cast<size_t>(SkipReason::kUnknownAgent)], 0u);
  EXPECT_EQ(file.skipped[static_cast<size_t>(SkipReason::kNotReached)], 3u);
  EXPECT_EQ(file.lines_read, 4u);
  EXPECT_EQ(RejectLog(), std::string(RejectFiles::kLogHeader) + "CU-AUT\t1\tKEY\tmarked in table 88\tdata_rule\n" +
                             "CU-AUT\t2\tKEY\tnot reached\tneeds_action\n" +
                             "CU-AUT\t3\tKEY\tnot reached\tneeds_action\n" +
                             "CU-AUT\t4\tKEY\tnot reached\tneeds_action\n");
  std::string rej;
  Env::Default()->ReadFile(dir_.Sub("rejects") + "/CU-AUT.rej", &rej);
  EXPECT_EQ(rej, "line 1\r\nline 2\r\nline 3\r\nline 4\r\n");
}

// A run killed after writing rejects that its last commit does not cover:
// the resumed run goes on in the same folder, cut back to what the commit
// named, so that the lines it does again are in the reject files once.
TEST_F(GroupLedgerTest, AResumedRunCutsTheRejectFilesBackToTheLastCommit) {
  Line(1, false, SkipReason::kBlankKey);
  Commit();
  const RejectFiles::Lengths committed = rejects_.CurrentLengths();
  Line(2, false, SkipReason::kUnknownAgent);
  ledger_.WriteRejects(&rejects_);  // written, then killed before the commit
  rejects_.Add("CU-AUT", 3, "line 3\r\n", "KEY", SkipReason::kNotReached);

  RejectFiles resumed(Env::Default());
  resumed.ContinueIn(dir_.Sub("rejects"), "C:\\REJECT", committed);
  resumed.Add("CU-AUT", 2, "line 2\r\n", "KEY", SkipReason::kUnknownAgent);
  EXPECT_EQ(RejectLog(), std::string(RejectFiles::kLogHeader) + "CU-AUT\t1\tKEY\tblank key\tdata_rule\n" +
                             "CU-AUT\t2\tKEY\tunknown agent\tneeds_action\n");
  std::string rej;
  Env::Default()->ReadFile(dir_.Sub("rejects") + "/CU-AUT.rej", &rej);
  EXPECT_EQ(rej, "line 1\r\nline 2\r\n");
  EXPECT_EQ(resumed.files(), std::vector<std::string>{"CU-AUT"});

  // An interrupted run that wrote no reject line never made its folder: the
  // resumed run makes it with its first line.
  RejectFiles fresh(Env::Default());
  fresh.ContinueIn(dir_.Sub("never-made"), "C:\\NEVER", RejectFiles::Lengths{});
  fresh.Add("CU-AUT", 4, "line 4\r\n", "KEY", SkipReason::kBlankKey);
  fresh.AddValues("CU-AUT", 5, {ValueFinding{135, 146, "IMP_212", "1,5", "1.00", ValueProblem::kDecimalComma}}, false);
  EXPECT_TRUE(fresh.status().ok()) << fresh.status().ToString();
  EXPECT_EQ(fresh.ValuesListed(10, nullptr), 1u);
}

// values.log is kept like the reject files: the values of a group's lines
// are listed before its commit, taken back with a commit that fails, and a
// resumed run cuts the list back to its last commit and goes on with it.
TEST_F(GroupLedgerTest, ValuesToCheckAreListedWithTheirGroupOnly) {
  ValueFinding comma;
  comma.first_column = 135;
  comma.last_column = 146;
  comma.field = "IMP_212";
  comma.text = "1500,50     ";
  comma.stored = "1500.00";
  comma.problem = ValueProblem::kDecimalComma;
  ValueFinding date = comma;
  date.first_column = 74;
  date.last_column = 81;
  date.field = "DATA_106";
  date.text = "31022023";
  date.stored = "20230231";
  date.problem = ValueProblem::kNotADate;
  auto values_log = [this] {
    std::string text;
    Env::Default()->ReadFile(dir_.Sub("rejects") + "/" + RejectFiles::kValuesName, &text);
    return text;
  };
  const std::string header = RejectFiles::kValuesHeader;
  const std::string line1 = "CU-AUT\t1\tIMP_212\t135-146\t1500,50     \t1500.00\tdecimal comma\tstored\n";
  const std::string line2 = "CU-AUT\t2\tDATA_106\t74-81\t31022023\t20230231\tnot a date\trefused\n";

  FileSummary stored;
  stored.income_added = 1;
  stored.values_to_check = 1;
  ledger_.Add(kAut, 1, "line 1\r\n", "KEY", stored, {comma});
  Commit();
  EXPECT_EQ(values_log(), header + line1);
  EXPECT_EQ(rejects_.ValuesListed(10, nullptr), 1u);
  const RejectFiles::Lengths committed = rejects_.CurrentLengths();
  EXPECT_EQ(committed[RejectFiles::kValuesIndex], header.size() + line1.size());

  // A group whose commit fails: its values go with it.
  FileSummary refused;
  refused.Skip(SkipReason::kValueToCheck);
  ledger_.Add(kAut, 2, "line 2\r\n", "KEY", refused, {date});
  ledger_.WriteRejects(&rejects_);
  EXPECT_EQ(values_log(), header + line1 + line2);
  rejects_.BackToCommitted();
  ledger_.TakeBack(&summary_, &rejects_);
  EXPECT_EQ(values_log(), header + line1);

  // Killed after listing values its last commit does not cover: the
  // resumed run cuts them off, lists them again once, and counts them all.
  rejects_.AddValues("CU-AUT", 2, {date}, true);
  RejectFiles resumed(Env::Default());
  resumed.ContinueIn(dir_.Sub("rejects"), "C:\\REJECT", committed);
  EXPECT_EQ(values_log(), header + line1);
  resumed.AddValues("CU-AUT", 2, {date, comma}, true);
  std::vector<std::vector<std::string>> first;
  EXPECT_EQ(resumed.ValuesListed(2, &first), 3u);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1], (std::vector<std::string>{"CU-AUT", "2", "DATA_106", "74-81", "31022023", "20230231",
                                                "not a date", "refused"}));
  EXPECT_EQ(resumed.values_windows_path(), "C:\\REJECT\\values.log");

  // Cut back to nothing, the list begins again with its header.
  RejectFiles again(Env::Default());
  again.ContinueIn(dir_.Sub("rejects"), "C:\\REJECT", RejectFiles::Lengths{});
  EXPECT_EQ(again.ValuesListed(10, nullptr), 0u);
  again.AddValues("CU-AUT", 1, {comma}, false);
  EXPECT_EQ(values_log(), header + line1);
}

}  // namespace
}  // namespace zefora
