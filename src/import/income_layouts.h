// The layouts of the two income files: CU-AUT lines (input table 803) to
// self-employment income records (table 26) and CU-PRO lines (input table
// 804) to commission records (table 23). The two tables share one record
// design: a field that both fill stands at the same position in both.
//
// Columns 1-20 (the agent's key) are read by the import run, columns 21-60
// (the payee's keys) by the payee link; the tables below hold columns 61 to
// the end of the line, in the order in which they are written.
#pragma once

#include <span>

#include "import/field_mapping.h"

namespace zefora {

constexpr int16_t kSelfEmploymentTable = 26;
constexpr int16_t kSelfEmploymentInputTable = 803;
constexpr int16_t kCommissionTable = 23;
constexpr int16_t kCommissionInputTable = 804;

// CU-AUT columns 61-970 -> table 26. Columns 326-337 come after 308-319
// and before 320-325; their row sets 835 when the amount is not 0.
std::span<const FieldMapping> SelfEmploymentLayout();

// CU-PRO columns 61-623 -> table 23, in column order.
std::span<const FieldMapping> CommissionLayout();

std::span<const NamedLayout> IncomeLayouts();

}  // namespace zefora
