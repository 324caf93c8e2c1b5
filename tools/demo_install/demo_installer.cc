/*
 * Installs a demo installation under a host prefix folder by mapping Windows drive letters onto
 * host folders, filling in a file-backed registry, and writing the folders, INI files, libraries
 * and user store that the procedure expects. InstallDemo checks the options and then drives one
 * Installer through a fixed chain of steps, and the first failing step ends the chain. Every
 * Windows path is turned into a host path through the drive map, so drives must be mapped before
 * any file step runs. A joining workstation writes only its own registry, drive map and tool link,
 * and checks the shared user store without writing to it.
 */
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

// The trailing "C:" is a placeholder: Components cuts it off and appends the installation's drive
// letter.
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

// Each INI text uses CRLF line ends and names the installation's drive, e.g. DrvUte('E') gives
// "[Drive]\r\nDbUtenti=E:\r\n".
std::string DrvUte(char drive) { return std::string("[Drive]\r\nDbUtenti=") + drive + ":\r\n"; }
std::string DrvArc(char drive) { return std::string("[Drive]\r\nArchiviUNC=") + drive + ":\r\n"; }
std::string ServerConfig(char drive) {
  return std::string("[Instance]\r\nName=LOCALE\r\n\r\n[LOCALE]\r\nTipoSql=SQLITE\r\nMachineName=") + drive +
         ":\\NARO-STD\\Riferimento.sqlite\r\n";
}
// The component's and the procedure's version files differ only in the case of the build key, and
// each is written exactly as it stands.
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
// The one table file that kSetupXml lists, written into the procedure's SETUP folder beside it.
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

// Holds the options by reference, so the options must outlive the Installer, as they do inside
// InstallDemo.
class Installer {
 public:
  // The drive map and the registry both live under the prefix, so everything one run writes stays
  // inside that folder.
  Installer(Env* env, const DemoInstallOptions& options, std::string* report)
      : env_(env),
        options_(options),
        report_(report),
        drive_(options.drive),
        drives_(env, options.prefix),
        registry_(env, Registry::FileInPrefix(options.prefix)) {}

  // The order matters: drives come first because every later step resolves paths through them. A
  // joining workstation skips the procedure and the samples, because the shared drive already
  // holds them.
  Status Run() {
    Status s = MakeDrives();
    if (s.ok()) s = InstallRoot();
    if (s.ok()) s = Components();
    if (s.ok()) s = UserStore();
    if (s.ok() && !options_.join) s = Procedure();
    if (s.ok() && options_.with_samples && !options_.join) s = Samples();
    return s;
  }

 private:
  // Collects one line per finished step into the caller's report, and adds nothing for a step that
  // failed.
  void Say(const std::string& line) { *report_ += line + "\n"; }

  // A path of the layout on the installation's drive.
  std::string On(const std::string& c_path) const { return OnDrive(drive_, c_path); }

  // Host path of a Windows path.
  Status Host(const std::string& windows_path, std::string* host_path) {
    // Fails for a path whose drive letter has not been mapped by MakeDrives.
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
    // Writes through WriteFileAtomic, so a rerun replaces an existing file rather than failing on
    // it.
    return s.ok() ? env_->WriteFileAtomic(host, contents) : s;
  }

  Status Copy(const std::string& from_host, const std::string& to_windows) {
    std::string to;
    Status s = Host(to_windows, &to);
    if (!s.ok()) return s;
    FileInfo info;
    // A missing source or a folder in place of a file is reported as NotFound with a hint that the
    // build may be missing.
    if (!env_->GetFileInfo(from_host, &info).ok() || info.is_directory) {
      return Status::NotFound("nothing to install at " + from_host + " (is the project built?)");
    }
    return env_->CopyFile(from_host, to, true);
  }

