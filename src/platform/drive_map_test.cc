#include "platform/drive_map.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

// The real host with a working folder of the test's choosing.
class CwdEnv : public EnvWrapper {
 public:
  CwdEnv() : EnvWrapper(Env::Default()) {}
  Status GetCurrentDir(std::string* path) override {
    *path = cwd;
    return Status::Ok();
  }
  std::string cwd = "/";
};

class DriveMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(env_.RealPath(dir_.path(), &base_).ok());
    c_ = base_ + "/cdrive";
    Mkdir(c_);
    Mkdir(c_ + "/NARO-STD");
    Mkdir(c_ + "/NARO-STD/Arc");
    Touch(c_ + "/NARO-STD/ArcVer.Ini");
    Mkdir(c_ + "/Citt\xC3\xA0");  // "Città" in UTF-8 on the host
    Mkdir(base_ + "/share");
    Mkdir(base_ + "/share/Archivi");
    Mkdir(base_ + "/elsewhere");
    ASSERT_TRUE(map_.MapDrive('C', c_).ok());
    ASSERT_TRUE(map_.MapDrive('d', c_ + "/NARO-STD/Arc").ok());
    ASSERT_TRUE(map_.MapShare("SERVER", "Dati", base_ + "/share").ok());
    env_.cwd = base_ + "/elsewhere";
  }

  void Mkdir(const std::string& p) { ASSERT_TRUE(env_.CreateDir(p).ok()) << p; }
  void Touch(const std::string& p) { ASSERT_TRUE(env_.WriteFileAtomic(p, "").ok()) << p; }

  std::string Host(const std::string& windows) {
    std::string host;
    Status s = map_.ToHostPath(windows, &host);
    EXPECT_TRUE(s.ok()) << windows << ": " << s.ToString();
    return host;
  }
  std::string Windows(const std::string& host) {
    std::string windows;
    Status s = map_.ToWindowsPath(host, &windows);
    EXPECT_TRUE(s.ok()) << host << ": " << s.ToString();
    return windows;
  }

  TempDir dir_;
  CwdEnv env_;
  std::string base_;
  std::string c_;
  DriveMap map_{&env_, dir_.Sub("prefix")};
};

TEST_F(DriveMapTest, DrivePathsMatchComponentsWithoutCase) {
  struct Case {
    const char* windows;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\NARO-STD\\ArcVer.Ini", c_ + "/NARO-STD/ArcVer.Ini"},
      {"c:\\naro-std\\ARCVER.INI", c_ + "/NARO-STD/ArcVer.Ini"},
      {"C:/Naro-Std/arc", c_ + "/NARO-STD/Arc"},
      {"C:\\naro-std\\New\\File.TXT", c_ + "/NARO-STD/New/File.TXT"},  // new names keep their case
      {"C:\\CITT\xC0\\x", c_ + "/Citt\xC3\xA0/x"},                       // CP1252 in, UTF-8 out
      {"C:\\", c_},
      {"C:\\\\NARO-STD\\\\", c_ + "/NARO-STD"},
      {"C:\\..\\..\\naro-std\\.\\arc", c_ + "/NARO-STD/Arc"},  // ".." stops at the drive root
      {"D:\\", c_ + "/NARO-STD/Arc"},
      {"\\\\server\\dati\\archivi\\x.dat", base_ + "/share/Archivi/x.dat"},
      {"//SERVER/DATI", base_ + "/share"},
  };
  for (const Case& c : cases) EXPECT_EQ(Host(c.windows), c.host) << c.windows;
}

TEST_F(DriveMapTest, BadAndUnmappedPathsAreClearErrors) {
  struct Case {
    const char* windows;
    Status::Code code;
    const char* in_message;
  };
  const Case cases[] = {
      {"E:\\x", Status::Code::kNotFound, "E:"},
      {"\\\\other\\dati\\x", Status::Code::kNotFound, "\\\\other\\dati"},
      {"\\\\server\\nope", Status::Code::kNotFound, "nope"},
      {"\\\\server", Status::Code::kInvalid, "server"},
      {"1:\\x", Status::Code::kInvalid, "1:"},
      {"", Status::Code::kInvalid, "empty"},
      // The working folder lies outside every drive, so a path from the
      // root of its drive has nothing to start from.
      {"\\NARO-STD", Status::Code::kNotFound, "outside every drive"},
  };
  for (const Case& c : cases) {
    std::string host = "unchanged";
    Status s = map_.ToHostPath(c.windows, &host);
    EXPECT_EQ(s.code(), c.code) << c.windows << ": " << s.ToString();
    EXPECT_NE(s.message().find(c.in_message), std::string::npos) << s.message();
    EXPECT_TRUE(host.empty());
  }
}

TEST_F(DriveMapTest, DrivelessAndRelativePathsUseTheCurrentFolder) {
  env_.cwd = c_ + "/NARO-STD";
  EXPECT_EQ(Host("arcver.ini"), c_ + "/NARO-STD/ArcVer.Ini");
  EXPECT_EQ(Host("ARC\\sub"), c_ + "/NARO-STD/Arc/sub");
  EXPECT_EQ(Host("..\\..\\..\\citt\xE0"), c_ + "/Citt\xC3\xA0");
  EXPECT_EQ(Host("\\naro-std"), c_ + "/NARO-STD");
  EXPECT_EQ(Host("c:arc"), c_ + "/NARO-STD/Arc");
  EXPECT_EQ(Host("D:x"), c_ + "/NARO-STD/Arc/x");  // D has no current folder: its root

  env_.cwd = base_ + "/share/Archivi";
  EXPECT_EQ(Host("\\archivi"), base_ + "/share/Archivi");
  EXPECT_EQ(Host("y"), base_ + "/share/Archivi/y");

  // Outside every drive a relative path is taken from the host folder.
  env_.cwd = base_ + "/elsewhere";
  EXPECT_EQ(Host("a\\B"), base_ + "/elsewhere/a/B");
  EXPECT_EQ(Host("..\\share"), base_ + "/share");
}

