#include "archive/procedure_xml.h"

#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/env.h"

namespace zefora {

namespace {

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
    if (i + extra >= s.size() && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// The encoding that the XML declaration names, upper case; empty without one.
std::string DeclaredEncoding(std::string_view data) {
  if (data.substr(0, 5) != "<?xml") return "";
  size_t end = data.find("?>");
  if (end == std::string_view::npos) return "";
  std::string_view decl = data.substr(0, end);
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return "";
  at = decl.find_first_of("\"'", at);
  if (at == std::string_view::npos) return "";
  size_t close = decl.find(decl[at], at + 1);
  if (close == std::string_view::npos) return "";
  return UpperCp1252(decl.substr(at + 1, close - at - 1));
}

bool IsSingleByteWestern(const std::string& name) {
  return name == "WINDOWS-1252" || name == "CP1252" || name == "ISO-8859-1" || name == "LATIN1" ||
         name == "ISO-8859-15" || name == "US-ASCII" || name == "ASCII";
}

// Brings the bytes to a form the parser reads; answers the encoding to give it.
pugi::xml_encoding PrepareBuffer(std::string* data) {
  const std::string& d = *data;
  if (d.size() >= 3 && d.compare(0, 3, "\xEF\xBB\xBF") == 0) return pugi::encoding_utf8;
  if (d.size() >= 2 && ((d[0] == '\xFF' && d[1] == '\xFE') || (d[0] == '\xFE' && d[1] == '\xFF'))) {
    return pugi::encoding_auto;
  }
  std::string declared = DeclaredEncoding(d);
  if (IsSingleByteWestern(declared) || (declared.empty() && !IsValidUtf8(d))) *data = Cp1252ToUtf8(d);
  return pugi::encoding_utf8;
}

}  // namespace

bool ProcedureFileExists(const Host& host, const std::string& windows_path) {
  std::string host_path;
  FileInfo info;
  return host.drives != nullptr && host.env != nullptr && host.drives->ToHostPath(windows_path, &host_path).ok() &&
         host.env->GetFileInfo(host_path, &info).ok() && !info.is_directory;
}

XmlFileState LoadProcedureXml(const Host& host, const std::string& windows_path, pugi::xml_document* doc,
                              std::string* detail) {
  detail->clear();
  if (!ProcedureFileExists(host, windows_path)) return XmlFileState::kMissing;
  std::string host_path;
  host.drives->ToHostPath(windows_path, &host_path);
  std::string data;
  Status read = host.env->ReadFile(host_path, &data);
  if (!read.ok()) {
    *detail = read.ToString();
    return XmlFileState::kInvalid;
  }
  pugi::xml_encoding encoding = PrepareBuffer(&data);
  pugi::xml_parse_result parsed =
      doc->load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata, encoding);
  if (!parsed) {
    *detail = std::string(parsed.description()) + " (byte " + std::to_string(parsed.offset) + ")";
    return XmlFileState::kInvalid;
  }
  return XmlFileState::kLoaded;
}

std::string AttributeText(const pugi::xml_attribute& attribute) {
  std::string out;
  Utf8ToCp1252(attribute.value(), &out);
  return out;
}

std::string ProcedureFolder(const Host& host, std::string_view proc_folder, std::string_view drive) {
  std::string folder(drive);
  if (folder.empty() && host.drives != nullptr) {
    std::string current;
    if (host.drives->CurrentFolder(&current).ok() && current.size() >= 2 && current[1] == ':') {
      folder = current.substr(0, 2);
    }
  }
  folder.append(proc_folder);
  folder.push_back('\\');
  return folder;
}

}  // namespace zefora
