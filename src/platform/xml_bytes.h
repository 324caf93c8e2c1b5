// The bytes of the suite's XML files, brought to a form the XML parser reads.
//
// The procedure's XML files (catalogue, messages, Setup.Xml) come in several
// encodings: UTF-8 with or without a byte-order mark, UTF-16 or UTF-32 with
// a mark, or single-byte text that declares windows-1252 (or a Western
// encoding it contains) or is not valid UTF-8 whatever it declares. Texts
// taken from the parsed document are then UTF-8 and go back to CP1252 with
// Utf8ToCp1252 (platform/cp1252.h).
#pragma once

#include <string>
#include <string_view>

namespace zefora {

// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// The encoding named by the XML declaration at the start of `data`, upper
// case; empty when there is no declaration or it names none.
std::string DeclaredXmlEncoding(std::string_view data);

// Converts single-byte text in *data to UTF-8. Answers true when *data is
// now UTF-8 (the parser should be told so), false when it carries a UTF-16
// or UTF-32 mark or shape and is left for the parser to detect.
bool XmlBytesToUtf8(std::string* data);

}  // namespace zefora
