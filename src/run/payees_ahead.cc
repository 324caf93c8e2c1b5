/*
 * Sends the record manager the payees of up to kLines income lines at once, starting from the
 * current line. It remembers the group, input table and last line that batch covered, so later
 * lines in that range send nothing.
 */
#include "run/payees_ahead.h"

#include <string_view>
#include <vector>

#include "import/payee_link.h"

namespace zefora {

void PayeesAhead::BeforeIncomeLine(ImportContext& ctx, InputRecordReader* reader, int16_t input_table,
                                   uint64_t line, uint64_t group) {
  if (!offered_ || group == 0) return;
  if (group == group_ && input_table == input_table_ && line <= covered_to_) return;
  const size_t after = reader->LookAhead(kLines - 1);
  std::vector<std::string_view> lines;
  lines.reserve(after + 1);
  lines.emplace_back(reader->raw());
  for (size_t i = 0; i < after; ++i) lines.emplace_back(reader->AheadRaw(i));
  // Once ReadPayeesAhead answers false, offered_ stays false and every later call returns at once.
  offered_ = ReadPayeesAhead(ctx, input_table, lines);
  group_ = group;
  input_table_ = input_table;
  covered_to_ = line + after;
}

}  // namespace zefora
