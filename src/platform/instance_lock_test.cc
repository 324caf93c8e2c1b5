/*
 * Checks the lock on a real temporary folder: the folder is created, the file holds the process
 * number, a second take is Busy, other program names lock separately, a forked process sees the
 * lock too, release lets it be taken again, and a name with '/' is Invalid. A second test feeds
 * paths through a wrapped Env.
 */
#include "platform/instance_lock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

TEST(InstanceLockTest, OneHolderAtATime) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  Env* env = Env::Default();
  const std::string prefix = dir.Sub("new/prefix");  // not there yet

  std::unique_ptr<HeldLock> first;
  ASSERT_TRUE(AcquireInstanceLock(env, prefix, "zefora", &first).ok());
  EXPECT_EQ(first->path(), prefix + "/run/zefora.lock");
  std::string contents;
  ASSERT_TRUE(env->ReadFile(first->path(), &contents).ok());
  EXPECT_EQ(contents, std::to_string(getpid()) + "\n");

  std::unique_ptr<HeldLock> second;
  Status s = AcquireInstanceLock(env, prefix, "zefora", &second);
  EXPECT_TRUE(s.IsBusy()) << s.ToString();
  EXPECT_EQ(second, nullptr);
  // Another program has its own lock.
  EXPECT_TRUE(AcquireInstanceLock(env, prefix, "zefora-users", &second).ok());

  // The child opens the file anew, a separate open file description, so flock conflicts with the
  // parent's lock; it exits 0 only when told Busy.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<HeldLock> lock;
    _exit(AcquireInstanceLock(Env::Default(), prefix, "zefora", &lock).IsBusy() ? 0 : 1);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);

  // Destroying the holder releases the lock so the next take succeeds.
  first.reset();
  EXPECT_TRUE(AcquireInstanceLock(env, prefix, "zefora", &first).ok());
  EXPECT_EQ(AcquireInstanceLock(env, prefix, "../x", &second).code(), Status::Code::kInvalid);
}

TEST(InstanceLockTest, ExecutableNameIsTheFileName) {
  // Only ExecutablePath is replaced; everything else goes to the default Env.
  class ExeEnv : public EnvWrapper {
   public:
    ExeEnv() : EnvWrapper(Env::Default()) {}
    std::string ExecutablePath() override { return path; }
    std::string path;
  } env;
  // The empty path falls back to "zefora".
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/zefora", "zefora"},
      {"/opt/z/zefora (deleted)", "zefora"},
      {"", "zefora"},
  };
  for (const auto& [path, name] : cases) {
    env.path = path;
    EXPECT_EQ(ExecutableName(&env), name) << path;
  }
}

}  // namespace
}  // namespace zefora
