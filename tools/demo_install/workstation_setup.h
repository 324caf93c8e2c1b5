// A real installation on an office's shared folder, and the workstations
// that use it (zefora-setup).
//
// "new" makes the installation: the shared folder becomes a drive letter of
// this workstation (S: unless told), and on it go the installation root with
// the user store, the components, the procedure and the record manager's
// configuration (RecMan.ini: SQLite, or a PostgreSQL server). What a second
// workstation needs to join and must not be read by others - the access code
// and the PostgreSQL password - is kept in the root's ZeforaSecrets.ini,
// created 0600 (readable only by the account the shared folder belongs to).
//
// "join" sets up another workstation on that installation: its drives and
// registry, the access code and the PostgreSQL password taken from
// ZeforaSecrets.ini, with nothing copied by hand.
//
// On both, the PostgreSQL password goes into the workstation user's libpq
// password file (PGPASSFILE, else ~/.pgpass), created or rewritten 0600; it
// is never on a command line nor in RecMan.ini. A line of that file giving
// another password for the same server, database and user is never
// replaced (see pg_passfile.h). registry.ini, which holds the access code,
// is 0600 too.
//
// With PostgreSQL, "new" gives the installation a schema name of its own
// (RecMan.ini's Schema=), which begins the schema of each of its data sets,
// and marks it in the database as the installation's, so that installations
// sharing one database keep their archives apart; a name under which the
// database holds another installation's archives is refused.
//
// "new", "join" and "update" check first that they can finish (see
// setup_checks.h) and change nothing when a check fails.
#pragma once

#include <functional>
#include <string>

#include "demo_install/demo_installer.h"
#include "platform/env.h"
#include "platform/status.h"

namespace zefora::demo {

inline constexpr char kSecretsFileName[] = "ZeforaSecrets.ini";

struct PostgresSettings {
  std::string host;
  std::string port = "5432";
  std::string database;
  std::string user;
  std::string sslmode;      // e.g. verify-full; empty: libpq's default
  std::string sslrootcert;  // file of the trusted root certificates
  std::string passfile;     // PassFile= of RecMan.ini; empty: libpq's (PGPASSFILE, else ~/.pgpass)
  // The installation's schema name (Schema= of RecMan.ini): the schema of
  // each of its data sets begins with it. "new": the one given, empty for
  // the default (DefaultSchemaName); empty in an installation made before
  // schema names were chosen, whose data sets keep their own names.
  std::string schema;
  std::string installation;  // the installation the schema name is marked for (Installation=)
};

struct SetupOptions {
  DemoInstallOptions install;  // prefix, drive, shared folder, sources, user
  bool postgres = false;       // false: SQLite archives on the shared folder
  PostgresSettings pg;
  std::string pg_password;     // "new" with PostgreSQL only
  std::string pg_passfile;     // the libpq password file to write; empty: PGPASSFILE, else ~/.pgpass
  // The check that the server takes the user and password; unset:
  // CheckPostgresLogin (postgres_login_check.h). Tests may give their own.
  std::function<Status(const PostgresSettings& pg, const std::string& password)> server_check;
  // "new": marks the schema name in the database as the installation's;
  // unset: MarkInstallationSchema (postgres_login_check.h).
  std::function<Status(const PostgresSettings& pg, const std::string& password, const std::string& shared_folder)>
      server_mark;
};

// The schema name "new" gives an installation on PostgreSQL unless told:
// the shared folder's own name, lower-cased, each run of other characters
// than letters and digits made one '_', cut to 20 characters ("/srv/Studio
// Rossi" gives "studio_rossi"); "zefora" when that is no valid schema name
// (see CheckSchemaName).
std::string DefaultSchemaName(const std::string& shared_folder);

// Makes a new installation on the shared folder and sets up this
// workstation on it. Refuses a shared folder that already holds one.
Status SetUpNewInstallation(Env* env, const SetupOptions& options, std::string* report);

// Sets up this workstation on the installation already on the shared folder.
Status JoinInstallation(Env* env, const SetupOptions& options, std::string* report);

// Brings the installation's shared files (components, procedure, reference
// data) up to this release's, and this workstation's registry with them;
// the user store, the archives, RecMan.ini and the secrets stay as they are.
Status UpdateInstallation(Env* env, const SetupOptions& options, std::string* report);

// Stores the password of host:port:database:user in a libpq password file,
// which ends 0600 whatever it was: adds its line when no line gives a
// password for them; refuses (Invalid, naming the line) when the line libpq
// takes first gives another password, and leaves the file as it was.
Status StorePostgresPassword(Env* env, const std::string& passfile, const PostgresSettings& pg,
                             const std::string& password);

}  // namespace zefora::demo
