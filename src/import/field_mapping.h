// FieldMapping: one row of an input layout, saying which input columns go
// to which field of an archive record and how they are stored; CopyFields
// applies a table of such rows, in order, from an input area to a record
// area.
//
// Every write goes through the typed accessors of the record buffer, which
// store nothing (and leave the area unchanged) when the field already holds
// the value. Input texts are read through the input area, upper-cased while
// its UcaseString is on; a row marked case kept reads with upper-casing off
// for that one read.
//
// Write forms:
//   text                 CampoString, left-justified and padded or cut
//   text, blank if zero  CampoString with bNumAscii: with NoWriteZero on, a
//                        value whose numeric value is 0 is stored as blanks
//   combo text (Ip n)    CampoComboString: as text, then the combo check of
//                        field n may replace the value by the list's first
//   integer              CampoInteger: the numeric value of the text rounded
//                        to the nearest integer, halves to even; a value
//                        beyond the 16-bit range (a text such as "9E9")
//                        is held at the nearest end of the range
//   combo integer (Ip n) CampoComboInteger: the same integer, checked
//   amount               CampoDouble with iDec 3 and bAllDecimali off: the
//                        numeric value of the text, unscaled
//   date                 CampoDate of 8: DDMMYYYY stored as YYYYMMDD
//
// The tables are written with the builders of namespace layout, whose
// arguments are the input columns (first, last, 1-based) and the target
// position (1-based) and length, as the layouts list them:
//   Text(64, 73, 160, 10), ZeroPadded(82, 83, 210, 2).OnlyIf({0, 1, 2})...
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "archive/cls_rs.h"

namespace zefora {

enum class WriteForm : uint8_t {
  kText,
  kTextBlankIfZero,
  kComboText,
  kComboTextBlankIfZero,
  kInteger,
  kComboInteger,
  kAmount,
  kDate,
};

// What is done to the input text before it is written.
enum class Shaping : uint8_t {
  kAsRead,
  kXFlag,                // XFlag
  kZeroPad,              // ZeroPad to the target length
  kLeftJustified,        // leading blanks removed, padded or cut to the length
  kTrimmed,              // blanks removed on both sides, padded or cut
  kNumberRightJustified, // numeric value in decimal, right-justified in the length
  kBlankThenText,        // a blank followed by the text
};

enum class Condition : uint8_t {
  kAlways,
  kOnlyIfIn,       // only when the numeric value is one of `allowed`
  kOnlyIfNotZero,  // only when the numeric value is not 0
};

// A step that the importer takes right after a row has been written.
enum class FollowUp : uint8_t {
  kNone,
  kInpsOfficeDescription,   // agent: INPS office description at 1401
  kNationDescription,       // agent: nation description at 1450
  kInailOfficeDescription,  // agent: INAIL office name at 1495
  kMarkNonZeroAmount,       // self-employment: 1 at 835 when 837 is not 0
};

struct FieldMapping {
  int16_t first_column = 0;  // input columns, 1-based, inclusive
  int16_t last_column = 0;
  int16_t position = 0;  // target position, 1-based
  int16_t length = 0;    // target length in bytes
  WriteForm form = WriteForm::kText;
  int16_t ip = 0;  // combo field number of the combo forms
  Shaping shaping = Shaping::kAsRead;
  Condition condition = Condition::kAlways;
  uint16_t allowed = 0;  // bit v set: value v (0..15) allowed, for kOnlyIfIn
  bool case_kept = false;
  FollowUp follow_up = FollowUp::kNone;

  constexpr int width() const { return last_column - first_column + 1; }