  // Copies the files (not the folders) of a host folder into a Windows folder.
  Status CopyFolder(const std::string& from_host, const std::string& to_windows, int* copied) {
    // Any listing failure becomes NotFound. Entries that are folders, or whose info cannot be
    // read, are skipped without counting. The first failing copy stops the loop, leaving *copied
    // at the number already copied.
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

  // Drive C is always the prefix's own folder; a shared installation's
  // drive is the shared folder, which must exist already.
  Status MakeDrives() {
    // For example, prefix "/opt/z" maps C: to DriveCRoot("/opt/z"), a folder inside the prefix
    // that is created here. The shared folder, by contrast, is never created.
    Status s = CreateDirs(env_, options_.prefix);
    std::string root = DriveCRoot(options_.prefix);
    if (s.ok()) s = CreateDirs(env_, root);
    if (s.ok()) s = drives_.MapDrive('C', root);
    if (s.ok()) Say("drive C:          " + root);
    if (s.ok() && drive_ != 'C') {
      FileInfo info;
      if (!env_->GetFileInfo(options_.shared_folder, &info).ok() || !info.is_directory) {
        return Status::NotFound("the shared folder " + options_.shared_folder + " does not exist");
      }
      s = drives_.MapDrive(drive_, options_.shared_folder);
      if (s.ok()) Say(std::string("drive ") + drive_ + ":          " + options_.shared_folder);
    }
    return s;
  }

  Status InstallRoot() {
    // The install-root value is written even when joining, since each workstation has its own
    // registry. A join stops right after it, leaving the shared root's files as they are.
    Status s = registry_.SetString(kInstallRootKey, std::string(1, drive_) + ":", kInstallRootName);
    if (!s.ok() || options_.join) return s;
    const std::string root = On(kInstallRoot);
    s = Dirs(root);
    if (s.ok()) s = Write(root + "DrvUte.ini", DrvUte(drive_));
    if (s.ok()) s = Write(root + "drvArc.ini", DrvArc(drive_));
    if (s.ok()) s = Write(root + "ServerConfig.ini", ServerConfig(drive_));
    if (s.ok()) s = Copy(options_.sources.reference_db, root + "Riferimento.sqlite");
    // One folder per stored program on the installation's drive. The loop checks s on each pass,
    // so a failure stops any further folders from being made.
    for (const StoredProgram& p : kPrograms) {
      if (s.ok()) s = Dirs(On(p.drive) + p.complete_path);
    }
    if (s.ok()) Say("installation root " + root + " (DrvUte.ini, drvArc.ini, ServerConfig.ini, Riferimento.sqlite)");
    return s;
  }

  Status Components() {
    // The record manager, a shared component with its version, registered
    // by ProgID; the registry remembers the version registered, so that the
    // program does not register it again.
    const std::string recman_folder = On(kRecmanFolder);
    const std::string recman = recman_folder + "\\" + kRecmanAssembly;
    // sizeof counts the terminating NUL, so subtracting 3 drops both the NUL and the trailing
    // "C:". With drive 'E', the key then ends in "\\E:".
    const std::string registration = std::string(kRecmanRegistration, sizeof(kRecmanRegistration) - 3) + drive_ + ":";
    Status s;
    // A joining workstation copies nothing, but it still registers the library found on the shared
    // drive in its own registry.
    if (!options_.join) {
      s = Dirs(recman_folder);
      if (s.ok()) s = Copy(options_.sources.recman_library, recman);
      if (s.ok()) s = Write(recman_folder + "\\LASTVER.INI", kComponentLastVer);
    }
    std::string recman_host;
    if (s.ok()) s = Host(recman, &recman_host);
    if (s.ok()) s = RegisterComponent(&registry_, kRecmanProgId, recman_host);
    if (s.ok()) s = registry_.SetString(registration, "LastReg_Version", kComponentVersion);
    if (s.ok()) s = registry_.SetString(registration, "LastReg_Build", kComponentBuild);

    // User management.
    const std::string users_folder = On(kUserManagementFolder);
    const std::string users = users_folder + "\\" + kUserManagementLibrary;
    std::string users_host;
    if (s.ok() && !options_.join) {
      s = Dirs(users_folder);
      if (s.ok()) s = Copy(options_.sources.usermgmt_library, users);
    }
    if (s.ok()) s = Host(users, &users_host);
    if (s.ok()) s = RegisterComponent(&registry_, kUserManagerProgId, users_host);

    // The registration tool, where the program looks for it: on this
    // workstation's drive C.
    std::string regasm_host;
    if (s.ok()) s = Dirs(std::string(kNetFrameworkRoot) + "v4.0.30319");
    if (s.ok()) s = Host(kRegasm, &regasm_host);
    if (s.ok()) {
      // Any old link or file is removed first, ignoring the result, so that a rerun can create the
      // symlink again.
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

  // The access code of the installation: the one given, else the one the
  // registry has, otherwise six random digits. Only the registry (owner
  // only) holds it in the clear; the store keeps a salted hash.
  std::string AccessCode() {
    // Precedence: the option, then a non-empty string value from the registry, then a new random
    // code. The random code is six characters, each between '0' and '9'.
    if (!options_.access_code.empty()) return options_.access_code;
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
    Status s = Host(On(kInstallRoot), &folder);
    if (!s.ok()) return s;
    std::string code = AccessCode();

    std::unique_ptr<zefora::UserStore> store;
    s = zefora::UserStore::Open(folder, &store);
    // A missing store is an error here, and so is a code that does not open it. Any other open
    // failure is returned as is, and the code is saved in the registry only after the check
    // passes.
    if (options_.join || options_.keep_user_store) {
      // A workstation that joins (or updates) must know the installation's code.
      if (s.IsNotFound()) return Status::NotFound("there is no installation to join in " + folder);
      if (s.ok() && !store->CheckAccessCode(code)) {
        return Status::Permission("the access code does not open the user store in " + folder);
      }
      if (s.ok()) s = registry_.SetString(kAccessCodeKey, kAccessCodeValue, code);
      if (s.ok()) Say("user store        " + folder + (options_.join ? " (joined)" : " (kept)"));
      return s;
    }
    // A fresh installation creates the store when none exists. If an existing store does not
    // accept the code, the store is switched to this code so that the registry and the store
    // agree.
    if (s.IsNotFound()) s = zefora::UserStore::Create(folder, code, &store);
    if (!s.ok()) return s;
    if (!store->CheckAccessCode(code)) s = store->SetAccessCode(code);
    if (s.ok()) s = registry_.SetString(kAccessCodeKey, kAccessCodeValue, code);

    std::optional<StoredUser> user;
    if (s.ok()) s = store->FindUser(options_.user_number, &user);
    // The user is added only when its number is not already present, so a rerun leaves an existing
    // user's name and alias unchanged.
    if (s.ok() && !user) {
      s = store->AddUser(StoredUser{options_.user_number, options_.user_name, options_.user_alias, true});
    }
    // Each program is taken by value so that rewriting its drive fields to the installation's
    // drive leaves kPrograms intact. An existing program is updated and a new one is added, and
    // each one is granted to the user.
    for (StoredProgram p : kPrograms) {
      if (!s.ok()) break;
      p.drive = p.archive_drive = p.key_drive = std::string(1, drive_) + ":";
      std::optional<StoredProgram> existing;
      s = store->FindProgram(p.code, &existing);
      if (s.ok()) s = existing ? store->UpdateProgram(p) : store->AddProgram(p);
      if (s.ok()) s = store->GrantProgram(options_.user_number, p.code);
    }
    if (s.ok()) {
      Say("user store        " + On(kInstallRoot) + std::string(zefora::UserStore::kFileName) + " (user " +
          std::to_string(options_.user_number) + " " + options_.user_name + ", alias " + options_.user_alias +
          "; programs CER2023, ORVODB, STUDIO, PAGHE)");
    }
    return s;
  }

  Status Procedure() {
    int copied = 0;
    const std::string folder = On(kProcedureFolder);
    Status s = Dirs(folder);
    // Copies only the top-level files of the built procedure folder. LASTVER.INI and SETUP are
    // then written over whatever the copy put there.
    if (s.ok()) s = CopyFolder(options_.sources.procedure_dir, folder, &copied);
    if (s.ok()) s = Write(folder + "\\LASTVER.INI", kProcedureLastVer);
    if (s.ok()) s = Dirs(folder + "\\SETUP");
    if (s.ok()) s = Write(folder + "\\SETUP\\Setup.Xml", kSetupXml);
    if (s.ok()) s = Write(folder + "\\SETUP\\CAUSALI.TXT", kCausali);
    if (s.ok()) Say("procedure         " + folder + " (" + std::to_string(copied) + " files, LASTVER.INI, SETUP)");
    return s;
  }

  Status Samples() {
    int copied = 0;
    const std::string folder = On(kInputFolder);
    Status s = Dirs(folder);
    if (s.ok()) s = CopyFolder(options_.sources.samples_dir, folder, &copied);
    if (s.ok()) Say("sample input      " + folder + " (" + std::to_string(copied) + " files)");
    return s;
  }

  Env* env_;
  const DemoInstallOptions& options_;
  std::string* report_;
  char drive_;
  DriveMap drives_;
  Registry registry_;
};

}  // namespace

// Adds a '/' only when the prefix lacks one, so "/opt/z" and "/opt/z/" give the same root. An
// empty prefix would give a relative path, but InstallDemo rejects that case.
std::string DriveCRoot(const std::string& prefix) {
  return prefix.empty() || prefix.back() == '/' ? prefix + kDriveCFolder : prefix + "/" + kDriveCFolder;
}

std::string ParameterString(int user_number, const std::string& input_folder, const std::string& archive_number) {
  std::string user = std::to_string(user_number);
  // Pads with zeros to three digits and substr keeps only the first three: 7 gives "007", and 1234
  // gives "123".
  user = std::string(user.size() < 3 ? 3 - user.size() : 0, '0') + user;
  std::string folder = input_folder;
  for (char& c : folder) {
    if (c == ' ') c = '~';
  }
  // After spaces become '~', the folder is padded with '~' or cut to exactly 70 characters. The
  // result is therefore 73 characters plus the archive number.
  folder.resize(70, '~');
  return user.substr(0, 3) + folder + archive_number;
}

std::string OnDrive(char drive, const std::string& c_path) {
  std::string path = c_path;
  // Replaces only the drive letter of a path that has one: drive 'E' turns "C:\\X" into "E:\\X". A
  // path without a drive letter comes back unchanged.
  if (path.size() >= 2 && path[1] == ':') path[0] = drive;
  return path;
}

Status InstallDemo(Env* env, const DemoInstallOptions& options, std::string* report) {
  if (options.prefix.empty() || options.prefix[0] != '/') {
    return Status::Invalid("the prefix must be an absolute folder: " + options.prefix);
  }
  // Drive 'C' means a local installation that needs no shared folder. Any other letter must lie
  // between uppercase 'D' and 'Z' and come with an absolute shared folder, so 'A', 'B' and
  // lowercase letters are refused.
  if (options.drive != 'C' && (options.drive < 'D' || options.drive > 'Z' || options.shared_folder.empty() ||
                               options.shared_folder[0] != '/')) {
    return Status::Invalid("a shared installation needs a drive letter D: to Z: and an absolute shared folder");
  }
  Installer installer(env, options, report);
  return installer.Run();
}

}  // namespace zefora::demo
