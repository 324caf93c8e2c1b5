/*
 * Checks ProfilingLog against a clock the test controls. ClockEnv wraps the installation's env,
 * fixes the wall clock at 2024-05-06 07:08:09, and lets each test set the tick counter and the
 * hundredths. The fixture gives the log a copy of the installation's host whose env is that clock,
 * logs a user in, and reads the log file back through the installation's env. The tests cover
 * ElapsedText, a missing marker, a single entry, nesting, and the NoLine and LogOff flags.
 */
#include "env/profiling_log.h"

#include <gtest/gtest.h>

#include "env/test_installation.h"

namespace zefora {
namespace {

// The installation's host with a clock the test sets.
class ClockEnv : public EnvWrapper {
 public:
  explicit ClockEnv(Env* target) : EnvWrapper(target) {}
  uint64_t TickCountMs() override { return ticks; }
  void LocalDateTime(std::string* date, std::string* time) override {
    *date = "20240506";
    *time = "070809";
  }
  void LocalTimestamp(std::string* date, std::string* time, int* h) override {
    // The fixed date and time are reused, so line stamps and the file-name stamp agree.
    LocalDateTime(date, time);
    *h = hundredths;
  }
  uint64_t ticks = 1000;
  int hundredths = 0;  // of the second that LocalDateTime gives
};

class ProfilingLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(inst_.ok);
    host_ = inst_.host;
    // Only host_ is redirected. um_ keeps inst_.host, so only the log reads the test clock.
    host_.env = &clock_;
    inst_.login.UserNumber = 1;
    // ActivateLog and Line read um_'s program data for the folder and the line prefix.
    um_.LoginUser(46, 1, false);
    ASSERT_TRUE(um_.UserLoggedIn());
  }

  void SwitchOn() { ASSERT_TRUE(inst_.Write("NARO-STD/AttivaLog.txt", "")); }

  // The user name is empty here, so two spaces separate "Log001" from the stamp. "CER2023" is the
  // program key and year joined together.
  std::string LogFile() const { return inst_.C("NARO-STD/LOG/CER2023/Log001  06_05_2024 07_08_09.csv"); }

  std::string Contents() {
    std::string text;
    inst_.env.ReadFile(LogFile(), &text);
    return text;
  }

  TestInstallation inst_;
  ClockEnv clock_{&inst_.env};
  Host host_;
  UserManagement um_{&inst_.host, &inst_.login, &inst_.program_exit};
  ProfilingLog log_{&host_, &inst_.login, &um_};
};

TEST(ElapsedTextTest, HoursMinutesSecondsMilliseconds) {
  struct Case {
    uint64_t ms;
    const char* text;
  } cases[] = {
      {3723004, "1:2:3:4"}, {0, "0:0:0:0"},           {999, "0:0:0:999"},
      {59999, "0:0:59:999"}, {3600000, "1:0:0:0"},    {90061001, "25:1:1:1"},
  };
  // The millisecond count is streamed so that a failure shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(ProfilingLog::ElapsedText(c.ms), c.text) << c.ms;
}

TEST_F(ProfilingLogTest, WithoutTheMarkerNothingIsCreated) {
  log_.ActivateLog();
  EXPECT_FALSE(log_.LogActive());
  log_.BeginTiming(false, false);
  log_.EndTiming("x", false, false);
  FileInfo info;
  // ActivateLog returned before MakeFolderTree, so not even the LOG folder exists.
  EXPECT_TRUE(inst_.env.GetFileInfo(inst_.C("NARO-STD/LOG"), &info).IsNotFound());
}

TEST_F(ProfilingLogTest, OneEntryGivesOneLine) {
  SwitchOn();
  log_.ActivateLog();
  ASSERT_TRUE(log_.LogActive());
  EXPECT_EQ(log_.log_path(), "C:\\NARO-STD\\LOG\\CER2023\\Log001  06_05_2024 07_08_09.csv");
  clock_.ticks = 1000;
  log_.BeginTiming(false, false);
  clock_.ticks = 1000 + 3723004;
  log_.EndTiming("Caricamento del componente DB Sql -> zefora   ", false, false);
  // The 3 723 004 elapsed ticks print as 1:2:3:4. The text's trailing spaces are gone, and it sits
  // in the first column as an outermost entry.
  EXPECT_EQ(Contents(),
            "CER2023;Caricamento del componente DB Sql -> zefora;;;;;1:2:3:4;;2024-05-06 07:08:09.00\r\n");
  EXPECT_EQ(log_.TimingDepth(), 0);

  // A second entry is appended to the same file. Its hundredths are those
  // of the clock's second, not of the tick counter (whose 990 ms would
  // print ".99" after a second that has just begun).
  clock_.ticks = 10000;
  log_.BeginTiming(false, false);
  clock_.ticks = 10990;
  clock_.hundredths = 3;
  log_.EndTiming("again", false, false);
  // find is used because the file now holds both lines.
  EXPECT_NE(Contents().find("CER2023;again;;;;;0:0:0:990;;2024-05-06 07:08:09.03\r\n"), std::string::npos)
      << Contents();
}

TEST_F(ProfilingLogTest, NestedEntriesAreWrittenWhenTheOutermostEnds) {
  SwitchOn();
  log_.ActivateLog();
  clock_.ticks = 0;
  log_.BeginTiming(false, false);   // outer
  clock_.ticks = 100;
  log_.BeginTiming(false, false);   // inner
  clock_.ticks = 300;
  log_.EndTiming("inner", false, false);
  // While the outer entry is open, the inner line is only queued.
  EXPECT_EQ(Contents(), "") << "nothing is written before the outermost entry ends";
  clock_.ticks = 1500;
  clock_.hundredths = 42;
  log_.EndTiming("outer", false, false);
  // The inner entry is level 2, so it fills the second column with 300 - 100 = 200 ms. It ended
  // first, so it is written first. Each line reads the hundredths when it is built, which gives
  // .00 and then .42.
  EXPECT_EQ(Contents(),
            "CER2023;;inner;;;;0:0:0:200;;2024-05-06 07:08:09.00\r\n"
            "CER2023;outer;;;;;0:0:1:500;;2024-05-06 07:08:09.42\r\n");
}

TEST_F(ProfilingLogTest, NoLineAndLogOff) {
  SwitchOn();
  log_.ActivateLog();
  log_.BeginTiming(true, false);
  // An outermost entry skips its line according to the NoLine passed to EndTiming.
  log_.EndTiming("hidden", true, false);
  log_.BeginTiming(false, true);
  // LogOff returns before the depth changes, so the depth stays 0.
  log_.EndTiming("off", false, true);
  EXPECT_EQ(log_.TimingDepth(), 0);
  EXPECT_EQ(Contents(), "");
  // With no open entry the tick stack is empty, and EndTiming returns at once.
  log_.EndTiming("an end without a beginning", false, false);
  EXPECT_EQ(Contents(), "");
}

}  // namespace
}  // namespace zefora
