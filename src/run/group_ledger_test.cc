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
  // without payee when `without_payee`), or skipped for `reason`, and
  // entered in the ledger.
  void Line(uint64_t number, bool added, SkipReason reason = SkipReason::kUnknownAgent, bool without_payee = false) {
    FileSummary& file = summary_.file(kAut);
    const ImportedCounts counted_before = ImportedCounts::Of(file);
    const auto skipped_before = file.skipped;
    ++file.lines_read;
    if (added) {
      ++file.income_added;
      if (without_payee) ++file.without_payee;
    } else {
      file.Skip(reason);
    }
    ledger_.Add(kAut, number, "line " + std::to_string(number) + "\r\n", "KEY", counted_before, skipped_before, file);
  }
  void LineWithoutPayee(uint64_t number) { Line(number, true, SkipReason::kUnknownAgent, true); }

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
  ledger_.Settle(&rejects_);
  EXPECT_EQ(ledger_.size(), 0u);
  EXPECT_EQ(summary_.file(kAut).income_added, 1u);
  EXPECT_EQ(RejectLog(), std::string(RejectFiles::kLogHeader) + "CU-AUT\t2\tKEY\tunknown agent\tneeds_action\n");
}

TEST_F(GroupLedgerTest, ARefusedGroupCountsEveryLineAsNotReached) {
  LineWithoutPayee(1);
  ledger_.Settle(&rejects_);  // an earlier group, stored
  Line(2, true);
  Line(3, false);
  LineWithoutPayee(4);
  ledger_.TakeBack(&summary_, &rejects_);
  const FileSummary& file = summary_.file(kAut);
  EXPECT_EQ(file.income_added, 1u);
  EXPECT_EQ(file.without_payee, 1u);
  EXPECT_EQ(file.skipped[static_cast<size_t>(SkipReason::kUnknownAgent)], 0u);
  EXPECT_EQ(file.skipped[static_cast<size_t>(SkipReason::kNotReached)], 3u);
  EXPECT_EQ(file.lines_read, 4u);
  EXPECT_EQ(RejectLog(), std::string(RejectFiles::kLogHeader) + "CU-AUT\t2\tKEY\tnot reached\tneeds_action\n" +
                             "CU-AUT\t3\tKEY\tnot reached\tneeds_action\n" +
                             "CU-AUT\t4\tKEY\tnot reached\tneeds_action\n");
  std::string rej;
  Env::Default()->ReadFile(dir_.Sub("rejects") + "/CU-AUT.rej", &rej);
  EXPECT_EQ(rej, "line 2\r\nline 3\r\nline 4\r\n");
}

}  // namespace
}  // namespace zefora
