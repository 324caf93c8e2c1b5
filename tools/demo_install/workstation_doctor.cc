/*
 * Runs the checks a workstation needs before a run can start, in the order a run meets them, and
 * collects DoctorCheck entries that say what was found and, on failure, what to do. Doctor keeps
 * state that later checks read from earlier ones: the installation drive from the registry, the
 * Windows and host paths of the procedure folder and installation root, and the PostgreSQL
 * settings from RecMan.ini. The prefix, registry, drive and procedure folder checks gate the
 * run-level checks. Those drive the run's own RunContext through an environment whose current
 * folder is the procedure folder, with message boxes that keep their texts and answer no.
 */
#include "demo_install/workstation_doctor.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "archive_dump/archive_reader.h"
#include "demo_install/demo_layout.h"
#include "demo_install/pg_passfile.h"
#include "demo_install/postgres_login_check.h"
#include "demo_install/setup_checks.h"
#include "demo_install/workstation_setup.h"
#include "env/user_management.h"
#include "import/agent_import.h"
#include "import/income_layouts.h"
#include "import/payee_import.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/instance_lock.h"
#include "platform/message_boxes.h"
#include "platform/registry.h"
#include "platform/translate.h"
#include "run/program_settings.h"
#include "run/run_context.h"
#include "run/startup_checks.h"
#include "run/storage_check.h"

namespace zefora::demo {
namespace {

// The program whose data name the SQL reference database (as the run's
// agent import asks for it).
constexpr int32_t kReferenceProgram = 37;
// The program name of the run's instance lock (the executable's name).
constexpr char kRunProgram[] = "zefora";
// The archive files a run writes, by table.
constexpr int16_t kWrittenTables[] = {kAgentTable, kPayeeTable, kAgentStatusTable, kSelfEmploymentTable,
                                      kCommissionTable};
// Open mode that OpenArchive passes to MyBtrCall_OpenExt for every written table.
constexpr int16_t kReadOnlyOpen = -2;

// The host as a run started in the procedure folder sees it.
class InFolderEnv : public EnvWrapper {
 public:
  // Every call that is not overridden goes to target, so code that resolves paths from the current
  // folder sees the procedure folder while the doctor process keeps its own working directory.
  InFolderEnv(Env* target, std::string folder) : EnvWrapper(target), folder_(std::move(folder)) {}
  // Never fails; RunChecks gives it the host path of the procedure folder.
  Status GetCurrentDir(std::string* path) override {
    *path = folder_;
    return Status::Ok();
  }

 private:
  std::string folder_;
};

// Message boxes that keep what they were to show, for the report.
class KeptBoxes : public MessageBoxes {
 public:
  // Answers as a person who wants nothing done: No, Cancel or Abort where
  // the box offers it, otherwise OK.
  int Show(const std::string& text, const std::string& title, int style) override {
    (void)title;
    // Line breaks become spaces so that each box's text fits into a single report line.
    std::string line = Cp1252ToUtf8(text);
    for (char& c : line) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    // Texts of several boxes are joined with "; " until Take empties them. For example, boxes "A"
    // and then "B" give "A; B".
    texts_ += (texts_.empty() ? "" : "; ") + line;
    // The low four bits of a Windows message-box style choose its buttons; icon and default-button
    // bits above them do not change the answer.
    switch (style & 15) {
      case kMbYesNo:
      case kMbYesNoCancel: return kIdNo;
      case kMbOkCancel:
      case kMbRetryCancel: return kIdCancel;
      case kMbAbortRetryIgnore: return kIdAbort;
      default: return kIdOk;
    }
  }
  // Hands over the texts kept since the last Take and starts afresh, so a check's detail holds
  // only the boxes shown since the previous check read them.
  std::string Take() { return std::exchange(texts_, std::string()); }

 private:
  std::string texts_;
};

class Doctor {
 public:
  // options_ is kept by reference, so the options must outlive the Doctor; drives_ resolves drive
  // letters inside the prefix.
  Doctor(Env* env, const DoctorOptions& options) : env_(env), options_(options), drives_(env, options.prefix) {}

