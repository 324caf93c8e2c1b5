// AreaSet: the record buffer (ClsRs) of every table that has an area, with
// the one memory block that holds all their buffers, and GetArea, the
// look-up from table number to buffer with its one-entry cache.
//
// The area set-up creates it once per run (Create); the block is zero-filled
// (NULs read as blanks), never resized, and lives until the object goes, so
// that a buffer's record stays where Init placed it. Release forgets the
// buffers (GetArea then finds none) but keeps the block.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "archive/cls_rs.h"
#include "archive/combo_check.h"

namespace zefora {

class AreaSet {
 public:
  // Buffers per table held by the block.
  static constexpr int16_t kBuffersPerArea = 2;
  // Table numbers that can have an area (keys of three digits).
  static constexpr int kMaxTable = 999;

  struct AreaSpec {
    int16_t table = 0;          // 1..999
    int16_t record_length = 0;  // R, from the catalogue
    int16_t fields = 0;         // from the vector tables
  };

  AreaSet() = default;
  AreaSet(const AreaSet&) = delete;
  AreaSet& operator=(const AreaSet&) = delete;

  // Sizes the block (2 buffers of R bytes per table, in the order given,
  // then one more R bytes per table for the area's read image),
  // creates and binds one ClsRs per table, primes the cache on the first
  // table with buffer 1 and selects buffer 1 everywhere. False, and nothing
  // created, when a table number is out of range, given twice, or has a
  // record length of 0 or less.
  bool Create(std::span<const AreaSpec> specs, ComboValueCheck* combo);

  // Forgets every buffer and the cache; the block stays.
  void Release();

  // table > 0: that table's buffer (nullptr when it has none), which becomes
  // the cache; table <= 0 and position > 0: the buffer at that 1-based
  // position of the collection (nullptr beyond it). The buffer returned has
  // NumBuffer set to `buffer`. table <= 0 and position <= 0 asks for the
  // collection itself: use AreaCollection().
  ClsRs* GetArea(int16_t buffer, int16_t table, int16_t position);

  // All buffers, in creation order.
  const std::vector<ClsRs*>& AreaCollection() const { return collection_; }

  // The buffer of `table` without touching the cache or the buffer number:
  // the AreaNNN references of the program's own modules.
  ClsRs* Area(int table) const {
    return table > 0 && table <= kMaxTable ? by_table_[static_cast<size_t>(table)] : nullptr;
  }

  // The one-entry cache (LastArea, LastAreaTable, LastAreaBuffer).
  ClsRs* LastArea() const { return last_area_; }
  int16_t LastAreaTable() const { return last_area_table_; }
  int16_t LastAreaBuffer() const { return last_area_buffer_; }

  // NumBufferCorrente: the buffer on which the area operations act.
  int16_t NumBufferCorrente() const { return num_buffer_corrente_; }
  void set_num_buffer_corrente(int16_t n) { num_buffer_corrente_ = n; }

 private:
  std::unique_ptr<char[]> block_;
  std::vector<std::unique_ptr<ClsRs>> areas_;
  std::vector<ClsRs*> collection_;
  std::array<ClsRs*, kMaxTable + 1> by_table_{};
  ClsRs* last_area_ = nullptr;
  int16_t last_area_table_ = 0;
  int16_t last_area_buffer_ = 0;
  int16_t num_buffer_corrente_ = 1;
};

}  // namespace zefora
