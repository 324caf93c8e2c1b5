// The INI profile functions, with the behaviour of the Windows ones that the
// suite's INI files are written for:
//  - section and key names compared without regard to case, surrounding
//    blanks ignored; the first matching section and key win;
//  - a value is the text after the first '=', trimmed of blanks; a value in
//    matching double or single quotes loses the quotes;
//  - there is no comment syntax; lines without '=' are ignored;
//  - reads copy at most size - 1 characters and report how many were copied;
//  - writes create the file and the section when missing, replace the first
//    matching key's line or add the key at the end of the section, keep every
//    other line byte for byte and the file's line ends (CR LF for new files).
// Paths here are host paths; files are bytes (CP1252).
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace zefora {

// Copies the value of `key` in `section` of the file (or `default_value`
// when the file, section or key is missing) into *out, cut to size - 1
// characters, and answers the number of characters copied. Size 0 gives 0.
uint32_t GetPrivateProfileString(Env* env, const std::string& section, const std::string& key,
                                 const std::string& default_value, std::string* out, uint32_t size,
                                 const std::string& host_path);

// Sets `key` in `section` to `value`. False when the file cannot be read or
// written, or when a name or the value cannot stand on one line (a line
// break, '=' in the key or a key that begins with '[', ']' in the section);
// the file is then left as it was.
bool WritePrivateProfileString(Env* env, const std::string& section, const std::string& key,
                               const std::string& value, const std::string& host_path);

}  // namespace zefora
