/*
 * Runs TableUpdate against the real file system, with drive C mapped to a temporary folder that
 * holds a procedure and the shared database. The fixture fakes the program lookup, the exclusive
 * lock and MakePath with lambdas, and the lock and MakePath lambdas record each call in calls_.
 * Each test writes LASTVER.INI, ArcVer.Ini, Setup.Xml and the setup files, then runs
 * UpdateTables("C:"). It then checks the copied files, the exact text of COPYTAB.LOG, the build
 * left in ArcVer.Ini, the recorded calls and the boxes shown. The fixed clock gives every log
 * header the same timestamp, so whole logs can be compared as strings.
 */
#include "env/table_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/messages.h"
#include "env/program_exit.h"
#include "env/test_message_boxes.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

// The real host with a fixed clock.
class FixedClockEnv : public EnvWrapper {
 public:
  // EnvWrapper forwards every call to the default host; only LocalDateTime is replaced below.
  FixedClockEnv() : EnvWrapper(Env::Default()) {}
  // The date is given as yyyyMMdd and the time as hhmmss; kStart and kEnd show how the update
  // renders them in the log.
  void LocalDateTime(std::string* date, std::string* time) override {
    *date = "20240315";
    *time = "093005";
  }
};

// Each release is wrapped by a start and an end header, each followed by the release's VALUE and
// kDashes; the end header pads its word with spaces.
const char kStart[] = "--- 15/03/2024 09:30:05 - Inizio Aggiornamento versione: ";
const char kEnd[] = "--- 15/03/2024 09:30:05 - Fine   Aggiornamento versione: ";
const char kDashes[] = " -----------------------------";

// Drive C holds the procedure C:\NARO\CER2023 with its SETUP folder and
// archives, and the shared database C:\NARO\ORVODB with ORVODB_SETUP.
class TableUpdateTest : public ::testing::Test {
 protected:
  // drives_ and messages_ take env_, host_ and exit_ by pointer, so those members are declared
  // before them.
  TableUpdateTest() : drives_(&env_, temp_.Sub("prefix")), messages_(&host_, &exit_) {
    host_.env = &env_;
    host_.drives = &drives_;
    host_.boxes = &boxes_;
    // A terminate that does nothing, so a message that would end the program cannot end the test
    // process.
    exit_.set_terminate([](int) {});
    for (const char* dir : {"c", "c/NARO", "c/NARO/CER2023", "c/NARO/CER2023/SETUP", "c/NARO/CER2023/ARCHIVI",
                            "c/NARO/CER2023/ARCHIVI/LOG", "c/NARO/ORVODB", "c/NARO/ORVODB_SETUP"}) {
      EXPECT_TRUE(env_.CreateDir(temp_.Sub(dir)).ok()) << dir;
    }
    // Drive C is mapped only after its folders exist; DecisionTable later remaps C to a fresh
    // folder for each case.
    EXPECT_TRUE(drives_.MapDrive('C', temp_.Sub("c")).ok());
    login_.ArchiveDrive = "C:";
    login_.UserNumber = 7;
    folders_ = WorkFolders::FromCurrentFolder("C:\\NARO\\CER2023");

    context_.host = &host_;
    context_.messages = &messages_;
    context_.login = &login_;
    context_.folders = &folders_;
    // Only program 16 gets a location, C:\NARO\ORVODB, which makes the ORVODB sources come from
    // C:\NARO\ORVODB_SETUP created above; every other key gets a default UmProgram.
    context_.GetProgram = [](int32_t key, int32_t) {
      UmProgram p;
      if (key == 16) {
        p.Drive = "C:";
        p.ArchiveDrive = "C:";
        p.CompletePath = "\\NARO\\ORVODB";
      }
      return p;
    };
    // Answers grant_lock_, so a test can refuse the lock and check that nothing else happens
    // afterwards.
    context_.LockProgramExclusive = [this](int32_t key, int32_t anno) {
      calls_.push_back("lock " + std::to_string(key) + "," + std::to_string(anno));
      return grant_lock_;
    };
    context_.UnlockProgramExclusive = [this](int32_t key, int32_t anno) {
      calls_.push_back("unlock " + std::to_string(key) + "," + std::to_string(anno));
    };
    context_.MakePath = [this](const std::string& folder) {
      calls_.push_back("MakePath " + folder);
      // Every level from the drive down.
      std::string host_path;
      // On failure, ASSERT_TRUE returns only from this lambda, not from the test.
      ASSERT_TRUE(drives_.ToHostPath(folder, &host_path).ok());
      std::string root = temp_.Sub("c");
      // Starts just past the drive root and creates each prefix that ends at a slash, and the
      // whole path. For …/c/NARO/CER2023/ARCHIVI/SUB it creates …/c/NARO, then CER2023, ARCHIVI
      // and SUB; failures on levels that already exist are ignored.
      for (size_t at = root.size() + 1; at <= host_path.size(); ++at) {
        if (at == host_path.size() || host_path[at] == '/') env_.CreateDir(host_path.substr(0, at));
      }
    };
  }

