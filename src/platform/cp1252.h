// CP1252 text: the single-byte code page of records, INI files, messages and
// Windows path texts, and its conversion to UTF-8 at the host boundary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zefora {

namespace cp1252_internal {

constexpr unsigned char UpperOf(unsigned char b) {
  if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 0x20);
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<unsigned char>(b - 0x20);  // à..þ except ÷
  switch (b) {
    case 0x9A: return 0x8A;  // š -> Š
    case 0x9C: return 0x8C;  // œ -> Œ
    case 0x9E: return 0x8E;  // ž -> Ž
    case 0xFF: return 0x9F;  // ÿ -> Ÿ
    default: return b;
  }
}

// The upper case of every byte, looked up by the byte: record fields are
// upper-cased character by character on every input line.
struct UpperTable {
  unsigned char of[256];
  constexpr UpperTable() : of() {
    for (int b = 0; b < 256; ++b) of[b] = UpperOf(static_cast<unsigned char>(b));
  }
};
inline constexpr UpperTable kUpper;

}  // namespace cp1252_internal

// Upper case of one CP1252 character: a-z, the accented letters
// (à->À ... þ->Þ, except ß and ÷), š->Š, œ->Œ, ž->Ž, ÿ->Ÿ. Others unchanged.
inline char UpperCp1252(char c) {
  return static_cast<char>(cp1252_internal::kUpper.of[static_cast<unsigned char>(c)]);
}
std::string UpperCp1252(std::string_view text);
// True when both texts are equal after UpperCp1252.
bool EqualsIgnoreCaseCp1252(std::string_view a, std::string_view b);

// CP1252 bytes -> UTF-8. The five bytes that CP1252 leaves undefined are
// mapped to the C1 control characters of the same number.
std::string Cp1252ToUtf8(std::string_view text);
// UTF-8 -> CP1252. Characters with no CP1252 form (and malformed UTF-8)
// become '?', and the answer is false; true when the text converted exactly.
bool Utf8ToCp1252(std::string_view utf8, std::string* out);

// Appends the UTF-8 form of one Unicode code point (up to U+10FFFF).
void AppendUtf8(uint32_t code_point, std::string* out);

}  // namespace zefora
