/*
 * Turns a fixed-length record into one text, number or null value per column. All fields are read
 * through rs_, which the constructor binds to block_. Decode loads the record into that buffer,
 * then DecodeField picks a reading by each column's type code. Number reads the same buffer again,
 * so it reports the record that Decode last loaded.
 */
#include "archive/record_decoder.h"

#include <cmath>

#include <fmt/format.h>

#include "archive/viru32.h"
#include "platform/cp1252.h"

namespace zefora {
namespace {

void TrimTrailingBlanks(std::string* text) {
  size_t end = text->find_last_not_of(' ');
  // When the text is all blanks or empty, find_last_not_of gives npos and the length becomes 0;
  // "AB  " keeps 2 characters.
  text->resize(end == std::string::npos ? 0 : end + 1);
}

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // Empty text counts as not digits, so a blank date fails IsoDate.
  return !text.empty();
}

// A finite number in its shortest decimal form, or null.
void SetNumber(double value, int decimals, DecodedValue* out) {
  if (!std::isfinite(value)) {
    out->kind = ValueKind::kNull;
    out->text.clear();
    return;
  }
  // -0.0 compares equal to 0, and assigning 0 stores positive zero, so the output is "0".
  if (value == 0) value = 0;  // no "-0"
  out->kind = ValueKind::kNumber;
  // With decimals, the fixed form is used: 1234.5 with 2 gives "1234.50". Otherwise fmt writes the
  // shortest form that reads back as the same value.
  out->text = decimals > 0 ? fmt::format("{:.{}f}", value, decimals) : fmt::format("{}", value);
}

void SetInteger(int64_t value, DecodedValue* out) {
  out->kind = ValueKind::kNumber;
  out->text = fmt::format("{}", value);
}

}  // namespace

bool IsoDate(std::string_view stored, std::string* iso) {
  if (stored.size() != 8 || !AllDigits(stored)) return false;
  int month = (stored[4] - '0') * 10 + (stored[5] - '0');
  int day = (stored[6] - '0') * 10 + (stored[7] - '0');
  // The day is only checked against 1-31, so "20230231" gives "2023-02-31".
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  iso->assign(stored.substr(0, 4));
  iso->push_back('-');
  iso->append(stored.substr(4, 2));
  iso->push_back('-');
  iso->append(stored.substr(6, 2));
  return true;
}

// Members are built in declaration order, so block_ exists before rs_.Init takes its data pointer.
// The record length is floored at 1 byte.
RecordDecoder::RecordDecoder(int16_t table, int16_t record_length, std::vector<FieldColumn> columns)
    : table_(table),
      columns_(std::move(columns)),
      block_(static_cast<size_t>(std::max<int16_t>(record_length, 1)), '\0'),
      values_(columns_.size()) {
  rs_.Init(block_.data(), static_cast<int16_t>(block_.size()), table_, static_cast<int16_t>(columns_.size()), 0,
           /*intNumBuffers=*/1);
}

const std::vector<DecodedValue>& RecordDecoder::Decode(const std::string& record) {
  // An empty text clears a filled buffer; the first buffer starts cleared.
  rs_.Value(record);
  for (size_t i = 0; i < columns_.size(); ++i) DecodeField(columns_[i], &values_[i]);
  return values_;
}

void RecordDecoder::DecodeField(const FieldColumn& column, DecodedValue* value) {
  switch (column.type) {
    case 6:
      SetInteger(rs_.CampoInteger(column.iprg), value);
      return;
    case 9:
      SetInteger(CVL(rs_.GetDato(column.iprg, 9, 4)), value);
      return;
    case 7:
      SetNumber(static_cast<double>(CVS(rs_.GetDato(column.iprg, 7, 4))), 0, value);
      return;
    case 8:
    case 28:
      // The decimals passed on are column.decimals - 1, so a column with 3 decimals is written
      // with 2 digits.
      SetNumber(rs_.CampoDouble(column.iprg, column.decimals, column.decimals <= 0), column.decimals - 1, value);
      return;
    case 11:
      rs_.ReadCampoString(column.iprg, column.length, &scratch_);
      // IsoDate writes value->text itself; a date that fails keeps its stored text below.
      if (IsoDate(scratch_, &value->text)) {
        value->kind = ValueKind::kText;
        return;
      }
      TrimTrailingBlanks(&scratch_);
      // A date field that is all blanks is null rather than empty text.
      if (scratch_.empty()) {
        value->kind = ValueKind::kNull;
        value->text.clear();
        return;
      }
      value->kind = ValueKind::kText;
      value->text = Cp1252ToUtf8(scratch_);
      return;
    default:
      // Text, memo, and a type the program does not know: the characters.
      rs_.ReadCampoString(column.iprg, column.length, &scratch_);
      TrimTrailingBlanks(&scratch_);
      value->kind = ValueKind::kText;
      value->text = Cp1252ToUtf8(scratch_);
      return;
  }
}

double RecordDecoder::Number(const FieldColumn& column) const {
  switch (column.type) {
    case 6:
      return rs_.CampoInteger(column.iprg);
    case 9:
      return CVL(rs_.GetDato(column.iprg, 9, 4));
    case 7:
      return CVS(rs_.GetDato(column.iprg, 7, 4));
    case 8:
    case 28: {
      double v = rs_.CampoDouble(column.iprg, column.decimals, column.decimals <= 0);
      // A non-finite double reads as 0, where Decode gives null.
      return std::isfinite(v) ? v : 0;
    }
    default:
      return 0;
  }
}

}  // namespace zefora
