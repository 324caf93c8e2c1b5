// Which fields of an input line are judged, and what the findings say is
// stored, on the demo procedure's input areas.
#include "import/value_findings.h"

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/text_to_number.h"
#include "import/agent_import.h"
#include "import/field_mapping.h"
#include "import/import_test_support.h"
#include "import/income_layouts.h"
#include "import/payee_import.h"

namespace zefora {
namespace {

// Fixture: Find puts a line into the area of `table` and judges it as that same input table; Line
// makes a blank line as long as the catalogue's record length for the table; SetInputText puts the
// text from column 1 of an InputLine(0).
class ValueFindingsTest : public ImportFixture {
 protected:
  std::vector<ValueFinding> Find(int16_t table, const InputLine& line) {
    SetInput(table, line);
    return FindValuesToCheck(Area(table), table);
  }
  InputLine Line(int16_t table) { return InputLine(catalogue_.NrTabLen(table)); }
  void SetInputText(int16_t table, const std::string& text) { SetInput(table, InputLine(0).Put(1, text)); }
};

// Each case writes one text into an otherwise blank line of its table and expects exactly one
// finding, or none. For example, the date "31022023" at 74 is judged kNotADate and reported as
// stored "20230231", DDMMYYYY turned to YYYYMMDD character by character.
TEST_F(ValueFindingsTest, EachKindOfFieldSaysWhatItStores) {
  struct Case {
    const char* what;
    int16_t table;
    int column;
    std::string text;
    // When 0, the case expects no finding at all and the later fields are not looked at.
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
      // The streamed message is evaluated only when the expectation fails, so found[0] is read
      // only when the vector is not empty.
      EXPECT_TRUE(found.empty()) << found.size() << " found, the first at " << found[0].first_column;
      continue;
    }
    // An ASSERT returns from the test, so the first case without exactly one finding leaves the
    // later cases unchecked.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first_column, c.column);
    EXPECT_EQ(found[0].last_column, c.last_column);
    // Compared as a prefix because the finding's text spans all the row's columns, trailing blanks
    // kept: "1500,50" at 135-146 reads as "1500,50" and five blanks.
    EXPECT_EQ(found[0].text.substr(0, c.text.size()), c.text);
    EXPECT_EQ(found[0].stored, c.stored);
    EXPECT_EQ(found[0].problem, c.problem) << ValueProblemText(found[0].problem);
  }
}

// The four problems are put in out of column order, so the check of 4, 74, 135, 195 shows the
// sort; the buffer of area 26 compared before and after shows the call writes nothing there.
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
  // Table 26 has no layout candidates and no fiscal-code columns, so nothing is judged even on a
  // line that has problems.
  EXPECT_TRUE(FindValuesToCheck(Area(803), 26).empty()) << "not an input table";
}


// The findings of a line read row by row: every row of every layout table
// of the input table, in table order, its text read through the area and
// judged by what the row's write reads (a date, a number, or a text stored
// blank when it reads as 0), columns already found skipped. The code
// findings are left out: FindValuesToCheck's own, compared as they are.
struct RowFinding {
  int first_column, last_column;
  std::string text;
  ValueProblem problem;
  // The defaulted equality lets EXPECT_EQ compare whole vectors of findings; PrintTo below makes
  // gtest show them readably when they differ.
  bool operator==(const RowFinding&) const = default;
};

void PrintTo(const RowFinding& f, std::ostream* os) {
  *os << "columns " << f.first_column << "-" << f.last_column << " \"" << f.text << "\" "
      << ValueProblemText(f.problem);
}

