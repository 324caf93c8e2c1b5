#include "import/value_findings.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "archive/fiscal_code_check.h"
#include "archive/text_to_number.h"
#include "import/agent_import.h"
#include "import/field_mapping.h"
#include "import/income_layouts.h"
#include "import/payee_import.h"

namespace zefora {

namespace {

// Where the input lines name a fiscal code: the agent's or payee's own
// (columns 4-19 of every file), the agent's representative (CU-ANA
// 692-707), and the payee of an income line (CU-AUT, CU-PRO 21-36).
struct CodeColumns {
  int16_t input_table;
  int first, last;
};
constexpr CodeColumns kFiscalCodeColumns[] = {
    {kAgentInputTable, 4, 19},          {kAgentInputTable, 692, 707},
    {kPayeeInputTable, 4, 19},          {kSelfEmploymentInputTable, 4, 19},
    {kSelfEmploymentInputTable, 21, 36}, {kCommissionInputTable, 4, 19},
    {kCommissionInputTable, 21, 36},
};

constexpr char kBlank[] = "(blank)";
constexpr char kNotWritten[] = "(not written)";

bool ReadsNumber(const FieldMapping& row) {
  return row.form == WriteForm::kInteger || row.form == WriteForm::kComboInteger || row.form == WriteForm::kAmount ||
         row.condition != Condition::kAlways || row.shaping == Shaping::kNumberRightJustified;
}

bool BlankIfZero(const FieldMapping& row) {
  return row.form == WriteForm::kTextBlankIfZero || row.form == WriteForm::kComboTextBlankIfZero;
}

std::string Trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// What the write of `row` stores for `text`, as text (the combo check may
// still replace a combo's value by its list's first).
std::string StoredText(const FieldMapping& row, std::string_view text) {
  if (!ConditionHolds(row, text)) return kNotWritten;
  const std::string shaped = Shape(row, text);
  char number[48];
  switch (row.form) {
    case WriteForm::kAmount:
      std::snprintf(number, sizeof number, "%.2f", TextToNumber(shaped));
      return number;
    case WriteForm::kInteger:
    case WriteForm::kComboInteger:
      return std::to_string(IntegerOfText(shaped));
    case WriteForm::kDate: {
      // DDMMYYYY is stored as YYYYMMDD, character by character.
      std::string t = shaped;
      t.resize(8, ' ');
      return t.substr(4, 4) + t.substr(2, 2) + t.substr(0, 2);
    }
    case WriteForm::kTextBlankIfZero:
    case WriteForm::kComboTextBlankIfZero:
      if (TextToNumber(shaped) == 0) return kBlank;
      return Trimmed(shaped);
    case WriteForm::kText:
    case WriteForm::kComboText:
      return Trimmed(shaped);
  }
  return Trimmed(shaped);
}

// The problem of the text of `row`; kNone when the row reads it as a
// person would.
ValueProblem RowProblem(const FieldMapping& row, std::string_view text) {
  if (row.form == WriteForm::kDate) return DateTextProblem(text);
  if (ReadsNumber(row)) return NumberTextProblem(text);
  // A text stored as blanks when its numeric value is 0: only a text that
  // is not a zero to a person loses anything.
  if (BlankIfZero(row) && TextToNumber(Shape(row, text)) == 0) return NumberTextProblem(text);
  return ValueProblem::kNone;
}

// Whether RowProblem may find anything in a text of `row`: rows that read
// neither a number nor a date never have a problem.
bool MayHaveProblem(const FieldMapping& row) {
  return row.form == WriteForm::kDate || ReadsNumber(row) || BlankIfZero(row);
}

// The problem of `row` in the line held by `input` (whose bytes are
// `line`). The input bytes are judged as they stand when they lie inside the
// line and hold no NUL: the input area's upper-casing changes no character
// that the checks tell apart (a letter stays a letter).
ValueProblem LineRowProblem(ClsRs* input, std::string_view line, const FieldMapping& row, std::string* text) {
  const size_t first = static_cast<size_t>(row.first_column - 1);
  const size_t width = static_cast<size_t>(row.width());
  if (row.first_column >= 1 && row.width() > 0 && first + width <= line.size()) {
    const std::string_view bytes = line.substr(first, width);
    if (bytes.find('\0') == std::string_view::npos) return RowProblem(row, bytes);
  }
  *text = ReadColumns(input, row.first_column, row.last_column, row.case_kept);
  return RowProblem(row, *text);
}

void AddLayoutFindings(ClsRs* input, std::span<const FieldMapping> rows, std::vector<ValueFinding>* out) {
  const std::string_view line = input->Buffer();
  std::string text;
  for (const FieldMapping& row : rows) {
    if (!MayHaveProblem(row)) continue;
    const bool seen = std::any_of(out->begin(), out->end(), [&row](const ValueFinding& f) {
      return f.first_column == row.first_column && f.last_column == row.last_column;
    });
    if (seen) continue;
    const ValueProblem problem = LineRowProblem(input, line, row, &text);
    if (problem == ValueProblem::kNone) continue;
    // The finding shows the text as the area reads it.
    text = ReadColumns(input, row.first_column, row.last_column, row.case_kept);
    ValueFinding f;
    f.first_column = row.first_column;
    f.last_column = row.last_column;
    f.text = text;
    f.stored = StoredText(row, text);
    f.problem = problem;
    out->push_back(std::move(f));
  }
}

void AddCodeFindings(ClsRs* input, int16_t input_table, std::vector<ValueFinding>* out) {
  for (const CodeColumns& c : kFiscalCodeColumns) {
    if (c.input_table != input_table) continue;
    std::string code = ReadColumns(input, c.first, c.last);
    ValueProblem problem = ValueProblem::kNone;
    switch (JudgeFiscalCode(code)) {
      case FiscalCodeVerdict::kWrongCheckCharacter: problem = ValueProblem::kWrongCheckCharacter; break;
      case FiscalCodeVerdict::kWrongCheckDigit: problem = ValueProblem::kWrongCheckDigit; break;
      case FiscalCodeVerdict::kNotJudged:
      case FiscalCodeVerdict::kRight:
        break;
    }
    if (problem == ValueProblem::kNone) continue;
    ValueFinding f;
    f.first_column = c.first;
    f.last_column = c.last;
    f.text = code;
    f.stored = Trimmed(code);  // stored as it is: the code is the record's key
    f.problem = problem;
    out->push_back(std::move(f));
  }
}

}  // namespace

std::vector<ValueFinding> FindValuesToCheck(ClsRs* input, int16_t input_table) {
  std::vector<ValueFinding> findings;
  if (input == nullptr) return findings;
  AddCodeFindings(input, input_table, &findings);
  const std::span<const NamedLayout> families[] = {AgentLayouts(), PayeeLayouts(), IncomeLayouts()};
  for (std::span<const NamedLayout> layouts : families) {
    for (const NamedLayout& layout : layouts) {
      if (layout.input_table == input_table) AddLayoutFindings(input, layout.rows, &findings);
    }
  }
  std::stable_sort(findings.begin(), findings.end(),
                   [](const ValueFinding& a, const ValueFinding& b) { return a.first_column < b.first_column; });
  return findings;
}

}  // namespace zefora
