#include "gen_input/fiscal_code.h"

#include <cstdio>

namespace zefora::gen {
namespace {

constexpr char kMonthLetters[] = "ABCDEHLMPRST";
constexpr char kOmocodiaLetters[] = "LMNPQRSTUV";
// Positions (0-based) of the digits of a code, from the right: the ones
// replaced first when two people would share a code.
constexpr int kDigitPositions[] = {14, 13, 12, 10, 9, 7, 6};

// Values of a character at an odd position (1st, 3rd, ...); a digit counts
// as the letter of the same rank (0 as A, 1 as B ...).
constexpr int kOddValues[26] = {1,  0,  5,  7,  9,  13, 15, 17, 19, 21, 2,  4,  18,
                                20, 11, 3,  6,  8,  12, 14, 16, 10, 22, 25, 24, 23};

bool IsVowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

std::string NameCode(std::string_view name, bool is_first_name) {
  std::string consonants, vowels;
  for (char raw : name) {
    char c = PlainLetter(static_cast<unsigned char>(raw));
    if (c == '\0') continue;
    (IsVowel(c) ? vowels : consonants) += c;
  }
  if (is_first_name && consonants.size() >= 4) {
    return std::string{consonants[0], consonants[2], consonants[3]};
  }
  std::string code = consonants + vowels + "XXX";
  return code.substr(0, 3);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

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

char FiscalCodeCheckChar(std::string_view first15) {
  if (first15.size() != 15) return '\0';
  int sum = 0;
  for (size_t i = 0; i < first15.size(); ++i) {
    char c = first15[i];
    int rank;
    if (IsDigit(c)) {
      rank = c - '0';
    } else if (IsUpper(c)) {
      rank = c - 'A';
    } else {
      return '\0';
    }
    // Positions are counted from 1: index 0 is the first, an odd position.
    sum += i % 2 == 0 ? kOddValues[rank] : rank;
  }
  return static_cast<char>('A' + sum % 26);
}

std::string PersonFiscalCode(const PersonIdentity& person, int omocodia) {
  char date[8];
  std::snprintf(date, sizeof date, "%02d%c%02d", person.birth.year % 100, kMonthLetters[person.birth.month - 1],
                person.birth.day + (person.female ? 40 : 0));
  std::string code = SurnameCode(person.surname) + FirstNameCode(person.first_name) + date + person.place_code;
  for (int i = 0; i < omocodia && i < static_cast<int>(std::size(kDigitPositions)); ++i) {
    char& c = code[static_cast<size_t>(kDigitPositions[i])];
    if (IsDigit(c)) c = kOmocodiaLetters[c - '0'];
  }
  return code + FiscalCodeCheckChar(code);
}

bool IsValidPersonFiscalCode(std::string_view code) {
  if (code.size() != 16) return false;
  for (size_t i = 0; i < 16; ++i) {
    bool letter_place = i < 6 || i == 8 || i == 11 || i == 15;
    char c = code[i];
    if (letter_place ? !IsUpper(c) : !(IsDigit(c) || std::string_view(kOmocodiaLetters).find(c) != std::string_view::npos)) {
      return false;
    }
  }
  if (std::string_view(kMonthLetters).find(code[8]) == std::string_view::npos) return false;
  return FiscalCodeCheckChar(code.substr(0, 15)) == code[15];
}

char VatCheckDigit(std::string_view first10) {
  if (first10.size() != 10) return '\0';
  int sum = 0;
  for (size_t i = 0; i < first10.size(); ++i) {
    if (!IsDigit(first10[i])) return '\0';
    int digit = first10[i] - '0';
    if (i % 2 == 1) {  // 2nd, 4th ... digit: doubled, its digits summed
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum += digit;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

bool IsValidVatNumber(std::string_view vat) {
  return vat.size() == 11 && IsDigit(vat[10]) && VatCheckDigit(vat.substr(0, 10)) == vat[10];
}

}  // namespace zefora::gen
