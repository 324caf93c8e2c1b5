/*
 * Checks, before a "new", "join" or "update" set-up changes anything, that it can finish, and
 * fills a SetupPlan with what the set-up needs. Each public Check function resets the plan, then
 * runs a chain of checks; a step runs only while the earlier ones succeeded, so the first failing
 * Status is the answer. Folders are tested through Env, and writability is proved by writing and
 * removing a probe file. Settings come from the installation's secrets file and RecMan.ini, read
 * as INI text. On PostgreSQL the schema name, installation and password-file change are settled
 * before the caller's server check runs last.
 */
#include "demo_install/setup_checks.h"

#include <memory>
#include <random>

#include "demo_install/demo_layout.h"
#include "platform/ini_text.h"
#include "platform/registry.h"
#include "recman_config.h"
#include "user_store.h"

namespace zefora::demo {
namespace {

// The record manager's settings file in the installation root, read by PlanSchema and
// ReadRecmanServer.
constexpr char kRecmanConfig[] = "RecMan.ini";

// The folder above a path: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".". "/" gives "/" and
// "." gives ".", which lets CheckMayWriteIn's climb end.
std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// True when the text holds no CR or LF; empty text counts as one line.
bool OneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

// Any failure of GetFileInfo is answered as NotFound, whatever its cause.
Status CheckFolderExists(Env* env, const std::string& folder, const std::string& what) {
  FileInfo info;
  if (!env->GetFileInfo(folder, &info).ok()) return Status::NotFound(what + " " + folder + " does not exist");
  if (!info.is_directory) return Status::Invalid(what + " " + folder + " is not a folder");
  return Status::Ok();
}

// A file the set-up rewrites must not be read-only (it would be refused
// half-way).
Status CheckFileWritable(Env* env, const std::string& path) {
  FileInfo info;
  // A file that is not there yet passes: the set-up will make it.
  if (!env->GetFileInfo(path, &info).ok()) return Status::Ok();
  if (info.is_directory) return Status::Invalid(path + " is a folder, not a file");
  if (info.read_only) return Status::Permission(path + " is read-only: make it writable by its owner and run again");
  return Status::Ok();
}

// The parts the set-up copies into the shared folder.
Status CheckSources(Env* env, const DemoSources& sources, bool shared_parts) {
  // path points into the DemoSources; folder tells whether a directory or a file is expected
  // there; shared marks the parts copied into the shared folder.
  struct Part {
    const std::string* path;
    bool folder;
    bool shared;
  };
  const Part parts[] = {{&sources.procedure_dir, true, true},   {&sources.reference_db, false, true},
                        {&sources.recman_library, false, true}, {&sources.usermgmt_library, false, true},
                        {&sources.regcomp_tool, false, false}};
  for (const Part& part : parts) {
    // Join passes shared_parts false, so only the parts not marked shared are checked then.
    if (part.shared && !shared_parts) continue;
    FileInfo info;
    // An empty path, a missing path and a file where a folder is expected (or the reverse) all get
    // the same answer.
    if (part.path->empty() || !env->GetFileInfo(*part.path, &info).ok() || info.is_directory != part.folder) {
      return Status::NotFound("nothing to install at " + (part.path->empty() ? std::string("(unknown)") : *part.path) +
                              " (is the package complete?)");
    }
  }
  return Status::Ok();
}

// This workstation's side: its prefix and registry.
Status CheckWorkstation(Env* env, const SetupOptions& options) {
  const std::string& prefix = options.install.prefix;
  // An empty or relative prefix is refused before any probe file is written.
  if (prefix.empty() || prefix[0] != '/') return Status::Invalid("the prefix must be an absolute folder: " + prefix);
  Status s = CheckMayWriteIn(env, prefix, "the prefix");
  // The registry file in the prefix is checked only once the prefix itself has proved writable.
  if (s.ok()) s = CheckFileWritable(env, Registry::FileInPrefix(prefix));
  return s;
}

Status CheckSharedFolder(Env* env, const SetupOptions& options) {
  const std::string& shared = options.install.shared_folder;
  if (shared.empty() || shared[0] != '/') return Status::Invalid("the shared folder must be an absolute folder: " + shared);
  return CheckFolderExists(env, shared, "the shared folder");
}

// The access code must open the installation's user store.
Status CheckUserStore(const std::string& root, const std::string& code) {
  std::unique_ptr<UserStore> store;
  Status s = UserStore::Open(root, &store);
  // Only NotFound from Open gets its own message; any other failure is passed on as it is.
  if (s.IsNotFound()) return Status::NotFound("there is no user store in " + root + ": the installation is incomplete");
  if (!s.ok()) return s;
  if (!store->CheckAccessCode(code)) {
    return Status::Permission("the access code of " + root + "/" + kSecretsFileName + " does not open the user store in " +
                              root);
  }
  return Status::Ok();
}

// The password file takes the password: its folder may be written, the
// file is not read-only, and no line libpq takes first gives another one.
Status CheckPassfile(Env* env, SetupPlan* plan) {
  // The folder of the password file must already exist. Only after the probe and the read-only
  // test does PlanPassfileChange fill plan->passfile_plan.
  Status s = CheckFolderExists(env, Parent(plan->passfile), "the folder of the password file");
  if (s.ok()) s = CheckMayWriteIn(env, Parent(plan->passfile), "the folder of the password file");
  if (s.ok()) s = CheckFileWritable(env, plan->passfile);
  if (s.ok()) s = PlanPassfileChange(env, plan->passfile, plan->pg, plan->password, &plan->passfile_plan);
  return s;
}

// A new installation's own name for the mark of its schema name: 32
// random hexadecimal digits.
std::string NewInstallationId() {
  // Each of the 32 digits is drawn uniformly from 0 to 15 and picks one character of the
  // hexadecimal digit string, giving 128 random bits.
  std::random_device random;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string id;
  for (int i = 0; i < 32; ++i) id += "0123456789abcdef"[digit(random)];
  return id;
}

// The schema name and installation of a new installation on PostgreSQL:
// the name given or the default, checked; the installation that a "new"
// stopped half-way in this root wrote in its RecMan.ini for that name (so
// that running it again finds the name marked as its own), else a new one.
Status PlanSchema(Env* env, const SetupOptions& options, SetupPlan* plan) {
  PostgresSettings& pg = plan->pg;
  // Without --schema the name comes from the shared folder; it is checked in either case.
  if (pg.schema.empty()) pg.schema = DefaultSchemaName(options.install.shared_folder);
  Status s = recman::CheckSchemaName(pg.schema);
  if (!s.ok()) return Status::Invalid(s.message() + "; give another with --schema");
  std::string text;
  // An unreadable or missing RecMan.ini simply leaves the installation to be made new. One there
  // is reused only when its Schema= equals the name chosen now.
  if (env->ReadFile(plan->root + "/" + kRecmanConfig, &text).ok()) {
    IniText left(text);
    if (left.Find("PostgreSQL", "Schema").value_or("") == pg.schema) {
      pg.installation = left.Find("PostgreSQL", "Installation").value_or("");
    }
  }
  // Nothing was reused or given, so a fresh one is drawn.
  if (pg.installation.empty()) pg.installation = NewInstallationId();
  return Status::Ok();
}

// The shared files an update rewrites.
Status CheckSharedWritable(Env* env, const std::string& shared, const std::string& root) {
  // The root is probed first (climbing to its nearest existing folder when it is not there yet);
  // the loop stops at the first failure.
  Status s = CheckMayWriteIn(env, root, "the installation root");
  for (const char* c_path : {kProcedureFolder, kRecmanFolder, kUserManagementFolder}) {
    if (!s.ok()) break;
    // The folder's drive path, minus its first three characters, is placed under the shared
    // folder; its backslashes are then turned into slashes for the host.
    std::string folder = shared + "/" + OnDrive('C', c_path).substr(3);
    for (char& c : folder) {
      if (c == '\\') c = '/';
    }
    FileInfo info;
    // A folder that does not exist yet is not probed here.
    if (env->GetFileInfo(folder, &info).ok()) s = CheckMayWriteIn(env, folder, "the installation folder");
  }
  return s;
}

}  // namespace

// Trailing slashes are stripped but a lone "/" is kept, so "/srv/office//" and "/srv/office" give
// the same root.
std::string InstallationRoot(const std::string& shared_folder) {
  std::string root = shared_folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root + "/" + kInstallRootName;
}

Status CheckMayWriteIn(Env* env, const std::string& folder, const std::string& what) {
  std::string existing = folder;
  FileInfo info;
  // Climbs to the nearest part of the path that exists. A path in which nothing exists, not even
  // "/" or ".", ends in NotFound.
  while (!env->GetFileInfo(existing, &info).ok()) {
    std::string up = Parent(existing);
    if (up == existing) return Status::NotFound(what + " " + folder + " cannot be made: nothing of its path exists");
    existing = up;
  }
  if (!info.is_directory) return Status::Invalid(what + " " + folder + " cannot be made: " + existing + " is not a folder");
  // The process id in the name keeps two set-ups running at once from using the same probe file.
  const std::string probe = existing + "/.zefora-setup-probe-" + std::to_string(env->ProcessId());
  Status s = env->WriteFileAtomic(probe, "");
  if (!s.ok()) {
    return Status::Permission(what + " " + folder + " cannot be written by this user (" + s.message() + ")");
  }
  // The result of the removal is not checked; only the write decides.
  env->RemoveFile(probe);
  return Status::Ok();
}

Status ReadInstallationSecrets(Env* env, const std::string& root, std::string* access_code, std::string* password) {
  const std::string path = root + "/" + kSecretsFileName;
  std::string text;
  Status s = env->ReadFile(path, &text);
  // The message names the shared folder, the parent of the root.
  if (s.IsNotFound()) return Status::NotFound("no installation in " + Parent(root) + " (no " + path + ")");
  // Every other read failure is reported as Permission, with the account to run as.
  if (!s.ok()) return Status::Permission(s.message() + " (run as the account the shared folder belongs to)");
  IniText secrets(text);
  *access_code = secrets.Find("Installation", "AccessCode").value_or("");
  *password = secrets.Find("PostgreSQL", "Password").value_or("");
  // The password may be empty (an installation on SQLite); the access code may not.
  if (access_code->empty()) return Status::Invalid(path + " holds no access code");
  return Status::Ok();
}

Status ReadRecmanServer(Env* env, const std::string& root, bool* postgres, PostgresSettings* pg) {
  const std::string path = root + "/" + kRecmanConfig;
  std::string text;
  Status s = env->ReadFile(path, &text);
  *postgres = false;
  if (s.IsNotFound()) return Status::Ok();  // the record manager's default: SQLite
  if (!s.ok()) return Status::Permission("the record manager's settings cannot be read: " + s.ToString());
  IniText recman(text);
  *postgres = recman.Find("Storage", "Backend").value_or("") == "PostgreSQL";
  if (!*postgres) return Status::Ok();
  pg->host = recman.Find("PostgreSQL", "Host").value_or("");
  // The port falls back to 5432 when RecMan.ini gives none; the other settings fall back to empty.
  pg->port = recman.Find("PostgreSQL", "Port").value_or("5432");
  pg->database = recman.Find("PostgreSQL", "Database").value_or("");
  pg->user = recman.Find("PostgreSQL", "User").value_or("");
  pg->sslmode = recman.Find("PostgreSQL", "SslMode").value_or("");
  pg->sslrootcert = recman.Find("PostgreSQL", "SslRootCert").value_or("");
  pg->passfile = recman.Find("PostgreSQL", "PassFile").value_or("");
  pg->schema = recman.Find("PostgreSQL", "Schema").value_or("");
  pg->installation = recman.Find("PostgreSQL", "Installation").value_or("");
  // Only Host, Database and User are required; the rest may be empty.
  if (pg->host.empty() || pg->database.empty() || pg->user.empty()) {
    return Status::Invalid(path + " names no PostgreSQL Host=, Database= and User=");
  }
  return Status::Ok();
}

Status CheckNewInstallation(Env* env, const SetupOptions& options, const ServerCheck& server, SetupPlan* plan) {
  *plan = SetupPlan();
  plan->postgres = options.postgres;
  if (options.postgres) {
    const PostgresSettings& pg = options.pg;
    if (pg.host.empty() || pg.database.empty() || pg.user.empty()) {
      return Status::Invalid("PostgreSQL needs a host, a database and a user");
    }
    // Every given value, the port and the password included, must be a single line.
    for (const std::string* text : {&pg.host, &pg.port, &pg.database, &pg.user, &pg.sslmode, &pg.sslrootcert,
                                    &options.pg_password}) {
      if (!OneLine(*text)) return Status::Invalid("PostgreSQL settings and password must be one line each");
    }
    if (options.pg_password.empty()) return Status::Invalid("no PostgreSQL password given");
  }
  Status s = CheckSharedFolder(env, options);
  if (!s.ok()) return s;
  plan->root = InstallationRoot(options.install.shared_folder);
  FileInfo info;
  // A secrets file in the root marks an installation already there; "new" refuses and names the
  // join command.
  if (env->GetFileInfo(plan->root + "/" + kSecretsFileName, &info).ok()) {
    return Status::AlreadyExists("the shared folder already holds an installation (" + plan->root +
                                 "); set up this workstation with: zefora-setup join");
  }
  s = CheckSources(env, options.install.sources, true);
  if (s.ok()) s = CheckWorkstation(env, options);
  if (s.ok()) s = CheckSharedWritable(env, options.install.shared_folder, plan->root);
  // A new installation on SQLite stops here with only root set and postgres false.
  if (!s.ok() || !options.postgres) return s;
  plan->pg = options.pg;
  plan->password = options.pg_password;
  plan->passfile = options.pg_passfile.empty() ? DefaultPassfile(env) : options.pg_passfile;
  // The schema is settled before the password file is planned and the server is asked, so both see
  // the final plan->pg.
  s = PlanSchema(env, options, plan);
  if (s.ok()) s = CheckPassfile(env, plan);
  // The server check comes last and gets the plan's settings and password.
  if (s.ok()) s = server(plan->pg, plan->password);
  return s;
}

Status CheckJoin(Env* env, const SetupOptions& options, const ServerCheck& server, SetupPlan* plan) {
  *plan = SetupPlan();
  Status s = CheckSharedFolder(env, options);
  if (!s.ok()) return s;
  plan->root = InstallationRoot(options.install.shared_folder);
  // Join takes its access code and password from the installation, not from the command line.
  s = ReadInstallationSecrets(env, plan->root, &plan->access_code, &plan->password);
  if (s.ok()) s = CheckUserStore(plan->root, plan->access_code);
  // Whether join works on PostgreSQL is decided by RecMan.ini, not by options.postgres.
  if (s.ok()) s = ReadRecmanServer(env, plan->root, &plan->postgres, &plan->pg);
  // Join copies nothing into the shared folder, so only the unshared parts are checked, and
  // CheckSharedWritable is not called.
  if (s.ok()) s = CheckSources(env, options.install.sources, false);
  if (s.ok()) s = CheckWorkstation(env, options);
  if (!s.ok() || !plan->postgres) return s;
  // On PostgreSQL the secrets file must also hold the password, since join has no other source for
  // it.
  if (plan->password.empty()) {
    return Status::Invalid(plan->root + "/" + kSecretsFileName + " holds no PostgreSQL password");
  }
  // The file the record manager reads: PassFile= of RecMan.ini when it names one.
  plan->passfile = !options.pg_passfile.empty() ? options.pg_passfile
                   : !plan->pg.passfile.empty() ? plan->pg.passfile
                                                : DefaultPassfile(env);
  s = CheckPassfile(env, plan);
  if (s.ok()) s = server(plan->pg, plan->password);
  return s;
}

// Update makes no server or password-file check; plan->postgres stays false.
Status CheckUpdate(Env* env, const SetupOptions& options, SetupPlan* plan) {
  *plan = SetupPlan();
  Status s = CheckSharedFolder(env, options);
  if (!s.ok()) return s;
  plan->root = InstallationRoot(options.install.shared_folder);
  s = ReadInstallationSecrets(env, plan->root, &plan->access_code, &plan->password);
  if (s.ok()) s = CheckUserStore(plan->root, plan->access_code);
  // Update copies the shared parts again, so all of them are checked, as for "new".
  if (s.ok()) s = CheckSources(env, options.install.sources, true);
  if (s.ok()) s = CheckWorkstation(env, options);
  if (s.ok()) s = CheckSharedWritable(env, options.install.shared_folder, plan->root);
  return s;
}

}  // namespace zefora::demo
