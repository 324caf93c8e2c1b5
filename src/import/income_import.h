// The two income importers, CU-AUT (self-employment income, table 26) and
// CU-PRO (commissions, table 23). Each line becomes a new record under its
// agent, numbered after the agent's last one of the same table; lines are
// never merged, so a line imported twice gives two records.
//
// Before either importer: the line is in its input area (803 or 804), the
// agent is found, its key is in KeyPadre of table 1, it is locked, and its
// status record is in the table 88 area. Afterwards the run stamps and
// saves the status record.
#pragma once

#include <cstdint>
#include <span>

#include "import/field_mapping.h"
#include "import/import_context.h"

namespace zefora {

// A CU-AUT line: a new record of table 26; when it was saved, "X" at
// positions 284, 361 and 348 of the table 88 area. *payee_found (when
// given) says whether the payee the line names was found, and its number
// and name copied into the record: a record stored without them is kept
// (the procedure's rule), and the run counts it.
ImportResult ImportSelfEmployment(ImportContext& ctx, bool* payee_found = nullptr);

// A CU-PRO line: a new record of table 23; when it was saved, "X" at
// positions 287, 361 and 350 of the table 88 area. *payee_found as above.
ImportResult ImportCommission(ImportContext& ctx, bool* payee_found = nullptr);

// What distinguishes the two income files.
struct IncomeKind {
  int16_t table;          // 26 or 23
  const char* table_text; // "026" or "023", the entry of ColTabDb
  int16_t input_table;    // 803 or 804
  std::span<const FieldMapping> (*layout)();
  int marks[3];           // table 88 positions marked "X" after a save
  const char* numbering;  // first argument of message 1001
};

extern const IncomeKind kSelfEmploymentKind;
extern const IncomeKind kCommissionKind;

// Steps 4 to 6 of an income import, on a record already prepared in the
// table's area: the payee found by the line's keys (its number and display
// name copied) and the line's columns from 61 on. Sets TabCorrente to the
// income table. True when the payee was found.
bool CopyIncomeFields(ImportContext& ctx, const IncomeKind& kind);

}  // namespace zefora
