/*
 * Gets shared components as objects created by ProgID, registering their library again when
 * needed, and runs the registration tool. LoadSharedComponent reads the installed version from
 * LASTVER.INI and compares it with LastReg_Version and LastReg_Build in the registry. On a
 * difference it calls RegisterComponent, then creates the object through CreateByProgId and checks
 * that object's version with AppPathVersion. RegisterComponent builds a command line for the tool
 * RegasmPath names and calls RunAndWait twice, once to start it and once to wait for it.
 * RunAndWait keeps its progress in the caller's RunAndWaitSettings, and SplitCommandLine turns the
 * command line into arguments for the process runner.
 */
#include "env/shared_component_loader.h"

#include "env/settings.h"
#include "env/version_compare.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/message_boxes.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace zefora {

namespace {

constexpr char kBoxTitle[] = "ZEFORA";
constexpr char kInstalledProcInfo[] = "SOFTWARE\\DovuZudezIder_Ozov\\InstalledProcInfo\\";
constexpr char kNetFrameworkKey[] = "SOFTWARE\\Microsoft\\.NETFramework";
constexpr int32_t kMsgCannotStart = 90044;
constexpr int kRegistrationTimeLimitS = 30;
constexpr int kAttempts = 3;
constexpr int kPollMs = 100;
// Run-time error number of an object that cannot be created.
constexpr int32_t kErrCannotCreateObject = 429;

// The shared components registered with the .NET 4 tool whose names this
// program knows.
constexpr const char* kNet4Assemblies[] = {kDbSqlAssembly};

// Both separators count, so "C:\a\b.dll" and "/a/b.dll" both give "b.dll"; a path without either
// comes back whole.
std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A colon in second place or any backslash marks a Windows path: "C:x" and "a\b" are, "/bin/sleep"
// is not. In RunAndWait only such a first argument goes through the drive table.
bool LooksLikeWindowsPath(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return true;
  return path.find('\\') != std::string::npos;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Error number and description as the failure boxes show them.
std::string ErrorText(const Status& s) {
  // Used only in the 90044 message of RegisterComponent: a not-found start failure, for instance,
  // reads "53 <message>".
  int number = s.IsNotFound() ? 53 : s.code() == Status::Code::kPermission ? 70 : 5;
  return std::to_string(number) + " " + s.message();
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::string current;
  bool in_arg = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      size_t run = 0;
      while (i + run < line.size() && line[i + run] == '\\') ++run;
      if (i + run < line.size() && line[i + run] == '"') {
        current.append(run / 2, '\\');
        if (run % 2 == 1) {
          current += '"';
          i += run;  // past the quote
        } else {
          // Leaves i on the last backslash, so the loop's ++i lands on the quote, which then opens
          // or closes quoting.
          i += run - 1;  // the quote is handled next round
        }
      } else {
        current.append(run, '\\');
        i += run - 1;
      }
      in_arg = true;
    } else if (c == '"') {
      // The quote also marks an argument as begun, so "" yields one empty argument rather than
      // none.
      quoted = !quoted;
      in_arg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
    } else {
      current += c;
      in_arg = true;
    }
  }
  // Pushes the last argument; an empty or all-blank line gives no arguments at all.
  if (in_arg) args.push_back(current);
  return args;
}

SharedComponentLoader::SharedComponentLoader(Host* host, MessageService* messages, UserManagement* user_management)
    : host_(host), messages_(messages), um_(user_management) {}

std::string SharedComponentLoader::FromRegistry(const std::string& key, const std::string& name) {
  return ReadRegistry(*host_, kHkeyLocalMachine, key, name).AsText();
}

// ---- creation ----

void* SharedComponentLoader::CreateByProgId(const std::string& prog_id, std::string* report) {
  void* object = nullptr;
  // Without a registry the creation fails as not found, and the report still carries 429 with "no
  // registry".
  Status s = host_->registry != nullptr ? ComponentLoader(host_->env, host_->registry, opener).Create(prog_id, &object)
                                        : Status::NotFound("no registry");
  // On failure the report reads "Errore in creazione <ProgID>\r\n429 <message>", which callers
  // show in a box or replace.
  if (s.ok()) return object;
  *report = "Errore in creazione " + prog_id + "\r\n" + std::to_string(kErrCannotCreateObject) + " " + s.message();
  return nullptr;
}