  // Prefix gates the registry and drive checks, and both of those gate the procedure folder.
  // SecretModes, Printer and RunLock run in every case. RegistryAndCode must come before Drives
  // and ProcedureFolder because it sets drive_, and ProcedureFolder must come before SecretModes
  // because it sets root_host_.
  std::vector<DoctorCheck> Run() {
    const bool prefix = Prefix();
    // Because && short-circuits, a failed prefix adds no registry or drive entry at all. The
    // test's "no prefix" case therefore fails only prefix and login.
    const bool registry = prefix && RegistryAndCode();
    const bool drives = prefix && Drives();
    const bool folder = registry && drives && ProcedureFolder();
    SecretModes();
    Printer();
    RunLock();
    if (folder) {
      RunChecks();
    } else {
      // One "login" entry stands for all the run-level checks that could not be made, so
      // RunCanStart still reports false.
      Add("login", false, TrNoop("not checked: the prefix, registry or procedure folder is wrong"), TrNoop("mend the above first"));
    }
    // checks_ is moved out, so a Doctor is meant for a single Run.
    return std::move(checks_);
  }

 private:
  bool Add(const std::string& name, bool ok, const std::string& detail, const std::string& todo = "") {
    checks_.push_back(DoctorCheck{name, ok, detail, ok ? std::string() : todo});
    return ok;
  }

  std::string SetUpHint() const {
    return TrFormat("set this workstation up: zefora-setup join --prefix {} --shared <shared folder>", options_.prefix);
  }

  // The prefix must be a directory, and DriveMap must resolve C: inside it.
  bool Prefix() {
    FileInfo info;
    if (!env_->GetFileInfo(options_.prefix, &info).ok() || !info.is_directory) {
      return Add("prefix", false, options_.prefix + " does not exist", SetUpHint());
    }
    std::string c_root;
    if (!drives_.DriveRoot('C', &c_root).ok()) {
      return Add("prefix", false, options_.prefix + " has no drive C: (dosdevices/c:)", SetUpHint());
    }
    return Add("prefix", true, options_.prefix + " (C: is " + c_root + ")");
  }

  bool RegistryAndCode() {
    const std::string file = Registry::FileInPrefix(options_.prefix);
    FileInfo info;
    if (!env_->GetFileInfo(file, &info).ok()) return Add("registry", false, file + " is missing", SetUpHint());
    Registry registry(env_, file);
    // Scans from Z down to C and keeps the first letter whose root value is non-empty. If both D:
    // and S: are set, S is chosen. drive_ stays 0 when no letter has a root.
    for (char letter = 'Z'; letter >= 'C'; --letter) {
      std::optional<RegistryValue> root = registry.Query(kInstallRootKey, std::string(1, letter) + ":");
      if (root && !root->text.empty()) {
        drive_ = letter;
        break;
      }
    }
    if (drive_ == 0) return Add("registry", false, file + " names no installation drive (RootPath)", SetUpHint());
    std::optional<RegistryValue> code = registry.Query(kAccessCodeKey, kAccessCodeValue);
    if (!code || code->text.empty()) {
      return Add("registry", false, file + " holds no access code", TrNoop("run zefora-setup join again on this workstation"));
    }
    return Add("registry", true, file + " (installation on " + std::string(1, drive_) + ":, access code set)");
  }

  // Lists every mapped letter from C to Z and marks those whose host folder is missing; any
  // missing one fails the check. drive_ may still be 0 here when the registry check failed, and
  // then the installation-drive test is skipped.
  bool Drives() {
    std::string mapped;
    bool ok = true;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
      std::string root;
      if (!drives_.DriveRoot(letter, &root).ok()) continue;
      FileInfo info;
      bool there = env_->GetFileInfo(root, &info).ok() && info.is_directory;
      mapped += std::string(mapped.empty() ? "" : ", ") + letter + ": " + root + (there ? "" : " (missing)");
      ok = ok && there;
    }
    std::string root;
    // An unmapped installation drive gives its own failure, which takes the place of the list of
    // drives.
    if (drive_ != 0 && !drives_.DriveRoot(drive_, &root).ok()) {
      return Add("drives", false, std::string("the installation drive ") + drive_ + ": is not mapped", SetUpHint());
    }
    return Add("drives", ok, mapped,
               TrNoop("mount the shared folder where it was when the workstation was set up, or set it up again "
               "(zefora-setup join)"));
  }

