#include "env/shared_component_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "env/test_installation.h"

namespace zefora {
namespace {

constexpr char kFolder[] = "\\NARO-STD\\ComponentiCondivisi\\Comp";
constexpr char kRegName[] = "ComponentiCondivisi_Comp";
// The key LoadSharedComponent builds for kRegName on drive "C:", the drive Load passes.
constexpr char kLastRegKey[] = "SOFTWARE\\DovuZudezIder_Ozov\\InstalledProcInfo\\ComponentiCondivisi_Comp\\C:";
const std::string kLibrary = std::string(ZEFORA_BINARY_DIR) + "/components/usermgmt/libzefora_usermgmt.so";
const std::string kRegcomp = std::string(ZEFORA_BINARY_DIR) + "/components/usermgmt/zefora-regcomp";

// The user-management library stands in for a shared component: it makes
// the ProgID DaradovaDerire.Interface and tells it to the registration tool.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(inst_.ok);
    inst_.login.UserNumber = 1;
    um_.LoginUser(46, 1, false);
    ASSERT_TRUE(um_.UserLoggedIn());
    // The framework folders must exist before Tool writes the scripts into them.
    for (const char* d : {"NARO-STD/ComponentiCondivisi", "NARO-STD/ComponentiCondivisi/Comp", "OLD", "Windows",
                          "Windows/Microsoft.NET", "Windows/Microsoft.NET/Framework",
                          "Windows/Microsoft.NET/Framework/v4.0.30319",
                          "Windows/Microsoft.NET/Framework/v2.0.50727"}) {
      ASSERT_TRUE(inst_.env.CreateDir(inst_.C(d)).ok()) << d;
    }
    ASSERT_TRUE(inst_.env.CopyFile(kLibrary, inst_.C("NARO-STD/ComponentiCondivisi/Comp/Comp.dll"), true).ok());
    ASSERT_TRUE(inst_.Write("NARO-STD/ComponentiCondivisi/Comp/LASTVER.INI",
                            "[APPLICATION]\r\nVERSION=1.2.3.4\r\nBuild=17\r\n"));
    ASSERT_TRUE(inst_.env.CopyFile(kLibrary, inst_.C("OLD/Comp.dll"), true).ok());
    // The mixed-case name makes AppPathVersion find the file through its case-insensitive folder
    // search.
    ASSERT_TRUE(inst_.Write("OLD/LastVer.ini", "[APPLICATION]\r\nVERSION=1.0.0.0\r\nBuild=5\r\n"));
    // InstallRoot ends in a backslash because RegasmPath appends the version folder to it
    // directly.
    ASSERT_TRUE(
        inst_.registry.SetString("SOFTWARE\\Microsoft\\.NETFramework", "InstallRoot", "C:\\Windows\\Microsoft.NET\\Framework\\")
            .ok());
    // Tests start with the real tool; those that need the inert one call Tool(false).
    Tool(true);
  }