// The code findings come in as `found`, so their columns are skipped just as AddLayoutFindings
// skips columns already found. Unlike FindValuesToCheck this always reads through ReadColumns,
// keeps repeated rows and shapes before judging; equal results show those shortcuts change no
// finding.
std::vector<RowFinding> FindRowByRow(ClsRs* input, int16_t input_table, std::vector<RowFinding> found) {
  for (auto family : {AgentLayouts(), PayeeLayouts(), IncomeLayouts()}) {
    for (const NamedLayout& layout : family) {
      if (layout.input_table != input_table) continue;
      for (const FieldMapping& row : layout.rows) {
        const bool seen = std::any_of(found.begin(), found.end(), [&](const RowFinding& f) {
          return f.first_column == row.first_column && f.last_column == row.last_column;
        });
        if (seen) continue;
        const std::string text = ReadColumns(input, row.first_column, row.last_column, row.case_kept);
        const bool reads_number = row.form == WriteForm::kInteger || row.form == WriteForm::kComboInteger ||
                                  row.form == WriteForm::kAmount || row.condition != Condition::kAlways ||
                                  row.shaping == Shaping::kNumberRightJustified;
        const bool blank_if_zero =
            row.form == WriteForm::kTextBlankIfZero || row.form == WriteForm::kComboTextBlankIfZero;
        ValueProblem problem = ValueProblem::kNone;
        if (row.form == WriteForm::kDate) {
          problem = DateTextProblem(text);
        } else if (reads_number || (blank_if_zero && TextToNumber(Shape(row, text)) == 0)) {
          problem = NumberTextProblem(text);
        }
        if (problem != ValueProblem::kNone) found.push_back({row.first_column, row.last_column, text, problem});
      }
    }
  }
  // Stable, as in FindValuesToCheck, so findings with the same first column keep their order and
  // the vectors compare element by element.
  std::stable_sort(found.begin(), found.end(),
                   [](const RowFinding& a, const RowFinding& b) { return a.first_column < b.first_column; });
  return found;
}

// Random lines of awkward texts (NULs, lower case, commas, exponents,
// letters, signs, blanks inside), whole or cut short (the rest of the area
// NULs), on the four input tables: the same findings as the row-by-row
// reading, upper-casing on and off.
TEST_F(ValueFindingsTest, TheSameFindingsAsReadingEveryRow) {
  const char* const pieces[] = {"000002610.00", "2610,50", "1.500,00", "26lO.00", "1E3", "-12.5", "+ 7", "x",
                                "31022023",     "01012023", "29022024", "0",       "00", "1 2", "$5", "\x80",
                                "-",            ".",        "12.",      ".5",      "àè", "e",   "N/A"};
  // A fixed seed makes every run build the same lines, so a failing round can be rerun by its
  // number.
  std::mt19937 rng(11);
  std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  int judged = 0;
  for (int16_t table : {801, 802, 803, 804}) {
    const size_t length = static_cast<size_t>(catalogue_.NrTabLen(table));
    for (int round = 0; round < 40; ++round) {
      std::string line(round % 4 == 3 ? length / 2 : length, ' ');
      for (size_t at = 0; at < line.size();) {
        const int p = percent(rng);
        // Per column: 3 in 100 a NUL, 67 left blank, 30 a whole piece, cut short when it reaches
        // the line's end.
        if (p < 3) {
          line[at++] = '\0';
        } else if (p < 70) {
          ++at;
        } else {
          for (const char* c = pieces[piece(rng)]; *c != '\0' && at < line.size(); ++c) line[at++] = *c;
        }
      }
      SetInputText(table, line);
      // Upper-casing is on in even rounds, so each table is tried both ways over its 40 rounds.
      Area(table)->UcaseString(round % 2 == 0);
      const std::vector<ValueFinding> found = FindValuesToCheck(Area(table), table);
      std::vector<RowFinding> codes, by_rows;
      // Every finding is compared, but only the fiscal-code ones seed the row-by-row reading,
      // since it does not judge codes itself.
      for (const ValueFinding& f : found) {
        by_rows.push_back({f.first_column, f.last_column, f.text, f.problem});
        if (f.problem == ValueProblem::kWrongCheckCharacter || f.problem == ValueProblem::kWrongCheckDigit) {
          codes.push_back(by_rows.back());
        }
      }
      EXPECT_EQ(by_rows, FindRowByRow(Area(table), table, codes)) << "table " << table << " round " << round;
      judged += static_cast<int>(found.size());
    }
  }
  // Guards against an empty comparison: with no problems produced, all 160 lines would match
  // trivially.
  EXPECT_GT(judged, 100) << "the lines hold problems to find";
}

}  // namespace
}  // namespace zefora
