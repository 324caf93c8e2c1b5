#include "env/version_compare.h"

#include <gtest/gtest.h>

#include "env/test_message_boxes.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

TEST(VersionCompareTest, Table) {
  struct Case {
    const char* a;
    const char* b;
    int16_t result;
  } cases[] = {
      {"", "", 0},
      {"1.2.3", "1.2.10", 1},
      {"1.2.10", "1.2.3", -1},
      {"2.0", "10.0", 1},
      {"1.2.3.4", "1.2.3.4", 0},
      {"1.02", "1.2", 0},
      {"1.2", "1.2.0", -2},      // different number of parts
      {"1.a", "1.0", -2},        // a part that is not a number
      {"a.1", "b.1", -2},
      {"", "1", -2},             // empty against non-empty
      {"1.0", "", -2},
      {"7", "12", 1},            // builds
      {"12", "7", -1},
      {"0", "0", 0},
      {"1.", "1.", 0},           // both tails empty
      {"1.", "1.0", -2},         // an empty part against a number
      {"70000", "69999", -1},    // beyond 16 bits: still compared
      {"99999999999999999999", "99999999999999999998", -1},
      {" 1.2 ", "1.2", 0},
      {"2.0", "1.9", -1},        // the heads decide when they differ
      {"2.x", "1.9", -2},        // even then the tails must be comparable
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionCompare(c.a, c.b), c.result) << "\"" << c.a << "\" vs \"" << c.b << "\"";
  }
}

TEST(ReadAppVersionTest, ValuesAndDefaults) {
  TempDir dir;
  Env* env = Env::Default();
  DriveMap drives(env, dir.Sub("prefix"));
  ASSERT_TRUE(env->CreateDir(dir.Sub("c")).ok());
  ASSERT_TRUE(drives.MapDrive('C', dir.Sub("c")).ok());
  FakeMessageBoxes boxes;
  Host host{env, &drives, nullptr, &boxes};
  struct Case {
    const char* contents;  // nullptr: no file
    const char* version;
    const char* build;
  } cases[] = {
      {"[APPLICATION]\r\nVERSION=1.2.3.4\r\nBuild=17\r\n", "1.2.3.4", "17"},
      {"[application]\r\nversion=2.0.0.1\r\nBUILD=3\r\n", "2.0.0.1", "3"},
      {"[APPLICATION]\r\nVERSION=  \r\n", "0.0.0.0", "0"},
      {"", "0.0.0.0", "0"},
      {nullptr, "0.0.0.0", "0"},
  };
  for (const Case& c : cases) {
    env->RemoveFile(dir.Sub("c/LASTVER.INI"));
    if (c.contents != nullptr) {
      ASSERT_TRUE(env->WriteFileAtomic(dir.Sub("c/LASTVER.INI"), c.contents).ok());
    }
    std::string version, build;
    ReadAppVersion(host, "C:\\LASTVER.INI", &version, &build);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(build, c.build);
  }
}

}  // namespace
}  // namespace zefora
