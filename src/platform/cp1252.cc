/*
 * Converts between CP1252 and UTF-8 and upper-cases CP1252 text. Bytes 0x80-0x9F go through a
 * 32-entry table, and every other byte equals its code point. Cp1252ToUtf8 maps each byte with
 * CodePointOf and encodes it with AppendUtf8. Utf8ToCp1252 decodes one sequence at a time with
 * DecodeUtf8, maps it back with ByteOf, and writes '?' for anything it cannot map.
 */
#include "platform/cp1252.h"

#include <cstdint>

namespace zefora {
namespace {

// Unicode code points of CP1252 bytes 0x80-0x9F. The five bytes the code
// page leaves undefined map to the C1 control of the same number.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

uint32_t CodePointOf(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

// The CP1252 byte of a code point; false when the code page has none.
bool ByteOf(uint32_t cp, unsigned char* byte) {
  // Outside 0x80-0x9F, byte and code point are the same number, so no lookup is needed.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
    *byte = static_cast<unsigned char>(cp);
    return true;
  }
  // A linear search that reverses CodePointOf; a code point that the table does not list has no
  // byte.
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == cp) {
      *byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

// Decodes one UTF-8 sequence at text[*pos], advancing *pos. False for a
// malformed sequence (then *pos moves past its first byte only).
bool DecodeUtf8(std::string_view text, size_t* pos, uint32_t* cp) {
  // The caller guarantees *pos < text.size().
  unsigned char lead = static_cast<unsigned char>(text[*pos]);
  size_t start = *pos;
  // The position is advanced before any check, so every failure below leaves *pos one past the
  // lead byte.
  ++*pos;
  if (lead < 0x80) {
    *cp = lead;
    return true;
  }
  int extra;
  uint32_t value;
  uint32_t min;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, min = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or a byte of 0xF8 and above cannot start a sequence.
    return false;
  }
  // The sequence needs bytes start+1 to start+extra. For "\xC3" the size is 1, and 0+1 >= 1
  // rejects it.
  if (start + extra >= text.size()) return false;  // cut short
  for (int i = 1; i <= extra; ++i) {
    unsigned char next = static_cast<unsigned char>(text[start + i]);
    if ((next & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits. For C3 A0: (0x03 << 6) | 0x20 = 0xE0.
    value = (value << 6) | (next & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and surrogates. For example, C0 AF decodes to
  // 0x2F, which is below the minimum of 0x80.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *pos = start + extra + 1;
  *cp = value;
  return true;
}

}  // namespace

std::string UpperCp1252(std::string_view text) {
  // Upper-casing is byte for byte through the table, so the length never changes.
  std::string out(text);
  for (char& c : out) c = UpperCp1252(c);
  return out;
}

bool EqualsIgnoreCaseCp1252(std::string_view a, std::string_view b) {
  // Each byte is one character, so texts of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperCp1252(a[i]) != UpperCp1252(b[i])) return false;
  }
  return true;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  // A guess at the output size: bytes of 0x80 and above grow to two or three UTF-8 bytes.
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) AppendUtf8(CodePointOf(static_cast<unsigned char>(c)), &out);
  return out;
}

bool Utf8ToCp1252(std::string_view utf8, std::string* out) {
  out->clear();
  out->reserve(utf8.size());
  bool exact = true;
  size_t pos = 0;
  while (pos < utf8.size()) {
    uint32_t cp = 0;
    unsigned char byte = '?';
    if (!DecodeUtf8(utf8, &pos, &cp) || !ByteOf(cp, &byte)) {
      byte = '?';
      exact = false;
    }
    out->push_back(static_cast<char>(byte));
  }
  return exact;
}

// For example, 0xE0 takes the two-byte branch: 0xC0 | (0xE0 >> 6) = 0xC3, then 0x80 | 0x20 = 0xA0.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace zefora
