// Fiscal codes of persons and VAT numbers: known codes, the name rules, the
// codes that tell two people apart, and the checks.
#include "gen_input/fiscal_code.h"

#include <gtest/gtest.h>

namespace zefora::gen {
namespace {

TEST(FiscalCodeTest, KnownCodes) {
  struct Case {
    const char* surname;
    const char* first_name;
    bool female;
    CivilDate birth;
    const char* place;
    const char* code;
  };
  const Case cases[] = {
      // The two textbook examples.
      {"Rossi", "Mario", false, {1980, 1, 1}, "H501", "RSSMRA80A01H501U"},
      {"Moretti", "Matteo", false, {1925, 4, 9}, "F205", "MRTMTT25D09F205Z"},
      // The hand-written demo samples.
      {"Verdi", "Giulia", true, {1985, 5, 12}, "F839", "VRDGLI85E52F839N"},
      {"Esposito", "Antonio", false, {1970, 11, 23}, "A944", "SPSNTN70S23A944V"},
      {"M\xFCller", "Hans", false, {1968, 3, 10}, "Z112", "MLLHNS68C10Z112J"},
      {"Bianchi", "Luca", false, {1975, 3, 15}, "F205", "BNCLCU75C15F205O"},
      // A short surname padded with X, a first name of four consonants or
      // more (first, third, fourth), a woman's day plus 40, 29 February.
      {"Fo", "Gianfranco", true, {1990, 12, 31}, "D612", "FOXGFR90T71D612Y"},
      {"De Luca", "Ugo", true, {2000, 2, 29}, "Z404", "DLCGUO00B69Z404A"},
      // Apostrophes and blanks are no letters; accents are dropped.
      {"D'Angelo", "Niccol\xF2", false, {1975, 7, 4}, "F839", "DNGNCL75L04F839R"},
      {"Zan\xE8", "Bea", false, {1958, 10, 10}, "G273", "ZNABEA58R10G273Z"},
  };
  for (const Case& c : cases) {
    PersonIdentity person{c.surname, c.first_name, c.female, c.birth, c.place};
    EXPECT_EQ(PersonFiscalCode(person), c.code) << c.surname << " " << c.first_name;
    EXPECT_TRUE(IsValidPersonFiscalCode(c.code)) << c.code;
  }
}

TEST(FiscalCodeTest, OmocodiaReplacesDigitsFromTheRight) {
  PersonIdentity rossi{"Rossi", "Mario", false, {1980, 1, 1}, "H501"};
  EXPECT_EQ(PersonFiscalCode(rossi, 1), "RSSMRA80A01H50MM");
  EXPECT_EQ(PersonFiscalCode(rossi, 2), "RSSMRA80A01H5LMX");
  EXPECT_EQ(PersonFiscalCode(rossi, 7), "RSSMRAULALMHRLMD");
  for (int level = 0; level <= 7; ++level) EXPECT_TRUE(IsValidPersonFiscalCode(PersonFiscalCode(rossi, level)));
}

TEST(FiscalCodeTest, ChecksRefuseMalformedCodes) {
  for (const char* code : {"RSSMRA80A01H501A",     // wrong check character
                           "rssmra80a01h501u",     // lower case
                           "RSSMRA80A01H501",      // too short
                           "RSSMRA80Z01H501U",     // no month Z
                           "RSSMR480A01H501U",     // a digit among the name letters
                           "RSSMRA80A01H5O1U"}) {  // O is no omocodia letter
    EXPECT_FALSE(IsValidPersonFiscalCode(code)) << code;
  }
  EXPECT_EQ(FiscalCodeCheckChar("RSSMRA80A01H501"), 'U');
  EXPECT_EQ(FiscalCodeCheckChar("RSSMRA80A01H50"), '\0');
  EXPECT_EQ(FiscalCodeCheckChar("RSSMRA80A01H50-"), '\0');
}

TEST(VatNumberTest, CheckDigits) {
  // 01234567897 worked by hand: odd places 0+2+4+6+8 = 20; even places
  // doubled 2, 6, 10->1, 14->5, 18->9 = 23; 43 -> 7.
  for (const char* vat : {"01234567897", "04123456784", "09876543217", "07555123400", "05678123497", "00000000000"}) {
    EXPECT_TRUE(IsValidVatNumber(vat)) << vat;
    EXPECT_EQ(VatCheckDigit(std::string_view(vat).substr(0, 10)), vat[10]) << vat;
  }
  for (const char* vat : {"01234567890", "0123456789", "012345678970", "0123456789A", "A1234567897"}) {
    EXPECT_FALSE(IsValidVatNumber(vat)) << vat;
  }
}

}  // namespace
}  // namespace zefora::gen
