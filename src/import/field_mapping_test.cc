// The field transformations and every write form of a layout row, applied
// to the demo procedure's areas.
#include "import/field_mapping.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/viru32.h"
#include "import/field_transforms.h"
#include "import/import_test_support.h"

namespace zefora {
namespace {

// XFlag gives "X" only for a single X in either case; anything else, including " X" and "XX",
// gives the empty text.
TEST(FieldTransformsTest, XFlagAndZeroPad) {
  EXPECT_EQ(XFlag("X"), "X");
  EXPECT_EQ(XFlag("x"), "X");
  for (const char* other : {"", " ", "Y", "XX", " X", "1"}) EXPECT_EQ(XFlag(other), "") << other;

  // The text is held by the case, so that one of NULs keeps its length.
  struct Case {
    std::string text;
    int n;
    const char* expected;
  };
  // ZeroPad trims blanks and keeps the rightmost n characters of a longer text ("1234" to "234").
  // It pads letters as well as digits, and gives the empty text for a text of only blanks or NULs.
  for (const Case& c : std::vector<Case>{{"5", 3, "005"},
                                         {" 5 ", 3, "005"},
                                         {"1234", 3, "234"},
                                         {"", 3, ""},
                                         {"   ", 3, ""},
                                         {std::string("\0\0", 2), 2, ""},
                                         {"00", 2, "00"},
                                         {"AB", 4, "00AB"},
                                         {"7", 2, "07"}}) {
    EXPECT_EQ(ZeroPad(c.text, c.n), c.expected) << "'" << c.text << "' " << c.n;
  }
  // A mix of NULs and a blank counts as empty too.
  EXPECT_EQ(ZeroPad(std::string("\0 \0", 3), 2), "");

  // LeftJustified drops leading blanks, then pads or cuts to the length. TrimmedTo also drops
  // trailing blanks, and pads a text of blanks back to its length.
  EXPECT_EQ(LeftJustified("  ABC", 5), "ABC  ");
  EXPECT_EQ(LeftJustified("  ABCDEFGH", 4), "ABCD");
  EXPECT_EQ(TrimmedTo(" A", 2), "A ");
  EXPECT_EQ(TrimmedTo("  ", 2), "  ");
}

TEST(FieldTransformsTest, IntegerOfTextRoundsHalfToEvenAndStaysInRange) {
  struct Case {
    const char* text;
    int16_t expected;
  };
  // Halves go to the even neighbour, and a comma ends the number ("1,9" is 1). Blanks inside the
  // digits are ignored, a text with no number is 0, and values past the 16-bit range stay at its
  // ends.
  for (const Case& c : std::vector<Case>{{"2.5", 2},
                                         {"3.5", 4},
                                         {"-2.5", -2},
                                         {"2.51", 3},
                                         {"1,9", 1},
                                         {" 1 2", 12},
                                         {"ABC", 0},
                                         {"", 0},
                                         {"9E9", 32767},
                                         {"-9E9", -32768},
                                         {"32767.4", 32767}}) {
    EXPECT_EQ(IntegerOfText(c.text), c.expected) << c.text;
  }
}

// One row applied to a new record of the target table; the bytes of the
// target field afterwards.
class FieldMappingTest : public ImportFixture {
 protected:
  // Each call starts a fresh target record and a blank input line of the input table's own length,
  // so no case leaks into the next. The value goes at the row's first column, and the raw bytes
  // returned show NULs where nothing was stored.
  std::string Apply(int16_t input_table, int16_t target_table, const FieldMapping& row, const std::string& value) {
    NewRecord(target_table);
    InputLine line(catalogue_.NrTabLen(input_table));
    line.Put(row.first_column, value);
    SetInput(input_table, line);
    CopyField(Area(input_table), Area(target_table), row);
    return Bytes(target_table, row.position, row.length);
  }
  // By default input table 803 is written into table 26.
  std::string Apply(const FieldMapping& row, const std::string& value) { return Apply(803, 26, row, value); }

