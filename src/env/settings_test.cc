/*
 * Tests the settings helpers against a real temporary folder. TestEnv wraps the default Env so a
 * test can force atomic writes to fail, pick the current folder and silence beeps. The fixture
 * maps drive C: to the temporary "c" folder, keeps the registry file under "prefix", wires a Host
 * with fake message boxes, and gives ProgramExit a termination that does nothing, so a shown
 * message never ends the run. Put and Get read and write files directly below the mapped drive's
 * root, bypassing the code under test.
 */
#include "env/settings.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "env/messages.h"
#include "env/program_exit.h"
#include "env/test_message_boxes.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

// The real host, with writes that can be made to fail and a working folder
// that the test chooses.
class TestEnv : public EnvWrapper {
 public:
  // Builds on Env::Default, so files really land in the temporary folder unless a test forces a
  // failure.
  TestEnv() : EnvWrapper(Env::Default()) {}
  Status WriteFileAtomic(const std::string& path, const std::string& contents) override {
    if (fail_writes) return Status::Permission(path + ": read-only folder");
    return EnvWrapper::WriteFileAtomic(path, contents);
  }
  Status GetCurrentDir(std::string* path) override {
    // An empty current_dir falls back to the real current folder, leaving other tests unaffected.
    if (current_dir.empty()) return EnvWrapper::GetCurrentDir(path);
    *path = current_dir;
    return Status::Ok();
  }
  void Beep() override {}
  bool fail_writes = false;
  std::string current_dir;
};

class SettingsTest : public ::testing::Test {
 protected:
  // The initialisers use temp_, env_, host_ and exit_, which are all declared before the members
  // built from them; reordering the members below would hand those constructors unbuilt objects.
  SettingsTest()
      : drives_(&env_, temp_.Sub("prefix")),
        registry_(&env_, temp_.Sub("prefix/registry.ini")),
        messages_(&host_, &exit_) {
    host_.env = &env_;
    host_.drives = &drives_;
    host_.registry = &registry_;
    host_.boxes = &boxes_;
    EXPECT_TRUE(env_.CreateDir(temp_.Sub("c")).ok());
    EXPECT_TRUE(env_.CreateDir(temp_.Sub("c/PROC")).ok());
    // After this mapping a Windows path "C:\PROC\x" lands in the temporary folder's c/PROC.
    EXPECT_TRUE(drives_.MapDrive('C', temp_.Sub("c")).ok());
    exit_.set_terminate([](int) {});
  }

  void Put(const std::string& relative, const std::string& contents) {
    // ASSERT inside a helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(env_.WriteFileAtomic(temp_.Sub("c/" + relative), contents).ok());
  }
  std::string Get(const std::string& relative) {
    std::string contents;
    EXPECT_TRUE(env_.ReadFile(temp_.Sub("c/" + relative), &contents).ok());
    return contents;
  }

  TempDir temp_;
  TestEnv env_;
  DriveMap drives_;
  Registry registry_;
  FakeMessageBoxes boxes_;
  Host host_;
  ProgramExit exit_;
  MessageService messages_;
};

// ---- INI files ----

TEST_F(SettingsTest, ReadIniCutsToSizeLessOne) {
  const std::string long_value(120, 'x');
  Put("PROC/a.ini", "[Drive]\r\nDbUtenti=" + long_value + "\r\n");
  // A 120-character value read with size 100 yields 99 characters; with size 255 it is returned
  // whole.
  EXPECT_EQ(ReadIni(host_, "Drive", "DbUtenti", "C:\\PROC\\a.ini", 100), std::string(99, 'x'));
  EXPECT_EQ(ReadIni(host_, "Drive", "DbUtenti", "C:\\PROC\\a.ini", 255), long_value);
  // Size 1 leaves no room for a character, and zero or negative sizes are turned away before the
  // file is read.
  EXPECT_EQ(ReadIni(host_, "Drive", "DbUtenti", "C:\\PROC\\a.ini", 1), "");
  EXPECT_EQ(ReadIni(host_, "Drive", "DbUtenti", "C:\\PROC\\a.ini", 0), "");
  EXPECT_EQ(ReadIni(host_, "Drive", "DbUtenti", "C:\\PROC\\a.ini", -5), "");
}

