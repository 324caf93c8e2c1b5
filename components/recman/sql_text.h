// The SQL texts of the storage, shared by both backends so that they store
// and find records in the same way. Names given here are already safe SQL
// identifiers (see SqlIdentifier); parameters are numbered placeholders
// written as `mark` followed by the number ("?1" for SQLite, "$1" for
// PostgreSQL).
//
// A file's table: pos (the record position), ver (row version), ilin (table
// number), rec (the record's bytes) and k<n> for each defined key n
// (1-based), the key's stored bytes. A unique key has a unique index on its
// column; a key with duplicates an index on (column, pos).
#pragma once

#include <string>
#include <vector>

#include "storage.h"

namespace zefora::recman {

// A lower-case identifier made of a-z, 0-9 and '_' from `text`: every other
// byte becomes '_', a leading digit gets a "t" in front, and the result is cut
// to `max_length`. Never empty.
std::string SqlIdentifier(const std::string& text, size_t max_length = 48);

// The table name of file `file_id` named `name`: "f<id>_<name>".
std::string FileTableName(int64_t file_id, const std::string& name);

// The column of key number `key_number` (0-based): "k1", "k2", ...
std::string KeyColumnName(int key_number);

// The statements below read "pos, ver, ilin, rec" in that order.

// Finds one record by key: parameter 1 the key value, parameter 2 the
// position (kNext and kPrevious on a key with duplicates only). With
// `record_bytes` above 0 only the record's first so many bytes are read.
std::string FindSql(const std::string& table, int key_number, bool unique, Seek seek,
                    const std::string& mark, size_t record_bytes = 0);

// Reads the record at position parameter 1.
std::string ReadAtSql(const std::string& table, const std::string& mark);

// Inserts a record: parameters ilin, rec, then one per defined key in
// key order. The new row's version is 1. With `returning`, the statement
// answers the new position.
std::string InsertSql(const std::string& table, const std::vector<KeyColumn>& keys,
                      const std::string& mark, bool returning);

// Updates the record at position parameter 1 whose version is parameter 2:
// parameters 3 ilin, 4 rec, then one per defined key; `extra_condition` (may
// be empty) is added to the WHERE clause. Adds 1 to the version. With
// `returning`, the statement answers the new version.
std::string UpdateSql(const std::string& table, const std::vector<KeyColumn>& keys,
                      const std::string& mark, const std::string& extra_condition,
                      bool returning);

// The update of UpdateSql for a record whose keys stay as they are: it
// writes ilin (parameter 3) and rec (parameter 4) and changes nothing when
// a defined key's stored value differs from its parameter (5, 6, ... in key
// order), so that no key index is touched.
std::string UpdateSameKeysSql(const std::string& table, const std::vector<KeyColumn>& keys,
                              const std::string& mark);

// Deletes the record at position parameter 1 whose version is parameter 2.
// With `returning`, the statement answers the position deleted.
std::string DeleteSql(const std::string& table, const std::string& mark,
                      const std::string& extra_condition, bool returning);

// The index statements of a new table, one per defined key.
std::vector<std::string> CreateIndexSql(const std::string& qualified_table,
                                        const std::string& index_prefix,
                                        const std::vector<KeyColumn>& keys);

}  // namespace zefora::recman
