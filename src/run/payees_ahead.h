// PayeesAhead: the payees that the next income lines of a file name, told
// to the record manager at once (ReadPayeesAhead), so that each line's
// search for its payee costs no round trip of its own on a storage that
// has them (PostgreSQL).
//
// When an income line starts and no earlier telling of the same group
// covers it, the reader looks ahead (without consuming) at up to kLines
// lines from this one, and their payees are told. The record manager keeps
// what it read until the group's unit of work ends, and checks every
// answer it gives from it with the group's writes, so what the lines find
// is what they would find without this. Costs kLines records of memory at
// most; nothing when the record manager does not offer it (SQLite), which
// the first answer tells.
#pragma once

#include <cstdint>
#include <string>

#include "import/import_context.h"
#include "run/input_files.h"

namespace zefora {

class PayeesAhead {
 public:
  static constexpr size_t kLines = 256;

  // Line `line` of the file that `reader` reads (the record it gave last,
  // read into the area of `input_table`) starts in group `group` (nonzero:
  // WriteGroup::number while a group is open).
  void BeforeIncomeLine(ImportContext& ctx, InputRecordReader* reader, int16_t input_table, uint64_t line,
                        uint64_t group);

 private:
  bool offered_ = true;
  uint64_t group_ = 0;
  int16_t input_table_ = 0;
  uint64_t covered_to_ = 0;  // the last line told in group_
};

}  // namespace zefora