  // The registration tool: the real zefora-regcomp, or one that registers
  // nothing. Either notes each run in tool.log.
  void Tool(bool real) {
    // echo "$@" writes each run's arguments as one line, without the quotes that SplitCommandLine
    // removed.
    std::string script = "#!/bin/sh\necho \"$@\" >> " + inst_.dir.Sub("tool.log") + "\n" +
                         (real ? "exec " + kRegcomp + " \"$@\"\n" : "exit 0\n");
    for (const char* v : {"v4.0.30319", "v2.0.50727"}) {
      std::string path = inst_.C(std::string("Windows/Microsoft.NET/Framework/") + v + "/Regasm.exe");
      ASSERT_TRUE(inst_.env.WriteFileAtomic(path, script).ok());
      // The execute bit lets the script start; AToolThatCannotStartShows90044 takes it away.
      ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
  }

  std::vector<std::string> ToolRuns() {
    std::string text;
    // A missing log leaves text empty, so no runs; text after the last newline is not counted.
    inst_.env.ReadFile(inst_.dir.Sub("tool.log"), &text);
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  void Registered(const std::string& version, const std::string& build) {
    ASSERT_TRUE(inst_.registry.SetString(kLastRegKey, "LastReg_Version", version).ok());
    ASSERT_TRUE(inst_.registry.SetString(kLastRegKey, "LastReg_Build", build).ok());
  }

  std::string RegistryText(const std::string& key, const std::string& name) {
    std::optional<RegistryValue> v = inst_.registry.Query(key, name);
    return v ? v->text : std::string("(none)");
  }

  // force_net4 defaults to true so that the v4.0.30319 script runs; MissingLibraryOrTool passes
  // false to reach the v2.0.50727 one.
  void* Load(bool force_net4 = true) {
    return loader_.LoadSharedComponent("Comp.dll", kUserManagerProgId, "Certificazione Unica 2023", "C:", kFolder,
                                       kRegName, force_net4, release_);
  }

  TestInstallation inst_;
  UserManagement um_{&inst_.host, &inst_.login, &inst_.program_exit};
  MessageService messages_{&inst_.host, &inst_.program_exit};
  SharedComponentLoader loader_{&inst_.host, &messages_, &um_};
  int released_ = 0;
  // Counts every release, including those the loader makes of objects with the wrong version.
  std::function<void(void*)> release_ = [this](void* o) {
    ++released_;
    delete static_cast<UserManagerComponent*>(o);
  };
};

TEST_F(LoaderTest, EqualVersionsCreateWithoutRegistering) {
  Registered("1.2.3.4", "17");
  ASSERT_TRUE(RegisterComponent(&inst_.registry, kUserManagerProgId, inst_.C("NARO-STD/ComponentiCondivisi/Comp/Comp.dll")).ok());
  void* object = Load();
  ASSERT_NE(object, nullptr) << (inst_.boxes.shown.empty() ? "" : inst_.BoxTexts()[0]);
  release_(object);
  EXPECT_TRUE(ToolRuns().empty());
  EXPECT_TRUE(inst_.boxes.shown.empty());
}

TEST_F(LoaderTest, ADifferentBuildRegistersAgain) {
  // Build 16 against the installed 17 forces one registration before creation.
  Registered("1.2.3.4", "16");
  void* object = Load();
  ASSERT_NE(object, nullptr) << (inst_.boxes.shown.empty() ? "" : inst_.BoxTexts()[0]);
  release_(object);
  std::vector<std::string> runs = ToolRuns();
  ASSERT_EQ(runs.size(), 1u);
  // One line per run, with the quotes gone because the shell passed each argument separately.
  EXPECT_EQ(runs[0],
            "C:\\NARO-STD\\ComponentiCondivisi\\Comp\\Comp.dll /tlb:C:\\NARO-STD\\ComponentiCondivisi\\Comp\\Comp.tlb "
            "/codebase");
  // The real tool registered the ProgID with the host path of the new library.
  EXPECT_EQ(RegistryText(ComponentKeyPath(kUserManagerProgId), "CodeBase"),
            inst_.C("NARO-STD/ComponentiCondivisi/Comp/Comp.dll"));
  EXPECT_EQ(RegistryText(kLastRegKey, "LastReg_Version"), "1.2.3.4");
  EXPECT_EQ(RegistryText(kLastRegKey, "LastReg_Build"), "17");
  EXPECT_TRUE(inst_.boxes.shown.empty());
}

TEST_F(LoaderTest, AnObjectOfAnotherVersionFailsAfterThreeAttempts) {
  Registered("1.2.3.4", "17");
  Tool(false);  // registering changes nothing: the old library stays registered
  ASSERT_TRUE(RegisterComponent(&inst_.registry, kUserManagerProgId, inst_.C("OLD/Comp.dll")).ok());
  EXPECT_EQ(Load(), nullptr);
  EXPECT_EQ(ToolRuns().size(), 3u) << "registered again after each attempt";
  EXPECT_EQ(released_, 3);
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text,
            "Versione della funzionalit\xE0 non corrispondente.\r\n"
            "Trovata versione = 1.0.0.0 (5).\r\n"
            "Necessaria versione = 1.2.3.4 (17).\r\n"
            "Eseguire nuovamente l'installazione della procedura Certificazione Unica 2023.");
  EXPECT_EQ(inst_.boxes.shown[0].style, kMbOk | kMbIconError);
  EXPECT_FALSE(inst_.exit_status.has_value()) << "the box does not end the program";
}

TEST_F(LoaderTest, TheRealToolMendsAStaleRegistration) {
  Registered("1.2.3.4", "17");
  ASSERT_TRUE(RegisterComponent(&inst_.registry, kUserManagerProgId, inst_.C("OLD/Comp.dll")).ok());
  void* object = Load();
  ASSERT_NE(object, nullptr);
  release_(object);
  // The first object came from OLD and was released by the loader, the second by the test: two
  // releases for one tool run.
  EXPECT_EQ(released_, 2) << "the old object was released";
  EXPECT_EQ(ToolRuns().size(), 1u);
  EXPECT_TRUE(inst_.boxes.shown.empty());
}

TEST_F(LoaderTest, MissingLibraryOrTool) {
  Registered("0.0.0.1", "1");
  ASSERT_TRUE(inst_.env.RemoveFile(inst_.C("NARO-STD/ComponentiCondivisi/Comp/Comp.dll")).ok());
  EXPECT_EQ(Load(), nullptr);
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text, "File C:\\NARO-STD\\ComponentiCondivisi\\Comp\\Comp.dll non trovato");
  // LastReg is unchanged because it is written only after the tool has started.
  EXPECT_EQ(RegistryText(kLastRegKey, "LastReg_Build"), "1") << "nothing recorded";

