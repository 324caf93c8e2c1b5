/*
 * Logs the running program's user in through the user-management component and answers the
 * look-ups built on that login. LoginUser drives the path: GetRootFolder takes the installation
 * root from the current folder, UserDataDrive reads the user store's drive from an ini file, and
 * InitUserManager creates the component once and initialises it. The user, the program code and
 * the program object are then kept in fields. GetProgram caches the program list on its first
 * call, so the order of steps inside LoginUser decides which list is taken. Failures go through
 * ShowUserMessage, and its error messages end the program through ProgramExit.
 */
#include "env/user_management.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "env/settings.h"
#include "platform/component_loader.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/message_boxes.h"

namespace zefora {

namespace {

constexpr char kBoxTitle[] = "ZEFORA";
// Run-time error number of an object that cannot be created.
constexpr int32_t kErrCannotCreateObject = 429;

// The procedure codes of the program keys this program names.
struct ProgramKeyRow {
  int32_t key;
  const char* code;
};
constexpr ProgramKeyRow kProgramKeys[] = {
    {16, "ORVODB"},  // the suite's shared database
    {26, "STUDIO"},  // studio data: its archive drive locates the SQL configuration
    {37, "PAGHE"},   // payroll: likewise
    {46, "CER"},     // Certificazione Unica: this program
};

// One built-in message; the icon also decides the outcome, since ShowUserMessage ends the program
// after any message with kMbIconError.
struct UserMessage {
  int32_t number;
  const char* text;
  int icon;
};
const UserMessage kUserMessages[] = {
    {kMsgOtherUsers, "Funzione non attivabile. Ci sono altri utenti!", kMbIconWarning},
    {kMsgCallFailed, "Errore chiamata %1\r\n(%2)", kMbIconError},
    {kMsgAttributeNotStored, "Errore di scrittura nella Gestione Utenti del campo %1 , Valore [%2]", kMbIconError},
    {kMsgInUseBy, "%1 \xE8 in uso dall'utente %2", kMbIconWarning},
};

// Resumes the search after the inserted text, so a `to` that contains `from` is not expanded again
// and the loop ends.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  size_t at = 0;
  while ((at = text->find(from, at)) != std::string::npos) {
    text->replace(at, from.size(), to);
    at += to.size();
  }
}

// A double rounded to the nearest integer, halves to even.
bool RoundToInt16(double v, int16_t* out) {
  // NaN and infinities have no integer value and are refused before rounding.
  if (!std::isfinite(v)) return false;
  double r = std::nearbyint(v);  // the default rounding mode rounds halves to even
  // The range test runs on the rounded value: 32767.4 rounds to 32767 and passes, while 32767.5
  // rounds to the even 32768 and is refused.
  if (r < -32768.0 || r > 32767.0) return false;
  *out = static_cast<int16_t>(r);
  return true;
}

// The conversion of a value to a 16-bit integer as the suite's callers make
// it: numbers rounded, texts read as a number (blanks around allowed);
// false when that is impossible (Null, not a number, out of range).
bool ToInt16(const UmValue& value, int16_t* out) {
  if (const auto* i = std::get_if<int16_t>(&value)) {
    *out = *i;
    return true;
  }
  if (const auto* l = std::get_if<int32_t>(&value)) {
    if (*l < -32768 || *l > 32767) return false;
    *out = static_cast<int16_t>(*l);
    return true;
  }
  if (const auto* d = std::get_if<double>(&value)) return RoundToInt16(*d, out);
  if (const auto* s = std::get_if<std::string>(&value)) {
    // Only spaces are trimmed, so " 12 " reads as 12; an empty or all-space text gets npos here
    // and fails.
    size_t first = s->find_first_not_of(' ');
    size_t last = s->find_last_not_of(' ');
    if (first == std::string::npos) return false;
    const char* begin = s->data() + first;
    const char* end = s->data() + last + 1;
    // std::from_chars does not accept a leading plus sign, so one is skipped here and "+7" reads
    // as 7; a minus sign is left to from_chars.
    if (*begin == '+') ++begin;
    double v = 0;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    // The whole trimmed text must be consumed, so "12abc" stops early and is refused; a value out
    // of double's range sets ec and is refused as well.
    if (ec != std::errc() || ptr != end) return false;
    return RoundToInt16(v, out);
  }
  return false;
}

// A value as text; false for Null.
bool ToText(const UmValue& value, std::string* out) {
  if (const auto* i = std::get_if<int16_t>(&value)) {
    *out = std::to_string(*i);
  } else if (const auto* l = std::get_if<int32_t>(&value)) {
    *out = std::to_string(*l);
  } else if (const auto* d = std::get_if<double>(&value)) {
    char buf[32];
    // %.15g gives up to 15 significant digits and drops trailing zeros, so 2.0 becomes "2" and 0.1
    // becomes "0.1".
    std::snprintf(buf, sizeof(buf), "%.15g", *d);
    *out = buf;
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    *out = *s;
  } else {
    return false;
  }
  return true;
}

std::string ShownValue(const UmValue& value) {
  std::string text;
  return ToText(value, &text) ? text : std::string();
}

}  // namespace

