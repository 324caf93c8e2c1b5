// The check that a PostgreSQL server takes the archives of an installation:
// it answers, accepts the user and password, and the user may create the
// schemas of the archives in the database (and, once the record manager's
// registry is there, read and add to it). Made by zefora-setup before it
// writes anything, and by zefora-setup doctor.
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

}  // namespace zefora::demo
