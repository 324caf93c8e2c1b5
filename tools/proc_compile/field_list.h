// Field lists: the readable source of a procedure's vector tables.
//
// A field list names, for every table of one procedure code, its fields in
// record order: number, 1-based position, length, type and name, and marks
// the combo fields. The compiler turns it into the binary VET_/ILI_ files
// (vector_tables.h). The format, line by line:
//
//   # a comment runs from '#' to the end of the line
//   procedure CER
//   table 1 length 1700 "Sostituti d'imposta"
//   #  nr   pos  len  type     name             options
//       1     1    1  text     TIPO_REC
//      10    77    2  int      TIPO_PERS        combo
//     142  1393    8  amount   IMP_RITENUTE     dec=2
//
// Types: text (1), int (6, 2 bytes), single (7, 4), double (8, 8),
// amount (8 with two decimals), long (9, 4), date (11: 4, 6 or 8
// characters), memo (12), or a type code written as a number (1..255), which
// may carry the offsets 50, 100 or 200 that the program folds away.
// Options: "combo" (the field has a value list; its Ip is its number) and
// "dec=N" (N decimals). Numbers and positions are checked, not computed:
// they must run on from 1 without gaps, so that the list shows each field
// where the program addresses it. `RenumberFieldList` rewrites them.
//
// Text is CP1252 bytes, as everything else of a procedure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zefora::proc {

struct FieldDef {
  int number = 0;              // 1, 2, ... within the table
  int position = 0;            // 1-based byte position in the record
  int length = 0;              // bytes, 1..255
  int type_code = 0;           // as written in the vector table (before folding)
  int decimals_indicator = 0;  // decimals + 1; 0 for none
  std::string name;            // up to 20 characters; FILLER may repeat
  bool combo = false;          // the field has a combo list (Ip = number)
  int line = 0;                // line of the list that defines it
};

struct TableDef {
  int number = 0;    // table number 1..999
  int length = 0;    // record length in bytes; the fields fill it exactly
  std::string description;
  std::vector<FieldDef> fields;
  int line = 0;
};

struct FieldList {
  std::string path;       // as given, for messages
  std::string procedure;  // procedure code, e.g. "CER"
  std::vector<TableDef> tables;
};

// Parses `text` (the content of the list at `path`). Every fault is appended
// to *errors as "path:line: what is wrong"; the answer is true when there was
// none. With `check_numbering` false, field numbers and positions are taken
// as they come (for RenumberFieldList) instead of being checked, and so are
// the record lengths that the fields cover.
bool ParseFieldList(const std::string& path, std::string_view text, FieldList* out,
                    std::vector<std::string>* errors, bool check_numbering = true);

// The list's text with every field line's number and position recomputed and
// aligned; other lines are kept as they stand. Needs a list parsed with
// check_numbering false from the same text.
std::string RenumberFieldList(std::string_view text, const FieldList& list);

// The type code without the offset 50, 100 or 200 (50, 100 and 200 fold to 0).
int FoldTypeCode(int code);

// True for the folded codes that the program knows: text 1, 2, 4, 10;
// integers 6 and 9; single 7; double 8 and 28; date 11; memo 12; 49.
bool IsKnownFoldedType(int folded);

// "text", "int", ... for a folded code; the number itself when it has no name.
std::string TypeName(int folded);

// The field of `table` that covers 1-based `position`, or nullptr.
const FieldDef* FieldAt(const TableDef& table, int position);

}  // namespace zefora::proc
