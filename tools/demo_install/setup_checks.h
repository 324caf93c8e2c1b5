// The checks zefora-setup makes before it changes anything.
//
// "new", "join" and "update" first find out whether they can finish: the
// shared folder exists (and holds an installation, or not yet one for
// "new"), the access code opens its user store, the parts to install are
// there, the PostgreSQL server answers and accepts the user and password
// and lets the user create or use the archives' tables, the database holds
// no other installation's archives under the schema name, the libpq password
// file takes the password without losing another one, and the folders to
// write may be written. A check that fails is answered with what to do and
// nothing of the workstation or the shared folder has been changed: no
// drive is mapped, no registry, password file or installation file written.
#pragma once

#include <functional>
#include <string>

#include "demo_install/pg_passfile.h"
#include "demo_install/workstation_setup.h"
#include "platform/env.h"
#include "platform/status.h"

namespace zefora::demo {

// What the checks found, for the set-up that follows them.
struct SetupPlan {
  std::string root;         // host path of the installation root in the shared folder
  std::string access_code;  // join, update: the installation's code
  bool postgres = false;    // join: the installation's RecMan.ini names a server
  PostgresSettings pg;      // the server (new: as given, with its schema name and installation
                            // settled; join: from RecMan.ini)
  std::string password;     // the PostgreSQL password to store
  std::string passfile;     // the libpq password file
  PassfilePlan passfile_plan;
};

// The server check; CheckPostgresLogin unless a test gives another.
using ServerCheck = std::function<Status(const PostgresSettings& pg, const std::string& password)>;

Status CheckNewInstallation(Env* env, const SetupOptions& options, const ServerCheck& server, SetupPlan* plan);
Status CheckJoin(Env* env, const SetupOptions& options, const ServerCheck& server, SetupPlan* plan);
Status CheckUpdate(Env* env, const SetupOptions& options, SetupPlan* plan);

// The installation root in a shared folder (host path), without mapping a drive.
std::string InstallationRoot(const std::string& shared_folder);

// Reads the installation's ZeforaSecrets.ini in `root`: its access code and
// the PostgreSQL password (empty when none). NotFound when there is no
// installation, Permission when it cannot be read.
Status ReadInstallationSecrets(Env* env, const std::string& root, std::string* access_code, std::string* password);

// Reads the server RecMan.ini in `root` names; *postgres false for SQLite
// (or no RecMan.ini, the record manager's default).
Status ReadRecmanServer(Env* env, const std::string& root, bool* postgres, PostgresSettings* pg);

// Whether a file may be made in `folder`, or (when it does not exist yet)
// in the nearest folder above it: a file is made there and removed.
// `what` names the folder in the answer.
Status CheckMayWriteIn(Env* env, const std::string& folder, const std::string& what);

}  // namespace zefora::demo