  std::string Path(const std::string& relative) const { return temp_.Sub("c/NARO/" + relative); }

  void Write(const std::string& relative, const std::string& data) {
    ASSERT_TRUE(env_.WriteFileAtomic(Path(relative), data).ok()) << relative;
  }
  std::string Read(const std::string& relative) {
    std::string data;
    // The "<missing>" marker lets a test state that a file is absent with one EXPECT_EQ.
    if (!env_.ReadFile(Path(relative), &data).ok()) return "<missing>";
    return data;
  }
  bool Exists(const std::string& relative) {
    FileInfo info;
    return env_.GetFileInfo(Path(relative), &info).ok();
  }
  bool ReadOnly(const std::string& relative) {
    FileInfo info;
    EXPECT_TRUE(env_.GetFileInfo(Path(relative), &info).ok()) << relative;
    return info.read_only;
  }

  void Versions(const std::string& app_build, const std::string& arc_build) {
    if (!app_build.empty())
      Write("CER2023/LASTVER.INI", "[APPLICATION]\r\nVERSION=2.1.0.0\r\nBUILD=" + app_build + "\r\n");
    if (!arc_build.empty())
      Write("CER2023/ARCHIVI/ArcVer.Ini", "[ARCHIVE]\r\nVERSION=2.0.0.0\r\nBUILD=" + arc_build + "\r\n");
  }

  void SetupXml(const std::string& releases) {
    Write("CER2023/SETUP/Setup.Xml",
          "<?xml version=\"1.0\"?>\r\n<Files>\r\n<Releases>\r\n" + releases + "</Releases>\r\n</Files>\r\n");
  }

  // A new TableUpdate per call, built from a copy of context_; the lambdas capture this, so they
  // still reach the fixture's members.
  bool Update() { return TableUpdate(context_).UpdateTables("C:"); }

  std::string Log() { return Read("CER2023/ARCHIVI/LOG/COPYTAB.LOG"); }

  // Every log line ends with CR LF, the last one included.
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
  }

  TempDir temp_;
  FixedClockEnv env_;
  DriveMap drives_;
  FakeMessageBoxes boxes_;
  Host host_;
  ProgramExit exit_;
  MessageService messages_;
  LoginData login_;
  WorkFolders folders_;
  TableUpdateContext context_;
  bool grant_lock_ = true;
  std::vector<std::string> calls_;
};