  bool ProcedureFolder() {
    // A procedure folder named in the options wins; otherwise the folder is taken on the
    // installation drive. Either way it is a Windows path that DriveMap turns into a host path.
    windows_folder_ = options_.procedure_folder.empty() ? OnDrive(drive_, kProcedureFolder) : options_.procedure_folder;
    FileInfo info;
    if (!drives_.ToHostPath(windows_folder_, &host_folder_).ok() || !env_->GetFileInfo(host_folder_, &info).ok() ||
        !info.is_directory) {
      return Add("procedure folder", false, Cp1252ToUtf8(windows_folder_) + " does not exist",
                 TrNoop("bring the installation up to date: zefora-setup update (or name it with --procedure-folder)"));
    }
    std::string root_windows = OnDrive(drive_, kInstallRoot);
    // The status of this call is not read. Later code tests root_host_.empty() to decide whether
    // the installation root is known.
    drives_.ToHostPath(root_windows, &root_host_);
    return Add("procedure folder", true, Cp1252ToUtf8(windows_folder_) + " (" + host_folder_ + ")");
  }

  // A file that holds a secret must be readable by its owner only.
  void SecretModes() {
    // The password file a run uses: PassFile= of RecMan.ini, else the one
    // named, else libpq's.
    PostgresSettings pg;
    // Only pg.passfile is used here; the postgres flag is filled but not read.
    bool postgres = false;
    if (!root_host_.empty()) ReadRecmanServer(env_, root_host_, &postgres, &pg);
    // Precedence runs from PassFile= in RecMan.ini, to the file named in the options, to libpq's
    // default. With no PassFile= and options.passfile "/tmp/pg", "/tmp/pg" is checked.
    std::string passfile = !pg.passfile.empty()          ? pg.passfile
                           : !options_.passfile.empty() ? options_.passfile
                                                        : DefaultPassfile(env_);
    // registry.ini is always listed, and the secrets file only when the installation root is
    // known. Files that do not exist are skipped, so a password file not yet written does not fail
    // the check.
    std::vector<std::string> files = {Registry::FileInPrefix(options_.prefix), passfile};
    if (!root_host_.empty()) files.push_back(root_host_ + "/" + kSecretsFileName);
    std::string wrong, fine;
    for (const std::string& file : files) {
      FileInfo info;
      if (!env_->GetFileInfo(file, &info).ok()) continue;
      // 077 covers the group and other permission bits. A file with mode 0644 leaves 044, which is
      // not zero, so it is reported as wrong.
      if ((info.mode & 077) != 0) {
        wrong += (wrong.empty() ? "" : ", ") + file + " is " + ModeText(info.mode);
      } else {
        fine += (fine.empty() ? "" : ", ") + file;
      }
    }
    if (!wrong.empty()) {
      Add("secret files", false, wrong, TrNoop("make them readable by their owner only: chmod 600 <file>"));
    } else {
      Add("secret files", true, fine.empty() ? "none yet" : fine + " (0600)");
    }
  }

  // Emits the owner, group and other octal digits after a leading "0"; the shifts 6, 3 and 0 read
  // only the low nine bits. For example, 0100644 becomes "0644".
  static std::string ModeText(uint32_t mode) {
    std::string text = "0";
    for (int shift = 6; shift >= 0; shift -= 3) text += static_cast<char>('0' + ((mode >> shift) & 7));
    return text;
  }

