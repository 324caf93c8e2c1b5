#include "import/payee_link.h"

#include "archive/record_access.h"
#include "import/field_mapping.h"
#include "import/field_transforms.h"
#include "import/payee_import.h"
#include "platform/cp1252.h"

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

// Appends input columns first..last as the area reads them (NULs as
// blanks, upper-cased while its UcaseString is on, blanks beyond the
// record); with `justify`, leading blanks removed and the text blank-padded
// or cut to `n` characters (LeftJustified of ReadColumns). No text is made
// on the way: this runs for every income line.
void AppendColumns(std::string_view line, bool upper, int first, int last, bool justify, size_t n,
                   std::string* out) {
  auto column = [&](int c) -> char {
    const size_t at = static_cast<size_t>(c - 1);
    if (c < 1 || at >= line.size()) return ' ';
    const char ch = line[at] == '\0' ? ' ' : line[at];
    return upper ? UpperCp1252(ch) : ch;
  };
  int c = first;
  if (justify) {
    while (c <= last && column(c) == ' ') ++c;
  }
  size_t taken = 0;
  for (; c <= last && (!justify || taken < n); ++c, ++taken) out->push_back(column(c));
  if (justify && taken < n) out->append(n - taken, ' ');
}

PayeeKeys ReadKeysAt(std::string_view line, bool upper, const PayeeKeyColumns& c) {
  PayeeKeys keys;
  keys.A.reserve(kFiscalCodeLength + 1);
  AppendColumns(line, upper, c.fiscal_code_first, c.fiscal_code_last, true, kFiscalCodeLength, &keys.A);
  AppendColumns(line, upper, c.type, c.type, false, 1, &keys.A);
  keys.B.reserve(kAlternativeLength + 1);
  AppendColumns(line, upper, c.alternative_first, c.alternative_last, true, kAlternativeLength, &keys.B);
  AppendColumns(line, upper, c.alternative_end, c.alternative_end, false, 1, &keys.B);
  return keys;
}

PayeeKeys ReadKeysAt(ClsRs* input, const PayeeKeyColumns& c) {
  return ReadKeysAt(input->Buffer(), input->UcaseString(), c);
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

bool ReadPayeesAhead(ImportContext& ctx, int16_t input_table, const std::vector<std::string_view>& lines) {
  const bool upper = AreaOf(ctx, input_table)->UcaseString();
  std::vector<std::string> by_fiscal_code;
  std::vector<std::string> by_alternative_code;
  for (std::string_view line : lines) {
    PayeeKeys keys = ReadKeysAt(line, upper, kIncomeLinePayee);
    switch (PayeeNamedByOf(keys)) {
      case PayeeNamedBy::kFiscalCode: by_fiscal_code.push_back(std::move(keys.A)); break;
      case PayeeNamedBy::kAlternativeCode: by_alternative_code.push_back(std::move(keys.B)); break;
      case PayeeNamedBy::kNone: break;
    }
  }
  const int16_t kNotOffered = 1;
  return ctx.access->ReadAheadEqual(kPayeeTable, kPayeeKey3, by_fiscal_code) != kNotOffered &&
         ctx.access->ReadAheadEqual(kPayeeTable, kPayeeKey2, by_alternative_code) != kNotOffered;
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