// Only a SETUP folder, a Setup.Xml and an application build newer than the archive build (an
// absent ArcVer.Ini counts as older) lead to a copy. In every case UpdateTables answers true.
TEST_F(TableUpdateTest, DecisionTable) {
  struct Case {
    const char* what;
    bool setup_folder;
    bool setup_xml;
    std::string app_build;  // "" : no LASTVER.INI
    std::string arc_build;  // "" : no ArcVer.Ini
    bool copies;
  };
  const Case cases[] = {
      {"no setup folder", false, false, "5", "3", false},
      {"no Setup.Xml", true, false, "5", "3", false},
      {"LASTVER.INI absent", true, true, "", "0", false},
      {"LASTVER.INI absent, ArcVer.Ini absent", true, true, "", "", false},
      {"equal builds", true, true, "5", "5", false},
      {"archive build higher", true, true, "5", "7", false},
      {"archive build lower", true, true, "5", "3", true},
      {"ArcVer.Ini absent", true, true, "5", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder per case with C remapped to it, so files left by one case cannot decide the
    // next.
    TempDir fresh;  // a fresh installation per case
    ASSERT_TRUE(drives_.MapDrive('C', fresh.path()).ok());
    for (const char* dir : {"NARO", "NARO/CER2023", "NARO/CER2023/ARCHIVI", "NARO/CER2023/ARCHIVI/LOG"}) {
      ASSERT_TRUE(env_.CreateDir(fresh.Sub(dir)).ok());
    }
    auto write = [&](const std::string& rel, const std::string& data) {
      ASSERT_TRUE(env_.WriteFileAtomic(fresh.Sub("NARO/" + rel), data).ok());
    };
    if (c.setup_folder) {
      ASSERT_TRUE(env_.CreateDir(fresh.Sub("NARO/CER2023/SETUP")).ok());
    }
    if (c.setup_xml) {
      write("CER2023/SETUP/Setup.Xml", "<Files><Releases><R VALUE=\"2.1\"><F VALUE=\"T.DAT\"/></R></Releases></Files>");
      write("CER2023/SETUP/T.DAT", "tabella");
    }
    if (!c.app_build.empty())
      write("CER2023/LASTVER.INI", "[APPLICATION]\r\nVERSION=2.1.0.0\r\nBUILD=" + c.app_build + "\r\n");
    if (!c.arc_build.empty())
      write("CER2023/ARCHIVI/ArcVer.Ini", "[ARCHIVE]\r\nVERSION=2.0.0.0\r\nBUILD=" + c.arc_build + "\r\n");
    calls_.clear();

    EXPECT_TRUE(Update());
    FileInfo info;
    bool copied = env_.GetFileInfo(fresh.Sub("NARO/CER2023/ARCHIVI/T.DAT"), &info).ok();
    bool logged = env_.GetFileInfo(fresh.Sub("NARO/CER2023/ARCHIVI/LOG/COPYTAB.LOG"), &info).ok();
    EXPECT_EQ(copied, c.copies);
    EXPECT_EQ(logged, c.copies);
    if (c.copies) {
      // When a copy happens, the lock is taken and released once each, both with the arguments
      // -1,0.
      EXPECT_EQ(calls_, (std::vector<std::string>{"lock -1,0", "unlock -1,0"}));
      std::string arc_ver;
      ASSERT_TRUE(env_.ReadFile(fresh.Sub("NARO/CER2023/ARCHIVI/ArcVer.Ini"), &arc_ver).ok());
      // After a full success, ArcVer.Ini holds LASTVER.INI's version and build.
      EXPECT_NE(arc_ver.find("VERSION=2.1.0.0\r\n"), std::string::npos) << arc_ver;
      EXPECT_NE(arc_ver.find("BUILD=5\r\n"), std::string::npos) << arc_ver;
    } else {
      // When nothing is to be copied, the lock is not even asked for.
      EXPECT_TRUE(calls_.empty());
    }
  }
  EXPECT_TRUE(boxes_.shown.empty());
}

// With the lock refused, the result is false and nothing is copied or logged. ArcVer.Ini keeps
// build 3, and no unlock follows because the lock was never held.
TEST_F(TableUpdateTest, LockRefusedMeansNoUpdate) {
  Versions("5", "3");
  SetupXml("<R VALUE=\"2.1\"><F VALUE=\"T.DAT\"/></R>\r\n");
  Write("CER2023/SETUP/T.DAT", "x");
  grant_lock_ = false;
  EXPECT_FALSE(Update());
  EXPECT_EQ(calls_, std::vector<std::string>{"lock -1,0"});
  EXPECT_FALSE(Exists("CER2023/ARCHIVI/T.DAT"));
  EXPECT_EQ(Log(), "<missing>");
  EXPECT_NE(Read("CER2023/ARCHIVI/ArcVer.Ini").find("BUILD=3"), std::string::npos);
}

TEST_F(TableUpdateTest, BuildNumbers) {
  struct Case {
    const char* text;
    int16_t build;
  };
  // Spaces inside the number are dropped (" 1 2 " gives 12), and halves round to even (7.5 gives
  // 8, 6.5 gives 6). Trailing letters are ignored, text without digits gives 0, and an exponent is
  // accepted. Values out of range are held at 32767 and -32768.
  const Case cases[] = {
      {"5", 5},      {" 1 2 ", 12}, {"7.5", 8},   {"6.5", 6},       {"-3", -3},
      {"12abc", 12}, {"abc", 0},    {"1e2", 100}, {"40000", 32767}, {"-40000", -32768},
  };
  TableUpdate update(context_);
  for (const Case& c : cases) {
    Write("CER2023/LASTVER.INI", std::string("[APPLICATION]\r\nBUILD=") + c.text + "\r\n");
    VersionInfo v = update.ReadVersion("C:\\NARO\\CER2023\\LASTVER.INI", "APPLICATION");
    EXPECT_EQ(v.build, c.build) << c.text;
    // The INI written here has no VERSION key, so the default stays.
    EXPECT_EQ(v.version, "0.0.0.0");
  }
  VersionInfo none = update.ReadVersion("C:\\NARO\\CER2023\\NONCE.INI", "APPLICATION");
  EXPECT_EQ(none.version, "0.0.0.0");
  EXPECT_EQ(none.build, 0);
}

TEST_F(TableUpdateTest, CopyRulesAndExactLogLines) {
  Versions("5", "3");
  // The release covers several cases. NUOVO is new. TENUTO exists without OVERWRITE and is left
  // alone with no log line. SOSTITUITO has a lowercase "y". PROTETTO has attribute names in mixed
  // case. A comment appears among the files. A subfolder file, an empty VALUE and a missing VALUE
  // follow, the last two skipped without a log line. COMUNE is an ORVODB file.
  SetupXml(
      "<Release VALUE=\"2.1.0.0\">\r\n"
      "  <File VALUE=\"NUOVO.DAT\"/>\r\n"
      "  <File VALUE=\"TENUTO.DAT\"/>\r\n"
      "  <File VALUE=\"SOSTITUITO.DAT\" OVERWRITE=\"y\"/>\r\n"
      "  <File VALUE=\"PROTETTO.DAT\" Overwrite=\"Y\" readonly=\"Y\"/>\r\n"
      "  <!-- a comment is no file -->\r\n"
      "  <File VALUE=\"SUB\\DENTRO.DAT\"/>\r\n"
      "  <File VALUE=\"\"/>\r\n"
      "  <File/>\r\n"
      "  <File VALUE=\"COMUNE.DAT\" ORVODB=\"Y\"/>\r\n"
      "</Release>\r\n");
  for (const char* name : {"NUOVO.DAT", "TENUTO.DAT", "SOSTITUITO.DAT", "PROTETTO.DAT", "SUB/DENTRO.DAT"}) {
    if (std::string(name) == "SUB/DENTRO.DAT") {
      ASSERT_TRUE(env_.CreateDir(Path("CER2023/SETUP/SUB")).ok());
    }
    Write(std::string("CER2023/SETUP/") + name, std::string("nuovo ") + name);
  }
  Write("ORVODB_SETUP/COMUNE.DAT", "comune");
  Write("CER2023/ARCHIVI/TENUTO.DAT", "vecchio");
  Write("CER2023/ARCHIVI/SOSTITUITO.DAT", "vecchio");
  // The existing file is read-only, yet OVERWRITE still replaces it.
  ASSERT_TRUE(env_.SetReadOnly(Path("CER2023/ARCHIVI/SOSTITUITO.DAT"), true).ok());
  // Earlier lines of the log are kept, and the new lines are appended after them.
  Write("CER2023/ARCHIVI/LOG/COPYTAB.LOG", "riga precedente\r\n");

  EXPECT_TRUE(Update());
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(Read("CER2023/ARCHIVI/NUOVO.DAT"), "nuovo NUOVO.DAT");
  EXPECT_EQ(Read("CER2023/ARCHIVI/TENUTO.DAT"), "vecchio");  // exists, may not be overwritten
  EXPECT_EQ(Read("CER2023/ARCHIVI/SOSTITUITO.DAT"), "nuovo SOSTITUITO.DAT");
  EXPECT_FALSE(ReadOnly("CER2023/ARCHIVI/SOSTITUITO.DAT"));  // read-only again only when asked
  EXPECT_TRUE(ReadOnly("CER2023/ARCHIVI/PROTETTO.DAT"));
  EXPECT_EQ(Read("CER2023/ARCHIVI/SUB/DENTRO.DAT"), "nuovo SUB/DENTRO.DAT");
  EXPECT_EQ(Read("ORVODB/COMUNE.DAT"), "comune");
  // MakePath is asked only for the missing SUB folder, with its Windows path; the ORVODB folder
  // already exists.
  EXPECT_EQ(calls_, (std::vector<std::string>{"lock -1,0", "MakePath C:\\NARO\\CER2023\\ARCHIVI\\SUB", "unlock -1,0"}));
  EXPECT_EQ(Log(), "riga precedente\r\n" + Lines({
                                               std::string(kStart) + "2.1.0.0" + kDashes,
                                               "OK: copia del file NUOVO.DAT avvenuta correttamente",
                                               "OK: copia del file SOSTITUITO.DAT avvenuta correttamente",
                                               "OK: copia del file PROTETTO.DAT avvenuta correttamente",
                                               "OK: copia del file SUB\\DENTRO.DAT avvenuta correttamente",
                                               "OK: copia del file COMUNE.DAT avvenuta correttamente",
                                               std::string(kEnd) + "2.1.0.0" + kDashes,
                                           }));
  EXPECT_NE(Read("CER2023/ARCHIVI/ArcVer.Ini").find("BUILD=5"), std::string::npos);
}

TEST_F(TableUpdateTest, TwoReleasesInOrderAndAttributeRules) {
  Versions("9", "1");
  // The release R1 is logged as "1.0" although a second attribute named value follows. R0 has no
  // VALUE and is skipped whole, headers included. In R2, the file's VALUE is found by its local
  // name despite the x: prefix.
  SetupXml(
      "<R1 VALUE=\"1.0\" value=\"ignorato\"><F VALUE=\"A.DAT\"/></R1>\r\n"
      "<R0 ALTRO=\"x\"><F VALUE=\"SALTATO.DAT\"/></R0>\r\n"  // no VALUE: skipped
      "<R2 Value=\"2.0\"><F x:VALUE=\"A.DAT\" OVERWRITE=\"N\" overwrite=\"Y\" xmlns:x=\"urn:x\"/></R2>\r\n");
  Write("CER2023/SETUP/A.DAT", "a");
  Write("CER2023/SETUP/SALTATO.DAT", "s");
  EXPECT_TRUE(Update());
  EXPECT_FALSE(Exists("CER2023/ARCHIVI/SALTATO.DAT"));
  EXPECT_EQ(Log(), Lines({
                       std::string(kStart) + "1.0" + kDashes,
                       "OK: copia del file A.DAT avvenuta correttamente",
                       std::string(kEnd) + "1.0" + kDashes,
                       std::string(kStart) + "2.0" + kDashes,
                       "OK: copia del file A.DAT avvenuta correttamente",  // copied again: the last OVERWRITE counts
                       std::string(kEnd) + "2.0" + kDashes,
                   }));
}

// One failing file does not stop the others, and each failure gets its own line. A missing source
// gets the "not present" line, and a folder in the destination's place gets the "cannot copy"
// line.
TEST_F(TableUpdateTest, OneFailingFileAmongManyLeavesArcVerAlone) {
  Versions("5", "3");
  SetupXml(
      "<R VALUE=\"2.1\">"
      "<F VALUE=\"A.DAT\"/><F VALUE=\"MANCA.DAT\"/><F VALUE=\"B.DAT\"/><F VALUE=\"CARTELLA.DAT\" OVERWRITE=\"Y\"/>"
      "<F VALUE=\"C.DAT\"/></R>");
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT", "CARTELLA.DAT"})
    Write(std::string("CER2023/SETUP/") + name, name);
  // A folder where the file should go: the copy fails.
  ASSERT_TRUE(env_.CreateDir(Path("CER2023/ARCHIVI/CARTELLA.DAT")).ok());

  // A failure makes the result false, keeps build 3 in ArcVer.Ini and shows kTableCopyFailed once,
  // with the error icon.
  EXPECT_FALSE(Update());
  EXPECT_EQ(calls_.back(), "unlock -1,0");  // released whatever the outcome
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) EXPECT_EQ(Read(std::string("CER2023/ARCHIVI/") + name), name);
  EXPECT_EQ(Log(), Lines({
                       std::string(kStart) + "2.1" + kDashes,
                       "OK: copia del file A.DAT avvenuta correttamente",
                       "* Errore: il file MANCA.DAT non \xE8 presente nella cartella setup",
                       "OK: copia del file B.DAT avvenuta correttamente",
                       "* Errore: impossibile copiare il file CARTELLA.DAT",
                       "OK: copia del file C.DAT avvenuta correttamente",
                       std::string(kEnd) + "2.1" + kDashes,
                   }));
  EXPECT_NE(Read("CER2023/ARCHIVI/ArcVer.Ini").find("BUILD=3"), std::string::npos);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, kTableCopyFailed);
  EXPECT_EQ(boxes_.shown[0].style, kMbIconError);
}