TEST_F(SettingsTest, ReadIniMissingPiecesReadEmpty) {
  Put("PROC/a.ini", "[Drive]\r\nDbUtenti=D:\r\nVuoto=\r\n");
  // Section, key and file path are given in other cases and still found.
  EXPECT_EQ(ReadIni(host_, "drive", "DBUTENTI", "c:\\proc\\A.INI", 100), "D:");  // any case
  EXPECT_EQ(ReadIni(host_, "Drive", "Vuoto", "C:\\PROC\\a.ini", 100), "");
  EXPECT_EQ(ReadIni(host_, "Drive", "Manca", "C:\\PROC\\a.ini", 100), "");
  EXPECT_EQ(ReadIni(host_, "Altro", "DbUtenti", "C:\\PROC\\a.ini", 100), "");
  EXPECT_EQ(ReadIni(host_, "Drive", "DbUtenti", "C:\\PROC\\manca.ini", 100), "");
  // A drive with no mapping reads as a missing file.
  EXPECT_EQ(ReadIni(host_, "Drive", "DbUtenti", "Q:\\PROC\\a.ini", 100), "");  // drive not mapped
}

TEST_F(SettingsTest, WriteIniCreatesFileAndSectionAndIsReadBackAfresh) {
  EXPECT_TRUE(WriteIni(host_, &messages_, "ARCHIVE", "VERSION", "C:\\PROC\\ArcVer.Ini", "1.2.3.4"));
  EXPECT_TRUE(WriteIni(host_, &messages_, "ARCHIVE", "BUILD", "C:\\PROC\\ArcVer.Ini", "17"));
  // The first write creates the file and the section; the second adds its key after the first,
  // with CR LF line ends.
  EXPECT_EQ(Get("PROC/ArcVer.Ini"), "[ARCHIVE]\r\nVERSION=1.2.3.4\r\nBUILD=17\r\n");
  EXPECT_EQ(ReadIni(host_, "ARCHIVE", "BUILD", "C:\\PROC\\ArcVer.Ini", 100), "17");

  // The file is replaced behind the code's back; the next read sees the new value because nothing
  // is cached.
  Put("PROC/ArcVer.Ini", "; mano\r\n[ARCHIVE]\r\nVERSION=1.2.3.4\r\nBUILD=18\r\n");
  EXPECT_EQ(ReadIni(host_, "ARCHIVE", "BUILD", "C:\\PROC\\ArcVer.Ini", 100), "18");
  EXPECT_TRUE(WriteIni(host_, &messages_, "archive", "build", "C:\\PROC\\ArcVer.Ini", "19"));
  // The comment line and the section's stored case survive the rewrite, while the key takes the
  // case it was written with.
  EXPECT_EQ(Get("PROC/ArcVer.Ini"), "; mano\r\n[ARCHIVE]\r\nVERSION=1.2.3.4\r\nbuild=19\r\n");
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(SettingsTest, FailedWriteShowsMessage90045) {
  // The catalogue gives message 90045 a style of 48 and %1, %2 and %3 for file, key and value.
  Put("PROC/MESSAGGI.XML",
      "<Messaggi><Messaggio Id=\"90045\" Btns=\"48\">Scrittura non riuscita: %1 %2=%3</Messaggio></Messaggi>");
  messages_.LoadMessages("C:\\PROC\\MESSAGGI.XML");
  Put("PROC/a.ini", "[S]\r\nK=old\r\n");

  env_.fail_writes = true;
  EXPECT_FALSE(WriteIni(host_, &messages_, "S", "K", "C:\\PROC\\a.ini", "new"));
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "Scrittura non riuscita: C:\\PROC\\a.ini K=new");
  EXPECT_EQ(boxes_.shown[0].style, 48);
  // The refused write leaves the old contents in place.
  EXPECT_EQ(Get("PROC/a.ini"), "[S]\r\nK=old\r\n");  // nothing lost

  env_.fail_writes = false;
  // A path on an unmapped drive also fails, and it shows the message a second time.
  EXPECT_FALSE(WriteIni(host_, &messages_, "S", "K", "Q:\\a.ini", "v"));  // drive not mapped
  EXPECT_EQ(boxes_.shown.size(), 2u);
  EXPECT_FALSE(exit_.under_way());
}