  ASSERT_TRUE(inst_.env.CopyFile(kLibrary, inst_.C("NARO-STD/ComponentiCondivisi/Comp/Comp.dll"), true).ok());
  ASSERT_TRUE(inst_.env.RemoveFile(inst_.C("Windows/Microsoft.NET/Framework/v2.0.50727/Regasm.exe")).ok());
  // Comp.dll is not among the .NET 4 names, so with force_net4 false the removed v2.0.50727 tool
  // is wanted.
  EXPECT_EQ(Load(false), nullptr);  // not a .NET 4 library: the .NET 2 tool
  ASSERT_EQ(inst_.boxes.shown.size(), 2u);
  EXPECT_EQ(inst_.boxes.shown[1].text, "File C:\\Windows\\Microsoft.NET\\Framework\\v2.0.50727\\Regasm.exe non trovato");
  EXPECT_TRUE(ToolRuns().empty());
}

TEST_F(LoaderTest, AToolThatCannotStartShows90044) {
  // Message 90044, whose %1 receives the command line and the error text.
  ASSERT_TRUE(inst_.Write("NARO-STD/MESSAGGI.XML",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Messaggi>\r\n"
                          "<Messaggio Id=\"90044\" Btns=\"48\">Impossibile eseguire %1</Messaggio>\r\n</Messaggi>\r\n"));
  messages_.LoadMessages("C:\\NARO-STD\\MESSAGGI.XML");
  // Without the execute permission the script cannot start, so the box begins with the full
  // command line.
  ASSERT_EQ(chmod(inst_.C("Windows/Microsoft.NET/Framework/v4.0.30319/Regasm.exe").c_str(), 0644), 0);
  EXPECT_FALSE(loader_.RegisterComponent("C:\\NARO-STD\\ComponentiCondivisi\\Comp\\Comp.dll", true));
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text.rfind("Impossibile eseguire C:\\Windows\\Microsoft.NET\\Framework\\v4.0.30319\\Regasm.exe "
                                            "\"C:\\NARO-STD\\ComponentiCondivisi\\Comp\\Comp.dll\"",
                                            0),
            0u)
      << inst_.boxes.shown[0].text;
}

TEST_F(LoaderTest, SharedDatabaseModeCreatesWithoutVersionCheck) {
  ASSERT_TRUE(RegisterComponent(&inst_.registry, kUserManagerProgId, inst_.C("OLD/Comp.dll")).ok());
  // db_unico answering true skips the version check, so the OLD library is created and nothing is
  // registered.
  loader_.db_unico = [] { return std::optional<bool>(true); };
  void* object = Load();
  ASSERT_NE(object, nullptr);
  release_(object);
  EXPECT_TRUE(ToolRuns().empty());

  // Without the database-access object the menu logon file decides.
  loader_.db_unico = nullptr;
  // With db_unico null, the menu logon file written below is what puts the loader in shared mode.
  inst_.env.vars["LOCALAPPDATA"] = "C:\\NARO-STD";
  ASSERT_TRUE(inst_.env.CreateDir(inst_.C("NARO-STD/Velquist")).ok());
  ASSERT_TRUE(inst_.Write("NARO-STD/Velquist/OrvoMenuLogon.xml", "<x/>"));
  // A CodeBase pointing nowhere makes creation fail, so the box shows the 429 report and still no
  // tool runs.
  ASSERT_TRUE(inst_.registry.SetString(ComponentKeyPath(kUserManagerProgId), "CodeBase", "/nonexistent/lib.so").ok());
  EXPECT_EQ(Load(), nullptr);
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text.rfind("Errore in creazione DaradovaDerire.Interface\r\n429 ", 0), 0u)
      << inst_.boxes.shown[0].text;
  EXPECT_TRUE(ToolRuns().empty());
}

