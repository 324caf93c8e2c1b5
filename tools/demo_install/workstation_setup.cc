#include "demo_install/workstation_setup.h"

#include <sstream>

#include "demo_install/demo_layout.h"
#include "env/user_management.h"
#include "platform/drive_map.h"
#include "platform/ini_text.h"
#include "platform/registry.h"

namespace zefora::demo {
namespace {

constexpr char kRecmanConfig[] = "RecMan.ini";

// A field of a libpq password file: ':' and '\' are escaped by '\'.
std::string PassfileField(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Host path of the installation root on the shared drive.
Status RootFolder(Env* env, const DemoInstallOptions& install, std::string* root) {
  DriveMap drives(env, install.prefix);
  Status s = drives.MapDrive(install.drive, install.shared_folder);
  if (!s.ok()) return s;
  return drives.ToHostPath(OnDrive(install.drive, kInstallRoot), root);
}

std::string RecmanText(const SetupOptions& options) {
  if (!options.postgres) return "[Storage]\r\nBackend=SQLite\r\n";
  std::string text = "[Storage]\r\nBackend=PostgreSQL\r\n\r\n[PostgreSQL]\r\n";
  const PostgresSettings& pg = options.pg;
  text += "Host=" + pg.host + "\r\nPort=" + pg.port + "\r\nDatabase=" + pg.database + "\r\nUser=" + pg.user + "\r\n";
  if (!pg.sslmode.empty()) text += "SslMode=" + pg.sslmode + "\r\n";
  if (!pg.sslrootcert.empty()) text += "SslRootCert=" + pg.sslrootcert + "\r\n";
  return text;
}

bool OneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

std::string DefaultPassfile(Env* env) {
  if (auto file = env->GetEnvVar("PGPASSFILE"); file && !file->empty()) return *file;
  return env->GetEnvVar("HOME").value_or("") + "/.pgpass";
}

}  // namespace

Status StorePostgresPassword(Env* env, const std::string& passfile, const PostgresSettings& pg,
                             const std::string& password) {
  const std::string key = PassfileField(pg.host) + ":" + PassfileField(pg.port) + ":" + PassfileField(pg.database) +
                          ":" + PassfileField(pg.user) + ":";
  std::string old;
  Status s = env->ReadFile(passfile, &old);
  if (!s.ok() && !s.IsNotFound()) return s;
  std::string text;
  std::istringstream lines(old);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, key.size(), key) != 0) text += line + "\n";
  }
  text += key + PassfileField(password) + "\n";
  return env->WritePrivateFileAtomic(passfile, text);
}

Status SetUpNewInstallation(Env* env, const SetupOptions& options, std::string* report) {
  if (options.postgres) {
    const PostgresSettings& pg = options.pg;
    if (pg.host.empty() || pg.database.empty() || pg.user.empty()) {
      return Status::Invalid("PostgreSQL needs a host, a database and a user");
    }
    for (const std::string* text : {&pg.host, &pg.port, &pg.database, &pg.user, &pg.sslmode, &pg.sslrootcert,
                                    &options.pg_password}) {
      if (!OneLine(*text)) return Status::Invalid("PostgreSQL settings and password must be one line each");
    }
    if (options.pg_password.empty()) return Status::Invalid("no PostgreSQL password given");
  }
  std::string root;
  Status s = RootFolder(env, options.install, &root);
  if (!s.ok()) return s;
  FileInfo info;
  if (env->GetFileInfo(root + "/" + kSecretsFileName, &info).ok()) {
    return Status::AlreadyExists("the shared folder already holds an installation (" + root +
                                 "); set up this workstation with: zefora-setup join");
  }

  DemoInstallOptions install = options.install;
  install.join = false;
  install.with_samples = false;
  s = InstallDemo(env, install, report);
  if (!s.ok()) return s;

  s = env->WriteFileAtomic(root + "/" + kRecmanConfig, RecmanText(options));
  if (!s.ok()) return s;
  *report += "record manager    " + root + "/" + kRecmanConfig + (options.postgres ? " (PostgreSQL)" : " (SQLite)") + "\n";

  // What a joining workstation takes: the code the user store was made with
  // (kept by the registry), and the password.
  std::string code;
  {
    Registry registry(env, Registry::FileInPrefix(install.prefix));
    std::optional<RegistryValue> stored = registry.Query(kAccessCodeKey, kAccessCodeValue);
    if (!stored || stored->text.empty()) return Status::IoError("the access code was not registered");
    code = stored->text;
  }
  IniText secrets;
  secrets.Set("Installation", "AccessCode", code);
  if (options.postgres) secrets.Set("PostgreSQL", "Password", options.pg_password);
  s = env->WritePrivateFileAtomic(root + "/" + kSecretsFileName, secrets.text());
  if (!s.ok()) return s;
  *report += "secrets           " + root + "/" + kSecretsFileName + " (0600)\n";

  if (options.postgres) {
    std::string passfile = options.pg_passfile.empty() ? DefaultPassfile(env) : options.pg_passfile;
    s = StorePostgresPassword(env, passfile, options.pg, options.pg_password);
    if (!s.ok()) return s;
    *report += "password file     " + passfile + " (0600)\n";
  }
  return Status::Ok();
}

