// SqlConnectionPool: reuse of database connections within one run. The SQL
// access keeps the shape open, query, close for every query; a connection
// made by the pool's factory hands its open session back to the pool on
// Close, and the next Open with the same connection text takes it again
// instead of logging in anew (what an ODBC driver manager's connection
// pooling does). A session whose query failed is not handed back, so a
// broken session is never reused. The pool closes what it keeps when it is
// destroyed; it holds at most kMaxParked sessions.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "env/sql_connection.h"

namespace zefora {

class SqlConnectionPool {
 public:
  static constexpr size_t kMaxParked = 4;

  // `make` makes the real connections (OdbcConnection::Create by default).
  explicit SqlConnectionPool(SqlConnectionFactory make) : make_(std::move(make)) {}

  // A factory of connections that go through this pool; the pool must
  // outlive them.
  SqlConnectionFactory Factory();

  // An open session for `odbc_text`, taken out of the pool; null when none
  // is kept.
  std::unique_ptr<SqlConnection> Take(const std::string& odbc_text);
  // Keeps an open session for the next Open with the same text.
  void Park(const std::string& odbc_text, std::unique_ptr<SqlConnection> connection);
  std::unique_ptr<SqlConnection> MakeNew() { return make_ ? make_() : nullptr; }

 private:
  SqlConnectionFactory make_;
  std::vector<std::pair<std::string, std::unique_ptr<SqlConnection>>> parked_;
};

}  // namespace zefora
