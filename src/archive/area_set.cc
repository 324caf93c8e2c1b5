/*
 * Builds and looks up the per-table record buffers of AreaSet. Create checks every spec before it
 * touches any state, then carves one block into, for each table in turn, two buffers and a read
 * image, and binds a ClsRs to each part. GetArea finds a buffer by table number, which also
 * updates the one-entry cache, or by 1-based position, which leaves the cache alone, and sets the
 * buffer number it asks for.
 */
#include "archive/area_set.h"

#include <cstring>

namespace zefora {

// Validation runs before Release, so a rejected spec list leaves the previous areas in place.
// Example: tables 5 (R 100) and 9 (R 40) need 3*100 + 3*40 = 420 bytes.
bool AreaSet::Create(std::span<const AreaSpec> specs, ComboValueCheck* combo) {
  std::array<bool, kMaxTable + 1> seen{};
  size_t total = 0;
  for (const AreaSpec& spec : specs) {
    if (spec.table <= 0 || spec.table > kMaxTable || seen[static_cast<size_t>(spec.table)]) return false;
    if (spec.record_length <= 0) return false;
    seen[static_cast<size_t>(spec.table)] = true;
    total += static_cast<size_t>(kBuffersPerArea + 1) * static_cast<size_t>(spec.record_length);
  }

  Release();
  block_ = std::make_unique<char[]>(total);  // value-initialised: all NULs
  size_t offset = 0;
  for (const AreaSpec& spec : specs) {
    auto area = std::make_unique<ClsRs>();
    // With tables 5 and 9 as above, table 5's buffers take bytes 0..199 and its read image
    // 200..299; table 9's buffers take 300..379 and its image 380..419.
    area->Init(block_.get() + offset, spec.record_length, spec.table, spec.fields, 0, kBuffersPerArea, combo);
    offset += static_cast<size_t>(kBuffersPerArea) * static_cast<size_t>(spec.record_length);
    area->BindReadImage(block_.get() + offset);
    offset += static_cast<size_t>(spec.record_length);
    // by_table_ and collection_ hold non-owning pointers; areas_ owns the ClsRs objects, which
    // Release clears together with the other two lists.
    by_table_[static_cast<size_t>(spec.table)] = area.get();
    collection_.push_back(area.get());
    areas_.push_back(std::move(area));
  }
  if (!collection_.empty()) {
    last_area_ = collection_.front();
    last_area_table_ = last_area_->NumTabella();
    last_area_buffer_ = 1;
  }
  num_buffer_corrente_ = 1;
  for (ClsRs* area : collection_) area->NumBuffer(1);
  return true;
}

void AreaSet::Release() {
  collection_.clear();
  by_table_.fill(nullptr);
  areas_.clear();
  last_area_ = nullptr;
  last_area_table_ = 0;
  last_area_buffer_ = 0;
}

ClsRs* AreaSet::GetArea(int16_t buffer, int16_t table, int16_t position) {
  ClsRs* area = nullptr;
  if (table > 0) {
    area = Area(table);
    if (area == nullptr) return nullptr;
    last_area_ = area;
    last_area_table_ = table;
    last_area_buffer_ = buffer;
  } else if (position > 0) {
    // position is at least 1 here, so position - 1 is a valid index once it does not exceed the
    // size.
    if (static_cast<size_t>(position) > collection_.size()) return nullptr;
    area = collection_[static_cast<size_t>(position - 1)];
  } else {
    return nullptr;
  }
  area->NumBuffer(buffer);
  return area;
}

}  // namespace zefora
