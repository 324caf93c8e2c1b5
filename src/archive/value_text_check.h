// Whether the text of an input field reads, by the program's one rule of
// text to number (text_to_number.h), as a person would read it.
//
// The rule never fails: "1500,50" is 1500, "1.500,00" is 1.5, "ABC" is 0.
// The stored value stays what the rule reads; this check tells which texts
// the rule may read otherwise than the person who wrote them, so that the
// run can list them.
//
// A number is read as a person would read it when, after the blanks before
// and after it, it is: an optional sign (+ or -), optional blanks, digits,
// and optionally a period followed by more digits ("1500.50", "-12", "+ 7",
// "0012.5", "12.", ".5"). A blank or empty text is no value at all and is
// as it should be; so is a whole number written with a decimal comma and
// only zeros after it ("000001500,00"), which the rule reads as the same
// number. Anything else is a problem, named by the first that applies:
//   exponent            the number followed by E or e and digits ("1E3")
//   currency sign       a euro (CP1252 byte 0x80), dollar, pound or yen sign
//   letters             any letter A-Z, a-z or a CP1252 letter ("12O.00")
//   thousands separator more than one period or comma, or a period and a
//                       comma together ("1.500,00", "1,500.00", "1.500.000")
//   decimal comma       one comma with decimals other than zeros ("1500,50";
//                       also "1,500", which a person may read as 1500 and the
//                       rule reads as 1)
//   blank inside        a blank between digits ("1 500")
//   other characters    anything else ("12/5", "100-", "--5", "-")
//
// A date (DDMMYYYY) is as it should be when blank, all zeros, or eight
// digits that name a day of the Gregorian calendar (day 01 to the month's
// last, month 01 to 12, year 0001 to 9999, 29 February only in a leap
// year); anything else is "not a date" ("31022023", "2023-1-3", " 1012023").
#pragma once

#include <cstdint>
#include <string_view>

namespace zefora {

enum class ValueProblem : uint8_t {
  kNone,
  kExponent,
  kCurrencySign,
  kLetters,
  kThousandsSeparator,
  kDecimalComma,
  kBlankInside,
  kOtherCharacters,
  kNotADate,
  kWrongCheckCharacter,  // a person's fiscal code (fiscal_code_check.h)
  kWrongCheckDigit,      // an 11-digit fiscal code
};

// As the run's lists say it: "decimal comma", "not a date" ...
const char* ValueProblemText(ValueProblem problem);

// The problem of a text read as a number; kNone when a person reads it as
// the rule does.
ValueProblem NumberTextProblem(std::string_view text);

// The problem of a text read as a date DDMMYYYY; kNone when it is blank,
// all zeros or a day of the calendar.
ValueProblem DateTextProblem(std::string_view text);

}  // namespace zefora
