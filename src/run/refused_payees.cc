/*
 * Keeps refused payees in two upper-cased key sets and answers whether an income line names one,
 * by the key PayeeNamedByOf picks for that line.
 */
#include "run/refused_payees.h"

#include "import/field_transforms.h"
#include "platform/cp1252.h"

namespace zefora {

void RefusedPayees::Add(const PayeeKeys& payee_line) {
  // Blank keys name nobody (an income line with both blank names no payee).
  if (!TrimBlanks(payee_line.A).empty()) by_fiscal_code_.insert(UpperCp1252(payee_line.A));
  if (!TrimBlanks(payee_line.B).empty()) by_alternative_code_.insert(UpperCp1252(payee_line.B));
}

bool RefusedPayees::Names(const PayeeKeys& income_line) const {
  switch (PayeeNamedByOf(income_line)) {
    case PayeeNamedBy::kFiscalCode:
      return by_fiscal_code_.count(UpperCp1252(income_line.A)) != 0;
    case PayeeNamedBy::kAlternativeCode:
      return by_alternative_code_.count(UpperCp1252(income_line.B)) != 0;
    case PayeeNamedBy::kNone:
      break;
  }
  return false;
}

}  // namespace zefora
