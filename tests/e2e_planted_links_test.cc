// End to end: symbolic links planted in the folders a run writes into. Each
// is refused before any line is imported, with one message naming it and
// where it leads, and nothing is written where it leads; the files that
// hold input lines and fiscal codes are made for the owner and the group
// only, whatever the umask.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace zefora::e2e {
namespace {

const std::string kRossi = "RSSMRA80A01H501U1";
const std::string kUnknown = "ZZZZZZ99Z99Z999Z1";

bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

unsigned ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0;
}

// Every entry below `folder`, as "name" or "name=content" for files.
std::vector<std::string> TreeOf(const std::string& folder) {
  std::vector<std::string> entries;
  std::vector<std::string> names;
  if (!Env::Default()->ListDir(folder, &names).ok()) return entries;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      entries.push_back(name + "/");
      for (const std::string& inner : TreeOf(path)) entries.push_back(name + "/" + inner);
    } else {
      entries.push_back(name + "=" + ReadHostFile(path));
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class PlantedLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.installed()) << "zefora-demo-install failed";
    demo_.SetInputs({{"CU-ANA", FileOf({AgentInputLine(kRossi)})},
                     {"CU-AUT", FileOf({IncomeInputLine(kAutLength, kUnknown, std::string(17, ' '))})}});
    outside_ = outside_dir_.Sub("elsewhere");
    ASSERT_TRUE(Env::Default()->CreateDir(outside_).ok());
  }

  std::string Archives(const std::string& relative) const {
    return demo_.ProcedureFolder() + "/ARCHIVI" + (relative.empty() ? "" : "/" + relative);
  }

  DemoInstallation demo_;
  TempDir outside_dir_;
  std::string outside_;  // a folder outside every drive of the prefix
};

TEST_F(PlantedLinksTest, ALinkLeadingOutOfTheInstallationIsRefusedBeforeAnyLine) {
  // A first run makes every folder and file of the archives.
  ASSERT_EQ(demo_.Run({DemoParameters()}).status, 5);
  const std::string lock_folder = demo_.LockFolder();
  struct Case {
    std::string what;
    std::string path;      // host path where the link is planted
    bool folder;           // what stands there normally
    std::string said;      // a part of the one message
  };
  const size_t agents = demo_.Dump(1).size();
  const std::string data_set = Archives("001/vqstudio.sqlite");
  const Case cases[] = {
      {"run log", Archives("LOG/ZEFORA.LOG"), false, "ARCHIVI\\LOG\\ZEFORA.LOG ("},
      {"log folder", Archives("LOG"), true, "ARCHIVI\\LOG ("},
      {"working folder", Archives("ELAB"), true, "ARCHIVI\\ELAB\\REJECT ("},
      {"reject folder", Archives("ELAB/REJECT"), true, "ARCHIVI\\ELAB\\REJECT ("},
      {"archive folder", Archives("001"), true, "The archives cannot be opened"},
      {"data set", data_set, false, "The archives cannot be opened"},
      {"record locks", data_set + "-reclocks", false, "The archives cannot be opened"},
      {"write turns", data_set + "-turns", false, "The archives cannot be opened"},
      {"write-ahead log", data_set + "-wal", false, "The archives cannot be opened"},
      {"lock folder", lock_folder, true, "Utenti\\Lock ("},
  };
  Env* env = Env::Default();
  for (const Case& c : cases) {
    for (const bool dangling : {false, true}) {
      const std::string label = c.what + (dangling ? " (dangling)" : " (to an existing place)");
      SCOPED_TRACE(label);
      const std::string target = outside_ + (dangling ? "/missing" : "/target");
      if (!dangling) {
        if (c.folder) {
          ASSERT_TRUE(env->CreateDir(target).ok());
        } else {
          WriteHostFile(target, "kept");
        }
      }
      const std::vector<std::string> before = TreeOf(outside_dir_.path());
      const std::string aside = c.path + ".aside";
      if (Exists(c.path)) {
        ASSERT_EQ(rename(c.path.c_str(), aside.c_str()), 0);
      }
      ASSERT_EQ(symlink(target.c_str(), c.path.c_str()), 0);

      ProgramRun run = demo_.Run({DemoParameters()});

      EXPECT_EQ(run.status, 3) << run.err;
      EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
      // The message names where the link leads ("-turns" and the like
      // through the data set's folder, resolved).
      EXPECT_TRUE(Contains(run.err, target)) << run.err;
      EXPECT_EQ(TreeOf(outside_dir_.path()), before) << "written outside the installation";
      EXPECT_FALSE(Exists(outside_ + "/missing"));
      ASSERT_TRUE(IsLink(c.path));
      ASSERT_EQ(unlink(c.path.c_str()), 0);
      if (Exists(aside)) {
        ASSERT_EQ(rename(aside.c_str(), c.path.c_str()), 0);
      }
      EXPECT_EQ(demo_.Dump(1).size(), agents) << "a line was imported";
      if (!dangling) {
        ASSERT_EQ(std::system(("rm -rf '" + target + "'").c_str()), 0);
      }
    }
  }
  // With every link gone, the installation works as before.
  EXPECT_EQ(demo_.Run({DemoParameters()}).status, 5);
}

