// PositionsAhead: record positions a PostgreSQL connection took from a
// file's identity sequence before it needed them, so that an insert can be
// sent without waiting for the answer that would give its position.
//
// Positions are taken in batches (8, then twice as many each time, at most
// 256) with a statement that rides along with an insert that waits anyway,
// and handed out lowest first. A position handed out is never handed out
// again, whether its insert is kept, undone or refused; positions left over
// when the connection ends are simply never used. The sequence gives every
// number once across all connections, so no other record of the file can
// take one of them.
//
// Order: the server's own default takes the sequence's next value, which is
// above every position held here. So that the records this connection
// inserts into a file keep their insert order by position (as they did
// when every insert took its position from the server), the positions held
// for a file are dropped (Drop) whenever the server has given one of its
// inserts a position of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "storage.h"

namespace zefora::recman {

class PositionsAhead {
 public:
  static constexpr int kFirstBatch = 8;
  static constexpr int kMaxBatch = 256;

  // Hands out the lowest position held for `file_id`; false when none is.
  bool Take(int64_t file_id, uint32_t* position);
  // How many positions to take for `file_id` with the next insert that
  // waits (twice the last batch, from kFirstBatch up to kMaxBatch); 0 when
  // taking them ahead is off for the file (see Disable).
  int NextBatch(int64_t file_id) const;
  // Keeps `positions` (in the order the sequence gave them) for `file_id`
  // and counts the batch asked for.
  void Add(int64_t file_id, int asked, const std::vector<uint32_t>& positions);
  // Forgets the positions held for `file_id` (never used).
  void Drop(int64_t file_id);
  // Takes no more positions ahead for `file_id` on this connection (the
  // statement that takes them failed, or answered none).
  void Disable(int64_t file_id);

  // The statement that takes positions of `table` (schema.table): parameter
  // 1 how many (int4); one row per position, in the order the sequence gave
  // them, none when the user may not use the sequence.
  static std::string TakeSql(const std::string& table);
  // Inserts a record at a given position: parameters pos (int8), ilin, rec,
  // then one per defined key in key order; the row's version is 1. Answers
  // no rows.
  static std::string InsertAtSql(const std::string& table, const std::vector<KeyColumn>& keys);

 private:
  struct Pool {
    std::deque<uint32_t> positions;
    int last_batch = 0;
    bool disabled = false;
  };
  std::map<int64_t, Pool> pools_;
};

}  // namespace zefora::recman