  void Printer() {
    KeptBoxes boxes;
    // The lookup runs with KeptBoxes, so any box it raises is recorded instead of shown. An empty
    // name means there is no default printer.
    Host host{env_, &drives_, nullptr, &boxes};
    std::string printer = DefaultPrinterName(&host);
    Add("printer", !printer.empty(), printer.empty() ? TrNoop("no default printer") : "default printer " + printer,
        TrNoop("set a default printer (PRINTER=<name>, or lpoptions -d <name>): a run refuses to start without one"));
  }

  // Tries to take the same instance lock that a run takes; only a Busy status counts as a run
  // under way. The lock held here is released when the unique_ptr goes out of scope, so the doctor
  // does not block a later run.
  void RunLock() {
    std::unique_ptr<HeldLock> lock;
    Status s = AcquireInstanceLock(env_, options_.prefix, kRunProgram, &lock);
    if (s.IsBusy()) {
      Add("run lock", false, "a run is under way on this workstation (" + InstanceLockPath(options_.prefix, kRunProgram) + ")",
          TrNoop("wait for it to end: one run at a time per workstation"));
    } else {
      // Any other failure to take the lock passes, because a run starts anyway.
      Add("run lock", true, s.ok() ? TrNoop("no run under way") : "not taken (" + s.ToString() + "); a run starts anyway");
    }
  }

  // The parts a run reaches through its own code, from the login on.
  void RunChecks() {
    InFolderEnv env(env_, host_folder_);
    KeptBoxes boxes;
    RunOptions run_options;
    run_options.env = &env;
    run_options.prefix = options_.prefix;
    run_options.boxes = &boxes;
    bool ended = false;
    // The run's terminate only sets ended, so a fatal end inside the run's code does not end the
    // doctor. Each later step tests ended.
    run_options.terminate = [&ended](int) { ended = true; };
    RunContext run(run_options);
    run.folders = WorkFolders::FromCurrentFolder(windows_folder_);
    run.login.UserNumber = static_cast<int16_t>(options_.user_number);

    // The login is what sets up the record manager, so a refused login marks the record manager as
    // not checked.
    run.user_management.LoginUser(kProgramKey, kProcAnno, true);
    if (ended || !run.user_management.UserLoggedIn()) {
      Add("login", false, "user " + std::to_string(options_.user_number) + ": " + Said(&boxes, "refused"),
          "see the user store with zefora-users --store '" + Cp1252ToUtf8(OnDrive(drive_, kInstallRoot)) +
              "' user list; the access code in registry.ini must be the installation's (zefora-setup join)");
      Add("record manager", false, TrNoop("not checked: needs the login"), TrNoop("mend the login first"));
      return;
    }
    Add("login", true, "user " + std::to_string(options_.user_number) + " " + Cp1252ToUtf8(run.login.UserAlias));

    // The procedure's catalogue, and with it the message file the later
    // parts word their failures with.
    if (!run.catalogue.LoadCatalogue("CER", run.folders.ProcFolder) ||
        !run.catalogue.LoadCatalogue("IMP", run.folders.ProcFolder) || ended) {
      Add("catalogue", false, Said(&boxes, "not loaded"),
          TrNoop("bring the procedure up to this release: zefora-setup update"));
      Add("record manager", false, TrNoop("not checked: needs the catalogue"), TrNoop("mend the catalogue first"));
      return;
    }
    Add("catalogue", true, "CER and IMP of " + Cp1252ToUtf8(windows_folder_));

    // The lock folder and reference database are still checked when the record manager or archive
    // checks fail.
    RecordManager(&run, &boxes);
    Status lock_folder = run.lock_files.CheckLockFolder();
    Add("lock folder", lock_folder.ok(),
        lock_folder.ok() ? Cp1252ToUtf8(run.lock_files.LockFolder()) : lock_folder.ToString(),
        TrNoop("make the folder writable by this user, free space on its disk, or remove what stands in its place"));

    ClsAccessoAdo* reference = run.NewAccessoAdo(kReferenceProgram, 0);
    // "SELECT 1" only needs a round trip to prove the connection answers. The object is not used
    // after ReleaseAccessoAdo.
    std::optional<RecordSet> answer = reference->EseguiQuery("SELECT 1", false, "");
    bool reached = answer.has_value() && !ended;
    Add("reference database", reached,
        reached ? "answers (" + Cp1252ToUtf8(reference->shown_connection_text()) + ")" : Said(&boxes, "no answer"),
        TrNoop("check ServerConfig.ini in the installation root and the ODBC driver it names (odbcinst -q -d)"));
    run.ReleaseAccessoAdo();
  }

