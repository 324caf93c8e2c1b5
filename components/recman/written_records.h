// WrittenRecords: the records an open transaction has written, kept so that
// reading one of them again needs no round trip to the server.
//
// While a transaction is open, the server holds the row lock of every
// record it inserted or updated: no other connection can change or delete
// one of them before it ends, and a record holding a value of a unique key
// is the only one that can hold it (another connection adding the value
// waits for the transaction). So, within the transaction, the record at a
// written position and the record with a written unique key value are known
// without asking. The owner clears the set whenever the transaction ends or
// is undone in part (the rows' locks, or the writes, are then gone).
//
// At most kMaxRecords records are kept; beyond that, records not kept yet
// are left out (a later write of a kept record still replaces it).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "storage.h"

namespace zefora::recman {

class WrittenRecords {
 public:
  static constexpr size_t kMaxRecords = 512;

  // The record `record` of file `file_id` as just written, with its stored
  // keys (by key number) and the file's key layout.
  void Put(int64_t file_id, const StoredRecord& record, const std::vector<std::string>& keys,
           const std::vector<KeyColumn>& layout);
  // The record at `position` was deleted.
  void Forget(int64_t file_id, uint32_t position);
  void Clear();

  // The written record at `position`; false when it is not kept.
  bool At(int64_t file_id, uint32_t position, StoredRecord* out) const;
  // The written record whose unique key `key_number` holds `value`; false
  // when none is kept.
  bool WithUniqueKey(int64_t file_id, int key_number, const std::string& value,
                     StoredRecord* out) const;

 private:
  struct Entry {
    StoredRecord record;
    std::vector<std::pair<int, std::string>> unique_keys;  // key number, value
  };
  using UniqueKey = std::tuple<int64_t, int, std::string>;

  void DropUniqueKeys(int64_t file_id, const Entry& entry);

  std::map<std::pair<int64_t, uint32_t>, Entry> by_position_;
  std::map<UniqueKey, uint32_t> by_unique_key_;
};

}  // namespace zefora::recman
