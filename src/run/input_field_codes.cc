/*
 * Builds a map from (input table, first column) to a field code out of every Campo element of an
 * XML file, then answers lookups from it. Each Load first empties the map, so a failed read leaves
 * no codes.
 */
#include "run/input_field_codes.h"

#include <cstdlib>

#include "archive/procedure_xml.h"

namespace zefora {

namespace {

constexpr int kFirstInputTable = 801, kLastInputTable = 804;

int NumberOf(const pugi::xml_node& node, const char* name) {
  return std::atoi(AttributeText(node.attribute(name)).c_str());
}

}  // namespace

void InputFieldCodes::Load(const Host& host, const std::string& windows_path) {
  codes_.clear();
  pugi::xml_document doc;
  std::string detail;
  if (LoadProcedureXml(host, windows_path, &doc, &detail) != XmlFileState::kLoaded) return;
  for (pugi::xpath_node node : doc.select_nodes("//Campo")) {
    const int table = NumberOf(node.node(), "Ilin");
    const int position = NumberOf(node.node(), "Pos");
    // Tables outside 801-804 and positions of 0 or less are skipped (atoi reads a non-numeric Pos
    // as 0). emplace keeps the first code of a repeated pair.
    if (table < kFirstInputTable || table > kLastInputTable || position <= 0) continue;
    std::string code = AttributeText(node.node().attribute("Codice"));
    if (!code.empty()) codes_.emplace(std::make_pair(table, position), std::move(code));
  }
}

std::string InputFieldCodes::CodeAt(int16_t table, int first_column) const {
  auto it = codes_.find({table, first_column});
  return it == codes_.end() ? std::string() : it->second;
}

}  // namespace zefora
