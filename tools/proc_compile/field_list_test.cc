/*
 * Tests for the parser of the readable field-list format, checked through the FieldList it fills
 * and the errors it returns. They cover a good list with two tables, CR LF line ends, a table of
 * malformed bodies each matched against the start of its first "file:line:" error, repeated FILLER
 * names, the required procedure line, renumbering, and type-code folding. The renumbering test
 * also feeds the rewritten text back to the parser to show which faults are left.
 */
#include "proc_compile/field_list.h"

#include <gtest/gtest.h>

namespace zefora::proc {
namespace {

// In table 4 the field lengths 1+5+2+8 make the record length 16, and in table 26 4+8 make 12. The
// word "int" becomes type code 6 and "amount" type code 8. "dec=3" on a double gives decimals
// indicator 4, since the indicator is decimals + 1.
constexpr char kGood[] =
    "# a comment\n"
    "procedure CER\n"
    "\n"
    "table 4 length 16 \"Percipienti\"   # the payees\n"
    "     1     1    1  text     TIPO_REC\n"
    "     2     2    5  text     COD_PERC\n"
    "     3     7    2  int      TIPO_PERS     combo\n"
    "     4     9    8  amount   IMPORTO\n"
    "table 26 length 12\n"
    "     1     1    4  104      NUM\n"
    "     2     5    8  double   VALORE        dec=3\n";

TEST(FieldListTest, ParsesTablesFieldsAndOptions) {
  FieldList list;
  std::vector<std::string> errors;
  // The message operand is evaluated only when the assertion fails, so errors[0] is read only when
  // the parse reports a fault.
  ASSERT_TRUE(ParseFieldList("CER.fields", kGood, &list, &errors)) << errors[0];
  EXPECT_EQ(list.procedure, "CER");
  ASSERT_EQ(list.tables.size(), 2u);
  const TableDef& t4 = list.tables[0];
  EXPECT_EQ(t4.number, 4);
  EXPECT_EQ(t4.length, 16);
  EXPECT_EQ(t4.description, "Percipienti");
  ASSERT_EQ(t4.fields.size(), 4u);
  EXPECT_EQ(t4.fields[2].name, "TIPO_PERS");
  EXPECT_EQ(t4.fields[2].type_code, 6);
  EXPECT_TRUE(t4.fields[2].combo);
  EXPECT_FALSE(t4.fields[1].combo);
  EXPECT_EQ(t4.fields[3].type_code, 8);
  EXPECT_EQ(t4.fields[3].decimals_indicator, 3);  // amount: two decimals
  // Line numbers are 1-based and count the comment line and the blank line: IMPORTO is the eighth
  // line of kGood.
  EXPECT_EQ(t4.fields[3].line, 8);
  const TableDef& t26 = list.tables[1];
  EXPECT_EQ(t26.fields[0].type_code, 104);  // kept as written, folded by the program
  EXPECT_EQ(t26.fields[1].decimals_indicator, 4);
  // FieldAt looks a field up by byte position. Position 8 is the second byte of TIPO_PERS (7..8),
  // 9 is the first byte of IMPORTO, and 17 lies past the 16-byte record, so it gives nullptr.
  EXPECT_EQ(FieldAt(t4, 8)->name, "TIPO_PERS");
  EXPECT_EQ(FieldAt(t4, 9)->name, "IMPORTO");
  EXPECT_EQ(FieldAt(t4, 17), nullptr);
}

// Each '\n' gets a '\r' in front of it. Reading the description back shows that the table line
// still parses completely.
TEST(FieldListTest, CrLfLinesAreAccepted) {
  std::string text = kGood;
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  FieldList list;
  std::vector<std::string> errors;
  EXPECT_TRUE(ParseFieldList("x", crlf, &list, &errors)) << errors[0];
  EXPECT_EQ(list.tables[0].description, "Percipienti");
}

struct BadCase {
  const char* what;
  const char* body;      // after "procedure CER\n"
  const char* expected;  // "x:LINE: ..." prefix of the first error
};

TEST(FieldListTest, ReportsFaultsWithFileAndLine) {
  const BadCase cases[] = {
      {"gap in positions", "table 1 length 3\n 1 1 1 text A\n 2 3 1 text B\n",
       "x:4: field 2 starts at position 3, but the previous fields end at 1"},
      {"numbering skips", "table 1 length 2\n 1 1 1 text A\n 3 2 1 text B\n", "x:4: field number 3 should be 2"},
      {"short of record length", "table 1 length 5\n 1 1 1 text A\n",
       "x:2: the fields of table 1 cover 1 bytes, but its record length is 5"},
      {"beyond record length", "table 1 length 1\n 1 1 2 text A\n",
       "x:3: field 1 ends at position 2, beyond the record length 1 of table 1"},
      {"integer of 4 bytes", "table 1 length 4\n 1 1 4 int A\n", "x:3: a field of type int is 2 bytes long, not 4"},
      {"date of 5", "table 1 length 5\n 1 1 5 date A\n", "x:3: a date field is 4, 6 or 8 characters long, not 5"},
      {"unknown type name", "table 1 length 1\n 1 1 1 txt A\n", "x:3: type \"txt\" is neither"},
      {"type folding to 0", "table 1 length 1\n 1 1 1 100 A\n",
       "x:3: type code 100 folds to 0, which the program does not know"},
      {"too long", "table 1 length 300\n 1 1 300 text A\n", "x:3: length \"300\" is not from 1 to 255"},
      {"bad name", "table 1 length 1\n 1 1 1 text A-B\n", "x:3: field name \"A-B\" is not"},
      {"duplicate name", "table 1 length 2\n 1 1 1 text A\n 2 2 1 text A\n",
       "x:4: field name A is already used at line 3"},
      {"duplicate table", "table 1 length 1\n 1 1 1 text A\ntable 1 length 1\n 1 1 1 text A\n",
       "x:4: table 1 is already described at line 2"},
      {"table number", "table 1000 length 1\n", "x:2: table number \"1000\" is not from 1 to 999"},
      {"field before table", " 1 1 1 text A\n", "x:2: a field comes before any \"table\" line"},
      {"unknown option", "table 1 length 1\n 1 1 1 text A combi\n", "x:3: unknown option \"combi\""},
      {"decimals on text", "table 1 length 1\n 1 1 1 text A dec=2\n",
       "x:3: \"dec=2\": only single and double fields carry decimals"},
      {"missing columns", "table 1 length 1\n 1 1 1 text\n", "x:3: write \"NUMBER POSITION LENGTH TYPE NAME"},
      {"unknown keyword", "tabel 1 length 1\n", "x:2: \"tabel\" is not a line of a field list"},
      {"unclosed quote", "table 1 length 1 \"Sostituti\n 1 1 1 text A\n", "x:2: a quoted text is not closed"},
  };
  // Each case gets a fresh list and error vector. rfind(expected, 0) == 0 is a prefix test, so the
  // full message may go on beyond the expected text.
  for (const BadCase& c : cases) {
    FieldList list;
    std::vector<std::string> errors;
    EXPECT_FALSE(ParseFieldList("x", std::string("procedure CER\n") + c.body, &list, &errors)) << c.what;
    ASSERT_FALSE(errors.empty()) << c.what;
    EXPECT_EQ(errors[0].rfind(c.expected, 0), 0u) << c.what << ": " << errors[0];
  }
}

TEST(FieldListTest, FillerMayRepeatAndProcedureIsRequired) {
  FieldList list;
  std::vector<std::string> errors;
  EXPECT_TRUE(ParseFieldList("x", "procedure IMP\ntable 801 length 2\n 1 1 1 text FILLER\n 2 2 1 text FILLER\n",
                             &list, &errors));
  errors.clear();
  EXPECT_FALSE(ParseFieldList("x", "table 801 length 1\n 1 1 1 text A\n", &list, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "x:1: the list names no procedure (a line \"procedure CODE\" comes first)");
}

// With check_numbering off, the out-of-order number 5 and position 9 are accepted. Renumbering
// makes COD_SOST field 2 at position 2 and TIPO_PERS field 3 at position 2+4=6. Lengths, types,
// names, options and comments are kept. Field lines are rewritten in fixed columns, and table
// lines stay as written.
TEST(FieldListTest, RenumberRewritesNumbersAndPositionsOnly) {
  const char* text =
      "procedure CER\n"
      "table 1 length 7   # agents\n"
      "  1 1 1 text TIPO_REC\n"
      "  5 9 4 text COD_SOST   # inserted before\n"
      "  2 2 2 int  TIPO_PERS combo\n"
      "table 2 length 2\n"
      "  1 1 1 text A\n"
      "  2 2 1 text B\n"
      "  3 3 1 text C  # one more: the list is now longer than the record\n";
  FieldList list;
  std::vector<std::string> errors;
  ASSERT_TRUE(ParseFieldList("x", text, &list, &errors, /*check_numbering=*/false));
  std::string renumbered = RenumberFieldList(text, list);
  EXPECT_EQ(renumbered,
            "procedure CER\n"
            "table 1 length 7   # agents\n"
            "     1     1    1  text     TIPO_REC\n"
            "     2     2    4  text     COD_SOST              # inserted before\n"
            "     3     6    2  int      TIPO_PERS            combo\n"
            "table 2 length 2\n"
            "     1     1    1  text     A\n"
            "     2     2    1  text     B\n"
            "     3     3    1  text     C                     # one more: the list is now longer than the record\n");
  // The compile then names what is left to do.
  errors.clear();
  EXPECT_FALSE(ParseFieldList("x", renumbered, &list, &errors));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "x:9: field 3 ends at position 3, beyond the record length 2 of table 2");
  EXPECT_EQ(errors[1], "x:6: the fields of table 2 cover 3 bytes, but its record length is 2");
}

// The pairs pin the folding band by band: 1 to 49 stay the same, 50 and 100 and 200 fold to 0, 99
// and 149 fold to 49, and 150 folds to 50.
TEST(FieldListTest, FoldTypeCode) {
  const std::pair<int, int> cases[] = {{1, 1},   {49, 49}, {50, 0},  {56, 6},    {99, 49}, {100, 0},
                                       {106, 6}, {149, 49}, {150, 50}, {200, 0}, {211, 11}};
  for (auto [code, folded] : cases) EXPECT_EQ(FoldTypeCode(code), folded) << code;
}

}  // namespace
}  // namespace zefora::proc
