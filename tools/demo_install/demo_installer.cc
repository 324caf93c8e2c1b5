#include "demo_install/demo_installer.h"

#include <random>
#include <vector>

#include "archive/recman_component.h"
#include "env/user_management.h"
#include "env/user_manager_component.h"
#include "demo_install/demo_layout.h"
#include "platform/component_loader.h"
#include "platform/drive_map.h"
#include "platform/registry.h"
#include "user_store.h"

namespace zefora::demo {
namespace {

constexpr char kRecmanRegistration[] =
    "SOFTWARE\\DovuZudezIder_Ozov\\InstalledProcInfo\\ComponentiCondivisi_InteropDBSql_v2\\C:";
constexpr char kNetFrameworkKey[] = "SOFTWARE\\Microsoft\\.NETFramework";

// The programs of the user store: this program and the three others it
// names (the suite's shared database, and the two whose data locate
// ServerConfig.ini).
const StoredProgram kPrograms[] = {
    {"CER2023", 46, "Certificazione Unica 2023", "C:", "C:", "C:", kProcedurePath, "CER", "2023", 0},
    {"ORVODB", 16, "Database unico", "C:", "C:", "C:", "\\NARO-STD\\ORVODB", "ORVODB", "", 0},
    {"STUDIO", 26, "Gestione studio", "C:", "C:", "C:", "\\NARO-STD\\STUDIO", "STUDIO", "", 0},
    {"PAGHE", 37, "Paghe", "C:", "C:", "C:", "\\NARO-STD\\PAGHE", "PAGHE", "", 0},
};

const char kDrvUte[] = "[Drive]\r\nDbUtenti=C:\r\n";
const char kDrvArc[] = "[Drive]\r\nArchiviUNC=C:\r\n";
const char kServerConfig[] =
    "[Instance]\r\nName=LOCALE\r\n\r\n[LOCALE]\r\nTipoSql=SQLITE\r\nMachineName=C:\\NARO-STD\\Riferimento.sqlite\r\n";
const char kComponentLastVer[] = "[APPLICATION]\r\nVERSION=1.0.0.0\r\nBuild=1\r\n";
const char kProcedureLastVer[] = "[APPLICATION]\r\nVERSION=1.0.0.0\r\nBUILD=1\r\n";

// The release of the procedure's table files: one table, the payment
// reasons of the certification, copied into the archives folder by the
// first run (and again after each new build).
const char kSetupXml[] =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
    "<Files>\r\n"
    "  <Releases>\r\n"
    "    <Release VALUE=\"1.0.0.0\">\r\n"
    "      <File VALUE=\"CAUSALI.TXT\" OVERWRITE=\"Y\" READONLY=\"N\"/>\r\n"
    "    </Release>\r\n"
    "  </Releases>\r\n"
    "</Files>\r\n";
const char kCausali[] =
    "A  Prestazioni di lavoro autonomo rientranti nell'esercizio di arte o professione abituale\r\n"
    "B  Utilizzazione economica di opere dell'ingegno, di brevetti industriali e di marchi da parte dell'autore\r\n"
    "C  Utili da contratti di associazione in partecipazione con apporto di solo lavoro\r\n"
    "D  Utili spettanti ai soci promotori e ai soci fondatori delle societ\xE0 di capitali\r\n"
    "E  Levata di protesti cambiari da parte dei segretari comunali\r\n"
    "M  Prestazioni di lavoro autonomo non esercitate abitualmente\r\n"
    "Q  Provvigioni corrisposte ad agente o rappresentante di commercio monomandatario\r\n"
    "R  Provvigioni corrisposte ad agente o rappresentante di commercio plurimandatario\r\n"
    "S  Provvigioni corrisposte a commissionario\r\n"
    "T  Provvigioni corrisposte a mediatore\r\n"
    "U  Provvigioni derivanti da rapporti di procacciamento di affari\r\n"
    "V  Provvigioni derivanti da vendita a domicilio\r\n"
    "ZO Titolo diverso dai precedenti\r\n";

class Installer {
 public:
  Installer(Env* env, const DemoInstallOptions& options, std::string* report)
      : env_(env),
        options_(options),
        report_(report),
        drives_(env, options.prefix),
        registry_(env, Registry::FileInPrefix(options.prefix)) {}

  Status Run() {
    Status s = MakeDrive();
    if (s.ok()) s = InstallRoot();
    if (s.ok()) s = Components();
    if (s.ok()) s = UserStore();
    if (s.ok()) s = Procedure();
    if (s.ok() && options_.with_samples) s = Samples();
    return s;
  }

 private:
  void Say(const std::string& line) { *report_ += line + "\n"; }

  // Host path of a Windows path on drive C.
  Status Host(const std::string& windows_path, std::string* host_path) {
    return drives_.ToHostPath(windows_path, host_path);
  }

