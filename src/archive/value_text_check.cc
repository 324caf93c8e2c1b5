#include "archive/value_text_check.h"

#include <algorithm>
#include <cstring>

namespace zefora {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view text) {
  // A blank field is all spaces: passed eight bytes at a time.
  constexpr uint64_t kEightSpaces = 0x2020202020202020u;
  while (text.size() >= 8) {
    uint64_t eight;
    std::memcpy(&eight, text.data(), 8);
    if (eight != kEightSpaces) break;
    text.remove_prefix(8);
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Reads the plain number at *text (sign, blanks, digits, period and
// digits) and moves past it; false when there is none (no digit).
bool TakePlainNumber(std::string_view* text) {
  std::string_view t = *text;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    ++i;
    while (i < t.size() && t[i] == ' ') ++i;
  }
  size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  text->remove_prefix(i);
  return true;
}

bool IsExponentForm(std::string_view t) {
  if (!TakePlainNumber(&t)) return false;
  if (t.empty() || (t[0] != 'e' && t[0] != 'E')) return false;
  t.remove_prefix(1);
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  return !t.empty() && std::all_of(t.begin(), t.end(), IsDigit);
}

// A whole number written with a decimal comma and zeros after it
// ("000001500,00"): the rule stops at the comma and reads the same number
// as a person who reads the comma as the decimal separator.
bool IsZeroDecimalsAfterComma(std::string_view t) {
  const size_t comma = t.find(',');
  if (comma == std::string_view::npos) return false;
  std::string_view whole = t.substr(0, comma);
  if (whole.find('.') != std::string_view::npos || !TakePlainNumber(&whole) || !whole.empty()) return false;
  const std::string_view decimals = t.substr(comma + 1);
  return std::all_of(decimals.begin(), decimals.end(), [](char c) { return c == '0'; });
}

bool IsCurrencySign(unsigned char c) { return c == 0x80 || c == '$' || c == 0xA3 || c == 0xA5; }

// A letter of CP1252: A-Z, a-z, and the accented and other letters of the
// upper half (Š Œ Ž š œ ž Ÿ ª µ º and À to ÿ but × and ÷).
bool IsLetter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F:
    case 0xAA: case 0xB5: case 0xBA:
      return true;
    default:
      return c >= 0xC0 && c != 0xD7 && c != 0xF7;
  }
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int month, int year) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int NumberAt(std::string_view t, size_t first, size_t count) {
  int n = 0;
  for (size_t i = first; i < first + count; ++i) n = n * 10 + (t[i] - '0');
  return n;
}

}  // namespace

const char* ValueProblemText(ValueProblem problem) {
  switch (problem) {
    case ValueProblem::kNone: return "none";
    case ValueProblem::kExponent: return "exponent";
    case ValueProblem::kCurrencySign: return "currency sign";
    case ValueProblem::kLetters: return "letters";
    case ValueProblem::kThousandsSeparator: return "thousands separator";
    case ValueProblem::kDecimalComma: return "decimal comma";
    case ValueProblem::kBlankInside: return "blank inside";
    case ValueProblem::kOtherCharacters: return "other characters";
    case ValueProblem::kNotADate: return "not a date";
    case ValueProblem::kWrongCheckCharacter: return "wrong check character";
    case ValueProblem::kWrongCheckDigit: return "wrong check digit";
  }
  return "none";
}

ValueProblem NumberTextProblem(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty()) return ValueProblem::kNone;
  std::string_view rest = t;
  if (TakePlainNumber(&rest) && rest.empty()) return ValueProblem::kNone;

  if (IsZeroDecimalsAfterComma(t)) return ValueProblem::kNone;
  if (IsExponentForm(t)) return ValueProblem::kExponent;
  const auto has = [t](auto test) {
    return std::any_of(t.begin(), t.end(), [&test](char c) { return test(static_cast<unsigned char>(c)); });
  };
  if (has(IsCurrencySign)) return ValueProblem::kCurrencySign;
  if (has(IsLetter)) return ValueProblem::kLetters;
  const auto periods = std::count(t.begin(), t.end(), '.');
  const auto commas = std::count(t.begin(), t.end(), ',');
  if (periods + commas > 1 && commas > 0) return ValueProblem::kThousandsSeparator;
  if (periods > 1) return ValueProblem::kThousandsSeparator;
  if (commas == 1) return ValueProblem::kDecimalComma;
  // A blank that stands between two digits (or a digit and a period).
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    if (t[i] != ' ') continue;
    size_t after = t.find_first_not_of(' ', i);
    const bool digit_before = IsDigit(t[i - 1]) || t[i - 1] == '.';
    const bool digit_after = after != std::string_view::npos && (IsDigit(t[after]) || t[after] == '.');
    if (digit_before && digit_after) return ValueProblem::kBlankInside;
  }
  return ValueProblem::kOtherCharacters;
}

ValueProblem DateTextProblem(std::string_view text) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty() || std::all_of(t.begin(), t.end(), [](char c) { return c == '0'; })) return ValueProblem::kNone;
  if (text.size() != 8 || !std::all_of(text.begin(), text.end(), IsDigit)) return ValueProblem::kNotADate;
  const int day = NumberAt(text, 0, 2), month = NumberAt(text, 2, 2), year = NumberAt(text, 4, 4);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) {
    return ValueProblem::kNotADate;
  }
  return ValueProblem::kNone;
}

}  // namespace zefora
