/*
 * Applies layout rows. Each row's input columns are read into a text, and its condition is tested
 * on that text's numeric value. The text is shaped if the row asks for it, then written to the
 * target through the accessor of the row's write form. A row with a follow-up then hands its
 * unshaped input text to the caller's handler. CopyFields runs a table in order with one reused
 * text buffer, so a later row that writes the same position overwrites an earlier one.
 */
#include "import/field_mapping.h"

#include <cmath>
#include <cstdio>

#include "archive/text_to_number.h"
#include "import/field_transforms.h"

namespace zefora {

namespace {

// Amounts are stored with two decimals (iDec is decimals + 1).
constexpr int kAmountDec = 3;
constexpr int kDateLength = 8;

}  // namespace

bool ConditionHolds(const FieldMapping& row, std::string_view text) {
  // kAlways is tested first, so a row with no condition never parses its text as a number.
  return row.condition == Condition::kAlways || ConditionHoldsFor(row, TextToNumber(text));
}

bool ConditionHoldsFor(const FieldMapping& row, double v) {
  switch (row.condition) {
    case Condition::kAlways:
      return true;
    case Condition::kOnlyIfNotZero:
      return v != 0;
    case Condition::kOnlyIfIn: {
      // Only the values 0..15 can match, and only exactly: a value such as 2.5 or -1 fails every
      // comparison, so the row is skipped.
      for (int allowed = 0; allowed < 16; ++allowed) {
        if ((row.allowed & (1u << allowed)) != 0 && v == allowed) return true;
      }
      return false;
    }
  }
  // Reached only for a condition value outside the enum; such a row is never written.
  return false;
}

namespace {

// The numeric value of `text` in decimal, right-justified in `length`
// characters (a longer number is left whole; the write cuts it).
std::string NumberRightJustified(std::string_view text, int length) {
  double v = TextToNumber(text);
  char digits[40];
  // Whole values print with no decimals: "07" reads as 7, prints "7" and pads to " 7" for length
  // 2. Other values, and those too large for an exact %.0f, use up to 15 significant digits.
  if (std::nearbyint(v) == v && std::fabs(v) < 1e15) {
    std::snprintf(digits, sizeof digits, "%.0f", v);
  } else {
    std::snprintf(digits, sizeof digits, "%.15g", v);
  }
  std::string out(digits);
  // The number is only padded, never cut: one wider than the length is cut by the write.
  if (static_cast<int>(out.size()) < length) out.insert(0, static_cast<size_t>(length) - out.size(), ' ');
  return out;
}

}  // namespace

std::string Shape(const FieldMapping& row, std::string_view text) {
  switch (row.shaping) {
    case Shaping::kAsRead:
      return std::string(text);
    case Shaping::kXFlag:
      return XFlag(text);
    case Shaping::kZeroPad:
      return ZeroPad(text, row.length);
    case Shaping::kLeftJustified:
      return LeftJustified(text, row.length);
    case Shaping::kTrimmed:
      return TrimmedTo(text, row.length);
    case Shaping::kNumberRightJustified:
      return NumberRightJustified(text, row.length);
    case Shaping::kBlankThenText:
      return " " + std::string(text);
  }
  // A shaping value outside the enum writes the text as read.
  return std::string(text);
}

namespace {

void Write(ClsRs* target, const FieldMapping& row, std::string_view value) {
  // Position 160, for example, is byte offset 318.
  const int iprg = IprgOf(row.position);
  switch (row.form) {
    case WriteForm::kText:
      // The third argument is bNumAscii, which is on only for the blank-if-zero forms.
      target->CampoString(iprg, row.length, false, value);
      break;
    case WriteForm::kTextBlankIfZero:
      target->CampoString(iprg, row.length, true, value);
      break;
    case WriteForm::kComboText:
      target->CampoComboString(row.ip, iprg, row.length, false, value);
      break;
    case WriteForm::kComboTextBlankIfZero:
      target->CampoComboString(row.ip, iprg, row.length, true, value);
      break;
    case WriteForm::kInteger:
      target->CampoInteger(iprg, IntegerOfText(value));
      break;
    case WriteForm::kComboInteger: {
      int16_t v = IntegerOfText(value);
      target->CampoComboInteger(row.ip, iprg, v);
      break;
    }
    case WriteForm::kAmount:
      target->CampoDouble(iprg, kAmountDec, false, TextToNumber(value));
      break;
    case WriteForm::kDate:
      target->CampoDate(iprg, kDateLength, value);
      break;
  }
}

}  // namespace

int16_t IntegerOfText(std::string_view text) { return IntegerOfNumber(TextToNumber(text)); }

int16_t IntegerOfNumber(double value) {
  // Rounds first, then guards: NaN and values outside -32768..32767 are handled before the cast,
  // because converting them to int16_t is undefined. For example 3.5 becomes 4 and "9E9" becomes
  // 32767.
  double v = RoundHalfEven(value);
  if (std::isnan(v)) return 0;
  if (v >= 32767) return 32767;
  if (v <= -32768) return -32768;
  return static_cast<int16_t>(v);
}

namespace {

// ReadColumns into *text (its buffer is reused from row to row).
void ReadColumnsInto(ClsRs* input, int first, int last, bool case_kept, std::string* text) {
  // Columns 64..73 give a width of 10.
  const int width = last - first + 1;
  if (!case_kept) {
    input->ReadCampoString(IprgOf(first), width, text);
    return;
  }
  // The previous setting is restored rather than forced on, so a case-kept read leaves the area as
  // it found it.
  const bool was_upper = input->UcaseString();
  input->UcaseString(false);
  input->ReadCampoString(IprgOf(first), width, text);
  input->UcaseString(was_upper);
}

}  // namespace

void CopyField(ClsRs* input, ClsRs* target, const FieldMapping& row, const FollowUpHandler& follow_up,
               std::string* text) {
  ReadColumnsInto(input, row.first_column, row.last_column, row.case_kept, text);
  // A row whose condition fails writes nothing and also skips its follow-up.
  if (!ConditionHolds(row, *text)) return;
  if (row.shaping == Shaping::kAsRead) {
    Write(target, row, *text);  // most rows: no shaped copy
  } else {
    Write(target, row, Shape(row, *text));
  }
  // The handler sees the input text as read, not the shaped value. It runs after this row's write
  // and before the next row is read; without a handler, follow-ups are skipped quietly.
  if (row.follow_up != FollowUp::kNone && follow_up) follow_up(row, *text);
}

std::string ReadColumns(ClsRs* input, int first, int last, bool case_kept) {
  std::string text;
  ReadColumnsInto(input, first, last, case_kept, &text);
  return text;
}

void CopyField(ClsRs* input, ClsRs* target, const FieldMapping& row, const FollowUpHandler& follow_up) {
  std::string text;
  // Allocates a new buffer on each call; CopyFields uses the buffer overload instead.
  CopyField(input, target, row, follow_up, &text);
}

void CopyFields(ClsRs* input, ClsRs* target, std::span<const FieldMapping> rows, const FollowUpHandler& follow_up) {
  // One text buffer for all rows: a record's fields are copied without an
  // allocation for each of them.
  std::string text;
  for (const FieldMapping& row : rows) CopyField(input, target, row, follow_up, &text);
}

}  // namespace zefora