  Status Dirs(const std::string& windows_path) {
    std::string host;
    Status s = Host(windows_path, &host);
    return s.ok() ? CreateDirs(env_, host) : s;
  }

  Status Write(const std::string& windows_path, const std::string& contents) {
    std::string host;
    Status s = Host(windows_path, &host);
    return s.ok() ? env_->WriteFileAtomic(host, contents) : s;
  }

  Status Copy(const std::string& from_host, const std::string& to_windows) {
    std::string to;
    Status s = Host(to_windows, &to);
    if (!s.ok()) return s;
    FileInfo info;
    if (!env_->GetFileInfo(from_host, &info).ok() || info.is_directory) {
      return Status::NotFound("nothing to install at " + from_host + " (is the project built?)");
    }
    return env_->CopyFile(from_host, to, true);
  }

  // Copies the files (not the folders) of a host folder into a folder of C.
  Status CopyFolder(const std::string& from_host, const std::string& to_windows, int* copied) {
    std::vector<std::string> names;
    Status s = env_->ListDir(from_host, &names);
    if (!s.ok()) return Status::NotFound("nothing to install at " + from_host + " (is the project built?)");
    *copied = 0;
    for (const std::string& name : names) {
      FileInfo info;
      if (!env_->GetFileInfo(from_host + "/" + name, &info).ok() || info.is_directory) continue;
      s = Copy(from_host + "/" + name, to_windows + "\\" + name);
      if (!s.ok()) return s;
      ++*copied;
    }
    return Status::Ok();
  }

  Status MakeDrive() {
    Status s = CreateDirs(env_, options_.prefix);
    std::string root = DriveCRoot(options_.prefix);
    if (s.ok()) s = CreateDirs(env_, root);
    if (s.ok()) s = drives_.MapDrive('C', root);
    if (s.ok()) Say("drive C:          " + root);
    return s;
  }

  Status InstallRoot() {
    Status s = Dirs(kInstallRoot);
    if (s.ok()) s = registry_.SetString(kInstallRootKey, "C:", kInstallRootName);
    if (s.ok()) s = Write(std::string(kInstallRoot) + "DrvUte.ini", kDrvUte);
    if (s.ok()) s = Write(std::string(kInstallRoot) + "drvArc.ini", kDrvArc);
    if (s.ok()) s = Write(std::string(kInstallRoot) + "ServerConfig.ini", kServerConfig);
    if (s.ok()) s = Copy(options_.sources.reference_db, std::string(kInstallRoot) + "Riferimento.sqlite");
    for (const StoredProgram& p : kPrograms) {
      if (s.ok()) s = Dirs(p.drive + p.complete_path);
    }
    if (s.ok()) Say("installation root C:\\NARO-STD (DrvUte.ini, drvArc.ini, ServerConfig.ini, Riferimento.sqlite)");
    return s;
  }

  Status Components() {
    // The record manager, a shared component with its version, registered
    // by ProgID; the registry remembers the version registered, so that the
    // program does not register it again.
    std::string recman = std::string(kRecmanFolder) + "\\" + kRecmanAssembly;
    Status s = Dirs(kRecmanFolder);
    if (s.ok()) s = Copy(options_.sources.recman_library, recman);
    if (s.ok()) s = Write(std::string(kRecmanFolder) + "\\LASTVER.INI", kComponentLastVer);
    std::string recman_host;
    if (s.ok()) s = Host(recman, &recman_host);
    if (s.ok()) s = RegisterComponent(&registry_, kRecmanProgId, recman_host);
    if (s.ok()) s = registry_.SetString(kRecmanRegistration, "LastReg_Version", kComponentVersion);
    if (s.ok()) s = registry_.SetString(kRecmanRegistration, "LastReg_Build", kComponentBuild);

    // User management.
    std::string users = std::string(kUserManagementFolder) + "\\" + kUserManagementLibrary;
    std::string users_host;
    if (s.ok()) s = Dirs(kUserManagementFolder);
    if (s.ok()) s = Copy(options_.sources.usermgmt_library, users);
    if (s.ok()) s = Host(users, &users_host);
    if (s.ok()) s = RegisterComponent(&registry_, kUserManagerProgId, users_host);

    // The registration tool, where the program looks for it.
    std::string regasm_host;
    if (s.ok()) s = Dirs(std::string(kNetFrameworkRoot) + "v4.0.30319");
    if (s.ok()) s = Host(kRegasm, &regasm_host);
    if (s.ok()) {
      env_->RemoveFile(regasm_host);
      s = env_->CreateSymlink(options_.sources.regcomp_tool, regasm_host);
    }
    if (s.ok()) s = registry_.SetString(kNetFrameworkKey, "InstallRoot", kNetFrameworkRoot);
    if (s.ok()) {
      Say("record manager    " + recman + " (ProgID " + kRecmanProgId + ", version 1.0.0.0 build 1)");
      Say("user management   " + users + " (ProgID " + kUserManagerProgId + ")");
    }
    return s;
  }

