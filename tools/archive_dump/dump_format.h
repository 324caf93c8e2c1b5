// The forms in which zefora-archive prints a stored record.
//
//   text     one line per record: table, position, length and the bytes,
//            separated by tabs; the bytes as they are where they are
//            printable ASCII (0x20-0x7E), a backslash as "\\" and every
//            other byte as "\xHH" (two upper-case hex digits), so the line
//            says every byte exactly and holds no tab of its own
//   hexline  the same line with the bytes as hex digits, two per byte
//   hex      for reading: a header line per record, then 16 bytes a line
//            with the 1-based position of the first, the hex bytes and the
//            printable characters
//
// Positions in records are 1-based, as the layouts give them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zefora {

enum class DumpFormat { kText, kHexLine, kHex };

// The form named `name` ("text", "hexline", "hex"); false for another name.
bool ParseDumpFormat(std::string_view name, DumpFormat* format);

// Bytes as the text form writes them, and back. Unescape answers false for
// a text that no record could have given (a lone backslash, a bad escape).
std::string EscapeRecordBytes(std::string_view bytes);
bool UnescapeRecordBytes(std::string_view text, std::string* bytes);

// Bytes as hex digits (upper case), and back (false for odd length or a
// character that is no hex digit).
std::string HexOfBytes(std::string_view bytes);
bool BytesOfHex(std::string_view hex, std::string* bytes);

// The printed form of one record of `table` at `position`, ending with a
// line end.
std::string FormatRecord(DumpFormat format, int16_t table, uint32_t position, std::string_view bytes);

}  // namespace zefora
