/*
 * Runs one parameterised query for the reference tables' program through a new ClsAccessoAdo and
 * returns one column of the first row as text. The form without ran discards that flag.
 */
#include "env/query_first_value.h"

#include <optional>

namespace zefora {

std::string QueryFirstValue(SqlAccessContext* context, const std::string& query,
                            const std::vector<std::string>& parametri, const std::string& column) {
  bool ran = false;
  return QueryFirstValue(context, query, parametri, column, &ran);
}

std::string QueryFirstValue(SqlAccessContext* context, const std::string& query,
                            const std::vector<std::string>& parametri, const std::string& column, bool* ran) {
  ClsAccessoAdo access(context);
  access.SetApplication(kReferenceTablesProgram, kReferenceTablesYear);
  std::optional<RecordSet> rs = access.EseguiQuery(query, parametri, true, "");
  *ran = rs.has_value();
  // ran is set before this return, so a query that finds no row gives "" while *ran is true.
  if (!rs.has_value() || rs->RecordCount() == 0) return "";
  return rs->Value(column).ToText();
}

}  // namespace zefora
