/*
 * Caches stored records per file, found by position or by unique key value. by_position_ holds
 * each record with the unique values recorded for it, and by_unique_key_ maps each value back to a
 * position. Put, Forget and DropUniqueKeys change both maps together, so a value leads only to a
 * record still kept with it.
 */
#include "known_records.h"

namespace zefora::recman {

KnownRecords::UniqueKeys KnownRecords::UniqueKeysOf(const std::vector<std::string>& keys,
                                                    const std::vector<KeyColumn>& layout) {
  UniqueKeys out;
  // Keys past the end of either vector are skipped, and only defined unique columns yield an
  // entry.
  for (size_t k = 0; k < layout.size() && k < keys.size(); ++k) {
    if (layout[k].defined && layout[k].unique) out.emplace_back(static_cast<int>(k), keys[k]);
  }
  return out;
}

void KnownRecords::Put(int64_t file_id, const StoredRecord& record, const UniqueKeys& unique_keys) {
  auto at = by_position_.find({file_id, record.position});
  if (at == by_position_.end()) {
    // When the cache is full, a new position is dropped along with its key values.
    if (by_position_.size() >= kMaxRecords) return;
    at = by_position_.emplace(std::make_pair(file_id, record.position), Entry{}).first;
    at->second.record = record;
  } else if (at->second.record.version != record.version) {
    DropUniqueKeys(file_id, at->second);
    at->second.unique_keys.clear();
    at->second.record = record;
  }
  Entry& entry = at->second;
  for (const auto& [key_number, value] : unique_keys) {
    KeyValue key{file_id, key_number, value};
    auto other = by_unique_key_.find(key);
    if (other != by_unique_key_.end() && other->second != record.position) {
      // Another kept record was known with this value: it no longer holds it.
      Forget(file_id, other->second);
    }
    // The emplace fails only when the value already maps to this position, which keeps
    // entry.unique_keys free of duplicates.
    if (by_unique_key_.emplace(key, record.position).second) entry.unique_keys.emplace_back(key_number, value);
  }
}

void KnownRecords::Forget(int64_t file_id, uint32_t position) {
  auto at = by_position_.find({file_id, position});
  if (at == by_position_.end()) return;
  DropUniqueKeys(file_id, at->second);
  by_position_.erase(at);
}

void KnownRecords::Clear() {
  by_position_.clear();
  by_unique_key_.clear();
}

bool KnownRecords::At(int64_t file_id, uint32_t position, StoredRecord* out) const {
  auto at = by_position_.find({file_id, position});
  if (at == by_position_.end()) return false;
  *out = at->second.record;
  return true;
}

bool KnownRecords::WithUniqueKey(int64_t file_id, int key_number, const std::string& value,
                                 StoredRecord* out) const {
  auto key = by_unique_key_.find(KeyValue{file_id, key_number, value});
  if (key == by_unique_key_.end()) return false;
  return At(file_id, key->second, out);
}

void KnownRecords::DropUniqueKeys(int64_t file_id, const Entry& entry) {
  for (const auto& [key_number, value] : entry.unique_keys) {
    auto key = by_unique_key_.find(KeyValue{file_id, key_number, value});
    // Only mappings still pointing at this position are erased, so a value already taken over by
    // another record stays.
    if (key != by_unique_key_.end() && key->second == entry.record.position) by_unique_key_.erase(key);
  }
}

}  // namespace zefora::recman
