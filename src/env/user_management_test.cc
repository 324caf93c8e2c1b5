/*
 * Tests UserManagement against a TestInstallation that supplies the host, registry, drive map,
 * message boxes and a recorded program exit. The LoginTest fixture creates its UserManagement on
 * the first Um() call and logs users in with key 46 and year selector 1, giving the code CER2023.
 * The tests cover the order of the login hooks, where the store's drive comes from, fatal 95158
 * failures, program lookup and caching, attribute writes, and the environment look-ups. A separate
 * test drives ShowUserMessage against a bare Host with FakeMessageBoxes.
 */
#include "env/user_management.h"

#include <gtest/gtest.h>

#include "env/test_installation.h"

namespace zefora {
namespace {

class LoginTest : public ::testing::Test {
 protected:
  // Every test needs the built installation; stopping here keeps later failures from hiding that
  // cause.
  void SetUp() override { ASSERT_TRUE(inst_.ok) << "the test installation could not be built"; }

  UserManagement& Um() {
    // Created on first use, so a test can change inst_ before the object exists, and hooks set
    // through Um().hooks() belong to the same object that logs in.
    if (!um_) um_ = std::make_unique<UserManagement>(&inst_.host, &inst_.login, &inst_.program_exit);
    return *um_;
  }

  // Logs user `number` in as the import run does.
  void Login(int16_t number) {
    inst_.login.UserNumber = number;
    // Key 46 with ProcAnno 1 yields CER2023; RunSettings is true, so the settings hook runs.
    Um().LoginUser(46, 1, true);
  }