TEST_F(TableUpdateTest, NamesThatLeaveTheirFolderAreRefused) {
  Versions("5", "3");
  // Each name climbs out with "..", is absolute, has a drive with or without a root, or is a UNC
  // path; each must be refused, while BUONO.DAT after them is still copied.
  const std::vector<std::string> names = {
      "..\\FUORI.DAT", "SUB\\..\\..\\FUORI.DAT",       "C:\\NARO\\FUORI.DAT", "\\NARO\\FUORI.DAT", "../FUORI.DAT",
      "C:FUORI.DAT",   "\\\\server\\share\\FUORI.DAT",
  };
  std::string files;
  for (const std::string& n : names) files += "<F VALUE=\"" + n + "\" OVERWRITE=\"Y\"/>";
  SetupXml("<R VALUE=\"2.1\">" + files + "<F VALUE=\"BUONO.DAT\"/></R>");
  // Files already sit where the escaping names would land, so a copy through any of them would
  // change these contents.
  Write("FUORI.DAT", "da non copiare");
  Write("CER2023/FUORI.DAT", "da non copiare");
  Write("CER2023/SETUP/BUONO.DAT", "b");

  EXPECT_FALSE(Update());
  std::vector<std::string> expected = {std::string(kStart) + "2.1" + kDashes};
  for (const std::string& n : names) expected.push_back("* Errore: impossibile copiare il file " + n);
  expected.push_back("OK: copia del file BUONO.DAT avvenuta correttamente");
  expected.push_back(std::string(kEnd) + "2.1" + kDashes);
  EXPECT_EQ(Log(), Lines(expected));
  EXPECT_EQ(Read("FUORI.DAT"), "da non copiare");
  EXPECT_FALSE(Exists("CER2023/ARCHIVI/FUORI.DAT"));
  EXPECT_EQ(boxes_.shown.size(), 1u);
}