// The version of the created object: LASTVER.INI in the folder of the
// library the ProgID is registered with. False when that cannot be told.
bool SharedComponentLoader::AppPathVersion(const std::string& prog_id, std::string* version, std::string* build) {
  if (host_->registry == nullptr) return false;
  std::optional<RegistryValue> code_base = host_->registry->Query(ComponentKeyPath(prog_id), kComponentCodeBase);
  if (!code_base || code_base->text.empty()) return false;
  // CodeBase is taken as a path with forward slashes, and everything up to the last one is the
  // library's folder: ".../Comp/Comp.dll" gives ".../Comp/LASTVER.INI".
  size_t slash = code_base->text.find_last_of('/');
  if (slash == std::string::npos) return false;
  std::string ini = code_base->text.substr(0, slash + 1) + "LASTVER.INI";
  FileInfo info;
  if (!host_->env->GetFileInfo(ini, &info).ok()) {
    // The suite writes the name in any case.
    std::vector<std::string> names;
    // When the exact name is missing, the folder is searched for LASTVER.INI ignoring case, so
    // "LastVer.ini" is found. The last match wins; with no match the unchanged path is read and
    // the defaults below apply.
    if (!host_->env->ListDir(code_base->text.substr(0, slash), &names).ok()) return false;
    for (const std::string& n : names) {
      if (EqualsIgnoreCaseCp1252(n, "LASTVER.INI")) ini = code_base->text.substr(0, slash + 1) + n;
    }
  }
  std::string value;
  GetPrivateProfileString(host_->env, "APPLICATION", "VERSION", "", &value, 100, ini);
  *version = IsBlank(value) ? "0.0.0.0" : value;
  GetPrivateProfileString(host_->env, "APPLICATION", "Build", "", &value, 100, ini);
  *build = IsBlank(value) ? "0" : value;
  return true;
}

void* SharedComponentLoader::LoadSharedComponent(const std::string& assembly, const std::string& prog_id,
                                                 const std::string& display_name, const std::string& drive,
                                                 const std::string& folder, const std::string& registration_name,
                                                 bool force_net4, const std::function<void(void*)>& release) {
  std::string report;
  // 1. Shared-database mode: the object as registered, no version check.
  std::optional<bool> single = db_unico ? db_unico() : std::nullopt;
  // db_unico decides when it is set and answers; otherwise the menu logon file does.
  bool shared_mode = single.has_value() ? *single : um_->MenuLogonExists();
  if (shared_mode) {
    void* object = CreateByProgId(prog_id, &report);
    if (object == nullptr) host_->boxes->Show(report, kBoxTitle, kMbOk | kMbIconError);
    return object;
  }

  // 2.-4. Register again when the installed version is not the one last
  // registered on this machine.
  std::string installed_version, installed_build;
  // drive and folder are joined as given, e.g. "C:" + "\NARO-STD\ComponentiCondivisi\Comp" +
  // "\LASTVER.INI".
  ReadAppVersion(*host_, drive + folder + "\\LASTVER.INI", &installed_version, &installed_build);
  // The key includes the drive, so each drive keeps its own record of the last registration.
  std::string key = kInstalledProcInfo + registration_name + "\\" + drive;
  std::string registered_version = FromRegistry(key, "LastReg_Version");
  std::string registered_build = FromRegistry(key, "LastReg_Build");
  std::string assembly_path = drive + folder + "\\" + assembly;
  if (VersionCompare(installed_version, registered_version) != 0 ||
      VersionCompare(installed_build, registered_build) != 0) {
    // The LastReg values are written only after the tool has started, so a failed registration is
    // tried again at the next load. RegisterComponent has already shown why it failed.
    if (!RegisterComponent(assembly_path, force_net4)) return nullptr;
    WriteRegistry(*host_, kHkeyLocalMachine, key, "LastReg_Version", installed_version);
    WriteRegistry(*host_, kHkeyLocalMachine, key, "LastReg_Build", installed_build);
  }

  // 5. Up to three attempts at an object of the installed version.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Each attempt that yields no object, or an object of another version, is followed by one more
    // registration. After the third, the box shows the last report: either the creation error or
    // the version text.
    void* object = CreateByProgId(prog_id, &report);
    if (object != nullptr) {
      std::string found_version, found_build;
      // An object whose version cannot be told is accepted as it is.
      if (!AppPathVersion(prog_id, &found_version, &found_build)) return object;
      if (VersionCompare(found_version, installed_version) == 0 && VersionCompare(found_build, installed_build) == 0) {
        return object;
      }
      report = "Versione della funzionalit\xE0 non corrispondente.\r\nTrovata versione = " + found_version + " (" +
               found_build + ").\r\nNecessaria versione = " + installed_version + " (" + installed_build +
               ").\r\nEseguire nuovamente l'installazione della procedura " + display_name + ".";
      // The mismatched object is released before registering again, so it is neither kept nor
      // returned.
      if (release) release(object);
    }
    if (!RegisterComponent(assembly_path, force_net4)) return nullptr;
  }
  host_->boxes->Show(report, kBoxTitle, kMbOk | kMbIconError);
  return nullptr;
}

void* SharedComponentLoader::CreateDbSqlComponent(const std::function<void(void*)>& release) {
  std::string interop = kDbSqlInteropFolder;
  // With the interop folder present, the object is created as registered, with no version check
  // and no registration.
  if (FolderExists(*host_, &interop)) {
    std::string report;
    void* object = CreateByProgId(kDbSqlProgId, &report);
    if (object == nullptr) host_->boxes->Show(report, kBoxTitle, kMbOk | kMbIconError);
    return object;
  }
  const UmProgram& program = um_->ProgramData();
  // force_net4 is false here, but kDbSqlAssembly is in kNet4Assemblies, so RegisterComponent still
  // picks the .NET 4 tool.
  return LoadSharedComponent(kDbSqlAssembly, kDbSqlProgId, program.name, program.Drive, kDbSqlFolder,
                             kDbSqlRegistrationName, false, release);
}