UserManagement::UserManagement(Host* host, LoginData* login, ProgramExit* program_exit, UserManagementHooks hooks)
    : host_(host), login_(login), program_exit_(program_exit), hooks_(std::move(hooks)) {}

UserManagement::~UserManagement() = default;

// Any earlier component is destroyed by the unique_ptr; a new one is attached to the host's
// environment and drive map before any other call reaches it.
void UserManagement::SetUserManager(std::unique_ptr<UserManagerComponent> component) {
  user_manager_ = std::move(component);
  if (user_manager_ != nullptr) user_manager_->AttachHost(host_->env, host_->drives);
}

// ---- login ----

std::string UserManagement::GetRootFolder() {
  std::string current;
  // A missing drive map or a failed query gives an empty root, and UserDataDrive then looks for
  // the bare names DrvUte.ini and drvArc.ini.
  if (host_->drives == nullptr || !host_->drives->CurrentFolder(&current).ok()) return std::string();
  if (current.size() < 4) return std::string();
  // The search starts after the "C:\" prefix. For C:\NARO-STD\2023\CU-2023 the next backslash is
  // at index 11, so the root is C:\NARO-STD\; C:\NARO-STD has no such backslash and gives an empty
  // root.
  size_t slash = current.find('\\', 3);
  if (slash == std::string::npos) return std::string();
  return current.substr(0, slash + 1);
}

bool UserManagement::UserDataDrive(const std::string& root, std::string* drive) {
  drive->clear();
  std::string drv_ute = root + "DrvUte.ini";
  // An absent or empty DrvUte.ini fails the length check. A present file whose DbUtenti value is
  // empty also falls through to drvArc.ini.
  if (FileLength(*host_, drv_ute) > 0) *drive = ReadIni(*host_, "Drive", "DbUtenti", drv_ute, 100);
  if (!drive->empty()) return true;

  std::string drv_arc = root + "drvArc.ini";
  if (FileLength(*host_, drv_arc) <= 0) {
    // This box is shown directly, not through ShowUserMessage, so it does not end the program;
    // LoginUser calls EndLogin after the false return.
    host_->boxes->Show("File " + drv_arc +
                           " non trovato.\r\nE' necessario disinstallare dal pannello di controllo il programma\r\n"
                           "Gestione Utenti e reinstallare una qualsiasi procedura.",
                       kBoxTitle, kMbOk | kMbIconError);
    return false;
  }
  *drive = ReadIni(*host_, "Drive", "ArchiviUNC", drv_arc, 100);
  return true;
}

bool UserManagement::InitUserManager(std::string path) {
  if (user_manager_ == nullptr) {
    int32_t error_number = 0;
    std::string error_description;
    UserManagerComponent* created = nullptr;
    // The hook is used when set, otherwise the registry-based loader. Both failure paths fill the
    // error number so that the message shows it, e.g. "(429 ...)".
    if (hooks_.create_component) {
      created = hooks_.create_component(&error_number, &error_description);
    } else if (host_->registry == nullptr) {
      error_number = kErrCannotCreateObject;
      error_description = "no registry to find the component in";
    } else {
      ComponentLoader loader(host_->env, host_->registry);
      void* object = nullptr;
      Status s = loader.Create(kUserManagerProgId, &object);
      if (s.ok()) {
        created = static_cast<UserManagerComponent*>(object);
      } else {
        error_number = kErrCannotCreateObject;
        error_description = s.message();
      }
    }
    if (created == nullptr) {
      ShowUserMessage(kMsgCallFailed, "Creazione oggetto DaradovaDerire.Interface",
                      std::to_string(error_number) + " " + error_description);
      return false;
    }
    SetUserManager(std::unique_ptr<UserManagerComponent>(created));
  }
  // Initialize runs on every call, including when a component was already given through
  // SetUserManager, so that component is still initialised with this path and access code.
  std::string access_code = ReadRegistry(*host_, kHkeyLocalMachine, kAccessCodeKey, kAccessCodeValue).AsText();
  if (!user_manager_->Initialize(path, access_code)) {
    // kMsgCallFailed carries the error icon, so this message ends the program before false is
    // returned.
    ShowUserMessage(kMsgCallFailed, "DaradovaDerire.Initialize", user_manager_->LastError());
    return false;
  }
  return true;
}