// A symbolic link in the archives (a file, or a linked sub-folder) must not
// lead the copy, or the attribute changes around it, out of the procedure's
// folder; a link whose target stays inside it is followed as before.
TEST_F(TableUpdateTest, LinksOutOfTheProcedureFolderAreRefused) {
  // The first three cases leave the procedure folder and must fail. INSIDE.DAT points inside and
  // is followed. DANGLING.DAT points to a file that does not exist; the link itself is replaced
  // and no file is created at its target.
  Versions("5", "3");
  ASSERT_TRUE(env_.CreateDir(temp_.Sub("outside")).ok());
  ASSERT_TRUE(env_.WriteFileAtomic(temp_.Sub("outside/victim.dat"), "outside").ok());
  struct Case {
    const char* name;    // as listed in Setup.Xml
    const char* link;    // a link in ARCHIVI ...
    std::string target;  // ... pointing here
    bool copied;
  } cases[] = {
      {"LINK.DAT", "LINK.DAT", temp_.Sub("outside/victim.dat"), false},
      {"LINKDIR\\NEW.DAT", "LINKDIR", temp_.Sub("outside"), false},
      {"UP\\victim.dat", "UP", "../../../../outside", false},  // relative
      {"INSIDE.DAT", "INSIDE.DAT", Path("CER2023/OTHER.DAT"), true},
      {"DANGLING.DAT", "DANGLING.DAT", temp_.Sub("outside/created.dat"), true},  // the link itself is replaced
  };
  std::string files;
  std::vector<std::string> expected = {std::string(kStart) + "2.1" + kDashes};
  for (const Case& c : cases) {
    // CreateSymlink takes the target first. The relative target is resolved from ARCHIVI, and four
    // levels up from c/NARO/CER2023/ARCHIVI is the temporary root that holds outside.
    ASSERT_TRUE(env_.CreateSymlink(c.target, Path(std::string("CER2023/ARCHIVI/") + c.link)).ok()) << c.link;
    // Only plain names get their source here; the sources inside sub-folders are written after the
    // loop.
    if (std::string(c.name).find('\\') == std::string::npos) Write(std::string("CER2023/SETUP/") + c.name, "new");
    files += std::string("<F VALUE=\"") + c.name + "\" OVERWRITE=\"Y\" READONLY=\"Y\"/>";
    expected.push_back(c.copied ? std::string("OK: copia del file ") + c.name + " avvenuta correttamente"
                                : std::string("* Errore: impossibile copiare il file ") + c.name);
  }
  expected.push_back(std::string(kEnd) + "2.1" + kDashes);
  Write("CER2023/OTHER.DAT", "old");
  // The sub-folder files are listed with a backslash, so their sources lie
  // in sub-folders of SETUP too.
  for (const char* sub : {"LINKDIR", "UP"}) ASSERT_TRUE(env_.CreateDir(Path(std::string("CER2023/SETUP/") + sub)).ok());
  Write("CER2023/SETUP/LINKDIR/NEW.DAT", "new");
  Write("CER2023/SETUP/UP/victim.dat", "new");
  SetupXml("<R VALUE=\"2.1\">" + files + "</R>");

  EXPECT_FALSE(Update());
  EXPECT_EQ(Log(), Lines(expected));
  std::string outside;
  ASSERT_TRUE(env_.ReadFile(temp_.Sub("outside/victim.dat"), &outside).ok());
  EXPECT_EQ(outside, "outside");
  FileInfo info;
  ASSERT_TRUE(env_.GetFileInfo(temp_.Sub("outside/victim.dat"), &info).ok());
  // READONLY="Y" must not reach the outside file through the refused link either.
  EXPECT_FALSE(info.read_only) << "made read-only through the link";
  for (const char* made : {"outside/NEW.DAT", "outside/created.dat"}) {
    EXPECT_TRUE(env_.GetFileInfo(temp_.Sub(made), &info).IsNotFound()) << made;
  }
  EXPECT_EQ(Read("CER2023/OTHER.DAT"), "new") << "a link that stays inside is followed";
  EXPECT_EQ(Read("CER2023/ARCHIVI/DANGLING.DAT"), "new");
  EXPECT_NE(Read("CER2023/ARCHIVI/ArcVer.Ini").find("BUILD=3"), std::string::npos) << "not complete: not recorded";
}