  // The access code of the installation: kept when the registry has one,
  // otherwise six random digits. Only the registry holds it in the clear;
  // the store keeps a salted hash.
  std::string AccessCode() {
    std::optional<RegistryValue> stored = registry_.Query(kAccessCodeKey, kAccessCodeValue);
    if (stored && stored->type == RegistryValue::Type::kString && !stored->text.empty()) return stored->text;
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 9);
    std::string code;
    for (int i = 0; i < 6; ++i) code += static_cast<char>('0' + digit(random));
    return code;
  }

  Status UserStore() {
    std::string folder;
    Status s = Host(kInstallRoot, &folder);
    if (!s.ok()) return s;
    std::string code = AccessCode();
    s = registry_.SetString(kAccessCodeKey, kAccessCodeValue, code);
    if (!s.ok()) return s;

    std::unique_ptr<zefora::UserStore> store;
    s = zefora::UserStore::Open(folder, &store);
    if (s.IsNotFound()) s = zefora::UserStore::Create(folder, code, &store);
    if (!s.ok()) return s;
    if (!store->CheckAccessCode(code)) s = store->SetAccessCode(code);

    std::optional<StoredUser> user;
    if (s.ok()) s = store->FindUser(kDemoUserNumber, &user);
    if (s.ok() && !user) s = store->AddUser(StoredUser{kDemoUserNumber, kDemoUserName, kDemoUserAlias, true});
    for (const StoredProgram& p : kPrograms) {
      if (!s.ok()) break;
      std::optional<StoredProgram> existing;
      s = store->FindProgram(p.code, &existing);
      if (s.ok()) s = existing ? store->UpdateProgram(p) : store->AddProgram(p);
      if (s.ok()) s = store->GrantProgram(kDemoUserNumber, p.code);
    }
    if (s.ok()) {
      Say("user store        C:\\NARO-STD\\" + std::string(zefora::UserStore::kFileName) + " (user " +
          std::to_string(kDemoUserNumber) + " " + kDemoUserName + ", alias " + kDemoUserAlias +
          "; programs CER2023, ORVODB, STUDIO, PAGHE)");
    }
    return s;
  }

  Status Procedure() {
    int copied = 0;
    Status s = Dirs(kProcedureFolder);
    if (s.ok()) s = CopyFolder(options_.sources.procedure_dir, kProcedureFolder, &copied);
    if (s.ok()) s = Write(std::string(kProcedureFolder) + "\\LASTVER.INI", kProcedureLastVer);
    if (s.ok()) s = Dirs(std::string(kProcedureFolder) + "\\SETUP");
    if (s.ok()) s = Write(std::string(kProcedureFolder) + "\\SETUP\\Setup.Xml", kSetupXml);
    if (s.ok()) s = Write(std::string(kProcedureFolder) + "\\SETUP\\CAUSALI.TXT", kCausali);
    if (s.ok()) {
      Say("procedure         " + std::string(kProcedureFolder) + " (" + std::to_string(copied) +
          " files, LASTVER.INI, SETUP)");
    }
    return s;
  }

  Status Samples() {
    int copied = 0;
    Status s = Dirs(kInputFolder);
    if (s.ok()) s = CopyFolder(options_.sources.samples_dir, kInputFolder, &copied);
    if (s.ok()) Say("sample input      " + std::string(kInputFolder) + " (" + std::to_string(copied) + " files)");
    return s;
  }

  Env* env_;
  const DemoInstallOptions& options_;
  std::string* report_;
  DriveMap drives_;
  Registry registry_;
};

}  // namespace

std::string DriveCRoot(const std::string& prefix) {
  return prefix.empty() || prefix.back() == '/' ? prefix + kDriveCFolder : prefix + "/" + kDriveCFolder;
}

std::string ParameterString(int user_number, const std::string& input_folder, const std::string& archive_number) {
  std::string user = std::to_string(user_number);
  user = std::string(user.size() < 3 ? 3 - user.size() : 0, '0') + user;
  std::string folder = input_folder;
  for (char& c : folder) {
    if (c == ' ') c = '~';
  }
  folder.resize(70, '~');
  return user.substr(0, 3) + folder + archive_number;
}

Status InstallDemo(Env* env, const DemoInstallOptions& options, std::string* report) {
  if (options.prefix.empty() || options.prefix[0] != '/') {
    return Status::Invalid("the prefix must be an absolute folder: " + options.prefix);
  }
  Installer installer(env, options, report);
  return installer.Run();
}

}  // namespace zefora::demo
