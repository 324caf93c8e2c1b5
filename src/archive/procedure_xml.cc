/*
 * Reads procedure files given by Windows path: each path is turned into a host path through
 * host.drives and checked or read through host.env. A missing file, a folder, or a path that does
 * not translate counts as absent. XML keeps white space in character data, and attribute values
 * are handed out as CP1252.
 */
#include "archive/procedure_xml.h"

#include "platform/cp1252.h"
#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/xml_bytes.h"

namespace zefora {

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
  // Its status goes unchecked because ProcedureFileExists has just translated the same path.
  host.drives->ToHostPath(windows_path, &host_path);
  std::string data;
  Status read = host.env->ReadFile(host_path, &data);
  if (!read.ok()) {
    *detail = read.ToString();
    return XmlFileState::kInvalid;
  }
  // When XmlBytesToUtf8 answers true the buffer is declared UTF-8; otherwise pugixml detects the
  // encoding.
  pugi::xml_encoding encoding = XmlBytesToUtf8(&data) ? pugi::encoding_utf8 : pugi::encoding_auto;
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
    // Only a current folder beginning with a drive letter gives a drive; otherwise the result
    // starts at proc_folder, so "\NARO" gives "\NARO\".
    if (host.drives->CurrentFolder(&current).ok() && current.size() >= 2 && current[1] == ':') {
      folder = current.substr(0, 2);
    }
  }
  folder.append(proc_folder);
  folder.push_back('\\');
  return folder;
}

}  // namespace zefora
