#include "import/payee_link.h"

#include "archive/record_access.h"
#include "import/field_mapping.h"
#include "import/field_transforms.h"
#include "import/payee_import.h"

namespace zefora {

namespace {

constexpr int16_t kPayeeKey2 = 2;  // alternative code
constexpr int16_t kPayeeKey3 = 3;  // fiscal code and type

constexpr int kFiscalCodeLength = 16, kAlternativeLength = 22;

// Where a line names a payee: the fiscal code and its type (the payee's key
// 3), the alternative code and its last character (key 2); 1-based columns.
struct PayeeKeyColumns {
  int fiscal_code_first, fiscal_code_last, type;
  int alternative_first, alternative_last, alternative_end;
};
// In the income line, and in the PERC-ANA line.
constexpr PayeeKeyColumns kIncomeLinePayee = {21, 36, 37, 38, 59, 60};
constexpr PayeeKeyColumns kPayeeLine = {4, 19, 20, 241, 262, 263};

PayeeKeys ReadKeysAt(ClsRs* input, const PayeeKeyColumns& c) {
  PayeeKeys keys;
  keys.A = LeftJustified(ReadColumns(input, c.fiscal_code_first, c.fiscal_code_last), kFiscalCodeLength) +
           ReadColumns(input, c.type, c.type);
  keys.B = LeftJustified(ReadColumns(input, c.alternative_first, c.alternative_last), kAlternativeLength) +
           ReadColumns(input, c.alternative_end, c.alternative_end);
  return keys;
}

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
  return ReadKeysAt(AreaOf(ctx, input_table), kIncomeLinePayee);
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

PayeeKeys PayeeLineKeys(ImportContext& ctx) { return ReadKeysAt(AreaOf(ctx, kPayeeInputTable), kPayeeLine); }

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
