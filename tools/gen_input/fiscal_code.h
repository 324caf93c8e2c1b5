// Italian tax identifiers: the fiscal code of a person (codice fiscale) and
// the VAT number (partita IVA) that is also a company's fiscal code.
//
// A person's code has 16 characters:
//   1-3   surname: its consonants, then its vowels, then X, the first three
//   4-6   first name: the same, except that a name with four consonants or
//         more takes the first, third and fourth
//   7-8   last two digits of the year of birth
//   9     month of birth: A B C D E H L M P R S T
//   10-11 day of birth, plus 40 for a woman
//   12-15 place of birth: the cadastral (Belfiore) code of the Italian
//         municipality, or Z and three digits for a foreign state
//   16    check character, from the first fifteen
// Two people whose first fifteen characters agree are told apart by
// replacing digits with letters (0-9 -> L M N P Q R S T U V), from the
// rightmost digit leftwards ("omocodia"); the check character follows.
//
// A VAT number has 11 digits: 7 of the company, 3 of the tax office and a
// check digit by the Luhn rule.
#pragma once

#include <string>
#include <string_view>

#include "gen_input/civil_date.h"

namespace zefora::gen {

struct PersonIdentity {
  std::string surname;     // CP1252; accents, blanks and apostrophes allowed
  std::string first_name;  // CP1252
  bool female = false;
  CivilDate birth;
  std::string place_code;  // Belfiore code, 4 characters ("H501", "Z112")
};

// The upper-case letter A-Z of a CP1252 letter, its accent removed (both
// e-grave and E-grave give 'E'); '\0' for anything that is not a letter.
char PlainLetter(unsigned char c);

// The three letters of a surname or of a first name. Letters are taken
// without their accents; anything else is ignored.
std::string SurnameCode(std::string_view surname);
std::string FirstNameCode(std::string_view first_name);

// The check character of the first fifteen characters of a fiscal code
// (digits and upper-case letters); '\0' when `first15` is not such a text.
char FiscalCodeCheckChar(std::string_view first15);

// The fiscal code of a person; `omocodia` (0..7) digits replaced by letters
// from the right.
std::string PersonFiscalCode(const PersonIdentity& person, int omocodia = 0);

// True when `code` is 16 characters with the form above and a right check
// character.
bool IsValidPersonFiscalCode(std::string_view code);

// The check digit of the first ten digits of a VAT number; '\0' when
// `first10` is not ten digits.
char VatCheckDigit(std::string_view first10);

// True when `vat` is 11 digits with a right check digit.
bool IsValidVatNumber(std::string_view vat);

}  // namespace zefora::gen
