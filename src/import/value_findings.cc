#include "import/value_findings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// How a row's text is judged: the row's write decides it once.
enum class Check : uint8_t {
  kDate,         // DateTextProblem
  kNumber,       // NumberTextProblem
  kBlankIfZero,  // NumberTextProblem, only when the shaped text reads as 0
};

// A row of a layout table whose text may have a problem, with its check.
struct Candidate {
  const FieldMapping* row;
  Check check;
};

// The check of `row`; false for rows that read neither a number nor a date
// and so never have a problem.
bool CheckOf(const FieldMapping& row, Check* check) {
  if (row.form == WriteForm::kDate) {
    *check = Check::kDate;
  } else if (ReadsNumber(row)) {
    *check = Check::kNumber;
  } else if (BlankIfZero(row)) {
    *check = Check::kBlankIfZero;
  } else {
    return false;
  }
  return true;
}

// Whether the text that `row` writes for `text` reads as 0. Out of line:
// only a blank-if-zero text with a problem needs the shaped copy, and the
// common path then needs no frame for it.
[[gnu::noinline]] bool ShapedReadsZero(const FieldMapping& row, std::string_view text) {
  return TextToNumber(Shape(row, text)) == 0;
}

// The problem of `text` in `row` under `check`; kNone when the row reads it
// as a person would.
ValueProblem TextProblem(const FieldMapping& row, Check check, std::string_view text) {
  switch (check) {
    case Check::kDate:
      return DateTextProblem(text);
    case Check::kNumber:
      return NumberTextProblem(text);
    case Check::kBlankIfZero: {
      // A text stored as blanks when its numeric value is 0: only a text
      // that is not a zero to a person loses anything. A text without a
      // problem has none either way, and needs no shaped copy.
      const ValueProblem problem = NumberTextProblem(text);
      if (problem == ValueProblem::kNone || !ShapedReadsZero(row, text)) return ValueProblem::kNone;
      return problem;
    }
  }
  return ValueProblem::kNone;
}

// The rows of the layout tables of one input table that may have a
// problem, in table order. A row whose columns and check repeat an earlier
// candidate's is left out when the check judges the text alone (a date or
// a number): it would find what that candidate found, and a finding of
// those columns already stands.
std::vector<Candidate> CandidatesOf(int16_t input_table) {
  std::vector<Candidate> out;
  const std::span<const NamedLayout> families[] = {AgentLayouts(), PayeeLayouts(), IncomeLayouts()};
  for (std::span<const NamedLayout> layouts : families) {
    for (const NamedLayout& layout : layouts) {
      if (layout.input_table != input_table) continue;
      for (const FieldMapping& row : layout.rows) {
        Check check;
        if (!CheckOf(row, &check)) continue;
        const bool repeated =
            check != Check::kBlankIfZero && std::any_of(out.begin(), out.end(), [&](const Candidate& c) {
              return c.check == check && c.row->first_column == row.first_column &&
                     c.row->last_column == row.last_column;
            });
        if (!repeated) out.push_back({&row, check});
      }
    }
  }
  return out;
}

// The candidates of an input table, made once from the constant layout
// tables; none for a table that is not an input table.
std::span<const Candidate> CandidatesFor(int16_t input_table) {
  static const std::vector<Candidate> kAgent = CandidatesOf(kAgentInputTable);
  static const std::vector<Candidate> kPayee = CandidatesOf(kPayeeInputTable);
  static const std::vector<Candidate> kSelfEmployment = CandidatesOf(kSelfEmploymentInputTable);
  static const std::vector<Candidate> kCommission = CandidatesOf(kCommissionInputTable);
  switch (input_table) {
    case kAgentInputTable: return kAgent;
    case kPayeeInputTable: return kPayee;
    case kSelfEmploymentInputTable: return kSelfEmployment;
    case kCommissionInputTable: return kCommission;
    default: return {};
  }
}

// The index of the first NUL of `line`, or its length.
size_t NulFreeLength(std::string_view line) {
  const void* nul = std::memchr(line.data(), '\0', line.size());
  return nul == nullptr ? line.size() : static_cast<size_t>(static_cast<const char*>(nul) - line.data());
}

void AddLayoutFindings(ClsRs* input, int16_t input_table, std::vector<ValueFinding>* out) {
  const std::string_view line = input->Buffer();
  // A row's input bytes are judged as they stand when they lie inside the
  // line before its first NUL: the input area's upper-casing changes no
  // character that the checks tell apart (a letter stays a letter). Other
  // rows are judged as the area reads them.
  const size_t clean = NulFreeLength(line);
  std::string text;
  for (const Candidate& candidate : CandidatesFor(input_table)) {
    const FieldMapping& row = *candidate.row;
    const bool seen = std::any_of(out->begin(), out->end(), [&row](const ValueFinding& f) {
      return f.first_column == row.first_column && f.last_column == row.last_column;
    });
    if (seen) continue;
    const size_t first = static_cast<size_t>(row.first_column - 1);
    const size_t width = static_cast<size_t>(row.width());
    ValueProblem problem;
    if (row.first_column >= 1 && row.width() > 0 && first + width <= clean) {
      problem = TextProblem(row, candidate.check, line.substr(first, width));
    } else {
      text = ReadColumns(input, row.first_column, row.last_column, row.case_kept);
      problem = TextProblem(row, candidate.check, text);
    }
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
  std::string code;  // one buffer for the line's codes
  for (const CodeColumns& c : kFiscalCodeColumns) {
    if (c.input_table != input_table) continue;
    input->ReadCampoString(IprgOf(c.first), c.last - c.first + 1, &code);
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
  AddLayoutFindings(input, input_table, &findings);
  std::stable_sort(findings.begin(), findings.end(),
                   [](const ValueFinding& a, const ValueFinding& b) { return a.first_column < b.first_column; });
  return findings;
}

}  // namespace zefora
