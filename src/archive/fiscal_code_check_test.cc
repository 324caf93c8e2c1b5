#include "archive/fiscal_code_check.h"

#include <gtest/gtest.h>

namespace zefora {
namespace {

// RSSMRA85T10A562S is the well-known example of a person's code (Mario
// Rossi, 10 December 1985, San Giuliano Terme); its omocodic forms replace
// digits by letters from the right, and their check characters change.
TEST(FiscalCodeCheckTest, Verdicts) {
  const struct {
    const char* code;
    FiscalCodeVerdict verdict;
  } cases[] = {
      {"RSSMRA85T10A562S", FiscalCodeVerdict::kRight},
      {"RSSMRA85T10A562T", FiscalCodeVerdict::kWrongCheckCharacter},
      {"  RSSMRA85T10A562S  ", FiscalCodeVerdict::kRight},  // blanks around it
      // Omocodia: the last digit (2 -> N), then the last two (6 -> S).
      {"RSSMRA85T10A56NH", FiscalCodeVerdict::kRight},
      {"RSSMRA85T10A5SNT", FiscalCodeVerdict::kRight},
      {"RSSMRA85T10A56NS", FiscalCodeVerdict::kWrongCheckCharacter},
      // 11 digits: a VAT number, the fiscal code of a company.
      {"07643520567", FiscalCodeVerdict::kRight},
      {"00743110157", FiscalCodeVerdict::kRight},
      {"07643520568", FiscalCodeVerdict::kWrongCheckDigit},
      {"00743110158", FiscalCodeVerdict::kWrongCheckDigit},
      // Not judged: blank, other lengths, other forms.
      {"", FiscalCodeVerdict::kNotJudged},
      {"                ", FiscalCodeVerdict::kNotJudged},
      {"RSSMRA85T10A562", FiscalCodeVerdict::kNotJudged},
      {"0764352056", FiscalCodeVerdict::kNotJudged},
      {"076435205671", FiscalCodeVerdict::kNotJudged},
      {"0764352056A", FiscalCodeVerdict::kNotJudged},
      {"rssmra85t10a562s", FiscalCodeVerdict::kNotJudged},
      {"RSSMRA85Z10A562S", FiscalCodeVerdict::kNotJudged},  // Z is no month
      {"RSSMRA8AT10A562S", FiscalCodeVerdict::kNotJudged},  // A is no digit's letter
      {"DE123456789ABCDE", FiscalCodeVerdict::kNotJudged},  // a foreign code
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(JudgeFiscalCode(c.code), c.verdict);
  }
}

TEST(FiscalCodeCheckTest, CheckCharacters) {
  EXPECT_EQ(FiscalCodeCheckChar("RSSMRA85T10A562"), 'S');
  EXPECT_EQ(FiscalCodeCheckChar("RSSMRA85T10A56N"), 'H');
  EXPECT_EQ(FiscalCodeCheckChar("RSSMRA85T10A56"), '\0');
  EXPECT_EQ(FiscalCodeCheckChar("rssmra85t10a562"), '\0');
  EXPECT_EQ(VatCheckDigit("0764352056"), '7');
  EXPECT_EQ(VatCheckDigit("076435205"), '\0');
  EXPECT_EQ(VatCheckDigit("07643A2056"), '\0');
}

}  // namespace
}  // namespace zefora
