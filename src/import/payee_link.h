// The payee named by an income line (CU-AUT or CU-PRO): its two search keys,
// read from columns 21-60, the search itself (FindPayee), and the payee's
// number and display name copied into the income record; and the same two
// keys of a PERC-ANA line, by which income lines name its payee.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "import/import_context.h"

namespace zefora {

struct PayeeKeys {
  std::string A;  // fiscal code (21-36) left-justified in 16, then the type (37)
  std::string B;  // alternative code (38-59) left-justified in 22, then column 60
};

// The keys of the line in the area of `input_table`.
PayeeKeys ReadPayeeKeys(ImportContext& ctx, int16_t input_table);

// Which key names the payee: A when it holds anything but blanks (a type
// alone counts), otherwise B; none when both are blank.
enum class PayeeNamedBy { kNone, kFiscalCode, kAlternativeCode };
PayeeNamedBy PayeeNamedByOf(const PayeeKeys& keys);

// Tells the record manager which payees FindPayee will look for on the
// income lines `lines` (as read from the file of `input_table`, upper-cased
// as its area reads them), so that it may read them all at once
// (RecordAccess::ReadAheadEqual); what FindPayee then finds is the same.
// False when the record manager does not offer it (no round trips to save).
bool ReadPayeesAhead(ImportContext& ctx, int16_t input_table, const std::vector<std::string_view>& lines);

// Sets TabCorrente to 4 and reads the payee by key 3 with A or by key 2
// with B, as PayeeNamedByOf says. True when a payee was read; its record is
// then in the table 4 area. When the line names no payee nothing is read
// and the answer is false.
bool FindPayee(ImportContext& ctx, const std::string& A, const std::string& B);

// The keys by which income lines name the payee of the PERC-ANA line in the
// area of input table 802: A its fiscal code (4-19) left-justified in 16
// and its type (20), as key 3 of the payee holds them; B its alternative
// identification code (241-262) left-justified in 22 and column 263, as
// key 2 holds them.
PayeeKeys PayeeLineKeys(ImportContext& ctx);

// Copies the payee now in the table 4 area into the income record of
// `table`: its number (table 4 position 13, 5) at 71 (5), text blank if
// zero, and its display name at 29 (40), text.
void CopyPayeeData(ImportContext& ctx, int16_t table);

}  // namespace zefora