TEST_F(SettingsTest, FailedWriteBeforeMessagesAreLoaded) {
  env_.fail_writes = true;
  // With no catalogue loaded a fixed text is shown in place of message 90045.
  EXPECT_FALSE(WriteIni(host_, &messages_, "S", "K", "C:\\PROC\\a.ini", "v"));
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "File Messaggi non aperto");
}

TEST(IniTextValueTest, FollowsTheLineRules) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      // Section written in another case; blanks around '=' and the line.
      {"[INSTANCE]\r\n  Name  =  SRV01  \r\n", "Instance", "name", true, "SRV01"},
      // A key in two sections is found only in the one asked for.
      {"[A]\r\nName=uno\r\n[B]\r\nName=due\r\n", "B", "Name", true, "due"},
      {"[A]\r\nName=uno\r\n[B]\r\nName=due\r\n", "A", "Name", true, "uno"},
      {"[A]\r\nName=uno\r\n", "C", "Name", false, ""},
      // A key before any section, or after the section closed.
      {"Name=fuori\r\n[A]\r\nAltro=1\r\n[B]\r\nName=b\r\n", "A", "Name", false, ""},
      // No CR LF at the end of the text.
      {"[A]\r\nName=ultimo", "A", "Name", true, "ultimo"},
      // First match wins; part after the first '=' kept whole.
      {"[A]\r\nName=a=b\r\nName=secondo\r\n", "A", "Name", true, "a=b"},
      // ';' does not start a comment: it is part of the key.
      {"[A]\r\n;Name=commento\r\n", "A", "Name", false, ""},
      {"[A]\r\n;Name=commento\r\n", "A", ";Name", true, "commento"},
      // Lines without '=' are ignored; an empty value is found.
      {"[A]\r\nName\r\nName=\r\n", "A", "Name", true, ""},
      // Section header compared as it stands, blanks inside included.
      {"[ A ]\r\nName=x\r\n", "A", "Name", false, ""},
      {"  [a]  \r\nName=x\r\n", "A", "Name", true, "x"},
      // Accented names upper-cased in the code page.
      {"[CITT\xC0]\r\nn\xE8=1\r\n", "citt\xE0", "N\xC8", true, "1"},
      // Lines ended by LF alone (a file edited on Linux) read the same.
      {"[A]\nName=x\n", "A", "Name", true, "x"},
      {"[A]\r\nName=y\n[B]\nName=x\r\n", "B", "Name", true, "x"},
      {"", "A", "Name", false, ""},
  };
  for (const Case& c : cases) {
    // The value starts as "prima" so that a missed key can be seen to leave it untouched.
    std::string value = "prima";
    bool found = IniTextValue(c.text, c.section, c.key, &value, 1);
    EXPECT_EQ(found, c.found) << c.text;
    EXPECT_EQ(value, c.found ? c.value : "prima") << c.text;
  }
  std::string value = "prima";
  // Mode 2 is refused even though the key exists.
  EXPECT_FALSE(IniTextValue("[A]\r\nName=x\r\n", "A", "Name", &value, 2));
  EXPECT_EQ(value, "prima");
}

// ---- registry ----