  // Written only when the numeric value of the input is one of `values`.
  constexpr FieldMapping OnlyIf(std::initializer_list<int> values) const {
    FieldMapping m = *this;
    m.condition = Condition::kOnlyIfIn;
    for (int v : values) m.allowed = static_cast<uint16_t>(m.allowed | (1u << v));
    return m;
  }
  constexpr FieldMapping OnlyIfNotZero() const {
    FieldMapping m = *this;
    m.condition = Condition::kOnlyIfNotZero;
    return m;
  }
  // Read with its case kept.
  constexpr FieldMapping CaseKept() const {
    FieldMapping m = *this;
    m.case_kept = true;
    return m;
  }
  constexpr FieldMapping Shaped(Shaping s) const {
    FieldMapping m = *this;
    m.shaping = s;
    return m;
  }
  constexpr FieldMapping Then(FollowUp f) const {
    FieldMapping m = *this;
    m.follow_up = f;
    return m;
  }
};

// Builders of the layout tables. (first, last): input columns; position:
// target position; length: target length.
namespace layout {

constexpr FieldMapping Row(int first, int last, int position, int length, WriteForm form, int ip = 0,
                           Shaping shaping = Shaping::kAsRead) {
  FieldMapping m;
  m.first_column = static_cast<int16_t>(first);
  m.last_column = static_cast<int16_t>(last);
  m.position = static_cast<int16_t>(position);
  m.length = static_cast<int16_t>(length);
  m.form = form;
  m.ip = static_cast<int16_t>(ip);
  m.shaping = shaping;
  return m;
}

// text
constexpr FieldMapping Text(int first, int last, int position, int length) {
  return Row(first, last, position, length, WriteForm::kText);
}
// text, blank if zero
constexpr FieldMapping TextBz(int first, int last, int position, int length) {
  return Row(first, last, position, length, WriteForm::kTextBlankIfZero);
}
// combo text (Ip n)
constexpr FieldMapping ComboText(int first, int last, int position, int length, int ip) {
  return Row(first, last, position, length, WriteForm::kComboText, ip);
}
// combo text (Ip n), blank if zero
constexpr FieldMapping ComboTextBz(int first, int last, int position, int length, int ip) {
  return Row(first, last, position, length, WriteForm::kComboTextBlankIfZero, ip);
}
// integer (2 bytes)
constexpr FieldMapping Integer(int first, int last, int position) {
  return Row(first, last, position, 2, WriteForm::kInteger);
}
// combo integer (Ip n)
constexpr FieldMapping ComboInteger(int first, int last, int position, int ip) {
  return Row(first, last, position, 2, WriteForm::kComboInteger, ip);
}
// amount (8 bytes)
constexpr FieldMapping Amount(int first, int last, int position) {
  return Row(first, last, position, 8, WriteForm::kAmount);
}
// date (8 characters)
constexpr FieldMapping Date(int first, int last, int position) {
  return Row(first, last, position, 8, WriteForm::kDate);
}
// X flag, text (one character)
constexpr FieldMapping Flag(int column, int position) {
  return Row(column, column, position, 1, WriteForm::kText, 0, Shaping::kXFlag);
}
// zero-padded to the length, text, blank if zero
constexpr FieldMapping ZeroPadded(int first, int last, int position, int length) {
  return Row(first, last, position, length, WriteForm::kTextBlankIfZero, 0, Shaping::kZeroPad);
}
// left-justified to the length, text
constexpr FieldMapping LeftJustifiedText(int first, int last, int position, int length) {
  return Row(first, last, position, length, WriteForm::kText, 0, Shaping::kLeftJustified);
}
// trimmed to the length, text
constexpr FieldMapping TrimmedText(int first, int last, int position, int length) {
  return Row(first, last, position, length, WriteForm::kText, 0, Shaping::kTrimmed);
}

}  // namespace layout

// Called after a row with a follow-up step has been written, with the
// input text of the row as read.
using FollowUpHandler = std::function<void(const FieldMapping& row, std::string_view input_text)>;

// Byte offset (iPrg) of a 1-based position.
constexpr int IprgOf(int position) { return 2 * (position - 1); }

// Writes every row of `rows`, in order, from `input` to `target`.
void CopyFields(ClsRs* input, ClsRs* target, std::span<const FieldMapping> rows,
                const FollowUpHandler& follow_up = nullptr);

// Writes one row (CopyFields of a single row).
void CopyField(ClsRs* input, ClsRs* target, const FieldMapping& row, const FollowUpHandler& follow_up = nullptr);

// CopyField with the input text read into *text, whose storage is reused.
void CopyField(ClsRs* input, ClsRs* target, const FieldMapping& row, const FollowUpHandler& follow_up,
               std::string* text);

// Reads input columns first..last through the area, with its case kept
// when `case_kept` (UcaseString is switched off for that read only).
std::string ReadColumns(ClsRs* input, int first, int last, bool case_kept = false);

// Whether `row` is written for the input text `text` (its condition, which
// reads the text's numeric value).
bool ConditionHolds(const FieldMapping& row, std::string_view text);
// The same for the text's numeric value `v`, already read.
bool ConditionHoldsFor(const FieldMapping& row, double v);

// The text that `row` writes for the input text `text` (its shaping).
std::string Shape(const FieldMapping& row, std::string_view text);

// The numeric value of a text rounded half to even, as a 16-bit integer
// (held at the ends of the range).
int16_t IntegerOfText(std::string_view text);
// The same of a numeric value already read.
int16_t IntegerOfNumber(double value);

}  // namespace zefora

namespace zefora {

// A layout table by name, for whoever wants to list or check what an
// importer writes: the routine that applies it, its input table and the
// table it writes.
struct NamedLayout {
  const char* routine;
  int16_t input_table;
  int16_t target_table;
  std::span<const FieldMapping> rows;
};

}  // namespace zefora
