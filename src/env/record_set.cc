/*
 * Implements the FieldValue variant and the RecordSet operations. Each factory sets the kind and
 * only the member that kind reads, leaving the rest at their defaults; ToText and operator==
 * switch on the kind to pick the member. RecordSet keeps every row as long as the column list:
 * AppendField widens existing rows and AddNew pads or cuts new ones, so Value can index any row by
 * column. CopyRecordset builds its result through those same two calls.
 */
#include "env/record_set.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/cp1252.h"

namespace zefora {

FieldValue FieldValue::Boolean(bool value) {
  FieldValue v;
  v.kind_ = Kind::kBoolean;
  // The value is held as 0 or 1 in integer_, so boolean() and integer() both read it.
  v.integer_ = value ? 1 : 0;
  return v;
}

FieldValue FieldValue::Integer(int64_t value) {
  FieldValue v;
  v.kind_ = Kind::kInteger;
  v.integer_ = value;
  return v;
}

FieldValue FieldValue::Double(double value) {
  FieldValue v;
  v.kind_ = Kind::kDouble;
  v.double_ = value;
  return v;
}

FieldValue FieldValue::Decimal(std::string digits) {
  FieldValue v;
  v.kind_ = Kind::kDecimal;
  v.text_ = std::move(digits);
  return v;
}

FieldValue FieldValue::Text(std::string text) {
  FieldValue v;
  v.kind_ = Kind::kText;
  v.text_ = std::move(text);
  return v;
}

FieldValue FieldValue::Bytes(std::string bytes) {
  FieldValue v;
  v.kind_ = Kind::kBytes;
  v.text_ = std::move(bytes);
  return v;
}

FieldValue FieldValue::Date(Timestamp date) {
  FieldValue v;
  v.kind_ = Kind::kDate;
  v.date_ = date;
  return v;
}

namespace {

std::string DoubleText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Fifteen significant digits, as the suite's text conversion of a double.
  char buf[64];
  // %.15g writes 1.0 / 3 as "0.333333333333333" and 2.5 as "2.5", with no trailing zeros.
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

std::string DateText(const Timestamp& d) {
  char date[32];
  char time[32];
  std::snprintf(date, sizeof date, "%02u/%02u/%04d", d.day, d.month, d.year);
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", d.hour, d.minute, d.second);
  bool midnight = d.hour == 0 && d.minute == 0 && d.second == 0;
  // Day zero is tested before midnight, so day zero at midnight gives "00:00:00" rather than a
  // date. The fraction is never printed. For example, 06/05/2024 at 00:00:00 gives "06/05/2024",
  // and at 07:08:09 gives "06/05/2024 07:08:09".
  bool day_zero = d.year == kAdoDayZero.year && d.month == kAdoDayZero.month && d.day == kAdoDayZero.day;
  if (day_zero) return time;
  if (midnight) return date;
  return std::string(date) + " " + time;
}

}  // namespace

std::string FieldValue::ToText() const {
  switch (kind_) {
    case Kind::kNull:
      return "";
    case Kind::kBoolean:
      return integer_ != 0 ? "True" : "False";
    case Kind::kInteger:
      return std::to_string(integer_);
    case Kind::kDouble:
      return DoubleText(double_);
    case Kind::kDecimal:
    case Kind::kText:
    case Kind::kBytes:
      return text_;
    case Kind::kDate:
      return DateText(date_);
  }
  return "";
}

bool FieldValue::operator==(const FieldValue& other) const {
  // Kinds must match first, so Integer(1) and Boolean(true) differ even though both hold 1.
  // Doubles compare with ==, so a NaN never equals itself.
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::kNull:
      return true;
    case Kind::kBoolean:
    case Kind::kInteger:
      return integer_ == other.integer_;
    case Kind::kDouble:
      return double_ == other.double_;
    case Kind::kDecimal:
    case Kind::kText:
    case Kind::kBytes:
      return text_ == other.text_;
    case Kind::kDate:
      return date_ == other.date_;
  }
  return false;
}

void RecordSet::AppendField(FieldInfo field) {
  fields_.push_back(std::move(field));
  // Existing rows get a default value, which is Null, in the new column.
  for (Row& row : rows_) row.resize(fields_.size());
}

int RecordSet::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    // The first match wins: with columns "Id" then "ID", both "id" and "ID" give 0.
    if (EqualsIgnoreCaseCp1252(fields_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

void RecordSet::AddNew(Row row) {
  row.resize(fields_.size());
  rows_.push_back(std::move(row));
  // The new row becomes the current row, so a read right after AddNew sees it.
  position_ = static_cast<int64_t>(rows_.size()) - 1;
}

const FieldValue& RecordSet::Value(int field) const {
  // One shared static Null is returned by reference for a bad column. It is also returned for a
  // position before the first row or at or after the end, as at Eof.
  static const FieldValue kNullValue;
  if (field < 0 || static_cast<size_t>(field) >= fields_.size()) return kNullValue;
  if (position_ < 0 || position_ >= static_cast<int64_t>(rows_.size())) return kNullValue;
  return rows_[static_cast<size_t>(position_)][static_cast<size_t>(field)];
}

RecordSet CopyRecordset(const RecordSet& source) {
  RecordSet copy;
  std::vector<size_t> kept;  // source column of each copied column
  for (size_t i = 0; i < source.Fields().size(); ++i) {
    const FieldInfo& field = source.Fields()[i];
    // Fields named Id, ID and Name copy as Id and Name, with kept holding {0, 2}.
    if (copy.FieldIndex(field.Name) >= 0) continue;  // a second field of that name
    FieldInfo info;
    info.Name = field.Name;
    info.Type = field.Type;
    info.DefinedSize = field.DefinedSize;
    info.Attributes = field.Attributes;
    if (field.Precision != 0) info.Precision = field.Precision;
    if (field.NumericScale != 0) info.NumericScale = field.NumericScale;
    copy.AppendField(std::move(info));
    kept.push_back(i);
  }
  for (const RecordSet::Row& row : source.Rows()) {
    RecordSet::Row copied;
    copied.reserve(kept.size());
    // Where a source row is shorter than a kept column, that cell gets Null.
    for (size_t column : kept) copied.push_back(column < row.size() ? row[column] : FieldValue());
    copy.AddNew(std::move(copied));
  }
  // AddNew left the position on the last row. For an empty source the position is 0 with no rows,
  // so Bof and Eof are both true.
  copy.MoveFirst();
  return copy;
}

}  // namespace zefora
