// The libpq password file (PGPASSFILE, else ~/.pgpass) as zefora-setup
// keeps it: "host:port:database:user:password" lines, ':' and '\' escaped by
// '\', '*' in the first four fields matching anything. libpq takes the
// password of the first line that matches, so a line of ours placed after a
// matching line of someone else's would never be used.
//
// zefora-setup never replaces a password the file already gives for the
// server, database and user: the workstation may work with it today, and a
// typing error in a new password must not stop it. When the file already
// gives the same password, nothing needs writing; when it gives none, the
// line is added at the end; when it gives another one, the set-up is refused
// and the line named, for a person to decide.
#pragma once

#include <string>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora::demo {

struct PostgresSettings;

// The libpq password file of this user: PGPASSFILE when set and not empty,
// otherwise $HOME/.pgpass.
std::string DefaultPassfile(Env* env);

// What storing a password in the file takes.
struct PassfilePlan {
  bool exists = false;       // the file is there
  bool add_line = false;     // the line must be added (else the file gives the password already)
  std::string text;          // the file's content after the change (when add_line)
};

// Reads `passfile` (missing: empty) and decides what storing `password` for
// pg's host:port:database:user takes. Changes nothing. Invalid, naming the
// file and the line number (never a password), when a line that libpq takes
// first gives another password; the I/O error when the file cannot be read.
Status PlanPassfileChange(Env* env, const std::string& passfile, const PostgresSettings& pg,
                          const std::string& password, PassfilePlan* plan);

}  // namespace zefora::demo
