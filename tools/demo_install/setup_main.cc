// zefora-setup: sets up a workstation on a real installation kept in an
// office's shared folder (see workstation_setup.h).
//
//   zefora-setup new  --prefix P --shared DIR [--drive S] [--backend postgresql --pg-host H ...
//                     --pg-password-file FILE [--schema NAME]]
//   zefora-setup join --prefix P --shared DIR [--drive S]
//   zefora-setup update --prefix P --shared DIR [--drive S]
//   zefora-setup doctor [--prefix P] [--user N] [--procedure-folder WINDOWS-PATH]
//
// Exit status: 0 done (doctor: a run can start), 1 the set-up failed or was
// refused by its checks, nothing changed (doctor: a check failed), 2 usage
// error.

#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "common/command_line.h"
#include "demo_install/demo_sources.h"
#include "demo_install/workstation_doctor.h"
#include "demo_install/workstation_setup.h"
#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/translate.h"

namespace {

using zefora::Env;
using zefora::Status;
using zefora::Tr;
using zefora::TrNoop;
namespace demo = zefora::demo;

// The text stays untranslated here; main passes it through Tr once translation has been
// initialised.
constexpr const char* kDescription = TrNoop(
    "Sets up this workstation on a ZEFORA installation kept in an office's shared folder.\n"
    "new:  makes the installation in the shared folder (user store, components, procedure, the\n"
    "      record manager on SQLite or on a PostgreSQL server) and sets up this workstation.\n"
    "join: sets up another workstation on the installation already there; the access code and the\n"
    "      PostgreSQL password are taken from the installation's ZeforaSecrets.ini (0600).\n"
    "update: after installing a new release, brings the installation's components, procedure and\n"
    "      reference data up to it; users, archives and settings stay.\n"
    "new, join and update check first that they can finish (shared folder, installation, access code,\n"
    "      server login and privileges, files writable) and change nothing when a check fails.\n"
    "doctor: checks this workstation the way a run would start on it, one line per part with what\n"
    "      to do; status 0 only when a run can start.\n"
    "The PostgreSQL password is read from a file or standard input, never from the command line,\n"
    "and is stored in the libpq password file (--passfile, PGPASSFILE, else ~/.pgpass; 0600). A line\n"
    "there that gives another password for the same server, database and user is never replaced:\n"
    "the set-up is refused and names the line.\n"
    "On PostgreSQL each installation keeps its archives in schemas of its own, whose names begin with\n"
    "its schema name (--schema; default: the shared folder's name), marked in the database as its own:\n"
    "new refuses a name that another installation's archives have, and changes nothing.\n"
    "Exit status: 0 done (doctor: a run can start), 1 the set-up failed or a check refused it (a\n"
    "refused set-up has changed nothing; doctor: a check failed), 2 usage error.");

// Reads the password: the first line of a file, or of standard input ("-").
Status ReadPassword(Env* env, const std::string& file, std::string* password) {
  std::string text;
  // With "-", std::getline reads standard input only up to the first newline.
  if (file == "-") {
    std::getline(std::cin, text);
  } else {
    Status s = env->ReadFile(file, &text);
    if (!s.ok()) return s;
    // Keeps the first line only; a file without a newline is kept whole, since find gives npos.
    text = text.substr(0, text.find('\n'));
  }
  // Drops the CR of a CRLF line, so "secret\r\n" gives "secret"; any other spaces are kept as part
  // of the password.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  *password = text;
  return Status::Ok();
}

// An empty path stays empty, so the later checks for empty values still apply. A relative path is
// joined to the current folder; it stays relative when that folder cannot be read.
std::string Absolute(Env* env, const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string cwd;
  return env->GetCurrentDir(&cwd).ok() ? cwd + "/" + path : path;
}

}  // namespace

