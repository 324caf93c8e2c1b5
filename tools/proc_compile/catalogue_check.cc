/*
 * Cross-checks a parsed field list against the TAB and CMB catalogue texts of the same procedure
 * and appends every disagreement to one shared errors vector. CheckAgainstCatalogue first indexes
 * the list's tables by number, then compares each TAB element's ID and LEN with the list and
 * reports list tables that no TAB names. If a CMB text is present, it resolves each Combo to a
 * field through Ilin (table) and Ip (1-based field number), then checks the field's combo mark,
 * value kind, DisableCheck and each listed value. The (table, field) pairs it meets feed a last
 * pass that reports combo fields with no list.
 */
#include "proc_compile/catalogue_check.h"

#include <charconv>
#include <map>
#include <set>

#include <fmt/format.h>
#include <pugixml.hpp>

namespace zefora::proc {

namespace {

// Strips blanks, tabs, CR and LF from both ends; an empty or all-blank input gives "". Example: "
// 12\r" becomes "12".
std::string Trim(std::string_view s) {
  size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  size_t last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// Accepts only a whole integer after trimming: "12a" fails because from_chars stops before the
// end, and "+3" fails because from_chars takes no plus sign. On failure from_chars leaves *value
// as it was, so callers keep their initial 0.
bool ParseNumber(std::string_view text, int* value) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *value);
  return ec == std::errc() && end == t.data() + t.size();
}

// Only validates: the parsed double is thrown away. "1.5" passes, while "1,5" and "" fail.
bool ParseDecimal(std::string_view text) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  return ec == std::errc() && end == t.data() + t.size();
}

// Maps a folded code to one representative per kind: 1, 2, 4 and 10 give 1, 28 gives 8, and any
// other code gives itself. For example 10 gives 1 and 11 stays 11.
int ValueKind(int folded) {
  if (folded == 1 || folded == 2 || folded == 4 || folded == 10) return 1;
  if (folded == 28) return 8;
  return folded;
}

// Parses CP1252 bytes as they stand: the catalogue's texts are compared and
// measured in bytes, never converted.
bool LoadXml(const std::string& path, const std::string& text, pugi::xml_document* doc,
             std::vector<std::string>* errors) {
  // Forcing encoding_utf8 skips pugixml's encoding detection, so the bytes reach the attributes
  // unchanged. parse_ws_pcdata also keeps text nodes that hold only whitespace.
  pugi::xml_parse_result result =
      doc->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (!result) {
    errors->push_back(fmt::format("{}: not valid XML ({} at byte {})", path, result.description(), result.offset));
    return false;
  }
  return true;
}

// Splits on '|' and keeps empty pieces. "M| |F" gives {"M", " ", "F"}, "a|" gives {"a", ""} and ""
// gives {""}. An empty Values attribute is therefore checked as one empty value, which fails the
// length check of a text field and the number check of any other field.
std::vector<std::string> SplitValues(const std::string& values) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t bar = values.find('|', start);
    out.push_back(values.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

}  // namespace

bool SameValueKind(int folded_a, int folded_b) { return ValueKind(folded_a) == ValueKind(folded_b); }

