// The payee import: a PERC-ANA line, in the area of input table 802,
// becomes the payee's record of table 4. Payees are not locked.
//
// The PERC-ANA columns and their targets are the layout tables of
// payee_import.cc. A new payee receives every field; an existing one only
// the blocks whose flag column holds "X" (A 136, B 206, C 348, D 405), so
// that its names, fiscal code, person kind and the other main fields are
// never changed by an input line.
#pragma once

#include <span>
#include <string>

#include "import/field_mapping.h"
#include "import/import_context.h"

namespace zefora {

constexpr int16_t kPayeeTable = 4;
constexpr int16_t kPayeeInputTable = 802;

// A new payee. Before the call: the line is in the 802 area, KeyPadre of
// table 4 holds the new payee's number and BufState is 1. Prepares the new
// record by its key, writes every field, saves table 4 and leaves its area
// reset. Answers kSaved when the record was inserted, kNotSaved when the
// insert was refused (another writer took the number first: reported by the
// record layer; that writer's record is left as it was), kUnchanged when the
// line wrote nothing, kKeyNotStorable (nothing written) when the key 3 that
// the save derives would not be the line's key.
ImportResult ImportNewPayee(ImportContext& ctx);

// An existing payee. Before the call: the line is in the 802 area, KeyPadre
// of table 4 holds the payee's key and BufState is 2. Copies the flagged
// blocks, saves table 4 when it changed and leaves its area reset. Answers
// kSaved when the record changed and was rewritten, kNotSaved when the
// rewrite was refused, kUnchanged when the line changed nothing.
ImportResult UpdatePayee(ImportContext& ctx);

// Copy one block of the line from the 802 area to the 4 area.
void CopyPayeeBlockA(ImportContext& ctx);
void CopyPayeeBlockB(ImportContext& ctx);
void CopyPayeeBlockC(ImportContext& ctx);
void CopyPayeeBlockD(ImportContext& ctx);

// The field copies of a new payee, in their order, without the record
// preparation and the save (steps 4 to 6 of ImportNewPayee): the display
// name, the main fields, blocks A to D whatever their flags, and columns
// 417-466 (case kept).
void CopyNewPayeeFields(ImportContext& ctx);

// The block copies of an existing payee (step 4 of UpdatePayee).
void CopyFlaggedPayeeBlocks(ImportContext& ctx);

// Display name of a payee: person kind 0, the surname-or-company field
// without its trailing blanks, a blank and the first name; any other kind,
// the surname-or-company field; cut to 40 characters.
std::string PayeeDisplayName(bool natural_person, std::string_view surname_or_company,
                             std::string_view first_name);

// Every layout table of the payee import.
std::span<const NamedLayout> PayeeLayouts();

}  // namespace zefora
