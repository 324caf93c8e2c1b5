#include "import/payee_link.h"

#include "archive/record_access.h"
#include "import/field_mapping.h"
#include "import/field_transforms.h"
#include "import/payee_import.h"

namespace zefora {

namespace {

constexpr int16_t kPayeeKey2 = 2;  // alternative code
constexpr int16_t kPayeeKey3 = 3;  // fiscal code and type

// In the income line.
constexpr int kFiscalCodeFirst = 21, kFiscalCodeLast = 36, kTypeColumn = 37;
constexpr int kAlternativeFirst = 38, kAlternativeLast = 59, kAlternativeEndColumn = 60;
constexpr int kFiscalCodeLength = 16, kAlternativeLength = 22;

// In the PERC-ANA line: the fields that the payee's keys 3 and 2 are made of.
constexpr int kPayeeFiscalCodeFirst = 4, kPayeeFiscalCodeLast = 19, kPayeeTypeColumn = 20;
constexpr int kPayeeAlternativeFirst = 241, kPayeeAlternativeLast = 262, kPayeeAlternativeEndColumn = 263;

// In the payee's record (table 4).
constexpr int kNumberPosition = 13, kNumberLength = 5;
constexpr int kPersonKindPosition = 125;
constexpr int kSurnamePosition = 127, kSurnameLength = 41;
constexpr int kFirstNamePosition = 168, kFirstNameLength = 18;

// In the income record.
constexpr int kPayeeNumberPosition = 71;
constexpr int kPayeeNamePosition = 29, kPayeeNameLength = 40;

}  // namespace

PayeeKeys ReadPayeeKeys(ImportContext& ctx, int16_t input_table) {
  ClsRs* input = AreaOf(ctx, input_table);
  PayeeKeys keys;
  keys.A = LeftJustified(ReadColumns(input, kFiscalCodeFirst, kFiscalCodeLast), kFiscalCodeLength) +
           ReadColumns(input, kTypeColumn, kTypeColumn);
  keys.B = LeftJustified(ReadColumns(input, kAlternativeFirst, kAlternativeLast), kAlternativeLength) +
           ReadColumns(input, kAlternativeEndColumn, kAlternativeEndColumn);
  return keys;
}

PayeeNamedBy PayeeNamedByOf(const PayeeKeys& keys) {
  if (!TrimBlanks(keys.A).empty()) return PayeeNamedBy::kFiscalCode;
  // With both keys blank the line names no payee: a search by a blank
  // alternative code would find whichever payee has none.
  if (!TrimBlanks(keys.B).empty()) return PayeeNamedBy::kAlternativeCode;
  return PayeeNamedBy::kNone;
}

bool FindPayee(ImportContext& ctx, const std::string& A, const std::string& B) {
  ctx.current->TabCorrente = kPayeeTable;
  std::string position;
  std::string key_found;
  switch (PayeeNamedByOf({A, B})) {
    case PayeeNamedBy::kFiscalCode:
      return ctx.access->BtrGetEqual(&position, kPayeeKey3, A, &key_found) == 0;
    case PayeeNamedBy::kAlternativeCode:
      return ctx.access->BtrGetEqual(&position, kPayeeKey2, B, &key_found) == 0;
    case PayeeNamedBy::kNone:
      break;
  }
  return false;
}

PayeeKeys PayeeLineKeys(ImportContext& ctx) {
  ClsRs* input = AreaOf(ctx, kPayeeInputTable);
  PayeeKeys keys;
  keys.A = LeftJustified(ReadColumns(input, kPayeeFiscalCodeFirst, kPayeeFiscalCodeLast), kFiscalCodeLength) +
           ReadColumns(input, kPayeeTypeColumn, kPayeeTypeColumn);
  keys.B = LeftJustified(ReadColumns(input, kPayeeAlternativeFirst, kPayeeAlternativeLast), kAlternativeLength) +
           ReadColumns(input, kPayeeAlternativeEndColumn, kPayeeAlternativeEndColumn);
  return keys;
}

void CopyPayeeData(ImportContext& ctx, int16_t table) {
  ClsRs* payee = AreaOf(ctx, kPayeeTable);
  ClsRs* income = AreaOf(ctx, table);
  income->CampoString(IprgOf(kPayeeNumberPosition), kNumberLength, true,
                      payee->CampoString(IprgOf(kNumberPosition), kNumberLength));
  bool natural = payee->CampoInteger(IprgOf(kPersonKindPosition)) == 0;
  income->CampoString(IprgOf(kPayeeNamePosition), kPayeeNameLength, false,
                      PayeeDisplayName(natural, payee->CampoString(IprgOf(kSurnamePosition), kSurnameLength),
                                       payee->CampoString(IprgOf(kFirstNamePosition), kFirstNameLength)));
}

}  // namespace zefora