TEST_F(SettingsTest, RegistryValuesRoundTrip) {
  const std::string key = "SOFTWARE\\DovuZudezIder_Ozov\\InstalledProcInfo\\RootPath";
  // Nothing is stored yet, so the read is empty rather than failing.
  EXPECT_TRUE(ReadRegistry(host_, kHkeyLocalMachine, key, "C:").empty());
  EXPECT_TRUE(WriteRegistry(host_, kHkeyLocalMachine, key, "C:", "\\NARO-STD"));
  RegistryData read = ReadRegistry(host_, kHkeyLocalMachine, key, "C:", "ignored default");
  EXPECT_EQ(read.kind, RegistryData::Kind::kText);
  EXPECT_EQ(read.text, "\\NARO-STD");  // stored without a NUL, read whole
  // Key path and value name are matched in any case.
  EXPECT_EQ(ReadRegistry(host_, kHkeyLocalMachine, UpperCp1252(key), "c:").AsText(), "\\NARO-STD");

  // A double word stored directly in the registry object shows how an unsigned value reads back as
  // signed.
  ASSERT_TRUE(registry_.SetDword("SOFTWARE\\X", "Build", 0xFFFFFFFEu).ok());
  RegistryData number = ReadRegistry(host_, kHkeyLocalMachine, "SOFTWARE\\X", "Build");
  EXPECT_EQ(number.kind, RegistryData::Kind::kNumber);
  EXPECT_EQ(number.number, -2);
  EXPECT_EQ(number.AsText(), "-2");

  EXPECT_TRUE(ReadRegistry(host_, kHkeyLocalMachine, "SOFTWARE\\X", "Manca").empty());
  // A missing key reads empty, and AsText of empty is "".
  EXPECT_EQ(ReadRegistry(host_, kHkeyLocalMachine, "SOFTWARE\\Manca", "Build").AsText(), "");
}

TEST_F(SettingsTest, RegistryOtherRootsAreEmpty) {
  const uint32_t kHkeyCurrentUser = 0x80000001u;
  // A write to another root is refused while one to the local machine succeeds; a read of the
  // other root still finds nothing.
  EXPECT_FALSE(WriteRegistry(host_, kHkeyCurrentUser, "SOFTWARE\\X", "a", "b"));
  ASSERT_TRUE(WriteRegistry(host_, kHkeyLocalMachine, "SOFTWARE\\X", "a", "b"));
  EXPECT_TRUE(ReadRegistry(host_, kHkeyCurrentUser, "SOFTWARE\\X", "a").empty());
}

TEST_F(SettingsTest, RegistryTextsAreReadUpTo1024Bytes) {
  const std::string long_text(1500, 'r');
  ASSERT_TRUE(WriteRegistry(host_, kHkeyLocalMachine, "SOFTWARE\\X", "Long", long_text));
  // 1500 bytes are stored whole but read back cut to the first 1024.
  EXPECT_EQ(ReadRegistry(host_, kHkeyLocalMachine, "SOFTWARE\\X", "Long").text, long_text.substr(0, 1024));
}

// ---- files and folders ----