  TestInstallation inst_;
  std::unique_ptr<UserManagement> um_;
};

TEST_F(LoginTest, LogsInInOrderAndLoadsTheProgram) {
  std::vector<std::string> steps;
  UserManagementHooks& hooks = Um().hooks();
  hooks.clear_position_blocks = [&] { steps.push_back("blocks"); };
  hooks.load_program_settings = [&] {
    steps.push_back("settings");
    // Inside the settings hook the login state must already be complete, which checks that
    // LoginUser sets user_logged_in_ and program_data_ before calling it.
    EXPECT_TRUE(Um().UserLoggedIn());
    EXPECT_EQ(Um().ProgramData().Id, 46) << "the program object is there for the settings";
  };
  hooks.activate_log = [&] { steps.push_back("log"); };
  hooks.init_db_sql_component = [&] { steps.push_back("recman"); };

  Login(1);
  EXPECT_EQ(steps, (std::vector<std::string>{"blocks", "settings", "log", "recman"}));
  // The streamed BoxTexts()[0] is evaluated only when the expectation fails, that is, when a box
  // exists.
  EXPECT_TRUE(inst_.boxes.shown.empty()) << inst_.BoxTexts()[0];
  EXPECT_FALSE(inst_.exit_status.has_value());
  EXPECT_EQ(inst_.login.UserNumber, 1);
  EXPECT_EQ(inst_.login.UserAlias, "MR");
  EXPECT_EQ(inst_.login.UserName, "") << "the login by number leaves the name empty";
  EXPECT_EQ(Um().LoggedUser().name, "Mario Rossi");
  EXPECT_EQ(Um().ProgramCode(), "CER2023");
  const UmProgram& program = Um().ProgramData();
  EXPECT_EQ(program.name, "Certificazione Unica 2023");
  EXPECT_EQ(program.ArchiveDrive, "C:");
  EXPECT_EQ(program.CompletePath, "\\NARO-STD\\2023\\CU-2023");
  EXPECT_EQ(program.Key + program.Year, "CER2023");
}

TEST_F(LoginTest, WithoutRunSettingsTheSettingsAreNotRead) {
  bool settings = false;
  Um().hooks().load_program_settings = [&] { settings = true; };
  inst_.login.UserNumber = 1;
  Um().LoginUser(46, 1, false);
  EXPECT_FALSE(settings);
  EXPECT_TRUE(Um().UserLoggedIn());
}

TEST_F(LoginTest, UserDataDriveFromDbUtentiOrArchiviUnc) {
  // The store moves to drive Y:, named by DbUtenti; drvArc.ini is absent.
  ASSERT_TRUE(inst_.env.CreateDir(inst_.dir.Sub("y")).ok());
  ASSERT_TRUE(inst_.env.CreateDir(inst_.dir.Sub("y/NARO-STD")).ok());
  // The store is moved under the folder mapped as Y:, so the login only succeeds when
  // UserDataDrive uses DbUtenti's Y: joined with the root's folder.
  ASSERT_TRUE(inst_.env.RenameFile(inst_.C("NARO-STD/ZeforaUsers.sqlite"), inst_.dir.Sub("y/NARO-STD/ZeforaUsers.sqlite"))
                  .ok());
  ASSERT_TRUE(inst_.drives.MapDrive('Y', inst_.dir.Sub("y")).ok());
  ASSERT_TRUE(inst_.Write("NARO-STD/DrvUte.ini", "[Drive]\r\nDbUtenti=Y:\r\n"));
  Login(1);
  EXPECT_TRUE(Um().UserLoggedIn()) << (inst_.boxes.shown.empty() ? "" : inst_.BoxTexts()[0]);
  EXPECT_TRUE(inst_.boxes.shown.empty());

  // An empty DrvUte.ini counts as missing: drvArc.ini names the drive.
  TestInstallation second;
  ASSERT_TRUE(second.ok);
  // The empty DrvUte.ini fails the length check, so drvArc.ini's ArchiviUNC names the drive.
  ASSERT_TRUE(second.Write("NARO-STD/DrvUte.ini", ""));
  ASSERT_TRUE(second.Write("NARO-STD/drvArc.ini", "[Drive]\r\nArchiviUNC=C:\r\n"));
  second.login.UserNumber = 1;
  // A separate installation and object, because the fixture's object has already logged in.
  UserManagement um(&second.host, &second.login, &second.program_exit);
  um.LoginUser(46, 1, true);
  EXPECT_TRUE(um.UserLoggedIn());
  EXPECT_TRUE(second.boxes.shown.empty());
}

TEST_F(LoginTest, MissingDrvArcEndsTheProgramWithItsBox) {
  // With an empty DrvUte.ini and no drvArc.ini, UserDataDrive shows its own box and LoginUser ends
  // through EndLogin.
  ASSERT_TRUE(inst_.Write("NARO-STD/DrvUte.ini", ""));
  bool recman = false;
  Um().hooks().init_db_sql_component = [&] { recman = true; };
  Login(1);
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text,
            "File C:\\NARO-STD\\drvArc.ini non trovato.\r\n"
            "E' necessario disinstallare dal pannello di controllo il programma\r\n"
            "Gestione Utenti e reinstallare una qualsiasi procedura.");
  EXPECT_EQ(inst_.boxes.shown[0].style, kMbOk | kMbIconError);
  // The exit comes from EndLogin's ExitProgram; the user number is reset and no later step, such
  // as the record-manager hook, runs.
  EXPECT_EQ(inst_.exit_status, ProgramExit::kFatalExitStatus);
  EXPECT_EQ(inst_.login.UserNumber, 0);
  EXPECT_FALSE(Um().UserLoggedIn());
  EXPECT_FALSE(recman);
}

TEST_F(LoginTest, FailuresOfTheComponentEndWith95158) {
  struct Case {
    const char* name;
    std::function<void(TestInstallation&)> spoil;
    const char* expected_start;
  } cases[] = {
      {"not registered",
       [](TestInstallation& t) { ASSERT_TRUE(t.registry.SetString(ComponentKeyPath(kUserManagerProgId), "CodeBase", "/nonexistent/lib.so").ok()); },
       "Errore chiamata Creazione oggetto DaradovaDerire.Interface\r\n(429 "},
      {"wrong access code",
       [](TestInstallation& t) { ASSERT_TRUE(t.registry.SetString(kAccessCodeKey, kAccessCodeValue, "111111").ok()); },
       "Errore chiamata DaradovaDerire.Initialize\r\n("},
      {"store missing",
       [](TestInstallation& t) { ASSERT_TRUE(t.env.RemoveFile(t.C("NARO-STD/ZeforaUsers.sqlite")).ok()); },
       "Errore chiamata DaradovaDerire.Initialize\r\n("},
      {"store corrupt",
       [](TestInstallation& t) { ASSERT_TRUE(t.Write("NARO-STD/ZeforaUsers.sqlite", std::string(8192, '#'))); },
       "Errore chiamata DaradovaDerire.Initialize\r\n("},
  };
  // Each case spoils one part of a fresh installation. The first case fails at creation with 429;
  // the others fail in Initialize.
  for (const Case& c : cases) {
    TestInstallation t;
    ASSERT_TRUE(t.ok);
    c.spoil(t);
    t.login.UserNumber = 1;
    UserManagement um(&t.host, &t.login, &t.program_exit);
    um.LoginUser(46, 1, true);
    ASSERT_EQ(t.boxes.shown.size(), 1u) << c.name;
    const std::string& text = t.boxes.shown[0].text;
    // rfind with position 0 tests that the text starts with the expected prefix.
    EXPECT_EQ(text.rfind(c.expected_start, 0), 0u) << c.name << ": " << text;
    // The case's wrong code and the installation's real code must both stay out of the box text.
    EXPECT_EQ(text.find("111111"), std::string::npos) << "an access code is never shown";
    EXPECT_EQ(text.find(TestInstallation::kAccessCode), std::string::npos);
    EXPECT_EQ(t.boxes.shown[0].style, kMbOk | kMbIconError);
    EXPECT_EQ(t.exit_status, ProgramExit::kFatalExitStatus) << c.name;
    EXPECT_EQ(t.login.UserNumber, 0) << c.name;
    EXPECT_FALSE(um.UserLoggedIn()) << c.name;
  }
}

TEST_F(LoginTest, UnknownUserIsRefusedButUserZeroGoesOn) {
  // User 77 is not in the store, so GetUserByNumber answers Id 0 and the login is refused with
  // 95158.
  Login(77);
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text.rfind("Errore chiamata DaradovaDerire.GetUserByNumber\r\n(", 0), 0u)
      << inst_.boxes.shown[0].text;
  EXPECT_EQ(inst_.exit_status, ProgramExit::kFatalExitStatus);
  EXPECT_EQ(inst_.login.UserNumber, 0);
  EXPECT_FALSE(Um().UserLoggedIn());

