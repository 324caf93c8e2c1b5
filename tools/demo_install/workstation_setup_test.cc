#include "demo_install/workstation_setup.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"

namespace zefora::demo {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// The password file keeps other servers' lines, replaces the line of the
// same server, database and user, escapes what libpq would split on, and
// ends readable by its owner only even when it was not.
TEST(StorePostgresPasswordTest, ReplacesItsOwnLineOnlyAndEndsOwnerOnly) {
  TempDir dir;
  Env* env = Env::Default();
  const std::string file = dir.path() + "/pgpass";
  ASSERT_TRUE(env->WriteFileAtomic(file, "other:5432:db:u:keep\ndb1:5433:zefora:zefora:old\n").ok());
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

  PostgresSettings pg;
  pg.host = "db1";
  pg.port = "5433";
  pg.database = "zefora";
  pg.user = "zefora";
  ASSERT_TRUE(StorePostgresPassword(env, file, pg, "new:pa\\ss").ok());

  std::string text;
  ASSERT_TRUE(env->ReadFile(file, &text).ok());
  EXPECT_EQ(text, "other:5432:db:u:keep\ndb1:5433:zefora:zefora:new\\:pa\\\\ss\n");
  EXPECT_EQ(ModeOf(file), 0600u);
}

// Joining needs an installation; making one over another is refused.
TEST(WorkstationSetupTest, JoinNeedsAnInstallationAndNewRefusesASecond) {
  TempDir dir;
  Env* env = Env::Default();
  SetupOptions options;
  options.install.prefix = dir.path() + "/ws";
  options.install.drive = 'S';
  options.install.shared_folder = dir.path() + "/share";
  ASSERT_TRUE(CreateDirs(env, options.install.shared_folder).ok());
  std::string report;
  Status s = JoinInstallation(env, options, &report);
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();

  ASSERT_TRUE(CreateDirs(env, options.install.shared_folder + "/NARO-STD").ok());
  ASSERT_TRUE(env->WriteFileAtomic(options.install.shared_folder + "/NARO-STD/" + kSecretsFileName,
                                   "[Installation]\nAccessCode=1\n")
                  .ok());
  s = SetUpNewInstallation(env, options, &report);
  EXPECT_EQ(s.code(), Status::Code::kAlreadyExists) << s.ToString();
}

}  // namespace
}  // namespace zefora::demo
