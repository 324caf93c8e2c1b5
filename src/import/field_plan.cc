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
    if (step.kind != StepKind::kAsCopyField) {
      step.source = static_cast<uint16_t>(row.first_column - 1);
      step.width = static_cast<uint16_t>(row.width());
      step.iprg = IprgOf(row.position);
    }
    steps_.push_back(step);
  }
}

std::string_view FieldPlan::NumberText(std::string_view source) {
  if (std::memchr(source.data(), '\0', source.size()) == nullptr) return source;
  ReadText(source, false, source.size(), &text_);
  return text_;
}

void FieldPlan::Apply(ClsRs* input, ClsRs* target, const FollowUpHandler& follow_up) {
  const std::string_view line = input->Buffer();
  const bool input_upper = input->UcaseString();
  for (size_t i = 0; i < steps_.size(); ++i) {
    const Step& step = steps_[i];
    const FieldMapping& row = rows_[i];
    if (step.kind == StepKind::kAsCopyField) {
      CopyField(input, target, row, follow_up, &text_);
      continue;
    }
    const std::string_view source = line.substr(step.source, step.width);
    const bool upper = input_upper && !row.case_kept;
    // Upper-casing changes no character that a number is read from.
    if (row.condition != Condition::kAlways && !ConditionHolds(row, NumberText(source))) continue;
    switch (step.kind) {
      case StepKind::kText:
        target->CopyText(step.iprg, row.length, source, upper);
        break;
      case StepKind::kTextBlankIfZero:
        if (target->NoWriteZero() && TextToNumber(NumberText(source)) == 0) {
          target->CopyText(step.iprg, row.length, std::string_view(), false);
        } else {
          target->CopyText(step.iprg, row.length, source, upper);
        }
        break;
      case StepKind::kInteger:
        target->CampoInteger(step.iprg, IntegerOfText(NumberText(source)));
        break;
      case StepKind::kComboInteger: {
        int16_t value = IntegerOfText(NumberText(source));
        target->CampoComboInteger(row.ip, step.iprg, value);
        break;
      }
      case StepKind::kAmount:
        target->CampoDouble(step.iprg, kAmountDec, false, TextToNumber(NumberText(source)));
        break;
      case StepKind::kDate:
        target->CopyDate(step.iprg, kDateLength, source, upper);
        break;
      case StepKind::kAsCopyField:
        break;
    }
    if (row.follow_up != FollowUp::kNone && follow_up) {
      ReadText(source, upper, step.width, &text_);
      follow_up(row, text_);
    }
  }
}

void FieldPlans::Copy(ClsRs* input, ClsRs* target, std::span<const FieldMapping> rows,
                      const FollowUpHandler& follow_up) {
  const int input_length = input->RecordLength();
  const int target_length = target->RecordLength();
  for (FieldPlan& plan : plans_) {
    if (plan.IsPlanOf(rows, input_length, target_length)) {
      plan.Apply(input, target, follow_up);
      return;
    }
  }
  plans_.emplace_back(rows, input_length, target_length);
  plans_.back().Apply(input, target, follow_up);
}

}  // namespace zefora
