// FillSearchFields: the fields that the archive keeps only for searching,
// recomputed from the fields they are derived from before a record is
// written, so that they agree whoever wrote the record.
//
// Withholding agents (table 1) and payees (table 4) carry a display name and
// the 17-character code key that the import looks records up by (key 3);
// payees also the key-2 code field. Which source fields are used depends on
// the person kind (0: natural person). Sources are read upper-cased, with
// NULs as blanks; targets are written as text, blank-padded or cut, through
// the record buffer (so the area is marked changed only when a byte changes).
// Any other table has nothing derived.
#pragma once

#include <cstdint>

#include "archive/cls_rs.h"

namespace zefora {

void FillSearchFields(int16_t table, ClsRs* area);

// Whether FillSearchFields derives any field of `table`'s records.
bool HasSearchFields(int16_t table);

}  // namespace zefora
