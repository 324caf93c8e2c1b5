/*
 * Judges an Italian tax identifier by its check character. JudgeFiscalCode trims blanks, then
 * routes by form: a 16-character text with the person form (HasPersonCodeForm) is compared with
 * FiscalCodeCheckChar of its first fifteen, an 11-digit text with VatCheckDigit of its first ten,
 * and anything else is not judged. The helpers keep no state, and each returns '\0' or false for
 * text outside its form, so it can also be called on its own.
 */
#include "archive/fiscal_code_check.h"

namespace zefora {

namespace {

// What a character at an odd place (1st, 3rd ...) adds to the sum, by its
// rank: 0-9 for the digits, 0-25 for A-Z. At an even place it adds its rank.
constexpr int kOddValues[26] = {1,  0,  5,  7,  9,  13, 15, 17, 19, 21, 2,  4,  18,
                                20, 11, 3,  6,  8,  12, 14, 16, 10, 22, 25, 24, 23};
constexpr std::string_view kMonthLetters = "ABCDEHLMPRST";
constexpr std::string_view kOmocodiaLetters = "LMNPQRSTUV";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Indexes counted from 0: 0-5, 8, 11 and 15 are places 1-6, 9, 12 and 16; every other index is a
// digit place.
bool IsLetterPlace(size_t i) { return i < 6 || i == 8 || i == 11 || i == 15; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

char FiscalCodeCheckChar(std::string_view first15) {
  if (first15.size() != 15) return '\0';
  int sum = 0;
  for (size_t i = 0; i < first15.size(); ++i) {
    const char c = first15[i];
    int rank;
    if (IsDigit(c)) {
      rank = c - '0';
    } else if (IsUpper(c)) {
      rank = c - 'A';
    } else {
      // Any other character, a lower-case letter or a blank included, gives '\0', which no check
      // character of a judged code can equal.
      return '\0';
    }
    // Places are counted from 1: index 0 is the first, an odd place.
    sum += i % 2 == 0 ? kOddValues[rank] : rank;
  }
  // The sum, taken modulo 26, picks the letter: a sum of 44 leaves 18, which is 'S'.
  return static_cast<char>('A' + sum % 26);
}

char VatCheckDigit(std::string_view first10) {
  if (first10.size() != 10) return '\0';
  int sum = 0;
  for (size_t i = 0; i < first10.size(); ++i) {
    if (!IsDigit(first10[i])) return '\0';
    int digit = first10[i] - '0';
    if (i % 2 == 1) {  // 2nd, 4th ... digit: doubled, its digits summed
      digit *= 2;
      // A doubled digit from 5 to 9 gives 10-18, and subtracting 9 equals adding its two digits: 7
      // doubles to 14, giving 5.
      if (digit > 9) digit -= 9;
    }
    sum += digit;
  }
  // The outer % 10 turns a sum already a multiple of ten into '0' rather than ten: a sum of 30
  // gives '0', and a sum of 33 gives '7'.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

bool HasPersonCodeForm(std::string_view code) {
  if (code.size() != 16) return false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    // A digit place accepts either a digit or one of the ten omocodia letters; a letter place
    // accepts any upper-case letter.
    const bool ok = IsLetterPlace(i) ? IsUpper(c) : IsDigit(c) || kOmocodiaLetters.find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  // Place 9 is a letter place, so it already holds A-Z; it must also be one of the twelve month
  // letters.
  return kMonthLetters.find(code[8]) != std::string_view::npos;
}

FiscalCodeVerdict JudgeFiscalCode(std::string_view code) {
  code = TrimBlanks(code);
  if (code.size() == 16 && HasPersonCodeForm(code)) {
    return FiscalCodeCheckChar(code.substr(0, 15)) == code[15] ? FiscalCodeVerdict::kRight
                                                               : FiscalCodeVerdict::kWrongCheckCharacter;
  }
  if (code.size() == 11) {
    // An 11-character text with any non-digit is not judged, rather than being judged wrong.
    for (char c : code) {
      if (!IsDigit(c)) return FiscalCodeVerdict::kNotJudged;
    }
    return VatCheckDigit(code.substr(0, 10)) == code[10] ? FiscalCodeVerdict::kRight
                                                         : FiscalCodeVerdict::kWrongCheckDigit;
  }
  return FiscalCodeVerdict::kNotJudged;
}

}  // namespace zefora
