// zefora-setup doctor: checks one workstation the way a run of the program
// would start on it, and says for each part what to do when it is wrong.
//
// The parts, in the order a run meets them: the prefix and its drive C, the
// registry (installation drive, access code), the drives, the procedure
// folder, the modes of the files that hold a secret (registry.ini, the
// installation's ZeforaSecrets.ini, the libpq password file), the default
// printer, the workstation's run lock, the user store and the login of the
// user, the record manager, the archive server and which schemas the
// archives are in (PostgreSQL), the archives of each archive number, the
// lock folder and the SQL reference database through ODBC. The login, the
// lock folder, the record manager and the reference database are checked by
// the run's own code (RunContext, UserManagement, LockFiles, the record
// manager component, ClsAccessoAdo); the printer and the run lock by the
// run's start-up checks. Nothing is imported and no archive is written.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace zefora::demo {

struct DoctorOptions {
  std::string prefix;            // the workstation's prefix (host folder)
  std::string procedure_folder;  // Windows path; empty: the procedure on the installation's drive
  int user_number = 1;           // the user a run would log in
  std::string passfile;          // the libpq password file; empty: PGPASSFILE, else ~/.pgpass
};

struct DoctorCheck {
  std::string name;    // the part checked, such as "login"
  bool ok = false;
  std::string detail;  // what was found (UTF-8)
  std::string todo;    // what to do when not ok
};

// Runs every check; a check whose part depends on one that failed says so.
std::vector<DoctorCheck> RunDoctor(Env* env, const DoctorOptions& options);

// True when every check passed: a run can start.
bool RunCanStart(const std::vector<DoctorCheck>& checks);

// One line of the report: "ok", or "FAIL" with what to do.
std::string DoctorLine(const DoctorCheck& check);

}  // namespace zefora::demo
