/*
 * Runs the default ProcessRunner against real host programs: input fed through standard input,
 * environment merging, arguments passed without a shell, Kill on a running program, and the errors
 * for missing, unrunnable or empty program vectors. WaitFor polls each started program until it
 * ends or the time runs out.
 */
#include "platform/process_runner.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

// Polls until the process ends (at most ~10 s); answers its exit status.
int WaitFor(RunningProcess* p) {
  bool ended = false;
  int status = -1;
  // 1000 polls with a 10 ms sleep between them bound the wait to about 10 s; a program still
  // running then fails the test through EXPECT_TRUE(ended).
  for (int i = 0; i < 1000 && !ended; ++i) {
    EXPECT_TRUE(p->Poll(&ended, &status).ok());
    if (!ended) Env::Default()->SleepMs(10);
  }
  EXPECT_TRUE(ended);
  return status;
}

TEST(ProcessRunnerTest, StartsWithInputAndReportsTheExitStatus) {
  ProcessStartOptions options;
  options.stdin_data = "7\n";
  std::unique_ptr<RunningProcess> p;
  // The shell reads "7" from its standard input and exits with it, so status 7 proves the bytes
  // arrived.
  ASSERT_TRUE(ProcessRunner::Default()->Start({"/bin/sh", "-c", "read x; exit $x"}, options, &p).ok());
  EXPECT_GT(p->pid(), 0);
  EXPECT_EQ(WaitFor(p.get()), 7);
  bool ended = false;
  int status = 0;
  ASSERT_TRUE(p->Poll(&ended, &status).ok());
  EXPECT_TRUE(ended);
  EXPECT_EQ(status, 7) << "an ended process keeps its status";
}

TEST(ProcessRunnerTest, EnvironmentEntriesAreAddedOrReplaced) {
  ProcessStartOptions options;
  // ZEFORA_TEST_VALUE is added and PATH replaces the caller's entry; exit 5 shows the added
  // variable reached the shell.
  options.environment = {"ZEFORA_TEST_VALUE=5", "PATH=/bin:/usr/bin"};
  std::unique_ptr<RunningProcess> p;
  ASSERT_TRUE(ProcessRunner::Default()->Start({"/bin/sh", "-c", "exit $ZEFORA_TEST_VALUE"}, options, &p).ok());
  EXPECT_EQ(WaitFor(p.get()), 5);
}

TEST(ProcessRunnerTest, ArgumentsAreNeverInterpretedByAShell) {
  TempDir dir;
  std::string marker = dir.Sub("marker");
  std::unique_ptr<RunningProcess> p;
  ProcessStartOptions hidden;
  hidden.discard_stdout = true;
  // The text would create the marker if a shell read it.
  ASSERT_TRUE(ProcessRunner::Default()->Start({"/bin/echo", "x; touch " + marker}, hidden, &p).ok());
  EXPECT_EQ(WaitFor(p.get()), 0);
  FileInfo info;
  // echo only prints its single argument, so the marker must still be absent.
  EXPECT_TRUE(Env::Default()->GetFileInfo(marker, &info).IsNotFound());
}

TEST(ProcessRunnerTest, KillEndsARunningProgram) {
  std::unique_ptr<RunningProcess> p;
  ASSERT_TRUE(ProcessRunner::Default()->Start({"/bin/sleep", "30"}, {}, &p).ok());
  bool ended = true;
  int status = 0;
  ASSERT_TRUE(p->Poll(&ended, &status).ok());
  EXPECT_FALSE(ended);
  p->Kill();
  ASSERT_TRUE(p->Poll(&ended, &status).ok());
  EXPECT_TRUE(ended);
  // 9 is SIGKILL, so the status that Kill cached is 137.
  EXPECT_EQ(status, 128 + 9);
}

TEST(ProcessRunnerTest, MissingOrUnrunnablePrograms) {
  TempDir dir;
  std::unique_ptr<RunningProcess> p;
  // A missing path gives NotFound and leaves p null; a text file without execute permission only
  // has to fail.
  EXPECT_TRUE(ProcessRunner::Default()->Start({dir.Sub("nothing")}, {}, &p).IsNotFound());
  EXPECT_EQ(p, nullptr);
  ASSERT_TRUE(Env::Default()->WriteFileAtomic(dir.Sub("plain.txt"), "text").ok());
  EXPECT_FALSE(ProcessRunner::Default()->Start({dir.Sub("plain.txt")}, {}, &p).ok());
  EXPECT_EQ(ProcessRunner::Default()->Start({}, {}, &p).code(), Status::Code::kInvalid);
}

}  // namespace
}  // namespace zefora
