// ComboValueCheck: the check that every combo setter of a record buffer
// applies before it stores a coded value (CheckComboValue of the working
// buffers).
//
// Given the table, the combo field number `Ip`, the field length and the
// value in record form (text, or the 2-byte integer form), it answers the
// value to store: the value itself when it is allowed (or not checked),
// otherwise the combo's first allowed value. The answer is a view either of
// `value` itself or of storage that lives as long as the catalogue; it is
// read before the next call.
#pragma once

#include <cstdint>
#include <string_view>

namespace zefora {

class ComboValueCheck {
 public:
  virtual ~ComboValueCheck() = default;
  virtual std::string_view CheckComboValue(int16_t table, int16_t ip, int16_t length,
                                           std::string_view value) = 0;
};

}  // namespace zefora
