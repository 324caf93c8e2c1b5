// Which fields of an input line are judged, and what the findings say is
// stored, on the demo procedure's input areas.
#include "import/value_findings.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/import_test_support.h"

namespace zefora {
namespace {

class ValueFindingsTest : public ImportFixture {
 protected:
  std::vector<ValueFinding> Find(int16_t table, const InputLine& line) {
    SetInput(table, line);
    return FindValuesToCheck(Area(table), table);
  }
  InputLine Line(int16_t table) { return InputLine(catalogue_.NrTabLen(table)); }
};

TEST_F(ValueFindingsTest, EachKindOfFieldSaysWhatItStores) {
  struct Case {
    const char* what;
    int16_t table;
    int column;
    std::string text;
    int last_column;  // 0: nothing to check
    std::string stored;
    ValueProblem problem;
  };
  const std::vector<Case> cases = {
      {"amount, decimal comma", 803, 135, "1500,50", 146, "1500.00", ValueProblem::kDecimalComma},
      {"amount, written as read", 803, 135, "1500.50", 0, "", ValueProblem::kNone},
      {"amount of CU-PRO", 804, 122, "1.500,00", 133, "1.50", ValueProblem::kThousandsSeparator},
      {"integer", 803, 632, "2,5", 634, "2", ValueProblem::kDecimalComma},
      {"date", 803, 74, "31022023", 81, "20230231", ValueProblem::kNotADate},
      {"date, blank", 803, 74, "        ", 0, "", ValueProblem::kNone},
      {"a condition keeps the row out", 803, 63, "A", 63, "0", ValueProblem::kLetters},
      {"a condition not met", 803, 823, "X", 823, "0", ValueProblem::kLetters},
      {"blank if zero: letters stored blank", 801, 23, "N/A", 36, "(blank)", ValueProblem::kLetters},
      {"blank if zero: a text with a number is kept", 801, 23, "06-1234", 0, "", ValueProblem::kNone},
      {"number right-justified", 801, 537, ",5", 538, "(blank)", ValueProblem::kDecimalComma},
      {"only if not zero", 801, 539, "A", 539, "(not written)", ValueProblem::kLetters},
      {"payee block C integer (not flagged: judged all the same)", 802, 351, "1E2", 353, "100",
       ValueProblem::kExponent},
      {"a plain text is not judged", 803, 90, "1500,50", 0, "", ValueProblem::kNone},
      {"agent's code", 801, 4, "RSSMRA85T10A562T", 19, "RSSMRA85T10A562T", ValueProblem::kWrongCheckCharacter},
      {"representative's code", 801, 692, "07643520568", 707, "07643520568", ValueProblem::kWrongCheckDigit},
      {"payee of an income line, omocodic", 804, 21, "RSSMRA85T10A56NS", 36, "RSSMRA85T10A56NS",
       ValueProblem::kWrongCheckCharacter},
      {"right code", 802, 4, "RSSMRA85T10A56NH", 0, "", ValueProblem::kNone},
      {"foreign code", 802, 4, "DE123456789", 0, "", ValueProblem::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputLine line = Line(c.table);
    line.Put(c.column, c.text);
    const std::vector<ValueFinding> found = Find(c.table, line);
    if (c.last_column == 0) {
      EXPECT_TRUE(found.empty()) << found.size() << " found, the first at " << found[0].first_column;
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first_column, c.column);
    EXPECT_EQ(found[0].last_column, c.last_column);
    EXPECT_EQ(found[0].text.substr(0, c.text.size()), c.text);
    EXPECT_EQ(found[0].stored, c.stored);
    EXPECT_EQ(found[0].problem, c.problem) << ValueProblemText(found[0].problem);
  }
}

TEST_F(ValueFindingsTest, EveryFieldOfTheLineInColumnOrderAndNothingWritten) {
  InputLine line = Line(803);
  line.Put(4, "RSSMRA85T10A562T").Put(195, "$5").Put(135, "ABC").Put(74, "2023-1-3");
  const std::string before(Area(26)->Buffer());
  const std::vector<ValueFinding> found = Find(803, line);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].first_column, 4);
  EXPECT_EQ(found[1].first_column, 74);
  EXPECT_EQ(found[2].first_column, 135);
  EXPECT_EQ(found[3].first_column, 195);
  EXPECT_EQ(found[3].problem, ValueProblem::kCurrencySign);
  EXPECT_EQ(Area(26)->Buffer(), before);
  EXPECT_TRUE(FindValuesToCheck(Area(803), 26).empty()) << "not an input table";
}

}  // namespace
}  // namespace zefora
