// The payee named by an income line (CU-AUT or CU-PRO): its two search keys,
// read from columns 21-60, the search itself (FindPayee), and the payee's
// number and display name copied into the income record.
#pragma once

#include <string>

#include "import/import_context.h"

namespace zefora {

struct PayeeKeys {
  std::string A;  // fiscal code (21-36) left-justified in 16, then the type (37)
  std::string B;  // alternative code (38-59) left-justified in 22, then column 60
};

// The keys of the line in the area of `input_table`.
PayeeKeys ReadPayeeKeys(ImportContext& ctx, int16_t input_table);

// Sets TabCorrente to 4 and reads the payee by key 3 with A when A holds
// anything but blanks (a type alone counts), otherwise by key 2 with B.
// True when a payee was read; its record is then in the table 4 area.
// When both keys are blank the line names no payee: nothing is read and
// the answer is false.
bool FindPayee(ImportContext& ctx, const std::string& A, const std::string& B);

// Copies the payee now in the table 4 area into the income record of
// `table`: its number (table 4 position 13, 5) at 71 (5), text blank if
// zero, and its display name at 29 (40), text.
void CopyPayeeData(ImportContext& ctx, int16_t table);

}  // namespace zefora
