/*
 * Turns a layout table into a list of precomputed steps for one pair of record lengths, then
 * applies those steps to each input line. The constructor sorts each row once through KindOf: rows
 * that lie wholly inside both records and are read as they stand get a direct conversion, and
 * every other row falls back to CopyField. Apply scans the line once for its first NUL and parses
 * each step's number at most once. NumberText, the follow-up text and CopyField all share the
 * single text_ buffer. FieldPlans keeps one plan per rows span and lengths, made on the first
 * Copy.
 */
#include "import/field_plan.h"

#include <cstring>

#include "archive/text_to_number.h"
#include "platform/cp1252.h"

namespace zefora {

namespace {

// Amounts are stored with two decimals (iDec is decimals + 1).
constexpr int kAmountDec = 3;
constexpr int kIntegerLength = 2;
constexpr int kAmountLength = 8;
constexpr int kDateLength = 8;

// The bytes that the write of `row` touches in the target record.
int TargetLength(const FieldMapping& row) {
  // Integers, amounts and dates have fixed stored widths, so row.length counts only for the other
  // forms.
  switch (row.form) {
    case WriteForm::kInteger:
    case WriteForm::kComboInteger:
      return kIntegerLength;
    case WriteForm::kAmount:
      return kAmountLength;
    case WriteForm::kDate:
      return kDateLength;
    default:
      return row.length;
  }
}

// The text of `source` as the input area reads it: NULs as blanks,
// upper-cased when `upper`, blank-padded to `width`.
void ReadText(std::string_view source, bool upper, size_t width, std::string* text) {
  // Blank-filling first leaves the tail blank when the source is shorter than the width.
  text->assign(width, ' ');
  char* out = text->data();
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i] == '\0' ? ' ' : source[i];
    out[i] = upper ? UpperCp1252(c) : c;
  }
}

}  // namespace

FieldPlan::StepKind FieldPlan::KindOf(const FieldMapping& row, int input_length, int target_length) {
  // Rows that lie partly outside their records read or write only part of
  // a field: CopyField knows how.
  const bool inside = row.first_column >= 1 && row.last_column >= row.first_column &&
                      row.last_column <= input_length && row.position >= 1 &&
                      row.position - 1 + TargetLength(row) <= target_length && TargetLength(row) > 0;
  // Example: an amount (8 bytes) at position 10 in a 16-byte target ends at byte 17, so it is not
  // inside and takes CopyField. Shaped rows take CopyField even when they are inside.
  if (!inside || row.shaping != Shaping::kAsRead) return StepKind::kAsCopyField;
  switch (row.form) {
    case WriteForm::kText:
      return StepKind::kText;
    case WriteForm::kTextBlankIfZero:
      return StepKind::kTextBlankIfZero;
    case WriteForm::kInteger:
      return StepKind::kInteger;
    case WriteForm::kComboInteger:
      return StepKind::kComboInteger;
    case WriteForm::kAmount:
      return StepKind::kAmount;
    case WriteForm::kDate:
      return StepKind::kDate;
    // Combo texts have no direct step and take the general write.
    case WriteForm::kComboText:
    case WriteForm::kComboTextBlankIfZero:
      break;
  }
  return StepKind::kAsCopyField;
}

FieldPlan::FieldPlan(std::span<const FieldMapping> rows, int input_length, int target_length)
    : rows_(rows), input_length_(input_length), target_length_(target_length) {
  steps_.reserve(rows.size());
  for (const FieldMapping& row : rows) {
    Step step;
    step.kind = KindOf(row, input_length, target_length);
    step.row = &row;
    step.case_kept = row.case_kept;
    step.condition = row.condition;
    step.follow_up = row.follow_up != FollowUp::kNone;
    step.length = row.length;
    step.ip = row.ip;
    // Only direct steps use source, width and iprg, because CopyField steps read everything from
    // the row.
    if (step.kind != StepKind::kAsCopyField) {
      // The source index is zero-based, so first_column 5 gives byte index 4.
      step.source = static_cast<uint16_t>(row.first_column - 1);
      step.width = static_cast<uint16_t>(row.width());
      step.iprg = IprgOf(row.position);
    }
    steps_.push_back(step);
  }
}

