// OdbcConnection: a SqlConnection through the unixODBC driver manager.
//
// The connection text names the driver ("DRIVER={PostgreSQL Unicode};...")
// as registered in odbcinst.ini (see scripts/setup-odbc.sh). Texts cross the
// ODBC boundary as UTF-16 (the wide calls), converted from and to CP1252 here,
// so every driver sees the same characters whatever the locale. The SQLite
// driver has no wide calls (the driver manager would cut wide text to single
// bytes): it gets UTF-8 in the narrow calls instead. A character that CP1252
// lacks comes back as '?'.
//
// Column types are reported as ADO type numbers (AdoTypeOfSqlType).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "env/sql_connection.h"

namespace zefora {

// The ADO type number of an ODBC SQL data type (SQL_VARCHAR -> 200, ...).
// Types the program has no name for give kAdVariant.
int32_t AdoTypeOfSqlType(int sql_type);

class OdbcConnection : public SqlConnection {
 public:
  // Seconds the driver may take to log in.
  static constexpr int kLoginTimeoutSeconds = 15;

  OdbcConnection();
  ~OdbcConnection() override;
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  bool Open(const std::string& odbc_text, SqlError* error) override;
  bool IsOpen() const override { return open_; }
  void Close() override;
  bool Execute(const std::string& statement, const std::vector<std::string>& parameters, RecordSet* result,
               SqlError* error) override;

  static std::unique_ptr<SqlConnection> Create() { return std::make_unique<OdbcConnection>(); }

 private:
  void* env_ = nullptr;  // SQLHENV
  void* dbc_ = nullptr;  // SQLHDBC while open
  bool open_ = false;
  bool narrow_ = false;  // the driver takes UTF-8 in the narrow calls
};

}  // namespace zefora