// ---- registration ----

std::string SharedComponentLoader::RegasmPath(bool net2) {
  // InstallRoot is used as it stands, so it must end in a backslash:
  // "C:\Windows\Microsoft.NET\Framework\" gives "...\Framework\v4.0.30319\Regasm.exe".
  return FromRegistry(kNetFrameworkKey, "InstallRoot") + (net2 ? "v2.0.50727\\Regasm.exe" : "v4.0.30319\\Regasm.exe");
}

bool SharedComponentLoader::RegisterComponent(const std::string& assembly_path, bool force_net4) {
  if (!FileExists(*host_, assembly_path)) {
    host_->boxes->Show("File " + assembly_path + " non trovato", kBoxTitle, kMbOk | kMbIconError);
    return false;
  }
  size_t dll = assembly_path.find(".dll");
  // The part before the first ".dll" gets ".tlb", so "C:\x\Comp.dll" gives "C:\x\Comp.tlb"; a path
  // without ".dll" has ".tlb" appended whole.
  std::string type_library = (dll == std::string::npos ? assembly_path : assembly_path.substr(0, dll)) + ".tlb";
  bool net4 = force_net4;
  // Only the file name is matched, ignoring case; a match selects the .NET 4 tool even when
  // force_net4 is false.
  for (const char* name : kNet4Assemblies) {
    if (EqualsIgnoreCaseCp1252(FileNameOf(assembly_path), name)) net4 = true;
  }
  std::string tool = RegasmPath(!net4);
  if (!FileExists(*host_, tool)) {
    host_->boxes->Show("File " + tool + " non trovato", kBoxTitle, kMbOk | kMbIconError);
    return false;
  }
  RunAndWaitSettings run;
  // Both paths are quoted so that blanks in them survive SplitCommandLine.
  run.CommandLine = tool + " " + Quoted(assembly_path) + " " + Quoted("/tlb:" + type_library) + " /codebase";
  run.WindowStyle = 0;
  bool started = false;
  // The first call only starts the program. The second waits up to 30 s and gives true whether the
  // program ended or was killed at the limit.
  Status s = RunAndWait(&run, &started);
  if (s.ok() && started) {
    run.State = 2;
    run.TimeLimit = kRegistrationTimeLimitS;
    bool ended = false;
    RunAndWait(&run, &ended);  // the tool's outcome is not examined
    return true;
  }
  // With no message service a start failure only answers false.
  if (messages_ != nullptr) messages_->ShowMessage(kMsgCannotStart, run.CommandLine + "\r\n" + ErrorText(s));
  return false;
}

Status SharedComponentLoader::RunAndWait(RunAndWaitSettings* settings, bool* result) {
  *result = false;
  // Any State other than 2 starts the program, so a fresh RunAndWaitSettings (State 1) starts.
  if (settings->State != 2) {
    std::vector<std::string> args = SplitCommandLine(settings->CommandLine);
    if (args.empty()) return Status::Invalid("empty command line");
    if (LooksLikeWindowsPath(args[0])) {
      std::string host_path;
      Status s = host_->drives != nullptr ? host_->drives->ToHostPath(args[0], &host_path)
                                          : Status::NotFound("no drive table for " + args[0]);
      if (!s.ok()) return s;
      args[0] = host_path;
    }
    ProcessStartOptions options;
    options.discard_stdout = settings->WindowStyle == 0;
    // Programs of ours (the registration tool) work in the same prefix.
    if (host_->drives != nullptr) options.environment.push_back("ZEFORA_PREFIX=" + host_->drives->prefix());
    Status s = runner->Start(args, options, &settings->Handle);
    if (!s.ok()) return s;
    // The time limit is measured from this tick count, taken after the start succeeded.
    settings->StartTime = host_->env->TickCountMs();
    settings->State = 2;
    *result = true;
    return Status::Ok();
  }
  // Waiting needs a Handle from an earlier starting call.
  if (settings->Handle == nullptr) return Status::Invalid("nothing was started");
  for (;;) {
    bool ended = false;
    int exit_status = 0;
    Status s = settings->Handle->Poll(&ended, &exit_status);
    // A poll failure comes back as that Status with result false. An end gives true, whatever the
    // exit status.
    if (!s.ok() || ended) {
      *result = ended;
      return s;
    }
    // Elapsed time is counted in whole seconds and compared with >. With TimeLimit 1 the program
    // is killed only once 2000 ms have passed; a limit of 0 or less never times out.
    uint64_t elapsed_s = (host_->env->TickCountMs() - settings->StartTime) / 1000;
    if (settings->TimeLimit > 0 && elapsed_s > static_cast<uint64_t>(settings->TimeLimit)) {
      settings->Handle->Kill();
      // A time-out returns Ok with result false, so callers tell it from an end only by the
      // result.
      return Status::Ok();
    }
    host_->env->SleepMs(kPollMs);
    // do_events runs after each 100 ms sleep, so window events are handled while waiting.
    if (do_events) do_events();
  }
}

}  // namespace zefora
