// NextProgressive: the progressive number of a new child record under its
// parent (the agent), for tables whose key 1 ends with a progressive
// segment (key flag 4): the highest number found under the parent, plus 1;
// 1 for the first record.
#pragma once

#include <cstdint>

#include "import/import_context.h"

namespace zefora {

// Where the progressive number stands in key 1 of a table.
struct ProgressivePlace {
  int start = 0;   // 1-based character of key 1 where the number begins
  int length = 0;  // L, its digits (0: key 1 has no progressive segment)
};

// From the catalogue: the parent segments P (key 1's segments, less one for
// a custom segment, less one more for a progressive one); the number starts
// after segments 1..P and the custom segment, and is as long as the next
// segment when the table has flag 4.
ProgressivePlace ProgressivePlaceOf(const Catalogue& catalogue, int16_t table);

// Sets KeyMov of `table`'s area to the next progressive number under the
// parent key now in place, L digits with leading zeros. Acts with
// TabCorrente = `table` (set by the caller). The number follows the one
// ctx.numbering remembers for this parent and file, when it does; else the
// last stored under the parent, found by one search. The number given is
// remembered (the caller forgets it when its record is not stored). False,
// with KeyMov left empty and nothing remembered, when the next number would
// need more than L digits: the parent has no free number left.
bool NextProgressive(ImportContext& ctx, int16_t table);

}  // namespace zefora
