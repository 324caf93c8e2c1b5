// ClsAccessoAdo: the program's access object for the suite's SQL reference
// database (nations, INPS and INAIL offices...).
//
// Bound to a program of user management (SetApplication), it reads the
// suite's ServerConfig.ini, builds the connection text of the configured
// product once, and runs queries: each query opens the connection, reads
// every row into a disconnected RecordSet, and closes the connection. Null
// values can be replaced by typed empty values (ReplaceDbNull).
//
// Failures never reach the caller as errors: they are shown as numbered
// messages (95193 connection, 95197 query, 95199 no ServerConfig.ini, 95201
// object not bound, 95202 no MachineName, 95129 Null of an unexpected type)
// and a query answers nothing (std::nullopt), which callers read as "no
// row". The connection text that a message shows has its password replaced
// by asterisks; no password is shown or logged anywhere.
//
// Values that come from outside (codes of an input file) are passed as
// bound parameters ('?' markers, the EseguiQuery overload with
// `parametri`), never pasted into the query text; PrepareTable is only for
// the program's own table names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "env/messages.h"
#include "env/odbc_connection.h"
#include "env/record_set.h"
#include "env/server_config.h"
#include "env/sql_connection.h"
#include "env/user_manager_component.h"
#include "platform/host.h"

namespace zefora {

// What the SQL access objects of one run share and need; owned by the run
// context and outliving every ClsAccessoAdo made on it.
struct SqlAccessContext {
  Host* host = nullptr;
  MessageService* messages = nullptr;
  // User management's program object of a program key and year selector
  // (GetProgram); gives the program's name and the drive and path of its
  // data, where ServerConfig.ini is found.
  std::function<UmProgram(int32_t program_key, int32_t proc_anno)> GetProgram;
  // Makes the connection of each object: ODBC unless a test says otherwise.
  SqlConnectionFactory NewConnection = &OdbcConnection::Create;
  // The whole text of ServerConfig.ini (line ends made CR LF), read by the
  // first object that prepares its connection while it is empty, then
  // shared by all objects of the run and never refreshed.
  std::string ServerConfigText;
};

// Message numbers of the SQL access.
constexpr int32_t kMsgSqlNullOfUnexpectedType = 95129;
constexpr int32_t kMsgSqlConnectionFailed = 95193;
constexpr int32_t kMsgSqlQueryFailed = 95197;
constexpr int32_t kMsgSqlNoServerConfig = 95199;
constexpr int32_t kMsgSqlNotBound = 95201;
constexpr int32_t kMsgSqlNoMachineName = 95202;

class ClsAccessoAdo {
 public:
  explicit ClsAccessoAdo(SqlAccessContext* context);
  ClsAccessoAdo(const ClsAccessoAdo&) = delete;
  ClsAccessoAdo& operator=(const ClsAccessoAdo&) = delete;

  // Binds the object to program `enumProcedura` of year selector
  // `enumProceduraAnno`, reads the program's name and prepares the
  // connection (BuildConnection with no catalogue).
  void SetApplication(int32_t enumProcedura, int32_t enumProceduraAnno);

  // Prepares the connection text, once per object: from ServerConfig.ini of
  // the bound program's data. `catalog` names the SQL Server database when
  // the text is still to be built (otherwise the program's default one).
  // An object not bound shows 95201 and builds nothing.
  void BuildConnection(const std::string& catalog);

  // Runs `strQuery` and answers its rows, or nothing on failure. With
  // `bolReplaceNull` Null values are replaced (ReplaceDbNull).
  // `strInitialCatalog` only counts when the connection text is still to
  // be built.
  std::optional<RecordSet> EseguiQuery(const std::string& strQuery, bool bolReplaceNull,
                                       const std::string& strInitialCatalog);
  // The same with values bound in order to the '?' markers of `strQuery`.
  std::optional<RecordSet> EseguiQuery(const std::string& strQuery, const std::vector<std::string>& parametri,
                                       bool bolReplaceNull, const std::string& strInitialCatalog);

  // The table name as it stands in a query: "[database]..table" for SQL
  // Server with DbUnico off, the table alone otherwise.
  std::string PrepareTable(const std::string& strDatabase, const std::string& strTable) const;

  // Replaces Null values in place, by the field's type: integers and
  // numerics 0, Booleans and one-byte integers False, timestamps NullDate,
  // variable texts "", raw bytes stay Null; any other type shows 95129 and
  // stays Null. With PostgreSQL the record set is first replaced by its copy
  // (CopyRecordset); with MySQL a one-byte integer becomes a Boolean.
  // Leaves the record set on its first row.
  void ReplaceDbNull(RecordSet* rs);

  bool DbUnico() const { return settings_.DbUnico; }
  const std::string& CodiceStudio() const { return settings_.CodiceStudio; }
  int16_t TipoSql() const { return settings_.TipoSql; }
  const Timestamp& NullDate() const { return null_date_; }
  void set_NullDate(const Timestamp& date) { null_date_ = date; }
  bool ConnectionAlreadyOpen() const { return connection_ != nullptr && connection_->IsOpen(); }

  // The connection text as built (holds the password: never show it) and
  // as it may be shown.
  const std::string& connection_text() const { return connection_text_; }
  const std::string& shown_connection_text() const { return shown_connection_text_; }
  // Name of the bound program, first argument of the SQL messages.
  const std::string& program_name() const { return program_name_; }

 private:
  // Reads ServerConfig.ini into the shared text when that is still empty.
  void LoadServerConfigText(const std::string& windows_path);
  // The host path (as CP1252 text) of the SQLite database file named by
  // MachineName; false, with *error set, when it cannot be reached.
  bool SqliteHostPath(std::string* host_path, SqlError* error) const;
  void ReportFailure(int32_t message, const char* what, const SqlError& error);

  SqlAccessContext* context_;
  std::unique_ptr<SqlConnection> connection_;
  bool bound_ = false;
  int32_t program_key_ = 0;
  int32_t proc_anno_ = 0;
  std::string program_name_;
  ServerSettings settings_;
  ConnectionParts parts_;
  std::string connection_text_;
  std::string shown_connection_text_;
  Timestamp null_date_ = kAdoDayZero;
};

}  // namespace zefora
