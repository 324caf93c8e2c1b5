// Cross-check of a field list against the catalogue of the same procedure
// code: the tables of TAB_<code>.XML and the combo fields of CMB_<code>.XML.
//
// The program takes a table's record length from the catalogue and its
// fields from the vector tables, and checks combo values by field number, so
// the three sources must agree:
//   - every TAB of the catalogue has a field list, and every table of the
//     list a TAB, with the same record length;
//   - every Combo names a field of the list that is marked combo, of the same
//     kind as its FieldType (text, 2-byte integer, ...), and every text value
//     of its list is exactly as long as the field (the check compares the
//     padded field with the values), and the list neither begins nor ends
//     with a blank (the loader trims the attribute);
//   - every field marked combo has a Combo.
#pragma once

#include <string>
#include <vector>

#include "proc_compile/field_list.h"

namespace zefora::proc {

struct CatalogueFiles {
  std::string tab_path;  // for messages
  std::string tab_text;  // bytes of TAB_<code>.XML
  bool has_cmb = false;  // CMB_<code>.XML is optional
  std::string cmb_path;
  std::string cmb_text;
};

// Appends every disagreement to *errors ("path[:line]: what"); true when
// there is none.
bool CheckAgainstCatalogue(const FieldList& list, const CatalogueFiles& files, std::vector<std::string>* errors);

// Same kind of value: the text codes 1, 2, 4, 10 are one kind, the doubles
// 8 and 28 another; every other code is its own kind.
bool SameValueKind(int folded_a, int folded_b);

}  // namespace zefora::proc
