// SqlConnection: one connection to a SQL database, as the SQL access object
// (ClsAccessoAdo) uses it: open on a connection text, run one statement and
// take every row of its result, close.
//
// The program's implementation is OdbcConnection (odbc_connection.h); tests
// may put a fake in its place through SqlConnectionFactory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "env/record_set.h"

namespace zefora {

// A failure of the database layer: a number and a description, as the
// SQL messages show them. Never holds the connection text.
struct SqlError {
  int64_t number = 0;
  std::string description;  // CP1252
};

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;

  // Opens the connection described by an ODBC connection text (CP1252).
  // False, with *error filled, when it cannot be opened.
  virtual bool Open(const std::string& odbc_text, SqlError* error) = 0;
  virtual bool IsOpen() const = 0;
  // Closes an open connection; nothing when it is closed.
  virtual void Close() = 0;

  // Runs one statement (CP1252). Each '?' marker of the statement takes the
  // text of `parameters` in the same place, bound as a value, never pasted
  // into the statement. On success *result holds the columns and every row
  // of the first result (none for a statement without one), positioned on
  // the first row. False, with *error filled, on failure.
  virtual bool Execute(const std::string& statement, const std::vector<std::string>& parameters, RecordSet* result,
                       SqlError* error) = 0;
};

using SqlConnectionFactory = std::function<std::unique_ptr<SqlConnection>()>;

}  // namespace zefora