std::string_view FieldPlan::NumberText(const Step& step, std::string_view source, size_t clean) {
  // Example: source 4, width 4 and clean 10 give 8 <= 10, so the input bytes are passed as they
  // are. If the first NUL is at index 6, clean is 6, and the bytes are copied with NULs as blanks.
  // The copy lives in text_, so the returned view holds only until text_ is next written.
  if (static_cast<size_t>(step.source) + step.width <= clean) return source;
  ReadText(source, false, source.size(), &text_);
  return text_;
}

void FieldPlan::Apply(ClsRs* input, ClsRs* target, const FollowUpHandler& follow_up) {
  const std::string_view line = input->Buffer();
  const bool input_upper = input->UcaseString();
  // Where the line's first NUL lies: the bytes before it are read as they
  // stand, with one search a line.
  const void* nul = std::memchr(line.data(), '\0', line.size());
  // With no NUL, clean is the whole line, so every step reads its bytes directly.
  const size_t clean = nul == nullptr ? line.size() : static_cast<size_t>(static_cast<const char*>(nul) - line.data());
  for (const Step& step : steps_) {
    if (step.kind == StepKind::kAsCopyField) {
      CopyField(input, target, *step.row, follow_up, &text_);
      continue;
    }
    // KindOf's inside check keeps this range within the line, provided the input area has the
    // plan's input length.
    const std::string_view source = line.substr(step.source, step.width);
    const bool upper = input_upper && !step.case_kept;
    // The numeric value of the text, read once when the step needs it.
    // Upper-casing changes no character that a number is read from.
    double value = 0;
    bool have_value = false;
    // The cached value lets a condition and the write that follows it share one parse.
    const auto value_of_text = [&]() {
      if (!have_value) {
        value = TextToNumber(NumberText(step, source, clean));
        have_value = true;
      }
      return value;
    };
    // A failed condition skips both the write and the follow-up step.
    if (step.condition != Condition::kAlways && !ConditionHoldsFor(*step.row, value_of_text())) continue;
    switch (step.kind) {
      case StepKind::kText:
        target->CopyText(step.iprg, step.length, source, upper);
        break;
      case StepKind::kTextBlankIfZero:
        // With NoWriteZero and a value of 0, the field is written from empty text instead of the
        // input text.
        if (target->NoWriteZero() && value_of_text() == 0) {
          target->CopyText(step.iprg, step.length, std::string_view(), false);
        } else {
          target->CopyText(step.iprg, step.length, source, upper);
        }
        break;
      case StepKind::kInteger:
        target->CampoInteger(step.iprg, IntegerOfNumber(value_of_text()));
        break;
      case StepKind::kComboInteger: {
        int16_t integer = IntegerOfNumber(value_of_text());
        target->CampoComboInteger(step.ip, step.iprg, integer);
        break;
      }
      case StepKind::kAmount:
        target->CampoDouble(step.iprg, kAmountDec, false, value_of_text());
        break;
      case StepKind::kDate:
        target->CopyDate(step.iprg, kDateLength, source, upper);
        break;
      case StepKind::kAsCopyField:
        break;
    }
    // The handler gets the text as read, upper-cased like the write and padded to the input width.
    // Its view lives in text_ and holds only until the next step writes there.
    if (step.follow_up && follow_up) {
      ReadText(source, upper, step.width, &text_);
      follow_up(*step.row, text_);
    }
  }
}

void FieldPlans::Copy(ClsRs* input, ClsRs* target, std::span<const FieldMapping> rows,
                      const FollowUpHandler& follow_up) {
  const int input_length = input->RecordLength();
  const int target_length = target->RecordLength();
  // Plans are matched by the rows' address and size, not their contents. A target of a different
  // length therefore gets a plan of its own.
  for (FieldPlan& plan : plans_) {
    if (plan.IsPlanOf(rows, input_length, target_length)) {
      plan.Apply(input, target, follow_up);
      return;
    }
  }
  // The new plan keeps a view of rows, so the table must outlive plans_.
  plans_.emplace_back(rows, input_length, target_length);
  plans_.back().Apply(input, target, follow_up);
}

}  // namespace zefora
