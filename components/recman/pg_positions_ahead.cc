/*
 * Keeps one pool per file of positions taken ahead from the file's sequence, and builds the SQL
 * that takes them and the SQL that inserts at one of them. Add and Disable create a file's pool on
 * first use, while Take, NextBatch and Drop only look it up. Batch sizes grow from the last count
 * asked.
 */
#include "pg_positions_ahead.h"

#include <algorithm>

#include "sql_text.h"

namespace zefora::recman {

// Pops from the deque's front; Add appends behind what is held, so earlier batches go out first.
bool PositionsAhead::Take(int64_t file_id, uint32_t* position) {
  auto pool = pools_.find(file_id);
  if (pool == pools_.end() || pool->second.disabled || pool->second.positions.empty()) return false;
  *position = pool->second.positions.front();
  pool->second.positions.pop_front();
  return true;
}

// Doubles the count last asked, not the count received. No pool gives 8; 8 then 16, 32, 64, 128,
// 256, and 256 stays 256 from then on.
int PositionsAhead::NextBatch(int64_t file_id) const {
  auto pool = pools_.find(file_id);
  if (pool == pools_.end()) return kFirstBatch;
  if (pool->second.disabled) return 0;
  return pool->second.last_batch == 0 ? kFirstBatch : std::min(kMaxBatch, pool->second.last_batch * 2);
}

// Keeps disabled as it was; a disabled pool still hands out nothing from Take.
void PositionsAhead::Add(int64_t file_id, int asked, const std::vector<uint32_t>& positions) {
  Pool& pool = pools_[file_id];
  pool.last_batch = asked;
  pool.positions.insert(pool.positions.end(), positions.begin(), positions.end());
}

// Keeps last_batch, so the next batch still doubles.
void PositionsAhead::Drop(int64_t file_id) {
  auto pool = pools_.find(file_id);
  if (pool != pools_.end()) pool->second.positions.clear();
}

// Creates the pool when missing, so NextBatch answers 0 from now on.
void PositionsAhead::Disable(int64_t file_id) {
  Pool& pool = pools_[file_id];
  pool.positions.clear();
  pool.disabled = true;
}

std::string PositionsAhead::TakeSql(const std::string& table) {
  // The privilege is asked first (WHERE before the select list), so that a
  // user who may insert but not call nextval gets no rows, not an error
  // that would end the unit's transaction.
  const std::string sequence = "pg_get_serial_sequence('" + table + "', 'pos')";
  // Rows come ordered by the nextval values; $1 sets how many numbers generate_series asks for.
  return "SELECT nextval(" + sequence + "::regclass) FROM generate_series(1, $1) WHERE has_sequence_privilege(" +
         sequence + ", 'USAGE') ORDER BY 1";
}

// Parameters 1 to 3 are pos, ilin and rec; key parameters number on from 4, counting only defined
// keys. The column names still follow each key's index: keys {defined, undefined, defined} give
// KeyColumnName(0) = $4 and KeyColumnName(2) = $5. OVERRIDING SYSTEM VALUE lets the given pos
// stand in place of the identity column's generated value.
std::string PositionsAhead::InsertAtSql(const std::string& table, const std::vector<KeyColumn>& keys) {
  std::string columns = "pos, ver, ilin, rec";
  std::string values = "$1, 1, $2, $3";
  int n = 4;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (!keys[k].defined) continue;
    columns += ", " + KeyColumnName(static_cast<int>(k));
    values += ", $" + std::to_string(n++);
  }
  return "INSERT INTO " + table + " (" + columns + ") OVERRIDING SYSTEM VALUE VALUES (" + values + ")";
}

}  // namespace zefora::recman
