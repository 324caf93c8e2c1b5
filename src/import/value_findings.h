// The values of an input line that the program's rule of text to number
// reads otherwise than a person would (archive/value_text_check.h), and the
// fiscal codes whose check character is wrong (archive/fiscal_code_check.h).
//
// FindValuesToCheck looks at every field that a layout table of the line's
// input table reads as a number or a date -- amounts, integers, dates, the
// numeric conditions of a row, numbers written right-justified, and texts
// stored blank when their numeric value is 0 -- and at the fiscal codes the
// line names. It looks at all of them, whichever branch or block the line's
// own flags select, and writes nothing: the run calls it before the line's
// importer, so that a line may be refused before anything of it is stored.
// What the importers store is not changed by it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/cls_rs.h"
#include "archive/value_text_check.h"

namespace zefora {

struct ValueFinding {
  int first_column = 0;  // input columns, 1-based, inclusive
  int last_column = 0;
  std::string field;     // the field's code; filled in by the caller, which knows the procedure
  std::string text;      // the input text as read (CP1252, blanks kept)
  std::string stored;    // what the field holds when the line writes it: "1500.00", "20230231",
                         // "(blank)" for a text stored as blanks, "(not written)" when a condition
                         // keeps the row from being written
  ValueProblem problem = ValueProblem::kNone;
};

// The findings of the line in `input` (the area of input table 801 to 804),
// in column order; empty for another table.
std::vector<ValueFinding> FindValuesToCheck(ClsRs* input, int16_t input_table);

}  // namespace zefora
