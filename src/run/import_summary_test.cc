// The summary written at the end of a run.
#include "run/import_summary.h"

#include <csignal>

#include <gtest/gtest.h>

namespace zefora {
namespace {

TEST(ImportSummaryTest, OneLinePerFileWithTheSkipReasons) {
  ImportSummary s;
  s.files_looked_at = true;
  s.input_folder = "C:\\DATI CU\\";
  // Slot 0 is CU-ANA, as the kInputFiles order sets it.
  FileSummary& ana = s.file(0);
  ana.present = ana.imported = true;
  ana.lines_read = 5;
  ana.agents_created = 3;
  ana.agents_updated = 1;
  ana.Skip(SkipReason::kBlankKey);
  // This file is present but not imported, so its line reads "not imported" with no counts.
  s.file(1).present = true;
  FileSummary& aut = s.file(2);
  aut.present = aut.imported = true;
  aut.lines_read = 1;
  // Zero records still print a count, "0 income records added", and a single line read takes the
  // singular.
  aut.income_added = 0;
  aut.Skip(SkipReason::kUnknownAgent);
  FileSummary& pro = s.file(3);
  pro.present = pro.imported = true;
  pro.lines_read = 4;
  pro.commissions_added = 2;
  pro.Skip(SkipReason::kMarked);
  pro.Skip(SkipReason::kLockRefused);

  // The skip lines are indented by nine blank columns, under the padded names.
  EXPECT_EQ(s.Format(),
            "zefora: import summary for C:\\DATI CU\\\n"
            "  CU-ANA   5 lines read: 3 agents created, 1 updated\n"
            "           1 skipped: 1 blank key\n"
            "  PERC-ANA not imported\n"
            "  CU-AUT   1 line read: 0 income records added\n"
            "           1 skipped: 1 unknown agent\n"
            "  CU-PRO   4 lines read: 2 commission records added\n"
            "           2 skipped: 1 marked in table 88, 1 lock refused\n");
}

TEST(ImportSummaryTest, SaysWhyNothingWasImportedAndWhatStoppedTheRun) {
  ImportSummary s;
  s.files_looked_at = true;
  s.files_refused = true;
  s.stop_signal = SIGTERM;
  std::string text = s.Format();
  EXPECT_NE(text.find("refused by the check"), std::string::npos) << text;
  EXPECT_NE(text.find("CU-ANA   not present"), std::string::npos) << text;
  EXPECT_NE(text.find("SIGTERM"), std::string::npos) << text;

  ImportSummary early;
  // A summary left at its defaults has files_looked_at false, so it lists no file at all.
  text = early.Format();
  EXPECT_NE(text.find("ended before the input files were read"), std::string::npos) << text;
  EXPECT_EQ(text.find("CU-ANA"), std::string::npos) << text;
  early.nothing_to_import = true;
  // With nothing_to_import set, the "ended before" line gives way to the user-number line.
  EXPECT_EQ(early.Format(), "zefora: import summary\n  user number 0: no file was imported\n");
}

}  // namespace
}  // namespace zefora