  TestInstallation t;
  ASSERT_TRUE(t.ok);
  UserManagement um(&t.host, &t.login, &t.program_exit);
  // User 0 skips the Id check, and the login completes without any box.
  t.login.UserNumber = 0;
  um.LoginUser(46, 1, true);
  EXPECT_TRUE(t.boxes.shown.empty());
  EXPECT_FALSE(t.exit_status.has_value());
  EXPECT_TRUE(um.UserLoggedIn());
  EXPECT_EQ(um.ProgramCode(), "CER2023");
}

TEST(ProgramCodeTest, KeysAndYearSelectors) {
  struct Case {
    int32_t key, anno;
    const char* code;
  } cases[] = {
      {46, 0, "CER"},       {46, 1, "CER2023"},  {46, 2, "CER2022"}, {46, -1, "CER2022"},
      {16, 0, "ORVODB"},    {26, 0, "STUDIO"},   {37, 1, "PAGHE2023"},
      {19, 0, ""},          {99, 0, ""},         {0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserManagement::GetProgramCode(c.key, c.anno), c.code) << c.key << "/" << c.anno;
  }
}

TEST_F(LoginTest, ProgramsOutsideTheListStillGiveAnObject) {
  Login(1);
  // Key 16 is outside user 1's list, so the object comes from GetUnknownProgram, which still fills
  // Id and path.
  UmProgram bdu = Um().GetProgram(16, 0);  // not granted to user 1
  EXPECT_EQ(bdu.Id, 16);
  EXPECT_EQ(bdu.CompletePath, "\\NARO-STD\\ORVODB");
  UmProgram none = Um().GetProgram(26, 0);
  EXPECT_EQ(none.Code, "STUDIO");
  EXPECT_NE(none.owner, nullptr) << "never an empty object once the component is there";

  // The list is loaded once: later changes of the store are not seen.
  ASSERT_EQ(inst_.Users({"program", "revoke", "CER2023", "1"}), 0);
  EXPECT_EQ(Um().GetProgram(46, 1).Id, 46);
}

