// The check characters of Italian tax identifiers: the fiscal code of a
// natural person (16 characters) and the 11-digit number that is both a VAT
// number and the fiscal code of anyone else.
//
// A person's code: letters at places 1-6, 9 (the month: A B C D E H L M P R
// S T), 12 and 16; digits at places 7-8, 10-11 and 13-15, where a digit may
// be replaced by a letter (0-9 -> L M N P Q R S T U V) to tell apart two
// people whose codes would agree ("omocodia"). The check character (place
// 16) is computed over the first fifteen characters as they stand, letters
// in digit places included.
//
// An 11-digit code: its last digit is the check digit of the first ten by
// the Luhn rule (digits at even places doubled, the digits of each product
// summed).
#pragma once

#include <string_view>

namespace zefora {

// The check character of the first fifteen characters of a person's code
// (digits and upper-case letters A-Z); '\0' when `first15` is not such a
// text.
char FiscalCodeCheckChar(std::string_view first15);

// The check digit of the first ten digits of an 11-digit code; '\0' when
// `first10` is not ten digits.
char VatCheckDigit(std::string_view first10);

// True when `code` has the form of a person's code (above; upper case),
// whatever its check character.
bool HasPersonCodeForm(std::string_view code);

enum class FiscalCodeVerdict {
  kNotJudged,            // blank, another length or another form: not a code this rule knows
  kRight,                // a person's code or 11 digits with the right check character
  kWrongCheckCharacter,  // a person's code whose 16th character is not its check character
  kWrongCheckDigit,      // 11 digits whose last is not their check digit
};

// Judges a fiscal code as an input line holds it: blanks around it are
// ignored; a code of 16 characters of the person form, or of 11 digits, is
// judged by its check character; anything else (a foreign code, a code of
// another length, lower case) is not judged.
FiscalCodeVerdict JudgeFiscalCode(std::string_view code);

}  // namespace zefora
