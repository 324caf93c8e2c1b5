/*
 * Brings an XML file's bytes to UTF-8 for the parser: a UTF-8 mark leaves them as they are, a
 * UTF-16 or UTF-32 shape leaves them to the parser, and other text is converted from CP1252 when
 * its declaration names a single-byte Western encoding or its bytes are not valid UTF-8.
 */
#include "platform/xml_bytes.h"

#include "platform/cp1252.h"

namespace zefora {

namespace {

// Names arrive upper-cased from DeclaredXmlEncoding, so only upper-case spellings are listed.
bool IsSingleByteWestern(const std::string& name) {
  return name == "WINDOWS-1252" || name == "CP1252" || name == "ISO-8859-1" || name == "LATIN1" ||
         name == "ISO-8859-15" || name == "US-ASCII" || name == "ASCII";
}

bool HasWideShape(const std::string& d) {
  if (d.size() >= 2 && ((d[0] == '\xFF' && d[1] == '\xFE') || (d[0] == '\xFE' && d[1] == '\xFF'))) {
    return true;
  }
  return d.size() >= 4 && d[0] == '\0' && d[1] == '\0';
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // A lead byte whose continuation bytes would run past the end fails: "\xC3" alone gives 0+1 >=
    // 1.
    if (i + extra >= s.size() && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string DeclaredXmlEncoding(std::string_view data) {
  if (data.substr(0, 5) != "<?xml") return "";
  size_t end = data.find("?>");
  if (end == std::string_view::npos) return "";
  std::string_view decl = data.substr(0, end);
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return "";
  at = decl.find_first_of("\"'", at);
  if (at == std::string_view::npos) return "";
  // The value must close with the same quote character that opened it.
  size_t close = decl.find(decl[at], at + 1);
  if (close == std::string_view::npos) return "";
  return UpperCp1252(decl.substr(at + 1, close - at - 1));
}

bool XmlBytesToUtf8(std::string* data) {
  const std::string& d = *data;
  if (d.size() >= 3 && d.compare(0, 3, "\xEF\xBB\xBF") == 0) return true;
  if (HasWideShape(d)) return false;
  std::string declared = DeclaredXmlEncoding(d);
  // A file that declares UTF-8 (or nothing) but is not valid UTF-8 was
  // written in the code page all the same.
  if (IsSingleByteWestern(declared) || !IsValidUtf8(d)) *data = Cp1252ToUtf8(d);
  return true;
}

}  // namespace zefora