TEST_F(DriveMapTest, HostPathsMapBackThroughTheLongestRoot) {
  EXPECT_EQ(Windows(c_), "C:\\");
  EXPECT_EQ(Windows(c_ + "/NARO-STD/ArcVer.Ini"), "C:\\NARO-STD\\ArcVer.Ini");
  EXPECT_EQ(Windows(c_ + "/NARO-STD/Arc/x/y"), "D:\\x\\y");
  EXPECT_EQ(Windows(c_ + "/Citt\xC3\xA0/new"), "C:\\Citt\xE0\\new");
  EXPECT_EQ(Windows(base_ + "/share/Archivi"), "\\\\SERVER\\Dati\\Archivi");
  EXPECT_EQ(Windows(dir_.Sub("prefix/dosdevices/c:/NARO-STD")), "C:\\NARO-STD");  // through the link

  std::string windows;
  Status s = map_.ToWindowsPath(base_ + "/elsewhere/f", &windows);
  EXPECT_TRUE(s.IsNotFound()) << s.ToString();
  EXPECT_NE(s.message().find("outside every drive"), std::string::npos);

  env_.cwd = c_ + "/NARO-STD";
  ASSERT_TRUE(map_.CurrentFolder(&windows).ok());
  EXPECT_EQ(windows, "C:\\NARO-STD");
  EXPECT_EQ(Windows("Arc"), "D:\\");
  env_.cwd = base_ + "/elsewhere";
  EXPECT_TRUE(map_.CurrentFolder(&windows).IsNotFound());
}

TEST_F(DriveMapTest, DriveTableAndDefaultPrefix) {
  std::string root;
  ASSERT_TRUE(map_.DriveRoot('c', &root).ok());
  EXPECT_EQ(root, c_);
  EXPECT_TRUE(map_.DriveRoot('Z', &root).IsNotFound());

  // A drive whose folder has gone is not mapped, and says why.
  ASSERT_TRUE(map_.MapDrive('X', base_ + "/gone").ok());
  Status s = map_.DriveRoot('x', &root);
  EXPECT_TRUE(s.IsNotFound());
  EXPECT_NE(s.message().find("missing folder"), std::string::npos);

  // Remapping replaces the link.
  ASSERT_TRUE(map_.MapDrive('c', base_ + "/elsewhere").ok());
  ASSERT_TRUE(map_.DriveRoot('C', &root).ok());
  EXPECT_EQ(root, base_ + "/elsewhere");

  class VarEnv : public EnvWrapper {
   public:
    VarEnv() : EnvWrapper(Env::Default()) {}
    std::optional<std::string> GetEnvVar(const std::string& name) override {
      if (name == "ZEFORA_PREFIX") return prefix;
      if (name == "HOME") return std::string("/home/u");
      return std::nullopt;
    }
    std::optional<std::string> prefix;
  } vars;
  EXPECT_EQ(DriveMap::DefaultPrefix(&vars), "/home/u/.zefora");
  vars.prefix = "";
  EXPECT_EQ(DriveMap::DefaultPrefix(&vars), "/home/u/.zefora");
  vars.prefix = "/srv/zefora";
  EXPECT_EQ(DriveMap::DefaultPrefix(&vars), "/srv/zefora");
}

// The mapping is read once: translating again costs one look at
// dosdevices/ (and the walk of the path itself), not a listing and a
// resolution of the drive's link; a link replaced by hand is seen at once.
TEST_F(DriveMapTest, TheMappingIsReadOnceUntilItChanges) {
  class CountingEnv : public EnvWrapper {
   public:
    explicit CountingEnv(Env* target) : EnvWrapper(target) {}
    Status ListDir(const std::string& p, std::vector<std::string>* n) override {
      ++lists;
      return EnvWrapper::ListDir(p, n);
    }
    Status RealPath(const std::string& p, std::string* r) override {
      ++resolutions;
      return EnvWrapper::RealPath(p, r);
    }
    int lists = 0, resolutions = 0;
  } counting(&env_);
  DriveMap map(&counting, dir_.Sub("prefix"));
  std::string host;
  ASSERT_TRUE(map.ToHostPath("c:\\naro-std\\arcver.ini", &host).ok());
  EXPECT_EQ(host, c_ + "/NARO-STD/ArcVer.Ini");
  counting.lists = counting.resolutions = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(map.ToHostPath("C:\\NARO-STD\\ArcVer.Ini", &host).ok());
    EXPECT_EQ(host, c_ + "/NARO-STD/ArcVer.Ini");
  }
  EXPECT_EQ(counting.lists, 0);
  EXPECT_EQ(counting.resolutions, 0);

  // Re-pointed by hand (as an administrator would, with ln -sfn). Folder
  // times tick in steps of a few milliseconds: the change comes later.
  env_.SleepMs(30);
  const std::string link = dir_.Sub("prefix/dosdevices/c:");
  ASSERT_TRUE(env_.RemoveFile(link).ok());
  ASSERT_TRUE(env_.CreateSymlink(base_ + "/share", link).ok());
  ASSERT_TRUE(map.ToHostPath("C:\\Archivi", &host).ok());
  EXPECT_EQ(host, base_ + "/share/Archivi");
}

}  // namespace
}  // namespace zefora