TEST_F(LoginTest, AttributesAreWrittenOnlyWithAnAdministrator) {
  Login(1);
  // No administrator: nothing written, nothing shown.
  Um().SetProgramAttribute(46, 1, std::string("FileLav"), std::string("001"));
  EXPECT_TRUE(IsNull(Um().GetProgramAttribute(46, 1, std::string("FileLav"))));
  EXPECT_TRUE(inst_.boxes.shown.empty());

  // With an administrator named Anna Neri, the empty user name no longer matches, so writes go
  // ahead.
  ASSERT_EQ(inst_.Users({"user", "add", "2", "Anna Neri", "--admin"}), 0);
  Um().SetProgramAttribute(46, 1, std::string("FileLav"), std::string("001"));
  EXPECT_EQ(std::get<std::string>(Um().GetProgramAttribute(46, 1, std::string("FileLav"))), "001");
  // A text value for an integer name is trimmed and read as a number: " 12 " is stored as 12.
  Um().SetProgramAttribute(46, 1, int16_t{5}, std::string(" 12 "));
  EXPECT_EQ(std::get<int16_t>(Um().GetProgramAttribute(46, 1, int16_t{5})), 12);
  // An integer value for a text name is stored as its text, "2023".
  Um().SetProgramAttribute(46, 1, std::string("Anno"), int16_t{2023});
  EXPECT_EQ(std::get<std::string>(Um().GetProgramAttribute(46, 1, std::string("Anno"))), "2023");
  EXPECT_TRUE(inst_.boxes.shown.empty());
  // A name of another kind reads as Empty.
  EXPECT_TRUE(IsNull(Um().GetProgramAttribute(46, 1, 2.5)));

  // A value that cannot be sent: 95180, which ends the program.
  Um().SetProgramAttribute(46, 1, int16_t{6}, std::string("abc"));
  // "abc" cannot become an int16, so the 95180 box shows the name 6 and the value as text, and its
  // error icon ends the program.
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text, "Errore di scrittura nella Gestione Utenti del campo 6 , Valore [abc]");
  EXPECT_EQ(inst_.exit_status, ProgramExit::kFatalExitStatus);
}

TEST_F(LoginTest, UserZeroWritesNothing) {
  ASSERT_EQ(inst_.Users({"user", "add", "2", "Anna Neri", "--admin"}), 0);
  // The login of user 0 succeeds, but SetProgramAttribute returns first for user 0 even though an
  // administrator exists.
  Login(0);
  Um().SetProgramAttribute(46, 1, std::string("FileLav"), std::string("001"));
  EXPECT_TRUE(IsNull(Um().GetProgramAttribute(46, 1, std::string("FileLav"))));
  // The administrator lookup itself still works for user 0.
  EXPECT_EQ(Um().GetAdministratorName(), "Anna Neri");
}