int main(int argc, char** argv) {
  Env* env = Env::Default();
  // Must come before the first Tr, which builds the help texts below.
  zefora::InitTranslation(env);
  CLI::App app(Tr(kDescription), "zefora-setup");
  // Exactly one of new, join, update or doctor must be given.
  app.require_subcommand(1);
  demo::SetupOptions options;
  // Set before add_option, so that capture_default_str shows this default in the help.
  options.install.prefix = zefora::DriveMap::DefaultPrefix(env);
  std::string drive = "S";
  app.add_option("--prefix", options.install.prefix, Tr("this workstation's prefix (ZEFORA_PREFIX, else ~/.zefora)"))
      ->capture_default_str();
  app.add_option("--shared", options.install.shared_folder,
                 Tr("the office's shared folder of the installation (new, join, update)"));
  app.add_option("--drive", drive, Tr("the drive letter of the shared folder (D to Z)"))->capture_default_str();
  app.add_option("--passfile", options.pg_passfile,
                 Tr("the libpq password file to write, or for doctor to check (default: PGPASSFILE, else ~/.pgpass)"));

  // The options added to make apply only to "new".
  CLI::App* make = app.add_subcommand("new", Tr("make a new installation in the shared folder"));
  std::string backend = "sqlite";
  std::string password_file;
  make->add_option("--backend", backend, Tr("sqlite (one workstation at a time) or postgresql"))
      ->check(CLI::IsMember({"sqlite", "postgresql"}))
      ->capture_default_str();
  make->add_option("--pg-host", options.pg.host, Tr("PostgreSQL server host"));
  make->add_option("--pg-port", options.pg.port, Tr("PostgreSQL server port"))->capture_default_str();
  make->add_option("--pg-database", options.pg.database, Tr("PostgreSQL database"));
  make->add_option("--pg-user", options.pg.user, Tr("PostgreSQL user"));
  make->add_option("--pg-sslmode", options.pg.sslmode, Tr("libpq sslmode, such as verify-full"));
  make->add_option("--pg-sslrootcert", options.pg.sslrootcert, Tr("file of the trusted root certificates of the server"));
  make->add_option("--pg-password-file", password_file,
                   Tr("file whose first line is the PostgreSQL password ('-': standard input)"));
  make->add_option("--schema", options.pg.schema,
                   Tr("with postgresql: the installation's schema name, which begins the name of each schema of its "
                      "archives (1 to 20 lower-case letters, digits and _; default: from the shared folder's name)"))
      ->type_name("NAME");
  // The first user's number must lie in 1 to 32767.
  make->add_option("--user-number", options.install.user_number, Tr("number of the first user, an administrator"))
      ->check(CLI::Range(1, 32767))
      ->capture_default_str();
  make->add_option("--user-name", options.install.user_name, Tr("name of the first user"))->capture_default_str();
  make->add_option("--user-alias", options.install.user_alias, Tr("alias of the first user"))->capture_default_str();
  CLI::App* join = app.add_subcommand("join", Tr("set up this workstation on the installation in the shared folder"));
  CLI::App* update = app.add_subcommand(
      "update", Tr("bring the installation's components and procedure up to this release's, keeping users and archives"));
  CLI::App* doctor = app.add_subcommand("doctor", Tr("check this workstation the way a run would start on it"));
  demo::DoctorOptions doctor_options;
  // The doctor's user number must lie in 1 to 999.
  doctor->add_option("--user", doctor_options.user_number, Tr("the user number a run logs in with"))
      ->check(CLI::Range(1, 999))
      ->capture_default_str();
  doctor->add_option("--procedure-folder", doctor_options.procedure_folder,
                     Tr("the procedure folder, a Windows path (default: the procedure on the installation's drive)"));

  zefora::cli::AddVersion(app, ZEFORA_VERSION);
  // Lets global options such as --prefix follow the subcommand, as in "join --prefix P".
  zefora::cli::AcceptOptionsAfterSubcommands(app);
  zefora::cli::TranslateHelp(app);
  // A returned status means the parse already answered (help, version or a parse error), and main
  // exits with it.
  if (auto status = zefora::cli::ParseCommandLine(app, argc, argv, std::cout, std::cerr)) return *status;

  // Every usage error writes one line to standard error and exits with the usage status.
  auto usage = [&](const std::string& text) {
    env->WriteError(fmt::format("zefora-setup: {}\n", text));
    return zefora::cli::kUsageStatus;
  };
  // "S:" is taken as "S". The letter may be either case and is stored in upper case, so "s:" gives
  // 'S'; a letter below D is refused.
  if (drive.size() == 2 && drive[1] == ':') drive.pop_back();
  if (drive.size() != 1 || std::toupper(static_cast<unsigned char>(drive[0])) < 'D' ||
      std::toupper(static_cast<unsigned char>(drive[0])) > 'Z') {
    return usage(Tr("--drive must be a letter from D to Z"));
  }
  options.install.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
  // Made absolute for every subcommand, doctor included.
  options.install.prefix = Absolute(env, options.install.prefix);
  // Doctor needs no --shared and returns before that is required.
  if (doctor->parsed()) {
    doctor_options.prefix = options.install.prefix;
    doctor_options.passfile = options.pg_passfile;
    std::string folder;  // Windows paths are CP1252
    // The folder is given in UTF-8 and converted to CP1252; a character CP1252 lacks is a usage
    // error.
    if (!zefora::Utf8ToCp1252(doctor_options.procedure_folder, &folder)) {
      return usage(Tr("--procedure-folder holds characters the suite's code page (CP1252) cannot hold"));
    }
    doctor_options.procedure_folder = folder;
    std::vector<demo::DoctorCheck> checks = demo::RunDoctor(env, doctor_options);
    for (const demo::DoctorCheck& check : checks) fmt::print("{}", demo::DoctorLine(check));
    // Exit status 0 only when RunCanStart accepts all the checks.
    bool go = demo::RunCanStart(checks);
    fmt::print("{}\n", go ? Tr("a run can start on this workstation") : Tr("a run cannot start: see what to do above"));
    return go ? 0 : 1;
  }
  // new, join and update all need the shared folder.
  if (options.install.shared_folder.empty()) return usage(Tr("--shared is needed (the office's shared folder)"));
  options.install.shared_folder = Absolute(env, options.install.shared_folder);
  // --backend belongs to "new" only, so join and update keep "sqlite" here; join takes its backend
  // from RecMan.ini.
  options.postgres = backend == "postgresql";
  // Refuses --schema with the SQLite backend.
  if (make->parsed() && !options.postgres && !options.pg.schema.empty()) {
    return usage("--schema is for archives on PostgreSQL (--backend postgresql)");
  }
  // The password is read only for "new" on PostgreSQL. An unreadable password file is a usage
  // error (status 2), not a refused set-up.
  if (make->parsed() && options.postgres) {
    if (password_file.empty()) return usage(Tr("--pg-password-file is needed with --backend postgresql"));
    Status s = ReadPassword(env, password_file, &options.pg_password);
    if (!s.ok()) return usage(zefora::TrFormat("cannot read the password: {}", s.ToString()));
  }

  // Where this release's data, components and libraries lie relative to the installed program,
  // from build-time settings.
  const demo::InstalledLayout installed{ZEFORA_REL_DATA_DIR, ZEFORA_REL_COMPONENT_DIR, ZEFORA_RECMAN_FILE,
                                        ZEFORA_USERMGMT_FILE};
  // The parts to install are found from the program's own path. When that fails, no set-up runs,
  // but the empty report and the error are still written below.
  Status s = demo::LocateDemoSources(env, env->ExecutablePath(), installed, &options.install.sources);
  std::string report;
  if (s.ok()) {
    if (join->parsed()) {
      s = demo::JoinInstallation(env, options, &report);
    } else if (update->parsed()) {
      s = demo::UpdateInstallation(env, options, &report);
    } else {
      s = demo::SetUpNewInstallation(env, options, &report);
    }
  }
  // The report is printed whatever the outcome, before any error line.
  fmt::print("{}", report);
  if (!s.ok()) {
    env->WriteError(fmt::format("zefora-setup: {}\n", s.ToString()));
    return 1;
  }
  // On success, prints the procedure folder on the chosen drive.
  std::string procedure = demo::OnDrive(options.install.drive, demo::kProcedureFolder);
  fmt::print("{}\n", zefora::TrFormat("workstation set up in {}; the procedure folder is {}", options.install.prefix, procedure));
  return 0;
}
