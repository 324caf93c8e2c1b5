/*
 * Builds personal fiscal codes for generated people and checks them and VAT numbers.
 * PersonFiscalCode joins the surname and first-name letters from NameCode, a date part from the
 * birth date and sex, and the place code. It then swaps digits for letters when asked to tell
 * apart people who would share a code, and appends the check character. Check characters and VAT
 * check digits come from archive/fiscal_code_check.h.
 */
#include "gen_input/fiscal_code.h"

#include <cstdio>

#include "archive/fiscal_code_check.h"

namespace zefora::gen {
namespace {

// Indexed by month minus one, so March (3) gives 'C'.
constexpr char kMonthLetters[] = "ABCDEHLMPRST";
// Indexed by a digit's value, so '0' becomes 'L' and '9' becomes 'V'.
constexpr char kOmocodiaLetters[] = "LMNPQRSTUV";
// Positions (0-based) of the digits of a code, from the right: the ones
// replaced first when two people would share a code.
constexpr int kDigitPositions[] = {14, 13, 12, 10, 9, 7, 6};


bool IsVowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

// Consonants come before vowels, padded with 'X': "Rossi" gives RSS and "Bo" gives BOX. Characters
// that PlainLetter turns into '\0' are skipped.
std::string NameCode(std::string_view name, bool is_first_name) {
  std::string consonants, vowels;
  for (char raw : name) {
    char c = PlainLetter(static_cast<unsigned char>(raw));
    if (c == '\0') continue;
    (IsVowel(c) ? vowels : consonants) += c;
  }
  // A first name with four or more consonants skips the second one: "Francesco" (FRNCSC) gives
  // FNC.
  if (is_first_name && consonants.size() >= 4) {
    return std::string{consonants[0], consonants[2], consonants[3]};
  }
  std::string code = consonants + vowels + "XXX";
  return code.substr(0, 3);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

char PlainLetter(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
  if (c == 0xFF) return 'Y';
  if (c >= 0xE0) c = static_cast<unsigned char>(c - 0x20);  // lower-case accented letters to upper case
  if (c >= 0xC0 && c <= 0xC5) return 'A';
  if (c == 0xC7) return 'C';
  if (c >= 0xC8 && c <= 0xCB) return 'E';
  if (c >= 0xCC && c <= 0xCF) return 'I';
  if (c == 0xD1) return 'N';
  if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8) return 'O';
  if (c >= 0xD9 && c <= 0xDC) return 'U';
  if (c == 0xDD || c == 0x9F) return 'Y';
  if (c == 0x8A || c == 0x9A) return 'S';
  if (c == 0x8E || c == 0x9E) return 'Z';
  return '\0';
}

std::string SurnameCode(std::string_view surname) { return NameCode(surname, false); }
std::string FirstNameCode(std::string_view first_name) { return NameCode(first_name, true); }

char FiscalCodeCheckChar(std::string_view first15) { return zefora::FiscalCodeCheckChar(first15); }

// The date part for 5 March 1980 is "80C05" for a man and "80C45" for a woman.
std::string PersonFiscalCode(const PersonIdentity& person, int omocodia) {
  char date[8];
  std::snprintf(date, sizeof date, "%02d%c%02d", person.birth.year % 100, kMonthLetters[person.birth.month - 1],
                person.birth.day + (person.female ? 40 : 0));
  std::string code = SurnameCode(person.surname) + FirstNameCode(person.first_name) + date + person.place_code;
  // With omocodia 1, only position 14 (the last character of the place code) changes. Characters
  // that are already letters stay as they are.
  for (int i = 0; i < omocodia && i < static_cast<int>(std::size(kDigitPositions)); ++i) {
    char& c = code[static_cast<size_t>(kDigitPositions[i])];
    if (IsDigit(c)) c = kOmocodiaLetters[c - '0'];
  }
  return code + FiscalCodeCheckChar(code);
}

// The check characters are the program's own (archive/fiscal_code_check.h),
// which the import uses to judge the codes of its input lines.
bool IsValidPersonFiscalCode(std::string_view code) {
  return zefora::HasPersonCodeForm(code) && FiscalCodeCheckChar(code.substr(0, 15)) == code[15];
}

char VatCheckDigit(std::string_view first10) { return zefora::VatCheckDigit(first10); }

// The code must be 11 characters, and the last one must be a digit matching the check digit of the
// first ten.
bool IsValidVatNumber(std::string_view vat) {
  return vat.size() == 11 && IsDigit(vat[10]) && VatCheckDigit(vat.substr(0, 10)) == vat[10];
}

}  // namespace zefora::gen
