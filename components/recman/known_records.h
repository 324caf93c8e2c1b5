// KnownRecords: records whose stored state a connection knows without
// asking the server, by position and by the values of their unique keys.
//
// The owner decides which records may be kept and when they must be
// forgotten (PostgresBackend keeps the records its open transaction wrote,
// and the records it read while holding their record locks); this class
// only keeps them consistent: a record is found by a unique key value only
// while it is kept with that value.
//
// At most kMaxRecords records are kept; beyond that, records not kept yet
// are left out (a record already kept is still replaced). The bound is above
// what one unit of the import writes (up to 1 000 lines, each storing its own
// record and rewriting its agent's status record): a record left out is asked
// of the server again, and its later updates wait for their answers. At about
// 1 KB a record, the bound costs a couple of megabytes at most.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "storage.h"

namespace zefora::recman {

class KnownRecords {
 public:
  static constexpr size_t kMaxRecords = 2048;

  // (key number, stored value) of unique keys.
  using UniqueKeys = std::vector<std::pair<int, std::string>>;

  // The unique keys among `keys` (stored values by key number) in `layout`.
  static UniqueKeys UniqueKeysOf(const std::vector<std::string>& keys,
                                 const std::vector<KeyColumn>& layout);

  // Keeps `record` of file `file_id` with the unique key values known of it.
  // When the same version of the record is kept already, the key values
  // are added to those known; otherwise the record replaces the one kept.
  void Put(int64_t file_id, const StoredRecord& record, const UniqueKeys& unique_keys);
  void Forget(int64_t file_id, uint32_t position);
  void Clear();

  // The kept record at `position`; false when none is kept.
  bool At(int64_t file_id, uint32_t position, StoredRecord* out) const;
  // The kept record whose unique key `key_number` holds `value`; false
  // when none is kept with that value.
  bool WithUniqueKey(int64_t file_id, int key_number, const std::string& value,
                     StoredRecord* out) const;

 private:
  struct Entry {
    StoredRecord record;
    UniqueKeys unique_keys;
  };
  using KeyValue = std::tuple<int64_t, int, std::string>;

  void DropUniqueKeys(int64_t file_id, const Entry& entry);

  std::map<std::pair<int64_t, uint32_t>, Entry> by_position_;
  std::map<KeyValue, uint32_t> by_unique_key_;
};

}  // namespace zefora::recman