// Both slash kinds separate segments. ".." is refused only as a whole segment, also when trailing
// spaces or dots pad it ("A\\.. \\B", "...\\B"), while "..A.DAT" and ".\\A.DAT" pass. A leading
// separator, any colon (a drive or a stream) and the empty name are refused.
TEST(TableUpdateNameTest, SafeRelativeNames) {
  struct Case {
    const char* name;
    bool safe;
  };
  const Case cases[] = {
      {"A.DAT", true},         {"SUB\\A.DAT", true}, {"SUB/A.DAT", true}, {"..A.DAT", true},       {"A..DAT", true},
      {".\\A.DAT", true},      {"..", false},        {"..\\A", false},    {"A\\..\\..\\B", false}, {"A\\.. \\B", false},
      {"...\\B", false},       {"\\A.DAT", false},   {"/A.DAT", false},   {"C:A.DAT", false},      {"C:\\A.DAT", false},
      {"A.DAT:flusso", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TableUpdate::IsSafeRelativeName(c.name), c.safe) << c.name;
}

// The XML ends early. The lock is taken before Setup.Xml is read and is still released; the result
// is false, with one box and no log.
TEST_F(TableUpdateTest, UnreadableSetupXmlShowsItsBoxAndLogsNothing) {
  Versions("5", "3");
  Write("CER2023/SETUP/Setup.Xml", "<Files><Releases><R VALUE=\"1\">");
  EXPECT_FALSE(Update());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, kSetupXmlUnreadable);
  EXPECT_EQ(boxes_.shown[0].style, kMbIconError);
  EXPECT_EQ(Log(), "<missing>");
  EXPECT_EQ(calls_, (std::vector<std::string>{"lock -1,0", "unlock -1,0"}));
}

