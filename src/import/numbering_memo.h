// NumberingMemo: the last progressive number the run gave under one parent
// (an agent) in one file, so that the next record under the same parent
// takes the number after it without searching the file again.
//
// What it remembers is what a search would answer only while nobody else
// can store or remove a record under that parent: the run keeps it only
// while it holds the parent's record lock without a break inside one unit
// of work, and forgets it on anything else (docs/storage.md, "Numbering
// under a held agent"). When in doubt it is forgotten: a search then
// answers, as it always did.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zefora {

class NumberingMemo {
 public:
  // Whether NextProgressive may answer from the memo at all; off by
  // default, so that a caller that does not keep the rule always searches.
  void Enable(bool on) {
    enabled_ = on;
    Forget();
  }

  // Nothing is known any more: the next number comes from a search.
  void Forget() { known_ = false; }

  // True, with *last, when the last number under `parent` (key 1's parent
  // segments) in the file of `table` is known.
  bool Recall(int16_t table, std::string_view parent, int64_t* last) const {
    if (!enabled_ || !known_ || table != table_ || parent != parent_) return false;
    *last = last_;
    return true;
  }

  // `number` was given under `parent` in the file of `table`; the caller
  // forgets it when the record is not stored after all.
  void Remember(int16_t table, std::string_view parent, int64_t number) {
    if (!enabled_) return;
    table_ = table;
    parent_.assign(parent);
    last_ = number;
    known_ = true;
  }

 private:
  bool enabled_ = false;
  bool known_ = false;
  int16_t table_ = 0;
  std::string parent_;
  int64_t last_ = 0;
};

}  // namespace zefora
