/*
 * Checks NumberTextProblem and DateTextProblem against tables of texts; for each number text it
 * also pins what TextToNumber stores, so each row shows the problem a text is named with beside
 * the value the rule keeps.
 */
#include "archive/value_text_check.h"

#include <gtest/gtest.h>

#include "archive/text_to_number.h"

namespace zefora {
namespace {

struct NumberCase {
  const char* text;
  ValueProblem problem;
  double rule_reads;  // what the rule stores, which the check never changes
};

// Each form of number text: those a person reads as the rule does, and
// those the rule reads otherwise.
TEST(ValueTextCheckTest, NumberTexts) {
  // "-15,0" passes because the part before the comma is a whole plain number and only zeros
  // follow; "1.5,00" fails that test on its period and falls to the separator count; "        \t5"
  // is not plain because the trim removes only spaces, yet the rule reads 5 since it skips tabs;
  // the pound literal is split because "\xA35" would run the 5 into the hex escape.
  const NumberCase cases[] = {
      // As a person reads them.
      {"", ValueProblem::kNone, 0},
      {"            ", ValueProblem::kNone, 0},
      {"000000000000", ValueProblem::kNone, 0},
      {"     1500.50", ValueProblem::kNone, 1500.50},
      {"1500.50     ", ValueProblem::kNone, 1500.50},
      {"-12", ValueProblem::kNone, -12},
      {"+7", ValueProblem::kNone, 7},
      {"-     100.00", ValueProblem::kNone, -100},
      {"12.", ValueProblem::kNone, 12},
      {".5", ValueProblem::kNone, 0.5},
      {"0012.5", ValueProblem::kNone, 12.5},
      {"0.00", ValueProblem::kNone, 0},
      {"000001500,00", ValueProblem::kNone, 1500},  // the comma ends the number: the same value
      {"-15,0", ValueProblem::kNone, -15},
      // Long runs of blanks around the number (passed eight at a time).
      {"                        ", ValueProblem::kNone, 0},
      {"                1500.50", ValueProblem::kNone, 1500.50},
      {"1500.50                 ", ValueProblem::kNone, 1500.50},
      {"         -7         ", ValueProblem::kNone, -7},
      // Read otherwise.
      {"1500,50", ValueProblem::kDecimalComma, 1500},
      {"1,500", ValueProblem::kDecimalComma, 1},
      {"1500,05", ValueProblem::kDecimalComma, 1500},
      {"1.5,00", ValueProblem::kThousandsSeparator, 1.5},
      {"1.500,00", ValueProblem::kThousandsSeparator, 1.5},
      {"        1 500", ValueProblem::kBlankInside, 1500},
      {"        \t5", ValueProblem::kOtherCharacters, 5},
      {"1,500.00", ValueProblem::kThousandsSeparator, 1},
      {"1.500.000", ValueProblem::kThousandsSeparator, 1.5},
      {"ABC", ValueProblem::kLetters, 0},
      {"12O.00", ValueProblem::kLetters, 12},
      {"EUR 100", ValueProblem::kLetters, 0},
      {"\x80 100.00", ValueProblem::kCurrencySign, 0},
      {"100.00\x80", ValueProblem::kCurrencySign, 100},
      {"$100", ValueProblem::kCurrencySign, 0},
      {"\xA3" "5", ValueProblem::kCurrencySign, 0},
      {"1E3", ValueProblem::kExponent, 1000},
      {"2.5e-1", ValueProblem::kExponent, 0.25},
      {"9E9", ValueProblem::kExponent, 9e9},
      {"1E", ValueProblem::kLetters, 1},
      {"1 500", ValueProblem::kBlankInside, 1500},
      {"100-", ValueProblem::kOtherCharacters, 100},
      {"12/5", ValueProblem::kOtherCharacters, 12},
      {"-", ValueProblem::kOtherCharacters, 0},
      {"--5", ValueProblem::kOtherCharacters, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NumberTextProblem(c.text), c.problem) << ValueProblemText(NumberTextProblem(c.text));
    // The value is checked on every row, problem or not, since the check never alters what the
    // rule stores; "1E" lacks exponent digits, so it is named for its letter yet reads 1.
    EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.rule_reads);
  }
}

// Trimming only decides blankness; the length and digit test runs on the untrimmed text, which is
// why "2023013 " and " 1012023" are not dates, and "01010000" fails on year 0.
TEST(ValueTextCheckTest, DateTexts) {
  const struct {
    const char* text;
    ValueProblem problem;
  } cases[] = {
      {"        ", ValueProblem::kNone},
      {"00000000", ValueProblem::kNone},
      {"", ValueProblem::kNone},
      {"03012023", ValueProblem::kNone},
      {"29022024", ValueProblem::kNone},  // a leap year
      {"29022000", ValueProblem::kNone},
      {"31122023", ValueProblem::kNone},
      {"31022023", ValueProblem::kNotADate},
      {"29022023", ValueProblem::kNotADate},
      {"29021900", ValueProblem::kNotADate},  // 1900 was not a leap year
      {"31042023", ValueProblem::kNotADate},
      {"00012023", ValueProblem::kNotADate},
      {"01132023", ValueProblem::kNotADate},
      {"01010000", ValueProblem::kNotADate},
      {"2023-1-3", ValueProblem::kNotADate},
      {"2023013 ", ValueProblem::kNotADate},
      {" 1012023", ValueProblem::kNotADate},
      {"3/1/2023", ValueProblem::kNotADate},
      {"ABCDEFGH", ValueProblem::kNotADate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateTextProblem(c.text), c.problem);
  }
}

}  // namespace
}  // namespace zefora
