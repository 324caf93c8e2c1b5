// FieldPlan: a layout table (field_mapping.h) made ready once for the
// record lengths of its input area and its target area, so that copying a
// line's fields is a walk over precomputed steps: where each field lies in
// the input line, where it goes in the record, and how it is converted.
//
// Applying a plan stores exactly what CopyFields of the same rows stores,
// and sets AreaUpd exactly when it would: the same upper-casing, the same
// reading of numbers and dates, the same combo checks, the same "no write
// when the value is unchanged". The common rows (texts, amounts, integers,
// dates as read) are taken straight from the input bytes into the record:
// no text is made for them. Shaped rows, combo texts and rows that do not
// lie wholly inside their records are written as CopyField writes them,
// through one text buffer that the plan keeps from line to line.
//
// FieldPlans keeps the plans of one run, made on first use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/cls_rs.h"
#include "import/field_mapping.h"

namespace zefora {

class FieldPlan {
 public:
  // The plan of `rows` for an input record of `input_length` bytes and a
  // target record of `target_length` bytes. The rows must outlive it.
  FieldPlan(std::span<const FieldMapping> rows, int input_length, int target_length);

  // Whether this is the plan of those rows and lengths.
  bool IsPlanOf(std::span<const FieldMapping> rows, int input_length, int target_length) const {
    return rows.data() == rows_.data() && rows.size() == rows_.size() && input_length == input_length_ &&
           target_length == target_length_;
  }

  // CopyFields(input, target, rows, follow_up) of the plan's rows. The areas
  // must have the record lengths the plan was made for.
  void Apply(ClsRs* input, ClsRs* target, const FollowUpHandler& follow_up);

 private:
  enum class StepKind : uint8_t {
    kText,             // text as read
    kTextBlankIfZero,  // text as read, blanks when its value is 0 and NoWriteZero
    kInteger,
    kComboInteger,
    kAmount,
    kDate,
    kAsCopyField,      // the row's general write (CopyField)
  };
  // What a row's write needs, taken from the row once; the row itself is
  // looked at only for a condition's values, a follow-up step and the
  // general write.
  struct Step {
    StepKind kind = StepKind::kAsCopyField;
    bool case_kept = false;
    Condition condition = Condition::kAlways;
    bool follow_up = false;  // the row has a follow-up step
    uint16_t source = 0;     // byte index of the row's first input column
    uint16_t width = 0;      // input columns
    int16_t length = 0;      // target length
    int16_t ip = 0;          // combo field number
    int iprg = 0;            // target iPrg
    const FieldMapping* row = nullptr;
  };

  static StepKind KindOf(const FieldMapping& row, int input_length, int target_length);
  // The text that TextToNumber is given for the step's input bytes
  // `source`: the bytes themselves when they lie before the line's first
  // NUL (at `clean`), else a copy with NULs as blanks.
  std::string_view NumberText(const Step& step, std::string_view source, size_t clean);

  std::span<const FieldMapping> rows_;
  int input_length_;
  int target_length_;
  std::vector<Step> steps_;
  std::string text_;  // the one text buffer, kept from line to line
};

class FieldPlans {
 public:
  // CopyFields(input, target, rows, follow_up) through the plan of `rows`
  // for the two areas' record lengths, made on first use.
  void Copy(ClsRs* input, ClsRs* target, std::span<const FieldMapping> rows,
            const FollowUpHandler& follow_up = nullptr);

 private:
  std::vector<FieldPlan> plans_;
};

}  // namespace zefora