TEST_F(LoginTest, RootFolderAndInstallRoot) {
  struct Case {
    const char* current;
    const char* root;
  } cases[] = {
      {"NARO-STD/2023/CU-2023", "C:\\NARO-STD\\"},
      {"NARO-STD", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The root is the part up to the backslash after the first folder; a single folder or the
    // drive alone gives empty.
    inst_.env.current_dir = inst_.C(c.current);
    EXPECT_EQ(Um().GetRootFolder(), c.root) << c.current;
  }
  inst_.env.current_dir = "/";  // outside every drive
  EXPECT_EQ(Um().GetRootFolder(), "");

  // Drive C: has NARO-STD recorded. Q: has no value, so a warning box appears and the program
  // keeps running.
  EXPECT_EQ(Um().GetInstallRoot("C:"), "NARO-STD");
  EXPECT_TRUE(inst_.boxes.shown.empty());
  EXPECT_EQ(Um().GetInstallRoot("Q:"), "");
  ASSERT_EQ(inst_.boxes.shown.size(), 1u);
  EXPECT_EQ(inst_.boxes.shown[0].text, "Nel drive Q: non \xE8 stata eseguita nessuna installazione del programma");
  EXPECT_EQ(inst_.boxes.shown[0].style, kMbOk | kMbIconWarning);
  EXPECT_FALSE(inst_.exit_status.has_value());
}

TEST_F(LoginTest, WorkspaceAndMenuLogon) {
  struct Case {
    std::optional<std::string> value;
    const char* name;
  } cases[] = {
      {std::nullopt, ""}, {"", ""}, {"ws1", "ws1"}, {"a/b/c/", "c"}, {"a/b", "b"}, {"/", ""},
  };
  for (const Case& c : cases) {
    // Erasing first makes the nullopt case truly unset instead of keeping the previous case's
    // value.
    inst_.env.vars.erase("RUZOZAR_WS");
    if (c.value) inst_.env.vars["RUZOZAR_WS"] = *c.value;
    EXPECT_EQ(Um().GetWorkspaceName(), c.name) << c.value.value_or("(unset)");
  }

  // LOCALAPPDATA is unset here, so the path is empty and MenuLogonExists does no file check.
  EXPECT_EQ(Um().GetMenuLogonPath(), "");
  EXPECT_FALSE(Um().MenuLogonExists());
  inst_.env.vars["LOCALAPPDATA"] = "C:\\Users\\mr\\AppData\\Local";
  EXPECT_EQ(Um().GetMenuLogonPath(), "C:\\Users\\mr\\AppData\\Local\\Velquist\\OrvoMenuLogon.xml");
  EXPECT_FALSE(Um().MenuLogonExists());
  // A value already ending in a backslash gets no second one.
  inst_.env.vars["LOCALAPPDATA"] = "C:\\NARO-STD\\";
  ASSERT_TRUE(inst_.env.CreateDir(inst_.C("NARO-STD/Velquist")).ok());
  ASSERT_TRUE(inst_.Write("NARO-STD/Velquist/OrvoMenuLogon.xml", "<x/>"));
  EXPECT_EQ(Um().GetMenuLogonPath(), "C:\\NARO-STD\\Velquist\\OrvoMenuLogon.xml");
  EXPECT_TRUE(Um().MenuLogonExists());
}

TEST(UserMessageTest, BuiltInTextsIconsAndTheEnd) {
  struct Case {
    int32_t number;
    const char* arg1;
    const char* arg2;
    const char* text;
    int style;
    bool ends;
  } cases[] = {
      {90012, "", "", "Funzione non attivabile. Ci sono altri utenti!", kMbIconWarning, false},
      {95255, "La dichiarazione 0001", "Mario Rossi", "La dichiarazione 0001 \xE8 in uso dall'utente Mario Rossi",
       kMbIconWarning, false},
      {95255, "x %2 y", "Z", "x Z y \xE8 in uso dall'utente Z", kMbIconWarning, false},
      {95158, "UnlockOperationInternal", "denied", "Errore chiamata UnlockOperationInternal\r\n(denied)", kMbIconError,
       true},
      {95180, "FileLav", "001", "Errore di scrittura nella Gestione Utenti del campo FileLav , Valore [001]",
       kMbIconError, true},
  };
  for (const Case& c : cases) {
    FakeMessageBoxes boxes;
    Host host;
    // A bare Host with only the environment and the boxes, since ShowUserMessage uses nothing
    // else.
    host.env = Env::Default();
    host.boxes = &boxes;
    LoginData login;
    ProgramExit program_exit;
    bool ended = false;
    // The callback stands in for the process end, so ended records whether ExitProgram reached
    // termination.
    program_exit.set_terminate([&](int) { ended = true; });
    UserManagement um(&host, &login, &program_exit);
    um.ShowUserMessage(c.number, c.arg1, c.arg2);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, c.text);
    EXPECT_EQ(boxes.shown[0].style, kMbOk | c.style);
    EXPECT_EQ(ended, c.ends) << c.number;
  }
}

}  // namespace
}  // namespace zefora
