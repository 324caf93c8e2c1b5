/*
 * Tests that GetFilePath builds each location kind's path, that the hooks move folders or replace
 * paths, that archive-number folders are padded and cut, and that MakePath and
 * CreateArchiveFolders create folders and report failures as message boxes. Two more tests cover
 * PositionBlocks and RecordPosition. The expected paths place the procedure in C:\PROC with its
 * archives under ARCHIVI, as the fixture's login and folders give them. Message boxes are
 * collected and then read back and cleared with TakeBoxes.
 */
#include "archive/archive_paths.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/make_path.h"
#include "archive/position_blocks.h"
#include "archive/record_access_fixture.h"

namespace zefora {
namespace {

using namespace std::string_literals;

class ArchivePathsTest : public RecordAccessFixture {
 protected:
  // Pads NAME with blanks to the 12 characters of a catalogue entry. The expected paths carry no
  // trailing blanks, so GetFilePath drops them before it joins the name.
  static DesFile File(const std::string& name, const std::string& kind, int16_t db = 1) {
    DesFile f;
    f.NAME = name + std::string(name.size() < 12 ? 12 - name.size() : 0, ' ');
    f.PATH = kind;
    f.DB = db;
    return f;
  }
  // Asks the host for the entry at the host form of a Windows path; a missing entry fails the
  // lookup and counts as not a folder.
  bool IsFolder(const std::string& windows_path) {
    FileInfo info;
    return proc_.host()->env->GetFileInfo(HostPath(windows_path), &info).ok() && info.is_directory;
  }
};

// Each case sets the user number before the call, because TMP names take its last two digits: user
// 123 gives "23", user 7 gives "07". The 4242 in the TMP names is the process number these cases
// expect.
TEST_F(ArchivePathsTest, FilePathByLocationKind) {
  paths_.hooks().SharedDatabaseFolder = [] { return "C:\\NARO\\ORVODB"s; };
  struct Case {
    DesFile file;
    int16_t user;
    std::string path;
  } cases[] = {
      {File("AGENTI.DAT", "ARC"), 7, "C:\\PROC\\ARCHIVI\\001\\AGENTI.DAT"},
      {File("ABCxx.DAT", "TMP"), 7, "C:\\PROC\\ARCHIVI\\001\\ABC07_4242.DAT"},
      {File("ABCxx.DAT", "TMP"), 123, "C:\\PROC\\ARCHIVI\\001\\ABC23_4242.DAT"},
      {File("MULTI_xx.DAT", "TMP"), 7, "C:\\PROC\\ARCHIVI\\001\\MULTI_07.DAT"},
      {File("multi_xx.dat", "TMP"), 7, "C:\\PROC\\ARCHIVI\\001\\multi_07.dat"},
      {File("TMPFILE", "TMP"), 7, "C:\\PROC\\ARCHIVI\\001\\TMPFILE"},
      {File("TABELLE.DAT", "TAB"), 7, "C:\\PROC\\ARCHIVI\\TABELLE.DAT"},
      {File("SHARED.DAT", "DB_"), 7, "C:\\NARO\\ORVODB\\SHARED.DAT"},
      {File("STORxxx.DAT", "OLD", 1), 7, "C:\\PROC\\ARCHIVI\\001\\STOR001.DAT"},
      {File("STORxxx.DAT", "OLD", 0), 7, "C:\\PROC\\ARCHIVI\\001\\STORxxx.DAT"},
      {File("ODD.DAT", "XYZ"), 7, ""},
  };
  // UserNumber is written through the fixture's login, which GetFilePath reads at each call, so
  // every case sees its own user.
  for (const Case& c : cases) {
    login_.UserNumber = c.user;
    EXPECT_EQ(paths_.GetFilePath(c.file, "001"), c.path) << c.file.NAME << c.file.PATH;
  }
}

// The folder "C:\boxx.d\" holds both "xx" and a period, yet only the name's "xx" and period are
// used: ABCxx.DAT becomes ABC07_4242.DAT and the folder stays whole.
TEST_F(ArchivePathsTest, TemporaryNamesChangeTheNameNotTheFolder) {
  paths_.hooks().ArchiveNumberFolder = [](const std::string& n) { return "C:\\boxx.d\\" + n; };
  EXPECT_EQ(paths_.GetFilePath(File("ABCxx.DAT", "TMP"), "003"), "C:\\boxx.d\\003\\ABC07_4242.DAT");
}

// The hook is asked for every composed path, including the ones it leaves alone. An empty answer
// keeps the composed path, as the ARC call shows.
TEST_F(ArchivePathsTest, OverrideReplacesAComposedPathWhenItAnswers) {
  std::vector<std::string> asked;
  paths_.hooks().ArchivePathOverride = [&](const std::string& kind, const std::string& path) {
    asked.push_back(kind + " " + path);
    return kind == "TAB" ? "D:\\OTHER\\T.DAT"s : ""s;
  };
  EXPECT_EQ(paths_.GetFilePath(File("T.DAT", "TAB"), "001"), "D:\\OTHER\\T.DAT");
  EXPECT_EQ(paths_.GetFilePath(File("A.DAT", "ARC"), "001"), "C:\\PROC\\ARCHIVI\\001\\A.DAT");
  EXPECT_EQ(asked, (std::vector<std::string>{"TAB C:\\PROC\\ARCHIVI\\T.DAT", "ARC C:\\PROC\\ARCHIVI\\001\\A.DAT"}));
}

// The template's "xxx" is overwritten only as far as the number reaches: "A" leaves "Axx", "1234"
// is cut to "123", and an empty number gives "001".
TEST_F(ArchivePathsTest, DefaultArchiveNumberFolder) {
  struct Case {
    std::string number;
    std::string folder;
  } cases[] = {{"005", "C:\\PROC\\ARCHIVI\\005"},
               {"", "C:\\PROC\\ARCHIVI\\001"},
               {"1234", "C:\\PROC\\ARCHIVI\\123"},
               // A short number is zero-padded, a short text is not.
               {"05", "C:\\PROC\\ARCHIVI\\005"},
               {"5", "C:\\PROC\\ARCHIVI\\005"},
               {"A", "C:\\PROC\\ARCHIVI\\Axx"}};
  for (const Case& c : cases) EXPECT_EQ(DefaultArchiveNumberFolder(login_, folders_, c.number), c.folder) << c.number;
  // A procedure folder that holds "xxx" keeps it.
  WorkFolders odd = WorkFolders::FromCurrentFolder("C:\\xxxP");
  // Only the template's final "xxx" is replaced, so "xxx" in the procedure folder survives.
  EXPECT_EQ(DefaultArchiveNumberFolder(login_, odd, "002"), "C:\\xxxP\\ARCHIVI\\002");
}

// Every missing level of the path is created in one call, and forward slashes count as separators.
// Calling again on a folder that already exists shows no box.
TEST_F(ArchivePathsTest, MakePathCreatesEveryMissingFolder) {
  MakePath(*proc_.host(), proc_.messages(), "C:\\PROC\\ARCHIVI\\A\\B\\C");
  EXPECT_TRUE(IsFolder("C:\\PROC\\ARCHIVI\\A\\B\\C"));
  MakePath(*proc_.host(), proc_.messages(), "C:/PROC/ARCHIVI/D/E");  // slashes too
  EXPECT_TRUE(IsFolder("C:\\PROC\\ARCHIVI\\D\\E"));
  MakePath(*proc_.host(), proc_.messages(), "C:\\PROC\\ARCHIVI\\A\\B\\C");  // there already
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

// A file named F stands where a folder is needed, so creating C:\PROC\F\G fails; MakePath reports
// the failure and returns instead of stopping the program.
TEST_F(ArchivePathsTest, MakePathReportsWhatItCannotCreateAndGoesOn) {
  proc_.Write("F", "a file");
  MakePath(*proc_.host(), proc_.messages(), "C:\\PROC\\F\\G");
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"95205 76 Path not found|C:\\PROC\\F\\G"});
  // An unmapped drive: every level fails and is reported.
  MakePath(*proc_.host(), proc_.messages(), "Q:\\X\\Y");
  // With an unmapped drive both levels, Q:\X and Q:\X\Y, fail, and each failure shows a box naming
  // the full path.
  EXPECT_EQ(proc_.TakeBoxes(), (std::vector<std::string>{"95205 76 Path not found|Q:\\X\\Y",
                                                          "95205 76 Path not found|Q:\\X\\Y"}));
}

// The shared database folder comes only from the hook, so it is set here for C:\NARO\ORVODB to be
// created along with the procedure's folders.
TEST_F(ArchivePathsTest, CreateArchiveFoldersMakesTheProcedureFolders) {
  paths_.hooks().SharedDatabaseFolder = [] { return "C:\\NARO\\ORVODB"s; };
  paths_.CreateArchiveFolders("004");
  for (const char* folder : {"C:\\PROC\\ARCHIVI", "C:\\PROC\\ARCHIVI\\004", "C:\\NARO\\ORVODB", "C:\\PROC\\ARCHIVI\\LOG",
                             "C:\\PROC\\ARCHIVI\\ELAB", "C:\\PROC\\ARCHIVI\\TMP", "C:\\PROC\\ARCHIVI\\CFG"}) {
    EXPECT_TRUE(IsFolder(folder)) << folder;
  }
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST(PositionBlocksTest, BoundsAndResizing) {
  TestProcedure proc;
  // The 90042 text "%1 %2" shows the list label and the index, which lets the boxes below be
  // compared as plain text.
  proc.Write("MESSAGGI.XML",
             "<?xml version=\"1.0\"?><Messaggi><Messaggio Id=\"90042\" Btns=\"48\">90042 %1 %2</Messaggio></Messaggi>");
  proc.LoadMessages();
  PositionBlocks blocks(proc.messages());
  EXPECT_EQ(blocks.UpperBound(), 0);
  blocks.DimPosBlk(3);
  EXPECT_EQ(blocks.UpperBound(), 3);
  blocks.SetPosBlk(3, "block3");
  EXPECT_EQ(blocks.GetPosBlk(3), "block3");
  EXPECT_TRUE(blocks.AnyOpen());
  EXPECT_TRUE(proc.TakeBoxes().empty());

  // Index 4 is past the upper bound 3, so GetPosBlk reports 90042 and answers a 128-byte block of
  // NULs. SetPosBlk then reports again and keeps nothing, which is why two boxes follow.
  EXPECT_EQ(blocks.GetPosBlk(4), std::string(128, '\0'));
  blocks.SetPosBlk(4, "lost");
  EXPECT_EQ(proc.TakeBoxes(), (std::vector<std::string>{"90042 POSBLK 4", "90042 POSBLK 4"}));

  blocks.DimPosBlk(5);  // growing keeps the entries
  EXPECT_EQ(blocks.GetPosBlk(3), "block3");
  // After growing to 5, entry 4 is empty: the earlier out-of-range set was not stored.
  EXPECT_EQ(blocks.GetPosBlk(4), "");
  blocks.DimPosBlk(0);  // forgets every open file
  EXPECT_FALSE(blocks.AnyOpen());
  EXPECT_EQ(blocks.UpperBound(), 0);
}

TEST(PositionBlocksTest, RecordPositionIsTheLastFourCharacters) {
  std::string block(124, 'x');
  block += "\x01\x02\x03\x04";
  // The record position is the last four characters of a 128-byte block; text shorter than four
  // characters gives "".
  EXPECT_EQ(RecordPosition(block), "\x01\x02\x03\x04");
  EXPECT_EQ(RecordPosition("abc"), "");
}

}  // namespace
}  // namespace zefora
