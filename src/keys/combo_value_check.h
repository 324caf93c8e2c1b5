// ComboCheck: CheckComboValue, the check of a coded field value against the
// values that the catalogue allows for it (g_aDesCombo), applied by every
// combo setter of the record buffers.
//
// The check never refuses: a value that is not allowed is replaced by the
// combo's first allowed value. The diagnostics 90072 (no combo defined for
// the field) and 90073 (value replaced) are shown only while debug messages
// are on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/catalogue.h"
#include "archive/combo_check.h"
#include "env/messages.h"

namespace zefora {

class ComboCheck : public ComboValueCheck {
 public:
  // `debug_messages_on` answers DebugMessagesOn; asked only when a
  // diagnostic could be shown. Unset: off.
  ComboCheck(Catalogue* catalogue, MessageService* messages, std::function<bool()> debug_messages_on);

  // The value to store for combo field `ip` of `table`: `value` itself when
  // the table has no file, no combo is defined for the field, the combo is
  // not checked or the value is allowed; otherwise the first allowed value.
  // `length` is not used.
  std::string_view CheckComboValue(int16_t table, int16_t ip, int16_t length, std::string_view value) override;

  // Index in g_aDesCombo (1..n) of the combo with that 6-character key, by
  // binary search of the sorted entries; 0 when there is none.
  int FindCombo(std::string_view key) const;

 private:
  bool DebugOn() const { return debug_messages_on_ && debug_messages_on_(); }

  Catalogue* catalogue_;
  MessageService* messages_;
  std::function<bool()> debug_messages_on_;
};

// A combo value in record form made readable by its field type: 6, 7, 8, 9
// and 28 as a decimal number (8 limited to 8 decimals), other types as the
// text itself.
std::string ReadableComboValue(int16_t field_type, std::string_view value);

}  // namespace zefora