namespace {

// Reads the installation's secrets file; its access code in *code.
Status ReadSecrets(Env* env, const SetupOptions& options, const std::string& root, IniText* secrets,
                   std::string* code) {
  std::string text;
  Status s = env->ReadFile(root + "/" + kSecretsFileName, &text);
  if (s.IsNotFound()) {
    return Status::NotFound("no installation in " + options.install.shared_folder + " (no " + root + "/" +
                            kSecretsFileName + ")");
  }
  if (!s.ok()) return Status::Permission(s.message() + " (run as the account the shared folder belongs to)");
  *secrets = IniText(text);
  *code = secrets->Find("Installation", "AccessCode").value_or("");
  if (code->empty()) return Status::Invalid(root + "/" + kSecretsFileName + " holds no access code");
  return Status::Ok();
}

}  // namespace

Status UpdateInstallation(Env* env, const SetupOptions& options, std::string* report) {
  std::string root;
  Status s = RootFolder(env, options.install, &root);
  IniText secrets;
  std::string code;
  if (s.ok()) s = ReadSecrets(env, options, root, &secrets, &code);
  if (!s.ok()) return s;
  DemoInstallOptions install = options.install;
  install.join = false;
  install.keep_user_store = true;
  install.with_samples = false;
  install.access_code = code;
  return InstallDemo(env, install, report);
}

Status JoinInstallation(Env* env, const SetupOptions& options, std::string* report) {
  std::string root;
  Status s = RootFolder(env, options.install, &root);
  IniText secrets;
  std::string code;
  if (s.ok()) s = ReadSecrets(env, options, root, &secrets, &code);
  if (!s.ok()) return s;

  DemoInstallOptions install = options.install;
  install.join = true;
  install.with_samples = false;
  install.access_code = code;
  s = InstallDemo(env, install, report);
  if (!s.ok()) return s;

  // The server named by the installation's RecMan.ini.
  std::string config;
  if (env->ReadFile(root + "/" + kRecmanConfig, &config).ok()) {
    IniText recman(config);
    std::string backend = recman.Find("Storage", "Backend").value_or("");
    if (backend == "PostgreSQL") {
      PostgresSettings pg;
      pg.host = recman.Find("PostgreSQL", "Host").value_or("");
      pg.port = recman.Find("PostgreSQL", "Port").value_or("5432");
      pg.database = recman.Find("PostgreSQL", "Database").value_or("");
      pg.user = recman.Find("PostgreSQL", "User").value_or("");
      std::string password = secrets.Find("PostgreSQL", "Password").value_or("");
      if (password.empty()) return Status::Invalid(root + "/" + kSecretsFileName + " holds no PostgreSQL password");
      std::string passfile = options.pg_passfile.empty() ? DefaultPassfile(env) : options.pg_passfile;
      s = StorePostgresPassword(env, passfile, pg, password);
      if (!s.ok()) return s;
      *report += "password file     " + passfile + " (0600)\n";
    }
  }
  return Status::Ok();
}

}  // namespace zefora::demo