  // A new record's field is all NULs until it is written, so Nuls(n) as the expected value means
  // the write stored nothing.
  static std::string Nuls(int n) { return std::string(static_cast<size_t>(n), '\0'); }
};

TEST_F(FieldMappingTest, EveryWriteForm) {
  using namespace layout;
  struct Case {
    const char* what;
    FieldMapping row;
    std::string input;
    std::string expected;
  };
  // Letters under blank if zero read as 0 and are stored blank. A comma in an amount ends the
  // number, giving 1234, and an amount of 0 leaves the field unwritten.
  const std::vector<Case> cases = {
      {"text is upper-cased", Text(64, 73, 160, 10), "abc d", "ABC D     "},
      {"text cut to the field", Text(64, 73, 160, 3), "abcdef", "ABC"},
      {"case kept", Text(64, 73, 160, 10).CaseKept(), "abc D", "abc D     "},
      {"blank if zero: zeros", TextBz(131, 134, 543, 4), "0000", Nuls(4)},
      {"blank if zero: letters", TextBz(131, 134, 543, 4), "AB12", Nuls(4)},
      {"blank if zero: a number", TextBz(131, 134, 543, 4), "0012", "0012"},
      {"blank text over NULs stores nothing", Text(64, 73, 160, 10), "", Nuls(10)},
      {"integer halves to even (down)", Integer(632, 634, 724), "2.5", MKI(2)},
      {"integer halves to even (up)", Integer(632, 634, 724), "3.5", MKI(4)},
      {"integer with blanks inside", Integer(632, 634, 724), "1 2", MKI(12)},
      {"integer beyond the range", Integer(632, 634, 724), "9E9", MKI(32767)},
      {"amount unscaled", Amount(135, 146, 212), "000000012345", MKD(12345)},
      {"amount with period", Amount(135, 146, 212), "1234.56", MKD(1234.56)},
      {"amount with comma", Amount(135, 146, 212), "1234,56", MKD(1234)},
      {"amount of zero stores nothing", Amount(135, 146, 212), "000000000000", Nuls(8)},
      {"date day-first to year-first", Date(74, 81, 106), "31122023", "20231231"},
      {"blank date", Date(74, 81, 106), "        ", Nuls(8)},
      {"X flag", Flag(62, 159), "x", "X"},
      {"X flag of another letter", Flag(62, 159), "Y", Nuls(1)},
      {"zero-padded", ZeroPadded(82, 83, 210, 2), "7", "07"},
      {"zero-padded zeros are blank", ZeroPadded(82, 83, 210, 2), "00", Nuls(2)},
      {"zero-padded blank", ZeroPadded(82, 83, 210, 2), "  ", Nuls(2)},
      {"trimmed", TrimmedText(88, 89, 114, 2), " A", "A "},
      {"left-justified", LeftJustifiedText(64, 73, 160, 5), "  AB", "AB   "},
      {"only if: in the set", ComboInteger(470, 470, 94, 14).OnlyIf({0, 2}), "2", MKI(2)},
      {"only if: outside the set", ComboInteger(470, 470, 94, 14).OnlyIf({0, 2}), "1", Nuls(2)},
      {"combo integer allowed", ComboInteger(207, 208, 498, 66), "30", MKI(30)},
      {"combo integer replaced by the first value", ComboInteger(207, 208, 498, 66), "31", MKI(0)},
  };
  // The label of each case names the one that fails.
  for (const Case& c : cases) EXPECT_EQ(Apply(c.row, c.input), c.expected) << c.what;
}

TEST_F(FieldMappingTest, ComboTextAndTheOtherPersonShapes) {
  using namespace layout;
  // Table 1, field 66 allows "M", " ", "F".
  EXPECT_EQ(Apply(801, 1, ComboText(344, 344, 484, 1, 66), "f"), "F");
  // "X" is not among field 66's values, so the combo check stores the first one, "M".
  EXPECT_EQ(Apply(801, 1, ComboText(344, 344, 484, 1, 66), "X"), "M");
  // Field 99 allows "10".."59", "  ", " 1".." 9": the number right-justified.
  const FieldMapping nature = ComboTextBz(537, 538, 841, 2, 99).Shaped(Shaping::kNumberRightJustified);
  EXPECT_EQ(Apply(801, 1, nature, "7 "), " 7");
  EXPECT_EQ(Apply(801, 1, nature, "07"), " 7");
  EXPECT_EQ(Apply(801, 1, nature, "12"), "12");
  EXPECT_EQ(Apply(801, 1, nature, "  "), Nuls(2));  // 0: blank, an allowed value
  EXPECT_EQ(Apply(801, 1, nature, "99"), "10");      // not allowed: the first value
  // Column 539 only when not 0: a blank and the digit.
  const FieldMapping situation =
      ComboTextBz(539, 539, 843, 2, 100).Shaped(Shaping::kBlankThenText).OnlyIfNotZero();
  // A blank reads as 0 just like "0", so both fail OnlyIfNotZero and leave the field NUL, while
  // "3" is written as " 3".
  EXPECT_EQ(Apply(801, 1, situation, "3"), " 3");
  EXPECT_EQ(Apply(801, 1, situation, "0"), Nuls(2));
  EXPECT_EQ(Apply(801, 1, situation, " "), Nuls(2));
}

TEST_F(FieldMappingTest, CaseKeptReadLeavesUpperCasingOn) {
  using namespace layout;
  // The case-kept read switches upper-casing off only for itself. Afterwards the area's setting is
  // on again, and a plain read of the same columns comes back upper-cased.
  Apply(Text(64, 73, 160, 10).CaseKept(), "abc");
  EXPECT_TRUE(Area(803)->UcaseString());
  EXPECT_EQ(ReadColumns(Area(803), 64, 66), "ABC");
}

TEST_F(FieldMappingTest, WritesThatChangeNothingLeaveTheAreaUnchanged) {
  using namespace layout;
  const FieldMapping rows[] = {Text(64, 73, 160, 10), TextBz(131, 134, 543, 4), Amount(135, 146, 212),
                               Integer(632, 634, 724), Date(74, 81, 106), Flag(62, 159)};
  // Over a new record, blank input gives values the fields already hold, so no accessor stores
  // anything and AreaUpd stays false. One letter in the text row is enough to set it.
  NewRecord(26);
  SetInput(803, InputLine(970));  // all blank
  CopyFields(Area(803), Area(26), rows);
  EXPECT_FALSE(Area(26)->AreaUpd());
  SetInput(803, InputLine(970).Put(64, "A"));
  CopyFields(Area(803), Area(26), rows);
  EXPECT_TRUE(Area(26)->AreaUpd());
}

TEST_F(FieldMappingTest, FollowUpRunsAfterItsRowWithTheInputText) {
  using namespace layout;
  const FieldMapping rows[] = {Text(64, 73, 160, 10).Then(FollowUp::kNationDescription), Text(90, 129, 170, 40)};
  NewRecord(26);
  SetInput(803, InputLine(970).Put(64, "ab").Put(90, "later"));
  std::vector<std::string> seen;
  // The handler records its row's input text, that row's stored field, and the second row's field
  // at the moment it runs.
  CopyFields(Area(803), Area(26), rows, [&](const FieldMapping& row, std::string_view text) {
    seen.push_back(std::string(text) + "|" + Stored(26, row.position, 2) + "|" + Stored(26, 170, 5));
  });
  ASSERT_EQ(seen.size(), 1u);
  // There is one call only, since the second row has no follow-up. The text is the ten columns as
  // read, upper-cased and padded, and field 160 already holds "AB". Field 170 is still blank
  // because the later row has not been written yet.
  EXPECT_EQ(seen[0], "AB        |AB|     ");
}

}  // namespace
}  // namespace zefora