TEST_F(SettingsTest, FileExistsWithAndWithoutWildcards) {
  // A folder SETUP next to the file Setup.Xml lets the table check that a folder matches a plain
  // path.
  ASSERT_TRUE(env_.CreateDir(temp_.Sub("c/PROC/SETUP")).ok());
  Put("PROC/Setup.Xml", "<x/>");
  Put("PROC/LASTVER", "");
  struct Case {
    const char* path;
    bool exists;
  };
  // The wildcard cases list PROC, which holds only Setup.Xml, LASTVER and SETUP, so "*.ini" finds
  // nothing; "C:\MANCA\*.*" fails because the folder cannot be listed.
  const Case cases[] = {
      {"C:\\PROC\\Setup.Xml", true},
      {"C:\\proc\\SETUP.XML", true},
      {"C:\\PROC\\SETUP", true},  // a folder matches too
      {"C:\\PROC\\Manca.xml", false},
      {"C:\\PROC\\*.XML", true},
      {"C:\\PROC\\set*.x?l", true},
      {"C:\\PROC\\*.ini", false},
      {"C:\\PROC\\LASTVER.*", true},  // a name without a dot
      {"C:\\PROC\\LASTVER?", false},
      {"C:\\MANCA\\*.*", false},
      {"C:\\P*\\Setup.Xml", false},  // wildcards only in the last part
      {"Q:\\PROC\\Setup.Xml", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(host_, c.path), c.exists) << c.path;
}

TEST_F(SettingsTest, FolderExistsDropsOneTrailingBackslash) {
  Put("PROC/file.txt", "x");
  std::string path = "C:\\PROC\\";
  EXPECT_TRUE(FolderExists(host_, &path));
  // The caller's text is left shortened by the one trailing backslash.
  EXPECT_EQ(path, "C:\\PROC");
  path = "C:\\PROC\\file.txt";
  EXPECT_TRUE(FolderExists(host_, &path));  // a file counts
  path = "C:\\PROC\\MANCA\\";
  EXPECT_FALSE(FolderExists(host_, &path));
  // A missing folder still has its backslash removed before the answer is false.
  EXPECT_EQ(path, "C:\\PROC\\MANCA");
  path = "";
  EXPECT_FALSE(FolderExists(host_, &path));
}

TEST_F(SettingsTest, FileLengthInBytes) {
  Put("PROC/CU-ANA", std::string(1234, 'a'));
  Put("PROC/vuoto", "");
  EXPECT_EQ(FileLength(host_, "C:\\PROC\\CU-ANA"), 1234);
  EXPECT_EQ(FileLength(host_, "C:\\PROC\\vuoto"), 0);
  EXPECT_EQ(FileLength(host_, "C:\\PROC\\manca"), -1);
  // A folder has no length and reads -1, like a missing file.
  EXPECT_EQ(FileLength(host_, "C:\\PROC"), -1);
}

TEST_F(SettingsTest, FileCopyErrTellsByNumber) {
  Put("PROC/src.dat", "nuovo");
  Put("PROC/dst.dat", "vecchio");
  // Starting at -1 shows that success sets 0 rather than leaving the value alone.
  int16_t error = -1;
  FileCopyErr(host_, "C:\\PROC\\src.dat", "C:\\PROC\\dst.dat", "", &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Get("PROC/dst.dat"), "nuovo");

  FileCopyErr(host_, "C:\\PROC\\manca.dat", "C:\\PROC\\dst.dat", "", &error);
  EXPECT_EQ(error, 53);
  // A destination in a missing folder fails in the copy itself with not-found, reported as 76.
  FileCopyErr(host_, "C:\\PROC\\src.dat", "C:\\PROC\\MANCA\\dst.dat", "", &error);
  EXPECT_EQ(error, 76);
  FileCopyErr(host_, "C:\\PROC\\src.dat", "Q:\\dst.dat", "", &error);
  EXPECT_EQ(error, 76);

  // Only a nonzero code is checked for the read-only destination, and its old contents must
  // survive.
  ASSERT_TRUE(env_.SetReadOnly(temp_.Sub("c/PROC/dst.dat"), true).ok());
  Put("PROC/src.dat", "altro");
  FileCopyErr(host_, "C:\\PROC\\src.dat", "C:\\PROC\\dst.dat", "", &error);
  EXPECT_NE(error, 0);
  EXPECT_EQ(Get("PROC/dst.dat"), "nuovo");
}

// ---- working files ----

TEST(WorkFilePathTest, BuildsThePathOfEachKind) {
  LoginData login;
  login.UserNumber = 7;
  login.ArchiveDrive = "D:";
  // The folders carry no drive; the login's ArchiveDrive "D:" supplies it.
  const WorkFolders folders = WorkFolders::FromCurrentFolder("C:\\NARO\\CER2023");
  struct Case {
    int32_t kind;
    const char* base;
    const char* extension;
    bool without_user;
    const char* path;
    const char* extension_after;
  };
  // Kind 9 selects no folder, so the path is the drive, a backslash and the name with a bare "."
  // for the empty extension.
  const Case cases[] = {
      {0, "COPYTAB", "LOG", false, "D:\\NARO\\CER2023\\ARCHIVI\\LOG\\COPYTAB007.LOG", ".LOG"},
      {0, "COPYTAB", ".LOG", true, "D:\\NARO\\CER2023\\ARCHIVI\\LOG\\COPYTAB.LOG", ".LOG"},
      {1, "E", "TXT", true, "D:\\NARO\\CER2023\\ARCHIVI\\ELAB\\E.TXT", ".TXT"},
      {2, "T", ".TMP", false, "D:\\NARO\\CER2023\\ARCHIVI\\TMP\\T007.TMP", ".TMP"},
      {3, "NOSPACE", ".INI", true, "D:\\NARO\\CER2023\\ARCHIVI\\CFG\\NOSPACE.INI", ".INI"},
      {9, "X", "", true, "D:\\X.", "."},
  };
  for (const Case& c : cases) {
    std::string extension = c.extension;
    EXPECT_EQ(WorkFilePath(login, folders, c.kind, c.base, &extension, c.without_user), c.path) << c.kind;
    EXPECT_EQ(extension, c.extension_after);
  }
  login.UserNumber = 1234;
  std::string extension = "LOG";
  // A user number above 999 gives four digits; the padding never cuts.
  EXPECT_EQ(WorkFilePath(login, folders, 0, "L", &extension, false), "D:\\NARO\\CER2023\\ARCHIVI\\LOG\\L1234.LOG");
}

TEST(WorkFoldersTest, DerivedFromTheCurrentFolder) {
  // Every folder is the current folder without its drive, with ARCHIVI and its subfolders below
  // it.
  const WorkFolders f = WorkFolders::FromCurrentFolder("C:\\NARO\\CER2023");
  EXPECT_EQ(f.ProcFolder, "\\NARO\\CER2023");
  EXPECT_EQ(f.ArchiveFolder, "\\NARO\\CER2023\\ARCHIVI");
  EXPECT_EQ(f.LogFolder, "\\NARO\\CER2023\\ARCHIVI\\LOG");
  EXPECT_EQ(f.ElabFolder, "\\NARO\\CER2023\\ARCHIVI\\ELAB");
  EXPECT_EQ(f.TmpFolder, "\\NARO\\CER2023\\ARCHIVI\\TMP");
  EXPECT_EQ(f.CfgFolder, "\\NARO\\CER2023\\ARCHIVI\\CFG");
  EXPECT_EQ(f.ArchiveNumberTemplate, "\\NARO\\CER2023\\ARCHIVI\\xxx");
}

TEST_F(SettingsTest, CurrentDriveCodeIsTheDriveLetter) {
  // A current folder inside the mapped c folder answers the letter C.
  env_.current_dir = temp_.Sub("c/PROC");
  EXPECT_EQ(CurrentDriveCode(host_), 'C');
  // The temporary root itself lies outside every mapping, so the answer is 0.
  env_.current_dir = temp_.path();  // outside every drive
  EXPECT_EQ(CurrentDriveCode(host_), 0);
}

TEST(IsBlankTest, SpacesAndNulsOnly) {
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank("   "));
  EXPECT_TRUE(IsBlank(std::string("\0 \0", 3)));
  EXPECT_FALSE(IsBlank(" x"));
  // A tab is not a blank; only spaces and NULs are.
  EXPECT_FALSE(IsBlank("\t"));
}

}  // namespace
}  // namespace zefora
