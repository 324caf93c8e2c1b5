/*
 * Turns a stored record's bytes into the three printed forms and reads the text and hexline forms
 * back. UnescapeRecordBytes undoes EscapeRecordBytes and BytesOfHex undoes HexOfBytes, so these
 * lines give back each byte; FormatRecord chooses the form for each record, and HexDump builds the
 * multi-line reading form from the same hex helper.
 */
#include "archive_dump/dump_format.h"

#include <fmt/format.h>

namespace zefora {
namespace {

// Upper-case digits, indexed by a 4-bit value.
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kHexBytesPerLine = 16;

// Space to tilde; DEL (0x7F) and every byte above it count as not printable.
bool Printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// Takes both cases and gives -1 for anything else, which callers treat as a refusal.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// High half first, e.g. 0x5C gives "5C".
void AppendHex(unsigned char c, std::string* out) {
  out->push_back(kHexDigits[c >> 4]);
  out->push_back(kHexDigits[c & 0x0F]);
}

// The readable form: a header, then lines of 16 bytes.
std::string HexDump(int16_t table, uint32_t position, std::string_view bytes) {
  std::string out = fmt::format("table {} position {} length {}\n", table, position, bytes.size());
  // One line per 16 bytes; the last line may be shorter.
  for (size_t at = 0; at < bytes.size(); at += kHexBytesPerLine) {
    std::string_view part = bytes.substr(at, kHexBytesPerLine);
    std::string hex, text;
    for (size_t i = 0; i < kHexBytesPerLine; ++i) {
      if (i < part.size()) {
        unsigned char c = static_cast<unsigned char>(part[i]);
        AppendHex(c, &hex);
        text.push_back(Printable(c) ? static_cast<char>(c) : '.');
      } else {
        // A missing byte still takes three columns (two blanks here, one below), so the text
        // column stays aligned on a short last line.
        hex += "  ";
      }
      hex.push_back(' ');
      // An extra blank after the eighth byte splits the line into two groups.
      if (i + 1 == kHexBytesPerLine / 2) hex.push_back(' ');
    }
    // at + 1 is the 1-based position of the line's first byte, e.g. 17 on the second line,
    // right-aligned in five columns.
    out += fmt::format("  {:>5}  {} |{}|\n", at + 1, hex, text);
  }
  return out;
}

}  // namespace

// On an unknown name *format is left untouched.
bool ParseDumpFormat(std::string_view name, DumpFormat* format) {
  if (name == "text") {
    *format = DumpFormat::kText;
  } else if (name == "hexline") {
    *format = DumpFormat::kHexLine;
  } else if (name == "hex") {
    *format = DumpFormat::kHex;
  } else {
    return false;
  }
  return true;
}

// The backslash is doubled, so a single backslash in the output always starts \xHH; tab (0x09) is
// escaped, so the line keeps only its separating tabs.
std::string EscapeRecordBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (Printable(c)) {
      out.push_back(ch);
    } else {
      out += "\\x";
      AppendHex(c, &out);
    }
  }
  return out;
}

bool UnescapeRecordBytes(std::string_view text, std::string* bytes) {
  bytes->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      // A raw tab, control byte or high byte can never come from EscapeRecordBytes, so it is
      // refused.
      if (!Printable(static_cast<unsigned char>(text[i]))) return false;
      bytes->push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      bytes->push_back('\\');
      ++i;
      continue;
    }
    // An escape needs four characters from i, e.g. "\x4" at the end of the text is refused.
    if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
    // Lower-case hex digits are accepted too, though EscapeRecordBytes writes upper case.
    int high = HexValue(text[i + 2]), low = HexValue(text[i + 3]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high * 16 + low));
    // Skips the x and the two digits; the loop's ++i passes the backslash.
    i += 3;
  }
  return true;
}

std::string HexOfBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) AppendHex(static_cast<unsigned char>(c), &out);
  return out;
}

bool BytesOfHex(std::string_view hex, std::string* bytes) {
  bytes->clear();
  // Refusing an odd length first keeps hex[i + 1] inside the text.
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    // Both cases are taken, e.g. "ff" gives the byte 0xFF.
    int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

std::string FormatRecord(DumpFormat format, int16_t table, uint32_t position, std::string_view bytes) {
  switch (format) {
    case DumpFormat::kText:
      // Table, position and length come before the bytes, all separated by tabs.
      return fmt::format("{}\t{}\t{}\t{}\n", table, position, bytes.size(), EscapeRecordBytes(bytes));
    case DumpFormat::kHexLine:
      return fmt::format("{}\t{}\t{}\t{}\n", table, position, bytes.size(), HexOfBytes(bytes));
    case DumpFormat::kHex:
      return HexDump(table, position, bytes);
  }
  // Reached only for a value outside the three forms.
  return std::string();
}

}  // namespace zefora
