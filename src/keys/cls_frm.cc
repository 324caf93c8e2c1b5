/*
 * Turns the operation's text entries into int16 table numbers, rounding half to even and stopping
 * at the first zero.
 */
#include "keys/cls_frm.h"

#include "archive/text_to_number.h"

namespace zefora {

std::vector<int16_t> ClsFrm::OperationTables() const {
  std::vector<int16_t> tables;
  for (const std::string& entry : col_tab_db_) {
    double value = RoundHalfEven(TextToNumber(entry));
    // A value outside the int16 range, or a NaN (which fails both comparisons), counts as 0 and so
    // ends the list.
    if (!(value >= -32768.0 && value <= 32767.0)) value = 0;
    if (value == 0) break;
    tables.push_back(static_cast<int16_t>(value));
  }
  return tables;
}

}  // namespace zefora