// Setup.Xml is declared in windows-1252, and its file name is found under the host's UTF-8 name.
// The log keeps the single-byte text of both the release value and the file name.
TEST_F(TableUpdateTest, SetupXmlInCp1252AndReleaseApplies) {
  Versions("5", "3");
  Write("CER2023/SETUP/Setup.Xml",
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Files><Releases><R VALUE=\"2.1 \xE8\">"
        "<F VALUE=\"CITT\xC0.DAT\"/></R></Releases></Files>");
  Write("CER2023/SETUP/CITT\xC3\x80.DAT", "x");  // host names are UTF-8
  EXPECT_TRUE(Update());
  EXPECT_EQ(Log(),
            Lines({std::string(kStart) + "2.1 \xE8" + kDashes, "OK: copia del file CITT\xC0.DAT avvenuta correttamente",
                   std::string(kEnd) + "2.1 \xE8" + kDashes}));

  // An empty release value never applies. With the versions "2" and "1", the release "1.5" applies
  // only when ByBuildOnly is true.
  EXPECT_FALSE(TableUpdate::ReleaseApplies("2", "1", "", 5, true));
  EXPECT_TRUE(TableUpdate::ReleaseApplies("2", "1", "1.5", 5, true));
  EXPECT_FALSE(TableUpdate::ReleaseApplies("2", "1", "1.5", 5, false));
}

// No ArcVer.Ini counts as an older build, so the copy runs. A folder at ArcVer.Ini's path then
// makes the version write fail. The result is still true, and the failure shows up only as a box.
TEST_F(TableUpdateTest, ArcVerThatCannotBeWrittenIsReportedButTheUpdateStands) {
  Versions("5", "");
  ASSERT_TRUE(env_.CreateDir(Path("CER2023/ARCHIVI/ArcVer.Ini")).ok());  // a folder in the way
  SetupXml("<R VALUE=\"2.1\"><F VALUE=\"A.DAT\"/></R>");
  Write("CER2023/SETUP/A.DAT", "a");
  EXPECT_TRUE(Update());
  ASSERT_FALSE(boxes_.shown.empty());  // message 90045 (before the message file is loaded)
  EXPECT_EQ(boxes_.shown[0].text, "File Messaggi non aperto");
}

}  // namespace
}  // namespace zefora