  // The record manager the login set up, and the archives of each archive
  // number (folders of ARCHIVI), opened read-only as zefora-archive does.
  void RecordManager(RunContext* run, KeptBoxes* boxes) {
    // The login creates the record manager; when it does not exist, no archive can be opened.
    if (!run->db_sql.exists()) {
      Add("record manager", false, Said(boxes, "it could not be created"),
          TrNoop("check its registration (zefora-setup update) and RecMan.ini in the installation root"));
      return;
    }
    Add("record manager", true, "created (ProgID " + std::string(kRecmanProgId) + ")");
    // The start-up makes the folder of archive 001 before any archive is
    // made: on SQLite a number has archives when its folder holds files.
    const bool server = ServerNamed();
    // On a PostgreSQL server every three-digit folder counts as an archive number, even an empty
    // one. On SQLite only folders holding files count.
    if (server) ArchiveServer();
    std::vector<std::string> numbers;
    std::string archives = host_folder_ + "/ARCHIVI";
    std::vector<std::string> names;
    if (env_->ListDir(archives, &names).ok()) {
      for (const std::string& name : names) {
        // Only names of exactly three digits are taken, such as "001"; "01" and "0a1" are skipped.
        if (name.size() != 3 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::vector<std::string> files;
        if (server || (env_->ListDir(archives + "/" + name, &files).ok() && !files.empty())) numbers.push_back(name);
      }
    }
    // With no archives yet, opening "001" still shows whether the record manager accepts
    // RecMan.ini's storage settings. The test's "Backend=Nonsense" case fails here.
    if (numbers.empty()) {
      // Before the first import: the record manager takes its settings.
      ArchiveReader reader;
      Status s = reader.Open(env_, options_.prefix, root_host_, host_folder_, "001");
      Add("archives", s.ok(), s.ok() ? TrNoop("none yet (the first import makes them, alone on the installation)") : s.ToString(),
          StorageSettingToFix(s.ToString(), OnDrive(drive_, kInstallRoot)));
      return;
    }
    // The numbers have a fixed width, so lexical order is numeric order. This keeps the report in
    // archive order.
    std::sort(numbers.begin(), numbers.end());
    for (const std::string& number : numbers) {
      std::string detail;
      bool ok = OpenArchive(number, &detail);
      Add("archives " + number, ok, detail,
          StorageSettingToFix(detail, OnDrive(drive_, kInstallRoot)));
    }
  }

  // Whether RecMan.ini names a PostgreSQL server (read into pg_).
  bool ServerNamed() {
    bool postgres = false;
    // A RecMan.ini that cannot be read counts as naming no server. pg_ keeps what was read, and
    // ArchiveServer and ArchiveSchemas use it.
    return ReadRecmanServer(env_, root_host_, &postgres, &pg_).ok() && postgres;
  }

  // The server of the archives takes this user's login from the password
  // file, and lets the user create or use the archives' tables.
  void ArchiveServer() {
    // The empty password makes the login depend on the password file, as a run's login does.
    Status s = CheckPostgresLogin(pg_, "");
    Add("archive server", s.ok(), s.ok() ? pg_.database + " on " + pg_.host + ":" + pg_.port + " as " + pg_.user
                                         : s.ToString(),
        s.code() == Status::Code::kPermission ? "the password in the libpq password file (PGPASSFILE or ~/.pgpass, 0600) must be the "
                           "server's: zefora-setup join writes it; or grant the user what is named"
                         : TrNoop("start the server, or correct Host= and Port= of [PostgreSQL] in RecMan.ini"));
    // The schema mark can be read only through a login that works.
    if (s.ok()) ArchiveSchemas();
  }

  // Which schemas the archives are in: those of the installation's schema
  // name, marked in the database as its own, or (an installation made
  // before schema names were chosen) the data sets' own names.
  void ArchiveSchemas() {
    // With no Schema= the check passes, because the archives use the data sets' own names.
    if (pg_.schema.empty()) {
      Add("archive schemas", true,
          "the data sets' own names (vqstudio_cer_001, ...): RecMan.ini names no Schema=, as in an installation "
          "made before schema names were chosen");
      return;
    }
    Status s = CheckSchemaMark(pg_, "");
    Add("archive schemas", s.ok(),
        s.ok() ? pg_.schema + "_* (Schema= of RecMan.ini, marked in " + pg_.database + " as this installation's)"
               : s.ToString(),
        "RecMan.ini's Schema= and Installation= must be those the installation was made with (zefora-setup new "
        "wrote them)");
  }

  // Opens each of the five tables a run writes. kFileNotFound counts as "not made yet" and still
  // passes, while any other status stops the check with the file, status and SQL error text. For
  // example, 3 opened and 2 missing gives "3 files open, 2 not made yet (...)".
  bool OpenArchive(const std::string& number, std::string* detail) {
    ArchiveReader reader;
    Status s = reader.Open(env_, options_.prefix, root_host_, host_folder_, number);
    if (!s.ok()) {
      *detail = s.ToString();
      return false;
    }
    int opened = 0, not_made = 0;
    for (int16_t table : kWrittenTables) {
      std::string block;
      int16_t file = reader.FileOf(table);
      int16_t status = reader.component()->MyBtrCall_OpenExt(file, kReadOnlyOpen, block);
      if (status == recman_status::kFileNotFound) {
        ++not_made;
        continue;
      }
      if (status != recman_status::kOk) {
        *detail = "file " + std::to_string(file) + ": status " + std::to_string(status) + " " +
                  reader.component()->TextERRORSQL();
        return false;
      }
      ++opened;
      std::string data, key;
      int32_t length = 0;
      // Each file that opens is closed straight away through its position block, so the check
      // holds nothing open.
      reader.component()->MyBtrCall_Close(1, block, data, length, key, 0, 0);
    }
    *detail = std::to_string(opened) + " files open" +
              (not_made > 0 ? ", " + std::to_string(not_made) + " not made yet (the first import makes them)" : "");
    return true;
  }

  // Also empties the kept texts, so the next check starts without them.
  static std::string Said(KeptBoxes* boxes, const std::string& otherwise) {
    std::string text = boxes->Take();
    return text.empty() ? otherwise : text;
  }

  Env* env_;
  const DoctorOptions& options_;
  DriveMap drives_;
  // 0 means no installation drive was found in the registry.
  char drive_ = 0;
  std::string windows_folder_;
  std::string host_folder_;
  // Empty until ProcedureFolder succeeds; SecretModes and the archive checks rely on it.
  std::string root_host_;
  // Filled by ServerNamed when RecMan.ini is read.
  PostgresSettings pg_;
  std::vector<DoctorCheck> checks_;
};

}  // namespace

// The temporary Doctor lives for the whole call, which keeps its reference to options valid.
std::vector<DoctorCheck> RunDoctor(Env* env, const DoctorOptions& options) { return Doctor(env, options).Run(); }

// An empty list also counts as passing.
bool RunCanStart(const std::vector<DoctorCheck>& checks) {
  for (const DoctorCheck& check : checks) {
    if (!check.ok) return false;
  }
  return true;
}

std::string DoctorLine(const DoctorCheck& check) {
  // Texts marked for the catalogue are shown in the user's language; the
  // others (names, paths, statuses) as they are.
  std::string line = (check.ok ? "ok    " : "FAIL  ") + check.name + ": " + Tr(check.detail.c_str());
  if (!check.ok && !check.todo.empty()) line += std::string("\n      ") + Tr("what to do:") + " " + Tr(check.todo.c_str());
  return line + "\n";
}

}  // namespace zefora::demo
