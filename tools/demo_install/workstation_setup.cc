/*
 * Carries out the setup modes of making a new installation, updating one and joining a workstation
 * to one. Each mode first runs its check to fill a SetupPlan and returns on failure before
 * InstallDemo writes anything. It then installs the demo files with options set for that mode. A
 * new installation then writes RecMan.ini, marks the PostgreSQL schema when one is used, stores
 * the registry's access code in the secrets file, and finally writes the password file.
 */
#include "demo_install/workstation_setup.h"

#include "demo_install/demo_layout.h"
#include "demo_install/pg_passfile.h"
#include "demo_install/postgres_login_check.h"
#include "demo_install/setup_checks.h"
#include "env/user_management.h"
#include "platform/ini_text.h"
#include "platform/registry.h"
#include "recman_config.h"

namespace zefora::demo {
namespace {

constexpr char kRecmanConfig[] = "RecMan.ini";

// Uses CRLF line ends. SQLite needs only the [Storage] section. PostgreSQL adds the connection,
// the SSL lines only when set, and Schema= and Installation= every time, even when empty; the
// doctor reads Schema= to choose the archive schemas.
std::string RecmanText(const SetupOptions& options) {
  if (!options.postgres) return "[Storage]\r\nBackend=SQLite\r\n";
  std::string text = "[Storage]\r\nBackend=PostgreSQL\r\n\r\n[PostgreSQL]\r\n";
  const PostgresSettings& pg = options.pg;
  text += "Host=" + pg.host + "\r\nPort=" + pg.port + "\r\nDatabase=" + pg.database + "\r\nUser=" + pg.user + "\r\n";
  if (!pg.sslmode.empty()) text += "SslMode=" + pg.sslmode + "\r\n";
  if (!pg.sslrootcert.empty()) text += "SslRootCert=" + pg.sslrootcert + "\r\n";
  text += "Schema=" + pg.schema + "\r\nInstallation=" + pg.installation + "\r\n";
  return text;
}

// The server takes the login, and the schema name is free or the
// installation's own.
Status CheckServer(const PostgresSettings& pg, const std::string& password) {
  // The schema mark is checked only after the login works, and the first failure is the one
  // returned.
  Status s = CheckPostgresLogin(pg, password);
  return s.ok() ? CheckSchemaMark(pg, password) : s;
}

ServerCheck ServerCheckOf(const SetupOptions& options) {
  // A server_check given in the options replaces the real server check.
  if (options.server_check) return options.server_check;
  return CheckServer;
}

// Writes the password file as the checks planned it (0600 in any case:
// libpq passes over a file others may read).
Status WritePassfile(Env* env, const SetupPlan& plan, std::string* report) {
  Status s;
  // When no line is added, the existing file is read and written back privately, so its mode
  // becomes owner-only even though its content does not change.
  if (plan.passfile_plan.add_line) {
    s = env->WritePrivateFileAtomic(plan.passfile, plan.passfile_plan.text);
  } else {
    std::string text;
    s = env->ReadFile(plan.passfile, &text);
    if (s.ok()) s = env->WritePrivateFileAtomic(plan.passfile, text);
  }
  if (s.ok()) {
    *report += "password file     " + plan.passfile +
               (plan.passfile_plan.add_line ? " (0600)\n" : " (0600; it held the password already)\n");
  }
  return s;
}

}  // namespace

// Takes the last path component, lowercases it, and turns each run of other characters into one
// '_', skipping leading ones. For example, "/srv/Shared Data/" becomes "shared_data". Trailing
// underscores are removed after truncation, so a cut landing on '_' is cleaned. Falls back to
// "zefora" when CheckSchemaName rejects the result.
std::string DefaultSchemaName(const std::string& shared_folder) {
  std::string folder = shared_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string name;
  for (char c : folder.substr(folder.find_last_of('/') + 1)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  if (name.size() > recman::kMaxSchemaNameLength) name.resize(recman::kMaxSchemaNameLength);
  while (!name.empty() && name.back() == '_') name.pop_back();
  return recman::CheckSchemaName(name).ok() ? name : "zefora";
}

Status StorePostgresPassword(Env* env, const std::string& passfile, const PostgresSettings& pg,
                             const std::string& password) {
  SetupPlan plan;
  plan.passfile = passfile;
  plan.pg = pg;
  plan.password = password;
  Status s = PlanPassfileChange(env, passfile, pg, password, &plan.passfile_plan);
  std::string report;
  // The report lines of WritePassfile are discarded here.
  return s.ok() ? WritePassfile(env, plan, &report) : s;
}

Status SetUpNewInstallation(Env* env, const SetupOptions& options, std::string* report) {
  SetupPlan plan;
  Status s = CheckNewInstallation(env, options, ServerCheckOf(options), &plan);
  if (!s.ok()) return s;
  const std::string& root = plan.root;

  DemoInstallOptions install = options.install;
  install.join = false;
  install.with_samples = false;
  s = InstallDemo(env, install, report);
  if (!s.ok()) return s;

  SetupOptions settled = options;
  // RecMan.ini is written with the settings the check settled in the plan, not the ones passed in.
  settled.pg = plan.pg;
  s = env->WriteFileAtomic(root + "/" + kRecmanConfig, RecmanText(settled));
  if (!s.ok()) return s;
  *report += "record manager    " + root + "/" + kRecmanConfig + (options.postgres ? " (PostgreSQL)" : " (SQLite)") + "\n";
  if (options.postgres) {
    // Marked before the secrets make the installation one that "join" finds:
    // a "new" that stops before them may be run again, and keeps the mark
    // (RecMan.ini keeps the installation it is marked for).
    s = options.server_mark ? options.server_mark(plan.pg, plan.password, options.install.shared_folder)
                            : MarkInstallationSchema(plan.pg, plan.password, options.install.shared_folder);
    if (!s.ok()) return s;
    *report += "archive schemas   " + plan.pg.schema + "_* in " + plan.pg.database + " (marked as this installation's)\n";
  }

  // What a joining workstation takes: the code the user store was made with
  // (kept by the registry), and the password.
  std::string code;
  {
    Registry registry(env, Registry::FileInPrefix(install.prefix));
    // The access code is read back from the registry that InstallDemo just wrote; a missing or
    // empty code stops setup with an IoError.
    std::optional<RegistryValue> stored = registry.Query(kAccessCodeKey, kAccessCodeValue);
    if (!stored || stored->text.empty()) return Status::IoError("the access code was not registered");
    code = stored->text;
  }
  IniText secrets;
  secrets.Set("Installation", "AccessCode", code);
  if (options.postgres) secrets.Set("PostgreSQL", "Password", options.pg_password);
  // Written privately because it holds the access code and any password; the doctor fails a
  // secrets file that others can read.
  s = env->WritePrivateFileAtomic(root + "/" + kSecretsFileName, secrets.text());
  if (!s.ok()) return s;
  *report += "secrets           " + root + "/" + kSecretsFileName + " (0600)\n";

  // Only PostgreSQL needs the libpq password file. With SQLite, s is still the ok status from the
  // secrets write.
  if (options.postgres) s = WritePassfile(env, plan, report);
  return s;
}

Status UpdateInstallation(Env* env, const SetupOptions& options, std::string* report) {
  SetupPlan plan;
  Status s = CheckUpdate(env, options, &plan);
  if (!s.ok()) return s;
  DemoInstallOptions install = options.install;
  install.join = false;
  // The existing user store is kept, and the access code from the plan is reused so that the store
  // stays readable.
  install.keep_user_store = true;
  install.with_samples = false;
  install.access_code = plan.access_code;
  return InstallDemo(env, install, report);
}

Status JoinInstallation(Env* env, const SetupOptions& options, std::string* report) {
  SetupPlan plan;
  Status s = CheckJoin(env, options, ServerCheckOf(options), &plan);
  if (!s.ok()) return s;

  DemoInstallOptions install = options.install;
  // join makes InstallDemo set up this workstation for an existing installation, using the access
  // code found by CheckJoin.
  install.join = true;
  install.with_samples = false;
  install.access_code = plan.access_code;
  s = InstallDemo(env, install, report);
  if (s.ok() && plan.postgres) s = WritePassfile(env, plan, report);
  if (s.ok() && plan.postgres) {
    *report += "archive schemas   " +
               (plan.pg.schema.empty() ? std::string("the data sets' own names (RecMan.ini names no Schema=)")
                                       : plan.pg.schema + "_* in " + plan.pg.database) +
               "\n";
  }
  return s;
}

}  // namespace zefora::demo
