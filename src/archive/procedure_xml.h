// Reading the procedure's XML files (catalogue and combo files).
//
// The files may be UTF-8 (with or without a byte-order mark), UTF-16 with a
// mark, or declare a single-byte Western encoding (windows-1252, ISO-8859-1),
// which is read as CP1252; a file without a declaration that is not valid
// UTF-8 is read as CP1252 too. Attribute texts are handed out as CP1252.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/host.h"

namespace zefora {

enum class XmlFileState { kLoaded, kMissing, kInvalid };

// Loads the file at the Windows path into *doc, white space kept. *detail
// receives the parser's description when the file does not parse.
XmlFileState LoadProcedureXml(const Host& host, const std::string& windows_path, pugi::xml_document* doc,
                              std::string* detail);

// True when the file at the Windows path exists.
bool ProcedureFileExists(const Host& host, const std::string& windows_path);

// The attribute's value as CP1252 text (characters without a CP1252 form
// become '?').
std::string AttributeText(const pugi::xml_attribute& attribute);

// The folder F of a procedure: drive + proc_folder + "\", the drive being
// the current one ("C:") when none is given.
std::string ProcedureFolder(const Host& host, std::string_view proc_folder, std::string_view drive);

}  // namespace zefora
