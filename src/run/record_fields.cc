/*
 * Writes and reads 64-bit numbers as fixed text: hashes as 16 lower-case hex digits and counts as
 * plain decimal. Each reader refuses any other character or length.
 */
#include "run/record_fields.h"

#include <cinttypes>
#include <cstdio>

namespace zefora {

std::string Hex64Text(uint64_t value) {
  char text[17];
  // Zero padding makes 255 read "00000000000000ff"; the seventeenth byte holds the terminator.
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

bool ReadHex64(const std::string& text, uint64_t* value) {
  if (text.size() != 16) return false;
  uint64_t v = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    v = v << 4 | static_cast<uint64_t>(digit);
  }
  *value = v;
  return true;
}

bool ReadDecimal(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

}  // namespace zefora
