/*
 * Checks a coded field value against the catalogue's allowed values and makes binary record-form
 * values readable for the user. CheckComboValue builds the field's 6-character key from table and
 * field number, then finds the combo with FindCombo's binary search over g_aDesCombo. It gets back
 * either the caller's own value or a view of the combo's first allowed string. Diagnostics go
 * through the MessageService only when the debug callback answers true, and the callback is asked
 * only at those points. ReadableComboValue renders the refused value for message 90073 by its
 * field type.
 */
#include "keys/combo_value_check.h"

#include <cstdio>

#include "archive/double_field.h"
#include "archive/record_areas.h"
#include "archive/viru32.h"
#include "platform/cp1252.h"

namespace zefora {

namespace {

constexpr int32_t kNoComboMessage = 90072;
constexpr int32_t kValueReplacedMessage = 90073;

// Only spaces are dropped, and only at the end; an empty or all-space text gives the empty string
// because find_last_not_of returns npos.
std::string TrimRight(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

// A floating-point number with at most `digits` significant digits, as the
// suite writes numbers for the user ("1.5", "0.1", "1E+20").
std::string DecimalText(double value, int digits) {
  char buffer[64];
  // %G drops trailing zeros and switches to exponent form for large or small numbers, so 0.25f
  // with 7 digits prints "0.25".
  std::snprintf(buffer, sizeof buffer, "%.*G", digits, value);
  return buffer;
}

// The 6-character key of combo field `ip` of `table` (both numbers with
// three digits), written into `digits`: this runs for every coded field of
// every record. Numbers outside 0..999 are formatted into *fallback instead.
std::string_view ComboKey(int16_t table, int16_t ip, char (&digits)[6], std::string* fallback) {
  // The fast path below only writes 3 digits per number; any other number goes through
  // FormatWithZeros into the caller's string, so the returned view stays valid as long as that
  // string does.
  if (table < 0 || table > 999 || ip < 0 || ip > 999) {
    *fallback = FormatWithZeros(table, 3) + FormatWithZeros(ip, 3);
    return *fallback;
  }
  // Writes the hundreds, tens and units digits of n at offset `at`: table 1 and field 7 give
  // "001007".
  auto put = [&digits](int at, int n) {
    digits[at] = static_cast<char>('0' + n / 100);
    digits[at + 1] = static_cast<char>('0' + n / 10 % 10);
    digits[at + 2] = static_cast<char>('0' + n % 10);
  };
  put(0, table);
  put(3, ip);
  // The view points into the caller's array, so it must not be used after key_digits goes out of
  // scope.
  return std::string_view(digits, 6);
}

}  // namespace

std::string ReadableComboValue(int16_t field_type, std::string_view value) {
  switch (field_type) {
    case 6:
      return std::to_string(CVI(value));
    case 7:
      return DecimalText(CVS(value), 7);
    case 8:
      // Type 8 is cut to 8 decimals before being printed with 15 significant digits; type 28 is
      // printed as read.
      return DecimalText(LimitToEightDecimals(CVD(value)), 15);
    case 9:
      return std::to_string(CVL(value));
    case 28:
      return DecimalText(CVD(value), 15);
    default:
      return std::string(value);
  }
}

ComboCheck::ComboCheck(Catalogue* catalogue, MessageService* messages, std::function<bool()> debug_messages_on)
    : catalogue_(catalogue), messages_(messages), debug_messages_on_(std::move(debug_messages_on)) {}

// Searches indexes 1..size-1 only, so entry 0 is never compared and 0 can mean "not found". Keys
// are compared byte by byte, so g_aDesCombo must be sorted in that same order for the search to
// work.
int ComboCheck::FindCombo(std::string_view key) const {
  const std::vector<DesCombo>& combos = catalogue_->data().g_aDesCombo;
  int low = 1;
  int high = static_cast<int>(combos.size()) - 1;
  while (low <= high) {
    // For example, with 8 entries the first probe is (1 + 7) / 2 = 4.
    int mid = (low + high) / 2;
    const std::string& entry = combos[static_cast<size_t>(mid)].Key;
    if (key == entry) return mid;
    if (key > std::string_view(entry)) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return 0;
}

std::string_view ComboCheck::CheckComboValue(int16_t table, int16_t ip, int16_t /*length*/,
                                             std::string_view value) {
  const std::vector<DesCombo>& combos = catalogue_->data().g_aDesCombo;
  // A table with no file (NrTabIdx 0), or a catalogue whose combo list holds only entry 0, leaves
  // every value as it is.
  if (catalogue_->NrTabIdx(table) == 0 || combos.size() <= 1) return value;
  char key_digits[6];
  std::string fallback;
  int found = FindCombo(ComboKey(table, ip, key_digits, &fallback));
  if (found == 0) {
    std::string skip = catalogue_->SkipCmbValue(table);
    // Report 90072 is suppressed when the table's SkipCmbValue text begins with Y in either case,
    // as with "y" on table 2.
    bool skipped = !skip.empty() && UpperCp1252(skip[0]) == 'Y';
    if (!skipped && DebugOn() && messages_ != nullptr) {
      messages_->ShowMessage(kNoComboMessage, std::to_string(table), std::to_string(ip));
    }
    return value;
  }
  const DesCombo& combo = combos[static_cast<size_t>(found)];
  // Any DisableCheck character other than '0' turns the check off for this field.
  if (combo.DisableCheck != '0') return value;
  for (const std::string& allowed : combo.Values) {
    // The comparison is exact, byte for byte, so a value that differs only by padding or by its
    // binary form counts as not allowed.
    if (allowed == value) return value;
  }
  // A combo that lists no value has nothing to replace the value with.
  if (combo.Values.empty()) return value;
  if (DebugOn() && messages_ != nullptr) {
    // The parameters are the table description, "table.field" with the table number in 3 digits,
    // the field description and the refused value made readable.
    messages_->ShowMessage(kValueReplacedMessage, TrimRight(combo.DescrTable),
                           FormatWithZeros(table, 3) + "." + TrimRight(combo.FieldName), TrimRight(combo.DescrField),
                           ReadableComboValue(combo.FieldType, value));
  }
  // The view refers to the catalogue's own string, so it stays valid only while g_aDesCombo is
  // left unchanged.
  return combo.Values.front();
}

}  // namespace zefora
