// QueryFirstValue: one look-up in the SQL reference database.
//
// Runs `query` on a fresh ClsAccessoAdo bound to program 37, year selector
// 0 (the reference tables' program), with Null replacement and no initial
// catalogue, the texts of `parametri` bound in order to the query's '?'
// markers. Answers the column `column` of the first row as text; "" when the
// query failed (its message has been shown), found no row, or has no such
// column.
//
// Input codes go in `parametri`, never into the query text, so that a code
// holding an apostrophe finds nothing instead of changing the query.
#pragma once

#include <string>
#include <vector>

#include "env/cls_accesso_ado.h"

namespace zefora {

// Program key and year selector of the reference tables' program.
constexpr int32_t kReferenceTablesProgram = 37;
constexpr int32_t kReferenceTablesYear = 0;
// The database that holds them on SQL Server (PrepareTable's first argument).
constexpr char kReferenceTablesDatabase[] = "QXBD2004TAB";

std::string QueryFirstValue(SqlAccessContext* context, const std::string& query,
                            const std::vector<std::string>& parametri, const std::string& column);
// The same; *ran says whether the query ran (true also when it found no
// row), false when it failed and its message has been shown.
std::string QueryFirstValue(SqlAccessContext* context, const std::string& query,
                            const std::vector<std::string>& parametri, const std::string& column, bool* ran);

}  // namespace zefora
