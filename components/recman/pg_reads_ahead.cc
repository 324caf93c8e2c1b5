/*
 * Builds the SQL that reads equal-key answers ahead and the SQL that checks them later, encoding
 * binary parameters in network byte order. Answers read ahead are kept in a map keyed by file, key
 * number and value: Keep fills it from a FetchSql result, Answer looks values up, and ForgetFile
 * or Clear drop entries.
 */
#include "pg_reads_ahead.h"

#include <libpq-fe.h>

#include "sql_text.h"

namespace zefora::recman {
namespace {

// Big-endian, most significant byte first: 1 is written as 00 00 00 01.
void PutInt4(uint32_t v, std::string* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (24 - 8 * i)) & 0xFF));
}

// Negative values go through the unsigned cast, so their two's-complement bytes are written.
std::string Int8(int64_t v) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((static_cast<uint64_t>(v) >> (56 - 8 * i)) & 0xFF);
  return out;
}

// Reads a big-endian binary integer of whatever width the column has, sign-extending widths below
// 8. An int2 FF FE gives 0xFFFE, whose top bit is set, so the high bits are filled and the result
// is -2. Length 0 gives 0.
int64_t ReadInt(PGresult* result, int row, int column) {
  const char* bytes = PQgetvalue(result, row, column);
  const int length = PQgetlength(result, row, column);
  uint64_t v = 0;
  for (int i = 0; i < length; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  if (length < 8 && length > 0 && (static_cast<unsigned char>(bytes[0]) & 0x80) != 0) {
    v |= ~uint64_t{0} << (8 * length);
  }
  return static_cast<int64_t>(v);
}

constexpr unsigned kByteaOid = 17;

}  // namespace

// DISTINCT ON keeps the first row of each value in the order given: the
// lowest position, as Find orders equal keys.
std::string ReadsAhead::FetchSql(const std::string& table, int key_number) {
  // The key value comes back as a fifth column so that Keep can tie each row to the value asked.
  const std::string k = KeyColumnName(key_number);
  return "SELECT DISTINCT ON (" + k + ") pos, ver, ilin, rec, " + k + " FROM " + table + " WHERE " + k +
         " = ANY($1) ORDER BY " + k + ", pos";
}

std::string ReadsAhead::CheckSql(const std::string& table, int key_number) {
  const std::string k = KeyColumnName(key_number);
  // A missing record becomes [0,0], the pair CheckParams sends for an answer of none.
  return "SELECT 1 WHERE coalesce((SELECT ARRAY[pos, ver] FROM " + table + " WHERE " + k +
         " = $1 ORDER BY pos LIMIT 1), ARRAY[0, 0]::bigint[]) = ARRAY[$2::bigint, $3::bigint]";
}

// The binary form of a one-dimensional array without NULLs: dimensions,
// NULL flag, element type, length and lower bound, then each element's
// length and bytes.
std::string ReadsAhead::ByteaArray(const std::vector<std::string>& values) {
  std::string out;
  PutInt4(1, &out);
  PutInt4(0, &out);
  PutInt4(kByteaOid, &out);
  PutInt4(static_cast<uint32_t>(values.size()), &out);
  PutInt4(1, &out);
  for (const std::string& value : values) {
    // Every element gets its real length, 0 for an empty value, and never the NULL marker.
    PutInt4(static_cast<uint32_t>(value.size()), &out);
    out += value;
  }
  return out;
}

// Not found sends 0 for both position and version, matching CheckSql's coalesce default.
std::vector<std::string> ReadsAhead::CheckParams(const std::string& value, bool found, const StoredRecord& record) {
  return {value, Int8(found ? record.position : 0), Int8(found ? record.version : 0)};
}

void ReadsAhead::Keep(int64_t file_id, int key_number, const std::vector<std::string>& values, PGresult* result) {
  // Drops everything kept, not part of it: 2000 kept plus 100 new values exceeds 2048, so the map
  // is cleared and only the 100 are then kept.
  if (kept_.size() + values.size() > kMaxKept) kept_.clear();
  // Each asked value is first stored as not found; the rows below overwrite those that have a
  // record.
  for (const std::string& value : values) kept_[Key(file_id, key_number, value)] = Kept{};
  for (int row = 0; row < PQntuples(result); ++row) {
    // Column indices follow FetchSql's select list: 0 pos, 1 ver, 2 ilin, 3 rec, 4 the key value.
    Kept& kept = kept_[Key(file_id, key_number, std::string(PQgetvalue(result, row, 4), PQgetlength(result, row, 4)))];
    kept.found = true;
    kept.record.position = static_cast<uint32_t>(ReadInt(result, row, 0));
    kept.record.version = ReadInt(result, row, 1);
    kept.record.ilin = static_cast<int16_t>(ReadInt(result, row, 2));
    kept.record.record.assign(PQgetvalue(result, row, 3), PQgetlength(result, row, 3));
  }
}

// False means nothing is kept and the server must be asked; *out is left untouched when no record
// holds the value.
bool ReadsAhead::Answer(int64_t file_id, int key_number, const std::string& value, bool* found,
                        StoredRecord* out) const {
  auto it = kept_.find(Key(file_id, key_number, value));
  if (it == kept_.end()) return false;
  *found = it->second.found;
  if (*found) *out = it->second.record;
  return true;
}

void ReadsAhead::ForgetFile(int64_t file_id) {
  // (file_id, -1, "") sorts before every entry of the file whose key number is -1 or more; erasing
  // stops at the first entry of another file.
  auto it = kept_.lower_bound(Key(file_id, -1, std::string()));
  while (it != kept_.end() && std::get<0>(it->first) == file_id) it = kept_.erase(it);
}

}  // namespace zefora::recman
