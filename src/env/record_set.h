// RecordSet: the disconnected result of a SQL query, as the program reads it.
//
// A small value type: the columns (name, ADO-style type number, size,
// attributes, precision and scale) and the rows, each a vector of values,
// with a current-row position as a client-side recordset keeps it. Nothing
// in it refers to a connection; it may be copied, compared and kept freely.
//
// Texts are CP1252 bytes, like every text of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zefora {

// The ADO field type numbers that the SQL access hands out.
enum AdoType : int32_t {
  kAdSmallInt = 2,
  kAdInteger = 3,
  kAdSingle = 4,
  kAdDouble = 5,
  kAdBoolean = 11,
  kAdVariant = 12,  // a column of a type the access layer does not name
  kAdTinyInt = 16,
  kAdUnsignedTinyInt = 17,
  kAdUnsignedSmallInt = 18,
  kAdUnsignedInt = 19,
  kAdBigInt = 20,
  kAdUnsignedBigInt = 21,
  kAdGuid = 72,
  kAdBinary = 128,
  kAdChar = 129,
  kAdWChar = 130,
  kAdNumeric = 131,
  kAdDbDate = 133,
  kAdDbTime = 134,
  kAdDbTimeStamp = 135,
  kAdVarChar = 200,
  kAdLongVarChar = 201,
  kAdVarWChar = 202,
  kAdLongVarWChar = 203,
  kAdVarBinary = 204,
  kAdLongVarBinary = 205,
};

// ADO field attribute bits.
constexpr int32_t kAdFldFixed = 0x10;
constexpr int32_t kAdFldIsNullable = 0x20;
constexpr int32_t kAdFldMayBeNull = 0x40;
constexpr int32_t kAdFldLong = 0x80;

// A date and time as a SQL timestamp holds it.
struct Timestamp {
  int16_t year = 1899;
  uint16_t month = 12;
  uint16_t day = 30;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint32_t fraction = 0;  // nanoseconds

  bool operator==(const Timestamp&) const = default;
};

// Day zero of ADO dates: 30 December 1899, midnight (the default above).
constexpr Timestamp kAdoDayZero{};

// One value of a field: Null or a typed value (a variant).
class FieldValue {
 public:
  enum class Kind { kNull, kBoolean, kInteger, kDouble, kDecimal, kText, kBytes, kDate };

  FieldValue() = default;  // Null
  static FieldValue Null() { return FieldValue(); }
  static FieldValue Boolean(bool value);
  static FieldValue Integer(int64_t value);
  static FieldValue Double(double value);
  // An exact decimal number written as text ("-12.50").
  static FieldValue Decimal(std::string digits);
  static FieldValue Text(std::string text);
  static FieldValue Bytes(std::string bytes);
  static FieldValue Date(Timestamp date);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }

  // The stored value; each accessor is meaningful only for its kinds.
  bool boolean() const { return integer_ != 0; }     // kBoolean
  int64_t integer() const { return integer_; }       // kInteger, kBoolean (0 or 1)
  double number() const { return double_; }          // kDouble
  const std::string& text() const { return text_; }  // kText, kBytes, kDecimal
  const Timestamp& date() const { return date_; }    // kDate

  // The value written as text, as the program reads a field into a text:
  // Null and empty values give "", Booleans "True"/"False", numbers in
  // decimal without exponent where possible, dates "dd/mm/yyyy" with
  // " hh:mm:ss" when the time is not midnight (the time alone when the date
  // is day zero), bytes as they are.
  std::string ToText() const;

  bool operator==(const FieldValue& other) const;

 private:
  Kind kind_ = Kind::kNull;
  int64_t integer_ = 0;
  double double_ = 0;
  std::string text_;
  Timestamp date_;
};

// The description of one column.
struct FieldInfo {
  std::string Name;
  int32_t Type = kAdVarChar;  // an AdoType number
  int64_t DefinedSize = 0;    // characters for texts, bytes otherwise
  int32_t Attributes = 0;     // kAdFld* bits
  uint8_t Precision = 0;
  int8_t NumericScale = 0;

  bool operator==(const FieldInfo&) const = default;
};

class RecordSet {
 public:
  using Row = std::vector<FieldValue>;

  // ---- columns ----
  const std::vector<FieldInfo>& Fields() const { return fields_; }
  // Adds a column; rows already present get a Null in it.
  void AppendField(FieldInfo field);
  // Index of the first column named `name` (compared without regard to
  // case), or -1.
  int FieldIndex(std::string_view name) const;

  // ---- rows ----
  const std::vector<Row>& Rows() const { return rows_; }
  std::vector<Row>& MutableRows() { return rows_; }
  // Appends a row (padded with Nulls or cut to the number of columns) and
  // makes it the current row.
  void AddNew(Row row);
  size_t RecordCount() const { return rows_.size(); }

  // ---- current row ----
  // Before the first row / after the last row. An empty record set is both.
  bool Bof() const { return rows_.empty() || position_ < 0; }
  bool Eof() const { return rows_.empty() || position_ >= static_cast<int64_t>(rows_.size()); }
  void MoveFirst() { position_ = 0; }
  void MoveNext() {
    if (position_ < static_cast<int64_t>(rows_.size())) ++position_;
  }
  // Index of the current row (RecordCount() at the end).
  int64_t Position() const { return position_; }

  // The value of column `field` in the current row; Null when there is no
  // current row or no such column.
  const FieldValue& Value(int field) const;
  // The value of the column named `name` in the current row (Null likewise).
  const FieldValue& Value(std::string_view name) const { return Value(FieldIndex(name)); }

  bool operator==(const RecordSet&) const = default;

 private:
  std::vector<FieldInfo> fields_;
  std::vector<Row> rows_;
  int64_t position_ = 0;
};

// CopyRecordset: a fresh record set with the fields of `source` (name, type,
// defined size, attributes; precision and scale when not 0), where a second
// field whose name equals an earlier one without regard to case is left
// out; every row copied field by field; positioned on the first row.
RecordSet CopyRecordset(const RecordSet& source);

}  // namespace zefora