TEST_F(PlantedLinksTest, LinksThatStayInsideTheInstallationKeepWorking) {
  // The log folder and the archive folder linked to other folders of the
  // drive: followed, as the drive's own link is.
  const std::string drive = demo_.DriveC("");
  ASSERT_TRUE(CreateDirs(Env::Default(), drive + "/shared/LOG").ok());
  ASSERT_TRUE(CreateDirs(Env::Default(), Archives("")).ok());
  ASSERT_EQ(symlink((drive + "/shared/LOG").c_str(), Archives("LOG").c_str()), 0);
  ProgramRun run = demo_.Run({DemoParameters()});
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_TRUE(Exists(drive + "/shared/LOG/ZEFORA.LOG"));
}

TEST_F(PlantedLinksTest, RejectFilesAndLogsAreForOwnerAndGroupWhateverTheUmask) {
  const mode_t old_mask = umask(0);
  ProgramRun run = demo_.Run({DemoParameters()});
  umask(old_mask);
  ASSERT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(ModeOf(Archives("LOG")), 0750u);
  EXPECT_EQ(ModeOf(Archives("LOG/ZEFORA.LOG")), 0640u);
  EXPECT_EQ(ModeOf(Archives("ELAB")), 0750u);
  EXPECT_EQ(ModeOf(Archives("ELAB/REJECT")), 0750u);
  std::vector<std::string> runs;
  ASSERT_TRUE(Env::Default()->ListDir(Archives("ELAB/REJECT"), &runs).ok());
  ASSERT_EQ(runs.size(), 1u);
  const std::string rejects = Archives("ELAB/REJECT/" + runs[0]);
  EXPECT_EQ(ModeOf(rejects), 0750u);
  EXPECT_EQ(ModeOf(rejects + "/CU-AUT.rej"), 0640u);
  EXPECT_EQ(ModeOf(rejects + "/rejects.log"), 0640u);

  // A stricter umask keeps what it takes; a file already there keeps its
  // rights.
  ASSERT_EQ(chmod(Archives("LOG/ZEFORA.LOG").c_str(), 0600), 0);
  const mode_t strict = umask(077);
  run = demo_.Run({DemoParameters()});
  umask(strict);
  ASSERT_EQ(run.status, 5) << run.err;
  EXPECT_EQ(ModeOf(Archives("LOG/ZEFORA.LOG")), 0600u);
  ASSERT_TRUE(Env::Default()->ListDir(Archives("ELAB/REJECT"), &runs).ok());
  ASSERT_EQ(runs.size(), 2u);
  for (const std::string& name : runs) {
    const std::string folder = Archives("ELAB/REJECT/" + name);
    if (folder == rejects) continue;
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(folder + "/CU-AUT.rej"), 0600u);
  }
}

}  // namespace
}  // namespace zefora::e2e
