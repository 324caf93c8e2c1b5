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

}  // namespace

Status CheckPostgresLogin(const PostgresSettings& pg, const std::string& password) {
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
  std::unique_ptr<PGconn, ConnectionCloser> conn(PQconnectdbParams(keywords.data(), values.data(), 0));
  if (conn == nullptr) return Status::IoError("cannot connect to the PostgreSQL server: out of memory");
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    std::string reason = Trimmed(PQerrorMessage(conn.get()));
    bool refused_login = PQconnectionNeedsPassword(conn.get()) || PQconnectionUsedPassword(conn.get()) ||
                         reason.find("authentication failed") != std::string::npos;
    if (refused_login) {
      return Status::Permission("the PostgreSQL server refuses the password of " + ServerName(pg) + ": " + reason);
    }
    return Status::IoError("the PostgreSQL server of " + ServerName(pg) + " cannot be reached: " + reason);
  }

  bool may_create = false;
  Status s = AskServer(conn.get(), "SELECT has_database_privilege(current_database(), 'CREATE')", &may_create);
  if (!s.ok()) return s;
  if (!may_create) {
    return Status::Permission("the PostgreSQL user " + pg.user + " may not create the archives' schemas in " +
                              pg.database + " (GRANT CREATE ON DATABASE " + pg.database + " TO " + pg.user + ")");
  }
  // The record manager's registry, once a run has made it: the user must
  // read and add to it.
  bool registry_usable = false;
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
  return Status::Ok();
}

}  // namespace zefora::demo