void UserManagement::EndLogin() {
  // Used only where the failure's box did not end the program by itself.
  program_exit_->ExitProgram();
  // Only reached when the end was already under way (or is observed by a
  // test): the run then imports nothing.
  login_->UserNumber = 0;
}

void UserManagement::LoginUser(int32_t ProgramKey, int32_t ProcAnno, bool RunSettings) {
  if (hooks_.clear_position_blocks) hooks_.clear_position_blocks();

  std::string root = GetRootFolder();
  std::string drive;
  if (!UserDataDrive(root, &drive)) {
    EndLogin();
    return;
  }
  std::string path = drive + (root.size() > 2 ? root.substr(2) : std::string());

  // The under_way check also stops the login when the program end was requested during
  // initialisation, even though InitUserManager succeeded.
  if (!InitUserManager(path) || program_exit_->under_way()) {
    login_->UserNumber = 0;
    return;
  }

  logged_user_ = user_manager_->GetUserByNumber(login_->UserNumber);
  // A user number that user management does not know is refused: the run
  // would otherwise write under a user nobody set up. User 0 (nothing to
  // import) goes on.
  if (login_->UserNumber != 0 && logged_user_.Id == 0) {
    ShowUserMessage(kMsgCallFailed, "DaradovaDerire.GetUserByNumber", user_manager_->LastError());
    login_->UserNumber = 0;
    return;
  }
  // The order matters. user_logged_in_ must be true before GetProgram, so the first list load asks
  // the component for this user's programs. program_data_ must be set before the settings hook,
  // which reads it.
  program_code_ = GetProgramCode(ProgramKey, ProcAnno);
  login_->UserAlias = user_manager_->GetAlias(login_->UserNumber);
  user_logged_in_ = true;
  program_data_ = GetProgram(ProgramKey, ProcAnno);
  if (RunSettings && hooks_.load_program_settings) hooks_.load_program_settings();
  if (hooks_.activate_log) hooks_.activate_log();
  if (hooks_.init_db_sql_component) hooks_.init_db_sql_component();
}

std::string UserManagement::GetProgramCode(int32_t ProgramKey, int32_t ProcAnno) {
  std::string code;
  for (const ProgramKeyRow& row : kProgramKeys) {
    if (row.key == ProgramKey) code = row.code;
  }
  // The suffix is added even to an empty code, so key 19 with ProcAnno 1 gives "2023". Every
  // non-zero value other than 1, negatives included, gives "2022".
  if (ProcAnno != 0) code += ProcAnno == 1 ? "2023" : "2022";
  return code;
}

UmProgram UserManagement::GetProgram(int32_t ProgramKey, int32_t ProcAnno) {
  std::string code = GetProgramCode(ProgramKey, ProcAnno);
  // Before a component exists there is no list to search, so the answer is a default program
  // carrying only the code.
  if (user_manager_ == nullptr) {
    UmProgram none;
    none.Code = code;
    return none;
  }
  if (!program_list_) {
    // Loaded once and kept. Whether the user's list or logged_user_.Programs() is used depends on
    // user_logged_in_ at this first call, and later changes to the store are not seen.
    program_list_ = user_logged_in_ ? user_manager_->GetUserPrograms(login_->UserNumber) : logged_user_.Programs();
  }
  if (const UmProgram* p = program_list_->Item(code)) return *p;
  // A code missing from the list, including an empty code, still gets an object from the
  // component.
  return user_manager_->GetUnknownProgram(code);
}

// ---- attributes ----

