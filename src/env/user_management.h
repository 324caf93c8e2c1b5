// UserManagement (Lib_GESTUTE): the program's side of the user-management
// component. Finds the user data, creates and initialises the component,
// logs the user in by number, works out the running program's code and
// hands out its program object and attributes; also the small look-ups that
// the lock files, the table update and the SQL parts share (installation
// root, workspace name, menu logon file) and the user-management messages.
//
// One object per run, owned by the run context. The component, the user,
// the program code and the program object are kept from the login to the end
// of the process. Steps that belong to later layers (the record manager's
// position blocks, the start-of-procedure settings, the profiling log and
// the record-manager component) are called through the hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "env/login_data.h"
#include "env/program_exit.h"
#include "env/user_manager_component.h"
#include "platform/host.h"

namespace zefora {

// Registry key and value of the access code that the installation's
// user-management store expects from this program. Written by the installer
// (the same code zefora-users was given); never shown.
inline constexpr char kAccessCodeKey[] = "SOFTWARE\\DovuZudezIder_Ozov\\DaradovaDerire";
inline constexpr char kAccessCodeValue[] = "AccessCode";
// Registry key whose values, named by a drive ("C:"), give the folder the
// suite is installed in on that drive.
inline constexpr char kInstallRootKey[] = "SOFTWARE\\DovuZudezIder_Ozov\\InstalledProcInfo\\RootPath";

// User-management messages (built-in texts).
inline constexpr int32_t kMsgOtherUsers = 90012;      // exclusive lock refused
inline constexpr int32_t kMsgCallFailed = 95158;      // component call failed (ends the program)
inline constexpr int32_t kMsgAttributeNotStored = 95180;
inline constexpr int32_t kMsgInUseBy = 95255;         // declaration or record locked by another user

struct UserManagementHooks {
  // Creates the component by its ProgID. Answers the object, or null with
  // *error_number and *error_description set. Unset: the platform's
  // component loader on the host's registry.
  std::function<UserManagerComponent*(int32_t* error_number, std::string* error_description)> create_component;
  // Empties the record manager's table of position blocks (login step 1).
  std::function<void()> clear_position_blocks;
  // The start-of-procedure settings (STARTPR_ LoadProgramSettings).
  std::function<void()> load_program_settings;
  // Starts the profiling log when it is switched on (ActivateLog).
  std::function<void()> activate_log;
  // Sets up the record-manager component (InitDbSqlComponent).
  std::function<void()> init_db_sql_component;
};

class UserManagement {
 public:
  UserManagement(Host* host, LoginData* login, ProgramExit* program_exit, UserManagementHooks hooks = {});
  ~UserManagement();
  UserManagement(const UserManagement&) = delete;
  UserManagement& operator=(const UserManagement&) = delete;

  UserManagementHooks& hooks() { return hooks_; }

  // Logs in the user LoginData::UserNumber for program `ProgramKey` and year
  // selector `ProcAnno`; with `RunSettings` the start-of-procedure settings
  // run too. A failure shows its message and ends the program; should the
  // end already be under way the user number becomes 0 and the call returns.
  void LoginUser(int32_t ProgramKey, int32_t ProcAnno, bool RunSettings);

  // Procedure code of a program key, then "2023" for ProcAnno 1, "2022" for
  // another value other than 0. Key 46 is "CER"; keys 16 ("ORVODB", the
  // suite's shared database), 26 ("STUDIO") and 37 ("PAGHE") are the other
  // programs this program names; any other key gives "".
  static std::string GetProgramCode(int32_t ProgramKey, int32_t ProcAnno);

  // The user's program object of that key, or the component's object for a
  // program outside the user's list. An object without owner before the
  // component exists.
  UmProgram GetProgram(int32_t ProgramKey, int32_t ProcAnno);
  // The program object of the running program, loaded at login.
  const UmProgram& ProgramData() const { return program_data_; }

  // The attribute of the program; Empty (monostate) when the name is
  // neither a 16-bit integer nor a text.
  UmValue GetProgramAttribute(int32_t ProgramKey, int32_t ProcAnno, const UmValue& name);
  // Stores one attribute of the program: nothing for user 0 or when the
  // user list has no administrator; message 95180 (fatal) when the
  // component does not store it.
  void SetProgramAttribute(int32_t ProgramKey, int32_t ProcAnno, const UmValue& name, const UmValue& value);

  // Name of the first administrator; empty when there is none.
  std::string GetAdministratorName();
  // The installation root folder ("C:\NARO-STD\") of the current folder;
  // empty when it has none.
  std::string GetRootFolder();
  // The registry's installation folder for `drive` ("C:"); a warning box
  // when none is recorded (the empty text is answered then).
  std::string GetInstallRoot(const std::string& drive);
  // The hosted workspace's name (RUZOZAR_WS, its last path part); "".
  std::string GetWorkspaceName();
  // LOCALAPPDATA\Velquist\OrvoMenuLogon.xml; "" without LOCALAPPDATA.
  std::string GetMenuLogonPath();
  bool MenuLogonExists();
  // Name of the suite function that launched the program: none here.
  std::string CallerName() const { return std::string(); }

  // Shows user-management message `number` (90012, 95158, 95180, 95255)
  // with %1 and %2 replaced; an error message then ends the program.
  void ShowUserMessage(int32_t number, const std::string& Arg1, const std::string& Arg2);

  // ---- state of the login ----
  UserManagerComponent* UserManager() { return user_manager_.get(); }
  const UmUser& LoggedUser() const { return logged_user_; }
  const std::string& ProgramCode() const { return program_code_; }
  bool UserLoggedIn() const { return user_logged_in_; }
  LoginData* login() { return login_; }
  Host* host() { return host_; }
  ProgramExit* program_exit() { return program_exit_; }

  // For tests and for callers that create the component themselves.
  void SetUserManager(std::unique_ptr<UserManagerComponent> component);

 private:
  bool UserDataDrive(const std::string& root, std::string* drive);
  bool InitUserManager(std::string path);
  void EndLogin();

  Host* host_;
  LoginData* login_;
  ProgramExit* program_exit_;
  UserManagementHooks hooks_;

  std::unique_ptr<UserManagerComponent> user_manager_;
  UmUser logged_user_;
  std::string program_code_;
  bool user_logged_in_ = false;
  std::optional<UmProgramCollection> program_list_;  // loaded at the first GetProgram
  UmProgram program_data_;
};

}  // namespace zefora
