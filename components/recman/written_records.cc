/*
 * Keeps an open transaction's written records in two maps. by_position_ holds each record with the
 * unique key values it was put with, and by_unique_key_ points from a file, key number and value
 * to the position holding it. Put and Forget keep the two maps in step through DropUniqueKeys.
 * WithUniqueKey resolves through the position map, so a key never returns a record that has gone.
 */
#include "written_records.h"

namespace zefora::recman {

void WrittenRecords::Put(int64_t file_id, const StoredRecord& record,
                         const std::vector<std::string>& keys,
                         const std::vector<KeyColumn>& layout) {
  auto at = by_position_.find({file_id, record.position});
  if (at == by_position_.end()) {
    // When the set is full, a position not kept yet is dropped silently. A position already kept
    // still falls through to the replacement below.
    if (by_position_.size() >= kMaxRecords) return;
    at = by_position_.emplace(std::make_pair(file_id, record.position), Entry{}).first;
  } else {
    // The old key values are unlinked first, so a value this record no longer holds stops pointing
    // at it.
    DropUniqueKeys(file_id, at->second);
  }
  Entry& entry = at->second;
  entry.record = record;
  entry.unique_keys.clear();
  for (size_t k = 0; k < layout.size() && k < keys.size(); ++k) {
    if (!layout[k].defined || !layout[k].unique) continue;
    entry.unique_keys.emplace_back(static_cast<int>(k), keys[k]);
    by_unique_key_[UniqueKey{file_id, static_cast<int>(k), keys[k]}] = record.position;
  }
}

void WrittenRecords::Forget(int64_t file_id, uint32_t position) {
  auto at = by_position_.find({file_id, position});
  if (at == by_position_.end()) return;
  DropUniqueKeys(file_id, at->second);
  by_position_.erase(at);
}

void WrittenRecords::Clear() {
  by_position_.clear();
  by_unique_key_.clear();
}

bool WrittenRecords::At(int64_t file_id, uint32_t position, StoredRecord* out) const {
  auto at = by_position_.find({file_id, position});
  if (at == by_position_.end()) return false;
  *out = at->second.record;
  return true;
}

bool WrittenRecords::WithUniqueKey(int64_t file_id, int key_number, const std::string& value,
                                   StoredRecord* out) const {
  auto key = by_unique_key_.find(UniqueKey{file_id, key_number, value});
  if (key == by_unique_key_.end()) return false;
  return At(file_id, key->second, out);
}

void WrittenRecords::DropUniqueKeys(int64_t file_id, const Entry& entry) {
  for (const auto& [key_number, value] : entry.unique_keys) {
    auto key = by_unique_key_.find(UniqueKey{file_id, key_number, value});
    // The key is erased only if it still names this record's position. Another record may have
    // taken the value since, and its link must stay.
    if (key != by_unique_key_.end() && key->second == entry.record.position) by_unique_key_.erase(key);
  }
}

}  // namespace zefora::recman
