// The reject files: lines not reached listed as ranges when a resumed run
// can finish them, copied otherwise, and the ranges cut off by the resumed
// run that goes on in the folder.
#include "run/reject_files.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

std::string Read(const std::string& path) {
  std::string text;
  Env::Default()->ReadFile(path, &text);
  return text;
}

std::string Line(int n) { return "line " + std::to_string(n) + "\r\n"; }

TEST(RejectFilesTest, LinesNotReachedAreRangesWhenAResumeCanFinishThem) {
  struct Case {
    const char* name;
    bool ranges;
    std::string log;  // after the header
    std::string aut_rej;
  };
  const std::string blank = "CU-AUT\t2\t?\tblank key\tdata_rule\n";
  const Case cases[] = {
      {"resumable: ranges, no copies", true,
       blank + "CU-AUT\t3-5\t\tlines 3-5 of CU-AUT not reached; finish with zefora --resume\tneeds_action\n"
               "CU-AUT\t9\t\tline 9 of CU-AUT not reached; finish with zefora --resume\tneeds_action\n"
               "CU-PRO\t1-4\t\tlines 1-4 of CU-PRO not reached; finish with zefora --resume\tneeds_action\n",
       Line(2)},
      {"no progress record: copied as before", false,
       blank + "CU-AUT\t3\tK\tnot reached\tneeds_action\nCU-AUT\t4\tK\tnot reached\tneeds_action\n"
               "CU-AUT\t5\tK\tnot reached\tneeds_action\nCU-AUT\t9\tK\tnot reached\tneeds_action\n",
       Line(2) + Line(3) + Line(4) + Line(5) + Line(9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RejectFiles rejects(Env::Default());
    rejects.SetFolder(dir.Sub("R"), "C:\\R");
    if (c.ranges) rejects.ListNotReachedAsRanges();
    rejects.Add("CU-AUT", 2, Line(2), "\t", SkipReason::kBlankKey);
    rejects.MarkCommitted();
    for (int n : {3, 4, 5, 9}) rejects.Add("CU-AUT", n, Line(n), "K", SkipReason::kNotReached);
    // Lines not read cannot be copied: only a range names them.
    rejects.NotReachedRange("CU-PRO", 1, 4);
    rejects.WriteNotReachedRanges();
    ASSERT_TRUE(rejects.status().ok()) << rejects.status().ToString();
    EXPECT_TRUE(rejects.any());
    EXPECT_EQ(Read(dir.Sub("R/rejects.log")), std::string(RejectFiles::kLogHeader) + c.log);
    EXPECT_EQ(Read(dir.Sub("R/CU-AUT.rej")), c.aut_rej);
    FileInfo info;
    EXPECT_FALSE(Env::Default()->GetFileInfo(dir.Sub("R/CU-PRO.rej"), &info).ok());
  }
}

// The ranges follow the last commit: the resumed run that goes on in the
// folder cuts them off, and writes its own lines where they stood.
TEST(RejectFilesTest, AResumedRunCutsTheRangesOff) {
  TempDir dir;
  RejectFiles stopped(Env::Default());
  stopped.SetFolder(dir.Sub("R"), "C:\\R");
  stopped.ListNotReachedAsRanges();
  stopped.Add("CU-AUT", 2, Line(2), "K", SkipReason::kUnknownAgent);
  stopped.MarkCommitted();
  const RejectFiles::Lengths committed = stopped.CurrentLengths();
  stopped.Add("CU-AUT", 3, Line(3), "K", SkipReason::kNotReached);
  stopped.WriteNotReachedRanges();
  ASSERT_NE(Read(dir.Sub("R/rejects.log")).find("not reached"), std::string::npos);

  RejectFiles resumed(Env::Default());
  resumed.ContinueIn(dir.Sub("R"), "C:\\R", committed);
  EXPECT_EQ(resumed.earlier_needs_action(), 1u);
  resumed.Add("CU-AUT", 4, Line(4), "K", SkipReason::kUnknownAgent);
  EXPECT_EQ(Read(dir.Sub("R/rejects.log")), std::string(RejectFiles::kLogHeader) +
                                                "CU-AUT\t2\tK\tunknown agent\tneeds_action\n"
                                                "CU-AUT\t4\tK\tunknown agent\tneeds_action\n");
  EXPECT_EQ(Read(dir.Sub("R/CU-AUT.rej")), Line(2) + Line(4));
}

}  // namespace
}  // namespace zefora
