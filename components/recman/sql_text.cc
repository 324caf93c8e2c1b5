/*
 * Builds the storage's SQL statements as plain strings, from names made by SqlIdentifier and
 * KeyColumnName and from parameters written as the mark plus a number. FindSql reads one row
 * through a WHERE on the key column, an ORDER BY and LIMIT 1. The write statements number their
 * parameters in a fixed order, adding one only for each defined key, and callers bind them in that
 * order.
 */
#include "sql_text.h"

namespace zefora::recman {
namespace {

std::string Param(const std::string& mark, int n) { return mark + std::to_string(n); }

const char* kColumns = "pos, ver, ilin, rec";

}  // namespace

std::string SqlIdentifier(const std::string& text, size_t max_length) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') {
      // Upper case is folded to lower: "Ab-C" becomes "ab_c".
      out.push_back(static_cast<char>(u - 'A' + 'a'));
    } else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_') {
      out.push_back(c);
    } else {
      out.push_back('_');
    }
  }
  // A leading "t" keeps the name from starting with a digit or being empty: "9ab" becomes "t9ab".
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(0, "t");
  if (out.size() > max_length) out.resize(max_length);
  return out;
}

std::string FileTableName(int64_t file_id, const std::string& name) {
  // File 12 named "Client List" gives "f12_client_list"; the name part is cut to 40 bytes.
  return "f" + std::to_string(file_id) + "_" + SqlIdentifier(name, 40);
}

std::string KeyColumnName(int key_number) { return "k" + std::to_string(key_number + 1); }

std::string FindSql(const std::string& table, int key_number, bool unique, Seek seek,
                    const std::string& mark, size_t record_bytes) {
  const std::string k = KeyColumnName(key_number);
  const std::string v = Param(mark, 1);
  // On a key with duplicates, pos breaks ties between equal keys, the same order as the (column,
  // pos) index; a unique key orders by its column alone.
  const std::string asc = unique ? " ORDER BY " + k : " ORDER BY " + k + ", pos";
  const std::string desc = unique ? " ORDER BY " + k + " DESC" : " ORDER BY " + k + " DESC, pos DESC";
  std::string where;
  std::string order = asc;
  switch (seek) {
    case Seek::kEqual: where = k + " = " + v; break;
    case Seek::kGreater: where = k + " > " + v; break;
    case Seek::kGreaterOrEqual: where = k + " >= " + v; break;
    // Seeks downward read in descending order, so LIMIT 1 gives the nearest row below the value.
    case Seek::kLess: where = k + " < " + v; order = desc; break;
    case Seek::kLessOrEqual: where = k + " <= " + v; order = desc; break;
    case Seek::kFirst: break;
    case Seek::kLast: order = desc; break;
    case Seek::kNext:
      where = unique ? k + " > " + v : "(" + k + ", pos) > (" + v + ", " + Param(mark, 2) + ")";
      break;
    case Seek::kPrevious:
      where = unique ? k + " < " + v : "(" + k + ", pos) < (" + v + ", " + Param(mark, 2) + ")";
      order = desc;
      break;
  }
  std::string columns = kColumns;
  // A record_bytes of 10 reads substr(rec, 1, 10) in place of rec, so the four columns keep their
  // order.
  if (record_bytes > 0) columns = "pos, ver, ilin, substr(rec, 1, " + std::to_string(record_bytes) + ")";
  std::string sql = "SELECT " + columns + " FROM " + table;
  if (!where.empty()) sql += " WHERE " + where;
  return sql + order + " LIMIT 1";
}

std::string ReadAtSql(const std::string& table, const std::string& mark) {
  return std::string("SELECT ") + kColumns + " FROM " + table + " WHERE pos = " + Param(mark, 1);
}

std::string InsertSql(const std::string& table, const std::vector<KeyColumn>& keys,
                      const std::string& mark, bool returning) {
  std::string columns = "ver, ilin, rec";
  // Parameters 1 and 2 are ilin and rec, and keys take 3 upward, skipping undefined ones: keys
  // defined at 0 and 2 bind k1 to ?3 and k3 to ?4. pos is left for the table to assign.
  std::string values = "1, " + Param(mark, 1) + ", " + Param(mark, 2);
  int n = 3;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (!keys[k].defined) continue;
    columns += ", " + KeyColumnName(static_cast<int>(k));
    values += ", " + Param(mark, n++);
  }
  return "INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")" +
         (returning ? " RETURNING pos" : "");
}

std::string UpdateSql(const std::string& table, const std::vector<KeyColumn>& keys,
                      const std::string& mark, const std::string& extra_condition,
                      bool returning) {
  std::string sets = "ver = ver + 1, ilin = " + Param(mark, 3) + ", rec = " + Param(mark, 4);
  int n = 5;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (!keys[k].defined) continue;
    sets += ", " + KeyColumnName(static_cast<int>(k)) + " = " + Param(mark, n++);
  }
  // The version test changes no row when the record was rewritten since it was read; callers see
  // this through the count of changed rows.
  std::string sql = "UPDATE " + table + " SET " + sets + " WHERE pos = " + Param(mark, 1) +
                    " AND ver = " + Param(mark, 2);
  if (!extra_condition.empty()) sql += " AND " + extra_condition;
  return returning ? sql + " RETURNING ver" : sql;
}

std::string UpdateSameKeysSql(const std::string& table, const std::vector<KeyColumn>& keys,
                              const std::string& mark) {
  std::string same;
  // The key comparisons go into the WHERE clause from parameter 5, and UpdateSql gets no keys, so
  // its SET writes no key column.
  int n = 5;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (!keys[k].defined) continue;
    if (!same.empty()) same += " AND ";
    same += KeyColumnName(static_cast<int>(k)) + " = " + Param(mark, n++);
  }
  return UpdateSql(table, {}, mark, same, false);
}

std::string DeleteSql(const std::string& table, const std::string& mark,
                      const std::string& extra_condition, bool returning) {
  std::string sql = "DELETE FROM " + table + " WHERE pos = " + Param(mark, 1) + " AND ver = " +
                    Param(mark, 2);
  if (!extra_condition.empty()) sql += " AND " + extra_condition;
  return returning ? sql + " RETURNING pos" : sql;
}

std::vector<std::string> CreateIndexSql(const std::string& qualified_table,
                                        const std::string& index_prefix,
                                        const std::vector<KeyColumn>& keys) {
  std::vector<std::string> out;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (!keys[k].defined) continue;
    std::string column = KeyColumnName(static_cast<int>(k));
    std::string index = index_prefix + "_" + column;
    if (keys[k].unique) {
      out.push_back("CREATE UNIQUE INDEX " + index + " ON " + qualified_table + " (" + column + ")");
    } else {
      out.push_back("CREATE INDEX " + index + " ON " + qualified_table + " (" + column + ", pos)");
    }
  }
  return out;
}

}  // namespace zefora::recman