UmValue UserManagement::GetProgramAttribute(int32_t ProgramKey, int32_t ProcAnno, const UmValue& name) {
  // Any other name kind, e.g. a double, answers the default UmValue without calling the component.
  if (!std::holds_alternative<int16_t>(name) && !std::holds_alternative<std::string>(name)) return UmValue();
  return GetProgram(ProgramKey, ProcAnno).getAttribute(name);
}

void UserManagement::SetProgramAttribute(int32_t ProgramKey, int32_t ProcAnno, const UmValue& name,
                                         const UmValue& value) {
  if (login_->UserNumber == 0) return;
  // Returns when the login's user name equals the administrator's name after CP1252 upper-casing.
  // With no administrator, a login by number has both names empty, so nothing is written; once an
  // administrator exists the names differ and the write goes ahead.
  if (UpperCp1252(login_->UserName) == UpperCp1252(GetAdministratorName())) return;
  UmProgram program = GetProgram(ProgramKey, ProcAnno);
  // An integer name needs a value convertible to int16 (" 12 " gives 12, "abc" fails). A text name
  // takes any value ToText accepts, so int16 2023 becomes "2023". A failed conversion or a refused
  // store falls through to the fatal 95180 message.
  if (std::holds_alternative<int16_t>(name)) {
    int16_t number = 0;
    if (ToInt16(value, &number) && program.SetAttribute(name, number)) return;
  } else if (std::holds_alternative<std::string>(name)) {
    std::string text;
    if (ToText(value, &text) && program.SetAttribute(name, text)) return;
  }
  ShowUserMessage(kMsgAttributeNotStored, ShownValue(name), ShownValue(value));
}

std::string UserManagement::GetAdministratorName() {
  if (user_manager_ == nullptr) return std::string();
  std::vector<UmUser> users = user_manager_->GetAllUsers(1);
  for (const UmUser& u : users) {
    if (u.Administrator) return u.name;
  }
  return std::string();
}

// ---- environment look-ups ----

std::string UserManagement::GetInstallRoot(const std::string& drive) {
  std::string root = ReadRegistry(*host_, kHkeyLocalMachine, kInstallRootKey, drive).AsText();
  if (root.empty()) {
    host_->boxes->Show("Nel drive " + drive + " non \xE8 stata eseguita nessuna installazione del programma",
                       kBoxTitle, kMbOk | kMbIconWarning);
  }
  return root;
}

std::string UserManagement::GetWorkspaceName() {
  std::string ws = host_->env->GetEnvVar("RUZOZAR_WS").value_or(std::string());
  if (ws.empty()) return ws;
  // One trailing slash is dropped before taking the last part: "a/b/c/" gives "c", and "/" becomes
  // empty and gives "".
  if (ws.back() == '/') ws.pop_back();
  size_t slash = ws.rfind('/');
  return slash == std::string::npos ? ws : ws.substr(slash + 1);
}

std::string UserManagement::GetMenuLogonPath() {
  std::string folder = host_->env->GetEnvVar("LOCALAPPDATA").value_or(std::string());
  if (folder.empty()) return folder;
  if (folder.back() != '\\') folder += '\\';
  return folder + "Velquist" + "\\OrvoMenuLogon.xml";
}

bool UserManagement::MenuLogonExists() {
  std::string path = GetMenuLogonPath();
  return !path.empty() && FileExists(*host_, path);
}

// ---- messages ----

void UserManagement::ShowUserMessage(int32_t number, const std::string& Arg1, const std::string& Arg2) {
  // This is the fallback for numbers outside kUserMessages. It shows the number and both arguments
  // with a warning icon, which does not end the program.
  std::string text = "Messaggio " + std::to_string(number) + " della Gestione Utenti: %1 %2";
  int icon = kMbIconWarning;
  for (const UserMessage& m : kUserMessages) {
    if (m.number == number) {
      text = m.text;
      icon = m.icon;
    }
  }
  // %1 is replaced first, so a %2 inside Arg1 is then replaced by Arg2: Arg1 "x %2 y" with Arg2
  // "Z" gives "x Z y ...".
  ReplaceAll(&text, "%1", Arg1);
  ReplaceAll(&text, "%2", Arg2);
  host_->boxes->Show(text, kBoxTitle, kMbOk | icon);
  // Only error-icon messages (95158, 95180) end the program, and the box is shown before the exit.
  if (icon == kMbIconError) program_exit_->ExitProgram();
}

}  // namespace zefora