TEST_F(LoaderTest, RunAndWaitHoldsItsTimeLimit) {
  RunAndWaitSettings run;
  // sleep 30 outlasts the limit set below; the starting call needs no limit.
  run.CommandLine = "/bin/sleep 30";
  run.WindowStyle = 0;
  bool result = false;
  ASSERT_TRUE(loader_.RunAndWait(&run, &result).ok());
  EXPECT_TRUE(result);
  EXPECT_EQ(run.State, 2);
  run.TimeLimit = 1;
  int events = 0;
  loader_.do_events = [&] { ++events; };
  uint64_t start = inst_.env.TickCountMs();
  // The kill comes once elapsed whole seconds exceed 1, that is from 2000 ms, hence the bounds of
  // 1000 and 5000 ms. Polling every 100 ms gives more than five do_events calls.
  ASSERT_TRUE(loader_.RunAndWait(&run, &result).ok());
  uint64_t waited = inst_.env.TickCountMs() - start;
  EXPECT_FALSE(result) << "time-out";
  EXPECT_GE(waited, 1000u);
  EXPECT_LT(waited, 5000u);
  EXPECT_GT(events, 5) << "window events run between the steps";
  bool ended = false;
  int status = 0;
  // Polling the killed program's handle reports it ended.
  ASSERT_TRUE(run.Handle->Poll(&ended, &status).ok());
  EXPECT_TRUE(ended) << "the program that overran its time is ended";

  RunAndWaitSettings quick;
  // The second call waits for the end; the result is true despite exit status 3, since the status
  // is not examined.
  quick.CommandLine = "/bin/sh -c \"exit 3\"";
  ASSERT_TRUE(loader_.RunAndWait(&quick, &result).ok());
  ASSERT_TRUE(loader_.RunAndWait(&quick, &result).ok());
  EXPECT_TRUE(result);

  RunAndWaitSettings missing;
  // A Windows path goes through the drive table first, and the failure comes back as a non-ok
  // Status with result false.
  missing.CommandLine = "C:\\nothing\\here.exe";
  EXPECT_FALSE(loader_.RunAndWait(&missing, &result).ok());
  EXPECT_FALSE(result);
}

TEST_F(LoaderTest, TheRecordManagerComesFromTheProgramsSharedFolder) {
  // No interop folder: the shared-component folder on the program's drive.
  EXPECT_EQ(loader_.CreateDbSqlComponent(release_), nullptr);
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text,
            "File C:\\NARO-STD\\ComponentiCondivisi\\InteropDBSql_v2\\Qex.Framework.Base.Serv_InteropDBSql_v2.dll "
            "non trovato");

  // With the interop folder: by its ProgID as registered.
  for (const char* d : {"NARO-STD/RedditiInterop", "NARO-STD/RedditiInterop/Serv_InteropDBSql_v2"}) {
    ASSERT_TRUE(inst_.env.CreateDir(inst_.C(d)).ok());
  }
  // Creating the folders switches to creation by ProgID. The ProgID is not registered here, so the
  // 429 report is shown and nothing is registered.
  EXPECT_EQ(loader_.CreateDbSqlComponent(release_), nullptr);
  ASSERT_EQ(inst_.boxes.shown.size(), 2u);
  EXPECT_EQ(inst_.boxes.shown[1].text.rfind(
                "Errore in creazione Qex.Framework.Base.Serv_InteropDBSql_v2.clsBtrv\r\n429 ", 0),
            0u)
      << inst_.boxes.shown[1].text;
  EXPECT_TRUE(ToolRuns().empty());
}

// The cases cover collapsing blanks, quoted paths with blanks, an empty quoted argument, an
// escaped quote, an even backslash run before a closing quote, and an empty line.
TEST(SplitCommandLineTest, WindowsQuoting) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"a b  c", {"a", "b", "c"}},
      {"C:\\x\\Regasm.exe \"C:\\a b\\c.dll\" \"/tlb:C:\\a b\\c.tlb\" /codebase",
       {"C:\\x\\Regasm.exe", "C:\\a b\\c.dll", "/tlb:C:\\a b\\c.tlb", "/codebase"}},
      {"\"\"", {""}},
      {"a\\\"b", {"a\"b"}},
      {"\"a\\\\\" b", {"a\\", "b"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST_F(LoaderTest, RegasmPaths) {
  // Both follow the InstallRoot set in SetUp; true asks for the .NET 2 tool.
  EXPECT_EQ(loader_.RegasmPath(false), "C:\\Windows\\Microsoft.NET\\Framework\\v4.0.30319\\Regasm.exe");
  EXPECT_EQ(loader_.RegasmPath(true), "C:\\Windows\\Microsoft.NET\\Framework\\v2.0.50727\\Regasm.exe");
}

}  // namespace
}  // namespace zefora