bool CheckAgainstCatalogue(const FieldList& list, const CatalogueFiles& files, std::vector<std::string>* errors) {
  // Only errors appended from here on decide the result, so messages already in the vector do not
  // make this call return false.
  size_t before = errors->size();
  std::map<int, const TableDef*> tables;
  // The pointers stay valid for as long as `list` does. If two tables share a number, the later
  // one wins here.
  for (const TableDef& t : list.tables) tables[t.number] = &t;

  pugi::xml_document tab;
  // If the TAB text is not valid XML, every table check is skipped, but the combo checks below
  // still run.
  if (LoadXml(files.tab_path, files.tab_text, &tab, errors)) {
    std::set<int> in_catalogue;
    // "//TAB" matches TAB elements at any depth, so the name of the root element does not matter.
    for (pugi::xpath_node node : tab.select_nodes("//TAB")) {
      pugi::xml_node e = node.node();
      int number = 0;
      int length = 0;
      if (!ParseNumber(e.attribute("ID").value(), &number)) {
        errors->push_back(fmt::format("{}: a TAB has no numeric ID", files.tab_path));
        continue;
      }
      // The number is recorded before the length check, so a TAB with the wrong LEN still counts
      // as present and is not reported a second time below.
      in_catalogue.insert(number);
      // A missing or non-numeric LEN leaves length at 0, and a parsed table is at least 1 byte
      // long, so that TAB is reported as a length mismatch.
      ParseNumber(e.attribute("LEN").value(), &length);
      auto found = tables.find(number);
      if (found == tables.end()) {
        errors->push_back(fmt::format("{}: table {} has no field list in {}", files.tab_path, number, list.path));
      } else if (found->second->length != length) {
        errors->push_back(fmt::format("{}:{}: table {} is {} bytes long, but {} gives it LEN {}", list.path,
                                      found->second->line, number, found->second->length, files.tab_path, length));
      }
    }
    for (const TableDef& t : list.tables) {
      if (in_catalogue.count(t.number) == 0) {
        errors->push_back(
            fmt::format("{}:{}: table {} is not in {}", list.path, t.line, t.number, files.tab_path));
      }
    }
  }

  // Collects (table, field number) for every Combo that gets past the duplicate test. The last
  // loop reads it even when there is no CMB file; in that case it stays empty.
  std::set<std::pair<int, int>> with_combo;
  if (files.has_cmb) {
    pugi::xml_document cmb;
    if (LoadXml(files.cmb_path, files.cmb_text, &cmb, errors)) {
      for (pugi::xpath_node node : cmb.select_nodes("//Combo")) {
        pugi::xml_node e = node.node();
        int table_number = 0;
        int ip = 0;
        int field_type = 0;
        // Built from the raw attribute text, so messages show the key as it was written, for
        // example Ilin="1".
        std::string where = fmt::format("{}: Combo Ilin=\"{}\" Ip=\"{}\"", files.cmb_path,
                                        e.attribute("Ilin").value(), e.attribute("Ip").value());
        if (!ParseNumber(e.attribute("Ilin").value(), &table_number) ||
            !ParseNumber(e.attribute("Ip").value(), &ip)) {
          errors->push_back(where + ": Ilin and Ip must be numbers");
          continue;
        }
        // Checked on the untrimmed text but not fatal: Ilin="1" is reported, yet the Combo is
        // still checked against table 1.
        if (std::string(e.attribute("Ilin").value()).size() != 3 || std::string(e.attribute("Ip").value()).size() != 3) {
          errors->push_back(where + ": Ilin and Ip are written with three digits (the combo key is 6 characters)");
        }
        // The first Combo for a field is checked in full. A later Combo for the same field is
        // reported and skipped.
        if (!with_combo.insert({table_number, ip}).second) {
          errors->push_back(where + ": the field has two combo lists");
          continue;
        }
        auto found = tables.find(table_number);
        if (found == tables.end()) {
          errors->push_back(fmt::format("{}: table {} has no field list in {}", where, table_number, list.path));
          continue;
        }
        const TableDef& table = *found->second;
        if (ip < 1 || ip > static_cast<int>(table.fields.size())) {
          errors->push_back(fmt::format("{}: table {} has {} fields", where, table_number, table.fields.size()));
          continue;
        }
        // Ip is used as an index because the parser numbers fields 1, 2, ... in order, so
        // fields[ip - 1] is field number ip.
        const FieldDef& field = table.fields[ip - 1];
        if (!field.combo) {
          errors->push_back(fmt::format("{}: field {} ({}, {}:{}) is not marked combo", where, ip, field.name,
                                        list.path, field.line));
        }
        // A missing FieldType stays 0, which is a kind of its own and so differs from every known
        // field type. The field's code is folded first, so a field of type 106 is compared as 6.
        ParseNumber(e.attribute("FieldType").value(), &field_type);
        int folded = FoldTypeCode(field.type_code);
        if (!SameValueKind(field_type, folded)) {
          errors->push_back(fmt::format("{}: FieldType {} does not match field {} ({}, type {}, {}:{})", where,
                                        field_type, ip, field.name, TypeName(folded), list.path, field.line));
        }
        std::string disable = e.attribute("DisableCheck").value();
        // Any other text, including a missing attribute, is reported.
        if (disable != "0" && disable != "1") {
          errors->push_back(where + ": DisableCheck is \"0\" (values checked) or \"1\"");
        }
        std::string values = e.attribute("Values").value();
        if (!values.empty() && (values.front() == ' ' || values.back() == ' ')) {
          errors->push_back(where +
                            ": Values begins or ends with a blank, which the loader trims away; put a value "
                            "with blanks in the middle of the list");
        }
        // Each value is checked by the kind of the Combo's FieldType, not by the field's type. A
        // text value must be exactly as many bytes as the field: with "M|FF" on a 1-byte field,
        // "FF" (2 bytes) is reported. Any other kind must parse as a decimal.
        for (const std::string& value : SplitValues(values)) {
          if (ValueKind(field_type) == 1) {
            if (static_cast<int>(value.size()) != field.length) {
              errors->push_back(fmt::format("{}: value \"{}\" is {} characters long; field {} holds {}", where,
                                            value, value.size(), ip, field.length));
            }
          } else if (!ParseDecimal(value)) {
            errors->push_back(fmt::format("{}: value \"{}\" is not a number", where, value));
          }
        }
      }
    }
  }
  // Without a CMB file the set is empty, so every field marked combo is reported, and the message
  // names the catalogue instead of a file.
  for (const TableDef& t : list.tables) {
    for (const FieldDef& f : t.fields) {
      if (f.combo && with_combo.count({t.number, f.number}) == 0) {
        errors->push_back(fmt::format("{}:{}: field {} ({}) of table {} is marked combo but {} has no list for it",
                                      list.path, f.line, f.number, f.name, t.number,
                                      files.has_cmb ? files.cmb_path : "the catalogue (no CMB file)"));
      }
    }
  }
  return errors->size() == before;
}

}  // namespace zefora::proc
