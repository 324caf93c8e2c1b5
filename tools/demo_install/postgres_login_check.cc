/*
 * Checks and marks, over one libpq connection per call, whether a PostgreSQL database can take an
 * installation's archives. Connect opens it as the record manager would and tells a refused
 * password from an unreachable server. CheckPostgresLogin only reads privileges. CheckSchemaMark
 * reads who holds the schema name through ReadSchemaHolder and judges it with SchemaFreeFor.
 * MarkInstallationSchema inserts the mark in a transaction under the table lock, then judges it
 * the same way before committing.
 */
#include "demo_install/postgres_login_check.h"

#include <libpq-fe.h>

#include <memory>
#include <vector>

#include "demo_install/workstation_setup.h"

namespace zefora::demo {
namespace {

struct ConnectionCloser {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultCloser {
  void operator()(PGresult* result) const { PQclear(result); }
};

// Strips the newline that libpq ends its messages with, and trailing blanks, so the reason fits
// inside a one-line message.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string ServerName(const PostgresSettings& pg) {
  return "database " + pg.database + " on " + pg.host + ":" + pg.port + " as " + pg.user;
}

// Answers the one Boolean of `sql`; a failed query is an IoError.
Status AskServer(PGconn* conn, const char* sql, bool* answer) {
  std::unique_ptr<PGresult, ResultCloser> result(PQexec(conn, sql));
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1) {
    return Status::IoError("the server did not answer a privilege check: " + Trimmed(PQerrorMessage(conn)));
  }
  *answer = PQgetvalue(result.get(), 0, 0)[0] == 't';
  return Status::Ok();
}

// The record manager's lock for making tables (postgres_storage.cc): the
// mark's table is made under it, as the record manager makes its own.
constexpr const char* kDdlLockSql = "SELECT pg_advisory_xact_lock(0, 1515343153)";

// IF NOT EXISTS lets setups running at once, serialized by the lock above, make the table once;
// the primary key on schema lets each name carry one mark.
constexpr const char* kMarkTableSql =
    "CREATE SCHEMA IF NOT EXISTS recman; "
    "CREATE TABLE IF NOT EXISTS recman.installations ("
    "schema text PRIMARY KEY, "
    "installation text NOT NULL, "
    "shared_folder text NOT NULL, "
    "created timestamptz NOT NULL DEFAULT now())";

using Connection = std::unique_ptr<PGconn, ConnectionCloser>;
using Result = std::unique_ptr<PGresult, ResultCloser>;

// Connects as the record manager would; IoError or Permission (a refused
// password) saying why.
Status Connect(const PostgresSettings& pg, const std::string& password, Connection* conn) {
  // connect_timeout of 10 seconds bounds the wait on an unreachable host; the optional keywords
  // are added only when set, so libpq's own defaults and environment apply otherwise.
  std::vector<const char*> keywords = {"host", "port", "dbname", "user", "connect_timeout", "application_name"};
  std::vector<const char*> values = {pg.host.c_str(), pg.port.c_str(), pg.database.c_str(), pg.user.c_str(), "10",
                                     "zefora-setup"};
  if (!password.empty()) {
    keywords.push_back("password");
    values.push_back(password.c_str());
  }
  if (!pg.passfile.empty()) {
    keywords.push_back("passfile");
    values.push_back(pg.passfile.c_str());
  }
  if (!pg.sslmode.empty()) {
    keywords.push_back("sslmode");
    values.push_back(pg.sslmode.c_str());
  }
  if (!pg.sslrootcert.empty()) {
    keywords.push_back("sslrootcert");
    values.push_back(pg.sslrootcert.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  conn->reset(PQconnectdbParams(keywords.data(), values.data(), 0));
  if (*conn == nullptr) return Status::IoError("cannot connect to the PostgreSQL server: out of memory");
  if (PQstatus(conn->get()) != CONNECTION_OK) {
    std::string reason = Trimmed(PQerrorMessage(conn->get()));
    // A login counts as refused when the server asked for a password, a password was used, or the
    // message says authentication failed; anything else is reported as unreachable.
    bool refused_login = PQconnectionNeedsPassword(conn->get()) || PQconnectionUsedPassword(conn->get()) ||
                         reason.find("authentication failed") != std::string::npos;
    if (refused_login) {
      return Status::Permission("the PostgreSQL server refuses the password of " + ServerName(pg) + ": " + reason);
    }
    return Status::IoError("the PostgreSQL server of " + ServerName(pg) + " cannot be reached: " + reason);
  }
  // Silences server notices, such as those of IF NOT EXISTS on an existing schema or table, which
  // libpq would otherwise print to stderr.
  PQsetNoticeProcessor(conn->get(), [](void*, const char*) {}, nullptr);
  return Status::Ok();
}

// Runs `sql` with text parameters; IoError saying `what` when it fails.
Status Query(PGconn* conn, const char* sql, const std::vector<std::string>& params, const std::string& what,
             Result* result) {
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  // Parameters are sent as text, with their types left to the server, so values never go into the
  // SQL string itself.
  result->reset(PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
  ExecStatusType st = PQresultStatus(result->get());
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
    return Status::IoError("the PostgreSQL server could not " + what + ": " + Trimmed(PQerrorMessage(conn)));
  }
  return Status::Ok();
}

// `text` as a LIKE pattern that matches only itself.
std::string LikeLiteral(const std::string& text) {
  std::string out;
  for (char c : text) {
    // '\' is LIKE's default escape character, so "a_b" becomes "a\_b" and matches only a literal
    // underscore.
    if (c == '_' || c == '%' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Who holds `schema` in the database: the installation and shared folder of
// its mark (empty installation when unmarked), and whether schemas of
// archives begin with it.
struct SchemaHolder {
  std::string installation;
  std::string shared_folder;
  bool archives = false;
};

// One round trip learns whether any schema name begins with the schema plus "_vqstudio" and
// whether the mark table exists; with no table, the holder stays unmarked.
Status ReadSchemaHolder(PGconn* conn, const std::string& schema, SchemaHolder* holder) {
  *holder = SchemaHolder();
  Result result;
  Status s = Query(conn,
                   "SELECT (SELECT count(*) > 0 FROM pg_namespace WHERE nspname LIKE $1), "
                   "to_regclass('recman.installations') IS NOT NULL",
                   {LikeLiteral(schema + "_vqstudio") + "%"}, "read its schemas", &result);
  if (!s.ok()) return s;
  holder->archives = PQgetvalue(result.get(), 0, 0)[0] == 't';
  if (PQgetvalue(result.get(), 0, 1)[0] != 't') return Status::Ok();
  s = Query(conn, "SELECT installation, shared_folder FROM recman.installations WHERE schema = $1", {schema},
            "read recman.installations", &result);
  // No row means the name is unmarked; s is Ok then, and the holder keeps its empty installation.
  if (!s.ok() || PQntuples(result.get()) == 0) return s;
  holder->installation = PQgetvalue(result.get(), 0, 0);
  holder->shared_folder = PQgetvalue(result.get(), 0, 1);
  return Status::Ok();
}

// Ok when `holder` leaves the schema name to pg.installation.
Status SchemaFreeFor(const PostgresSettings& pg, const SchemaHolder& holder) {
  // A name marked for this installation is its own even when its archives exist; an unmarked name
  // is free only when no archive schemas begin with it.
  if (holder.installation == pg.installation) return Status::Ok();
  if (holder.installation.empty() && !holder.archives) return Status::Ok();
  std::string held = "archives that no installation is marked for";
  std::string todo = "give this installation another schema name (zefora-setup new --schema NAME)";
  // A mark names its shared folder, so the message can offer joining that installation; unmarked
  // archives leave only the advice of a new name.
  if (!holder.installation.empty()) {
    held = "the archives of another installation (its shared folder " + holder.shared_folder + ")";
    todo += ", or set up this workstation on that installation (zefora-setup join --shared " + holder.shared_folder + ")";
  }
  return Status::AlreadyExists("the PostgreSQL database " + pg.database + " already holds " + held +
                               " under the schema name " + pg.schema + ": " + todo);
}

}  // namespace

Status CheckSchemaMark(const PostgresSettings& pg, const std::string& password) {
  if (pg.schema.empty()) return Status::Ok();
  Connection conn;
  Status s = Connect(pg, password, &conn);
  SchemaHolder holder;
  if (s.ok()) s = ReadSchemaHolder(conn.get(), pg.schema, &holder);
  return s.ok() ? SchemaFreeFor(pg, holder) : s;
}

Status MarkInstallationSchema(const PostgresSettings& pg, const std::string& password,
                              const std::string& shared_folder) {
  Connection conn;
  Status s = Connect(pg, password, &conn);
  Result result;
  const std::string what = "mark the schema name " + pg.schema;
  // BEGIN makes the lock, the table creation and the insert one transaction; pg_advisory_xact_lock
  // is released at COMMIT or when the connection closes.
  if (s.ok()) s = Query(conn.get(), "BEGIN", {}, what, &result);
  if (s.ok()) s = Query(conn.get(), kDdlLockSql, {}, what, &result);
  if (s.ok()) {
    // PQexec, not Query, runs the table statement because it holds two commands, which
    // PQexecParams does not accept.
    result.reset(PQexec(conn.get(), kMarkTableSql));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
      s = Status::IoError("the PostgreSQL server could not make recman.installations: " +
                          Trimmed(PQerrorMessage(conn.get())));
    }
  }
  if (s.ok()) {
    // ON CONFLICT DO NOTHING leaves a mark another installation made first; the read below then
    // sees that mark, and SchemaFreeFor answers AlreadyExists.
    s = Query(conn.get(),
              "INSERT INTO recman.installations (schema, installation, shared_folder) VALUES ($1, $2, $3) "
              "ON CONFLICT (schema) DO NOTHING",
              {pg.schema, pg.installation, shared_folder}, what, &result);
  }
  SchemaHolder holder;
  if (s.ok()) s = ReadSchemaHolder(conn.get(), pg.schema, &holder);
  if (s.ok()) s = SchemaFreeFor(pg, holder);
  // COMMIT runs only after the mark read back proved to be this installation's; on any earlier
  // failure, the transaction goes with the closed connection.
  if (s.ok()) s = Query(conn.get(), "COMMIT", {}, what, &result);
  return s;
}

Status CheckPostgresLogin(const PostgresSettings& pg, const std::string& password) {
  Connection conn;
  Status s = Connect(pg, password, &conn);
  if (!s.ok()) return s;

  bool may_create = false;
  s = AskServer(conn.get(), "SELECT has_database_privilege(current_database(), 'CREATE')", &may_create);
  if (!s.ok()) return s;
  if (!may_create) {
    return Status::Permission("the PostgreSQL user " + pg.user + " may not create the archives' schemas in " +
                              pg.database + " (GRANT CREATE ON DATABASE " + pg.database + " TO " + pg.user + ")");
  }
  // The record manager's registry, once a run has made it: the user must
  // read and add to it.
  bool registry_usable = false;
  // COALESCE turns the absence of recman.files into true, so a database that no run has used yet
  // passes.
  s = AskServer(conn.get(),
                "SELECT COALESCE((SELECT has_schema_privilege(n.oid, 'USAGE') AND "
                "has_table_privilege(c.oid, 'SELECT, INSERT, UPDATE, DELETE') "
                "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                "WHERE n.nspname = 'recman' AND c.relname = 'files'), true)",
                &registry_usable);
  if (!s.ok()) return s;
  if (!registry_usable) {
    return Status::Permission("the PostgreSQL user " + pg.user + " may not use the record manager's registry "
                              "(schema recman) in " + pg.database + ": it belongs to another user; grant it to " +
                              pg.user + " or set up with that user");
  }
  if (pg.schema.empty()) return Status::Ok();
  // The marks of the schema names: the user must read and add to them, or
  // make them.
  bool marks_usable = false;
  // With the mark table, the user needs USAGE on recman and SELECT and INSERT on the table. With
  // only the schema recman, the user needs USAGE and CREATE to make it. With neither, nothing more
  // is asked, since CREATE on the database was checked above.
  s = AskServer(conn.get(),
                "SELECT CASE WHEN to_regclass('recman.installations') IS NOT NULL "
                "THEN has_schema_privilege('recman', 'USAGE') AND "
                "has_table_privilege('recman.installations', 'SELECT') AND "
                "has_table_privilege('recman.installations', 'INSERT') "
                "WHEN to_regnamespace('recman') IS NOT NULL "
                "THEN has_schema_privilege('recman', 'USAGE') AND has_schema_privilege('recman', 'CREATE') "
                "ELSE true END",
                &marks_usable);
  if (!s.ok()) return s;
  if (!marks_usable) {
    return Status::Permission("the PostgreSQL user " + pg.user + " may not use the marks of the schema names "
                              "(recman.installations) in " + pg.database + ": grant it to " + pg.user +
                              " or set up with the user that owns the schema recman");
  }
  return Status::Ok();
}

}  // namespace zefora::demo
