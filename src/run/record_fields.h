// The numbers in the text records a run keeps beside its lines (the
// progress record, the history of runs, the records of completed imports):
// sizes and counts in decimal, hashes as 16 hex digits. Reading is strict,
// so that a damaged record is refused rather than read as something else.
#pragma once

#include <cstdint>
#include <string>

namespace zefora {

// `value` as exactly 16 lower-case hex digits.
std::string Hex64Text(uint64_t value);

// Reads exactly 16 lower-case hex digits; false (and *value untouched)
// for anything else.
bool ReadHex64(const std::string& text, uint64_t* value);

// Reads 1 to 20 decimal digits, nothing else (no sign, no blank); false
// (and *value untouched) for anything else.
bool ReadDecimal(const std::string& text, uint64_t* value);

}  // namespace zefora
