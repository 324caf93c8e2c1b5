// The check that a PostgreSQL server takes the archives of an installation:
// it answers, accepts the user and password, and the user may create the
// schemas of the archives in the database (and, once the record manager's
// registry is there, read and add to it). Made by zefora-setup before it
// writes anything, and by zefora-setup doctor; and the mark that tells
// which installation a schema name of the database belongs to.
#pragma once

#include <string>

#include "platform/status.h"

namespace zefora::demo {

struct PostgresSettings;

// Connects with `password` (empty: libpq finds it, in the password file) as
// the record manager would, runs the privilege checks and disconnects.
// Writes nothing on the server. IoError when the server does not answer or
// refuses the connection, Permission when it refuses the password or the
// user lacks a privilege; the message says which, with libpq's reason.
Status CheckPostgresLogin(const PostgresSettings& pg, const std::string& password);

// The installation's schema name in the database (pg.schema; nothing to
// check when empty, an installation made before schema names were chosen).
// Each schema name is marked in recman.installations with the installation
// it belongs to (pg.installation) and that installation's shared folder.
// Ok when the name is marked for pg.installation, or is free: not marked
// and no schema of archives begins with it. AlreadyExists, naming the other
// installation's shared folder and what to do, when the database holds
// another installation's archives under that name. Writes nothing.
Status CheckSchemaMark(const PostgresSettings& pg, const std::string& password);

// Marks pg.schema in the database as pg.installation's (kept in
// `shared_folder`), making recman.installations when it is not there yet.
// AlreadyExists when another installation marked it meanwhile.
Status MarkInstallationSchema(const PostgresSettings& pg, const std::string& password,
                              const std::string& shared_folder);

}  // namespace zefora::demo
