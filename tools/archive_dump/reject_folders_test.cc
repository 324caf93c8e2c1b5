// The reject folders: the age parser, the listing, and the removal that
// keeps the folders of unfinished runs, those changed within the age and
// links, and never follows a link out of the reject folder.
#include "archive_dump/reject_folders.h"

#include <sys/time.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

Env* env = Env::Default();

// Makes `path` look changed at the start of 2020.
void MakeOld(const std::string& path) {
  const timeval old[2] = {{1577880000, 0}, {1577880000, 0}};
  ASSERT_EQ(::lutimes(path.c_str(), old), 0) << path;
}

void Write(const std::string& path, const std::string& text) { ASSERT_TRUE(env->WriteFileAtomic(path, text).ok()); }

bool Exists(const std::string& path) {
  FileInfo info;
  return env->GetFileInfo(path, &info).ok();
}

TEST(RejectFoldersTest, AgesAreAWholeNumberAndAUnit) {
  struct Case {
    const char* text;
    bool ok;
    int64_t seconds;
  };
  const Case cases[] = {
      {"30d", true, 30 * 86400}, {"12h", true, 12 * 3600}, {"45m", true, 45 * 60}, {"90s", true, 90},
      {"0d", true, 0},           {"", false, 0},           {"d", false, 0},        {"30", false, 0},
      {"30w", false, 0},         {"-1d", false, 0},        {"1.5d", false, 0},     {"30 d", false, 0},
      {"99999999999d", false, 0},
  };
  for (const Case& c : cases) {
    int64_t seconds = -1;
    Status s = ParseAge(c.text, &seconds);
    EXPECT_EQ(s.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

TEST(RejectFoldersTest, ProgressRecordsNameTheirFolderAndWhetherTheirRunFinished) {
  RejectFolderUse use;
  ASSERT_TRUE(ReadRejectFolderUse(
      "H\tx\nF\t0\tabsent\t-\t0\t0\nR\tC:\\NARO\\ARCHIVI\\ELAB\\REJECT\\20200101-120000-42\t0\t0\nE\t0\nI\tRUN1\n",
      &use));
  EXPECT_EQ(use.folder_name, "20200101-120000-42");
  EXPECT_FALSE(use.finished);
  EXPECT_EQ(use.run_id, "RUN1");
  EXPECT_FALSE(ReadRejectFolderUse("H\tx\nR\t-\t0\nE\t1\n", &use));
}

class RejectFoldersRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.Sub("REJECT");
    outside_ = dir_.Sub("elsewhere");
    ASSERT_TRUE(env->CreateDir(root_).ok());
    ASSERT_TRUE(env->CreateDir(outside_).ok());
    Write(outside_ + "/CU-AUT.rej", "kept\r\n");
  }

  // A run's folder with a reject file, the log and values.log, all old.
  void OldFolder(const std::string& name) {
    const std::string folder = root_ + "/" + name;
    ASSERT_TRUE(env->CreateDir(folder).ok());
    Write(folder + "/CU-AUT.rej", "a\r\nb\r\n");
    Write(folder + "/rejects.log", "file\tline\tkey\treason\tclass\nCU-AUT\t1\tK\tblank key\tdata_rule\n");
    Write(folder + "/values.log", "header\nCU-AUT\t2\n");
    for (const char* file : {"/CU-AUT.rej", "/rejects.log", "/values.log", ""}) MakeOld(folder + file);
  }

  TempDir dir_;
  std::string root_, outside_;
};

TEST_F(RejectFoldersRemovalTest, OldFoldersGoButThoseARunNeedsOrThatAreLinks) {
  OldFolder("20200101-120000-11");  // ended: removed
  OldFolder("20200102-120000-22");  // unfinished: kept
  OldFolder("20200103-120000-33");  // written to now: not old
  Write(root_ + "/20200103-120000-33/CU-PRO.rej", "new\r\n");
  // A link in a folder's place, to a folder outside.
  ASSERT_TRUE(env->CreateSymlink(outside_, root_ + "/20200104-120000-44").ok());
  MakeOld(root_ + "/20200104-120000-44");
  // A link in a file's place: removed as a link.
  OldFolder("20200105-120000-55");
  ASSERT_TRUE(env->CreateSymlink(outside_ + "/CU-AUT.rej", root_ + "/20200105-120000-55/CU-PRO.rej").ok());
  MakeOld(root_ + "/20200105-120000-55/CU-PRO.rej");
  MakeOld(root_ + "/20200105-120000-55");
  OldFolder("notes");  // no run's name: kept

  std::vector<RejectFolderUse> uses = {{"20200101-120000-11", "RUN1", true}, {"20200102-120000-22", "RUN2", false}};
  RejectFolders folders(env, root_, uses);

  std::vector<RejectFolderInfo> listed;
  ASSERT_TRUE(folders.List(&listed).ok());
  const std::string listing = FormatRejectFolders(listed);
  EXPECT_NE(listing.find("folder\trun\tstarted\tstate\tCU-ANA.rej\tPERC-ANA.rej\tCU-AUT.rej\tCU-PRO.rej\tvalues.log\t"
                         "bytes\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("20200101-120000-11\tRUN1\t2020-01-01 12:00:00\tended\t-\t-\t2\t-\t1\t"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("20200102-120000-22\tRUN2\t2020-01-02 12:00:00\tunfinished\t"), std::string::npos)
      << listing;

  std::vector<RejectFolderInfo> removed, kept;
  ASSERT_TRUE(folders.RemoveOlderThan(30 * 86400, std::time(nullptr), &removed, &kept).ok());
  std::vector<std::string> removed_names, kept_names;
  for (const RejectFolderInfo& f : removed) removed_names.push_back(f.name);
  for (const RejectFolderInfo& f : kept) kept_names.push_back(f.name);
  EXPECT_EQ(removed_names, (std::vector<std::string>{"20200101-120000-11", "20200105-120000-55"}));
  EXPECT_EQ(kept_names, (std::vector<std::string>{"20200102-120000-22", "20200104-120000-44", "notes"}));
  for (const std::string& name : removed_names) EXPECT_FALSE(Exists(root_ + "/" + name)) << name;
  for (const std::string& name : kept_names) EXPECT_TRUE(Exists(root_ + "/" + name)) << name;
  EXPECT_TRUE(Exists(root_ + "/20200103-120000-33/CU-AUT.rej"));
  // Nothing a link led to was touched.
  std::string outside;
  ASSERT_TRUE(env->ReadFile(outside_ + "/CU-AUT.rej", &outside).ok());
  EXPECT_EQ(outside, "kept\r\n");
}

}  // namespace
}  // namespace zefora
