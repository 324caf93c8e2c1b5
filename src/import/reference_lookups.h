// The descriptions that a withholding agent's record takes from the SQL
// reference tables: nation, INPS office and INAIL office.
//
// Each look-up sends its code as a bound parameter of the query, never as
// part of the query text, so any code (one holding an apostrophe too) is
// only ever compared, and a code that the table does not hold gives the
// empty text. A query that fails has shown its own message and also gives
// the empty text. Descriptions keep the case that the database gives.
#pragma once

#include <string>
#include <string_view>

#include "import/import_context.h"

namespace zefora {

// The nation code as sent: the trimmed code as a three-digit number with
// leading zeros ("5" -> "005"); a text that is not a number as it stands
// (trimmed), an empty one empty.
std::string NationCodeAsSent(std::string_view code);
// The trimmed code right-justified (blank-padded on the left) in `width`
// characters; a longer code is left whole.
std::string OfficeCodeAsSent(std::string_view code, int width);

// T149Nazioni.T149_Descrizione of the nation code.
std::string NationDescription(ImportContext& ctx, std::string_view code);
// T248CodiciSediInps.T248_DescrizioneSede of the INPS office code (4).
std::string InpsOfficeDescription(ImportContext& ctx, std::string_view code);
// T185SediINAIL.T185_Nome of the INAIL office code (5).
std::string InailOfficeDescription(ImportContext& ctx, std::string_view code);

}  // namespace zefora
