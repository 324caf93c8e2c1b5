// SharedComponentLoader: creating the suite's shared components with their
// version check, registering them, and waiting for the programs it starts.
//
// A shared component is a library in a shared-component folder
// (<drive>\NARO-STD\ComponentiCondivisi\...) beside a LASTVER.INI that
// states its version and build. The registry remembers, per registration
// name and drive, the version and build last registered on this machine
// (LastReg_Version, LastReg_Build); when the installed ones differ, the
// library is registered again with the registration tool (zefora-regcomp,
// found where the suite looks for Regasm: <.NETFramework InstallRoot>
// v4.0.30319\Regasm.exe). The object created by ProgID must then report the
// installed version: its LASTVER.INI is the one beside the library the
// registry names for the ProgID (its AppPath). Three attempts, then a box.
//
// Creating by ProgID is the platform's component loader; the objects come
// back as the factory's void* and are released through the caller's
// `release` function, since only the caller knows their interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "env/messages.h"
#include "env/user_management.h"
#include "platform/component_loader.h"
#include "platform/host.h"
#include "platform/process_runner.h"

namespace zefora {

// The ProgID, assembly and folders of the record-manager component.
inline constexpr char kDbSqlProgId[] = "Qex.Framework.Base.Serv_InteropDBSql_v2.clsBtrv";
inline constexpr char kDbSqlAssembly[] = "Qex.Framework.Base.Serv_InteropDBSql_v2.dll";
inline constexpr char kDbSqlFolder[] = "\\NARO-STD\\ComponentiCondivisi\\InteropDBSql_v2";
inline constexpr char kDbSqlRegistrationName[] = "ComponentiCondivisi_InteropDBSql_v2";
inline constexpr char kDbSqlInteropFolder[] = "C:\\NARO-STD\\RedditiInterop\\Serv_InteropDBSql_v2";

// The state RunAndWait keeps between its calls.
struct RunAndWaitSettings {
  int State = 1;             // 1 start, 2 wait
  std::string CommandLine;   // program (a Windows or host path) and arguments, Windows quoting
  int WindowStyle = 1;       // 0 hidden: the program's standard output is discarded
  int TimeLimit = -1;        // seconds; -1 waits until the program ends
  uint64_t StartTime = 0;    // tick count at the start
  std::unique_ptr<RunningProcess> Handle;
};

class SharedComponentLoader {
 public:
  SharedComponentLoader(Host* host, MessageService* messages, UserManagement* user_management);

  // Shared-database mode asks the run's database-access object: its DbUnico,
  // or nullopt while none exists (then the menu logon file decides).
  std::function<std::optional<bool>()> db_unico;
  // Lets window events run between the steps of a wait.
  std::function<void()> do_events;
  ProcessRunner* runner = ProcessRunner::Default();
  LibraryOpener* opener = LibraryOpener::Default();

  // The component of `prog_id` installed as `assembly` in `drive` +
  // `folder`, registered under `registration_name`; null when it cannot be
  // had (a box has then said why, except when registering failed, which
  // says so itself). `display_name` names the procedure in the version box.
  void* LoadSharedComponent(const std::string& assembly, const std::string& prog_id,
                            const std::string& display_name, const std::string& drive, const std::string& folder,
                            const std::string& registration_name, bool force_net4,
                            const std::function<void(void*)>& release);

  // The record-manager component as InitDbSqlComponent creates it: by its
  // ProgID when the folder kDbSqlInteropFolder exists, otherwise through
  // LoadSharedComponent from the shared-component folder on the drive of
  // the running program (ProgramData). Null when it cannot be created. The
  // object is a RecmanComponent* (archive/recman_component.h).
  void* CreateDbSqlComponent(const std::function<void(void*)>& release);

  // Registers the library at `assembly_path` (a Windows path): runs the
  // registration tool and waits up to 30 s. True when the tool was started
  // (its outcome is not examined). False, with a box, when the file or the
  // tool is missing, or with message 90044 when starting failed.
  bool RegisterComponent(const std::string& assembly_path, bool force_net4);

  // The registration tool: <InstallRoot of .NETFramework> followed by
  // "v2.0.50727\Regasm.exe" (`net2`) or "v4.0.30319\Regasm.exe".
  std::string RegasmPath(bool net2);

  // State 1 (or absent): starts the command line, answers true. State 2:
  // waits in steps of 100 ms until the program ends (true) or, with a
  // positive TimeLimit, more whole seconds than the limit have passed
  // (false; the program is then ended, so that a hung tool does not stay
  // behind). A failure comes back as the Status (and false).
  Status RunAndWait(RunAndWaitSettings* settings, bool* result);

 private:
  void* CreateByProgId(const std::string& prog_id, std::string* report);
  bool AppPathVersion(const std::string& prog_id, std::string* version, std::string* build);
  std::string FromRegistry(const std::string& key, const std::string& name);

  Host* host_;
  MessageService* messages_;
  UserManagement* um_;
};

// Splits a command line as Windows programs do: blanks separate arguments,
// double quotes group, \" is a quote, backslashes elsewhere are kept.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

}  // namespace zefora
