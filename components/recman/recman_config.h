// RecmanConfig: the storage settings of an installation, read from the file
// RecMan.ini in the installation root folder (the folder given to
// Initialize). With no file, or no Backend entry, the embedded SQLite storage
// is used. The file follows the suite's INI rules (names without regard to
// case, the first match wins, no comment syntax; lines without '=' are
// ignored, so notes may be written on lines of their own).
//
//   [Storage]
//   Backend=SQLite | PostgreSQL
//   BusyTimeoutMs=1000        how long an operation waits for a busy file
//                             before it answers 85 (0 to 60000)
//   TurnTimeoutMs=60000       SQLite: how long in all a write waits for its
//                             turn while other processes keep writing the
//                             data set and letting it in (0 to 600000; at
//                             least BusyTimeoutMs)
//   Synchronous=NORMAL | FULL SQLite: FULL also survives a power loss
//   ArchivesFolder=...        where the SQLite data sets live (a Windows or
//                             host path); default <procedure folder>\ARCHIVI
//
//   [PostgreSQL]
//   ConnInfo=...              a libpq connection string, or the entries:
//   Host= Port= Database= User= SslMode= ConnectTimeout= PassFile=
//   ApplicationName=
//   Schema=zefora             the installation's schema name: the schema of
//                             each of its data sets is <Schema>_<data set>
//                             ("zefora_vqstudio_cer_001"), so installations
//                             in one database stay apart; without it, the
//                             data sets' own names (installations made before
//                             schema names were chosen)
//   Installation=...          the installation the schema name is marked for
//                             in the database (recman.installations), written
//                             by zefora-setup; not used by the record manager
//
// Unknown entries are refused, so that a typing error does not fall back
// to another storage unnoticed. A password is never written in this file: the server's password comes
// from a libpq password file (PassFile=, PGPASSFILE or ~/.pgpass), which
// libpq reads only when it is not readable by others. A Password entry, or a
// password inside ConnInfo, is refused.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace zefora::recman {

struct RecmanConfig {
  enum class Backend { kSqlite, kPostgres };

  Backend backend = Backend::kSqlite;
  int busy_timeout_ms = 1000;
  int turn_timeout_ms = 60000;
  bool sqlite_full_sync = false;
  std::string archives_folder;  // as written; empty for the default
  std::string pg_conninfo;      // ConnInfo as written (checked by the backend)
  // libpq keywords and values from the separate entries, in file order.
  std::vector<std::pair<std::string, std::string>> pg_params;
  std::string pg_schema;        // Schema=, checked by CheckSchemaName; empty when none
  std::string pg_installation;  // Installation=, as written
  std::string source;           // host path of the file read; empty when none
  // Not read from the file: the host folder of a private snapshot
  // (RecmanComponent::UsePrivateSnapshot); empty for the archives themselves.
  std::string snapshot_folder;
};

// The name of the file in the installation root.
inline constexpr const char* kRecmanConfigFileName = "RecMan.ini";

// The longest installation schema name: the data set's own name (up to 40
// bytes) must still fit in PostgreSQL's 63.
inline constexpr size_t kMaxSchemaNameLength = 20;

// Whether `name` may be an installation's schema name: 1 to 20 bytes of
// lower-case letters, digits and '_', beginning with a letter, so that it is
// the same identifier quoted or not and no text in it can change what SQL
// does; not beginning with "pg" (PostgreSQL keeps pg_ schemas for itself)
// and not holding "vqstudio" (the data sets' own names begin with it, so a
// schema name holding it could make one installation's names another's).
// Invalid, saying what is wrong, otherwise.
Status CheckSchemaName(const std::string& name);

// Reads the settings from the text of a RecMan.ini. Invalid (naming the entry)
// for an unknown backend, a timeout out of range, or a password.
Status ParseRecmanConfig(const std::string& text, RecmanConfig* config);

// Reads RecMan.ini from host folder `root` (name matched without regard to
// case); defaults when there is no such file.
Status ReadRecmanConfig(Env* env, const std::string& root, RecmanConfig* config);

}  // namespace zefora::recman
