// RecordDecoder: the fields of a table's records as values, each read by
// its type through the record buffer (ClsRs), as the program reads it:
//
//   text (1, 2, 4, 10), memo (12)   the text with NULs as blanks and the
//                                   trailing blanks removed, in UTF-8
//   integer (6), long (9)           the number
//   single (7)                      the number, shortest form
//   double (8, 28)                  the number rounded to the field's
//                                   decimals and written with them
//                                   ("1234.50"); without decimals, all of
//                                   them in the shortest form
//   date (11)                       YYYY-MM-DD for an 8-character date,
//                                   null when blank; a shorter date
//                                   (YYMMDD, YYMM) or one that is no date
//                                   as the text stored
//   another type                    as text
//
// A number that is no finite value (NaN, infinity) is null. A combo field is
// its stored code, as any field of its type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/cls_rs.h"
#include "archive/procedure_fields.h"

namespace zefora {

enum class ValueKind : uint8_t { kText, kNumber, kNull };

// One decoded field: a UTF-8 text, or a number written in decimal (what a
// JSON number or a spreadsheet cell holds), or nothing.
struct DecodedValue {
  ValueKind kind = ValueKind::kNull;
  std::string text;
};

class RecordDecoder {
 public:
  // Decodes the `columns` of `table`, whose records are `record_length`
  // bytes long.
  RecordDecoder(int16_t table, int16_t record_length, std::vector<FieldColumn> columns);
  RecordDecoder(const RecordDecoder&) = delete;
  RecordDecoder& operator=(const RecordDecoder&) = delete;

  // Decodes `record` (cut to, or completed with NULs to, the record
  // length); the values follow the columns' order. The vector is reused
  // from one record to the next.
  const std::vector<DecodedValue>& Decode(const std::string& record);

  const std::vector<FieldColumn>& columns() const { return columns_; }

  // One field of the record last decoded, read as a double (an amount,
  // rounded to its decimals as Decode reads it); 0 for a field that holds
  // no number.
  double Number(const FieldColumn& column) const;

 private:
  void DecodeField(const FieldColumn& column, DecodedValue* value);

  int16_t table_;
  std::vector<FieldColumn> columns_;
  std::string block_;  // the one record buffer that rs_ works on
  ClsRs rs_;
  std::vector<DecodedValue> values_;
  std::string scratch_;
};

// An 8-character stored date (YYYYMMDD) as YYYY-MM-DD; false when it is no
// date (blank, not digits, month or day out of range).
bool IsoDate(std::string_view stored, std::string* iso);

}  // namespace zefora
