/*
 * Reads a procedure's archive catalogue from its FIL_ and IND_ XML files into FileDef records
 * keyed by file index. Load finds both files without regard to case, parses them with pugixml, and
 * matches each FILE element of the FIL document with the IND FILE element of the same ID, whose
 * KEY and SEG elements ReadKeys turns into KeyDefs. Every number attribute goes through
 * ReadNumberAttribute, so blanks, decimals and trailing text all give a 16-bit integer. A
 * catalogue is built whole in a local map and merged into files_ only when every element was read
 * without error, so a later Load can add to or replace files from an earlier one.
 */
#include "recman_catalogue.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>

#include "platform/cp1252.h"

namespace zefora::recman {
namespace {

// An all-blank or empty text gives an empty string; otherwise e.g. "  ANAG.DAT \r\n" gives
// "ANAG.DAT".
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string Attribute(const pugi::xml_node& node, const char* name) {
  return node.attribute(name).value();
}

int NumberAttribute(const pugi::xml_node& node, const char* name) {
  return ReadNumberAttribute(Attribute(node, name));
}

// parse_ws_pcdata keeps text nodes that hold only blanks, and encoding_auto lets pugixml pick the
// encoding from a BOM or declaration; a read failure is returned as the Env reported it.
Status ParseXml(Env* env, const std::string& path, pugi::xml_document* doc) {
  std::string bytes;
  Status s = env->ReadFile(path, &bytes);
  if (!s.ok()) return s;
  pugi::xml_parse_result result =
      doc->load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                       pugi::encoding_auto);
  if (!result) {
    return Status::Invalid("file " + path + " is not valid XML: " + result.description());
  }
  return Status::Ok();
}

// The keys under one FILE element of the IND document, by key number.
Status ReadKeys(const pugi::xml_node& file_node, const std::string& path, std::vector<KeyDef>* keys) {
  keys->clear();
  // The XPath ".//KEY" finds keys at any depth below the FILE element, not only its direct
  // children.
  for (pugi::xpath_node xkey : file_node.select_nodes(".//KEY")) {
    pugi::xml_node key_node = xkey.node();
    int id = NumberAttribute(key_node, "ID");
    if (id < 1 || id > 99) {
      return Status::Invalid("file " + path + ": key ID \"" + Attribute(key_node, "ID") +
                             "\" of file " + Attribute(file_node, "ID") + " is not 1 to 99");
    }
    // Keys are stored by number, so the vector grows to the highest ID seen: IDs 01, 02 and 04
    // give four entries, and entry 2 stays a default KeyDef with defined false.
    if (static_cast<size_t>(id) > keys->size()) keys->resize(id);
    KeyDef& key = (*keys)[id - 1];
    // A repeated KEY ID starts afresh, so the last KEY element of that number wins.
    key = KeyDef();
    key.defined = true;
    for (pugi::xpath_node xseg : key_node.select_nodes(".//SEG")) {
      SegmentDef seg;
      seg.position = NumberAttribute(xseg.node(), "POS");
      seg.length = NumberAttribute(xseg.node(), "LEN");
      seg.attributes = NumberAttribute(xseg.node(), "ATTR");
      seg.type = NumberAttribute(xseg.node(), "TYPE");
      // Positions are 1-based and a zero length would add nothing to the key, so either one below
      // 1 refuses the whole catalogue.
      if (seg.position < 1 || seg.length < 1) {
        return Status::Invalid("file " + path + ": a segment of key " + std::to_string(id) +
                               " of file " + Attribute(file_node, "ID") +
                               " has no valid POS and LEN");
      }
      key.segments.push_back(seg);
      key.length += seg.length;
    }
    if (key.segments.empty()) {
      return Status::Invalid("file " + path + ": key " + std::to_string(id) + " of file " +
                             Attribute(file_node, "ID") + " has no segment");
    }
    // Only the first segment's ATTR decides: key 2 with ATTR 1 on its first segment allows
    // duplicates, while key 1 is unique whatever its flags.
    key.unique = id == 1 || (key.segments.front().attributes & kAttrDuplicates) == 0;
  }
  return Status::Ok();
}

}  // namespace

// Trace for " 1 2.5x": blanks dropped gives "12.5x", the sign and digit scan collects "12.5",
// strtod gives 12.5, and rounding half to even gives 12; "3.5" gives 4 and "40000" is clamped to
// 32767.
int ReadNumberAttribute(const std::string& text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '\t') compact.push_back(c);
  }
  size_t i = 0;
  std::string number;
  if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) number.push_back(compact[i++]);
  size_t digits = 0;
  while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') {
    number.push_back(compact[i++]);
    ++digits;
  }
  if (i < compact.size() && compact[i] == '.') {
    number.push_back(compact[i++]);
    while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') {
      number.push_back(compact[i++]);
      ++digits;
    }
  }
  // A text with no digit at all, such as "abc", "-" or ".", gives 0; ".5" has one digit and rounds
  // to 0.
  if (digits == 0) return 0;
  double value = std::strtod(number.c_str(), nullptr);
  value = std::nearbyint(value);  // the default rounding mode: half to even
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int>(value);
}

// Example: key 1 unique with segments 1/3 and a case-insensitive 4/10, then a gap at key 2, gives
// "k1u:1/3:4/10i;k2-;"; segment type plays no part.
std::string FileDef::KeySignature() const {
  std::string sig;
  for (size_t k = 0; k < keys.size(); ++k) {
    const KeyDef& key = keys[k];
    sig += "k" + std::to_string(k + 1);
    if (!key.defined) {
      sig += "-;";
      continue;
    }
    sig += key.unique ? "u" : "d";
    for (const SegmentDef& seg : key.segments) {
      sig += ":" + std::to_string(seg.position) + "/" + std::to_string(seg.length) +
             ((seg.attributes & kAttrCaseInsensitive) != 0 ? "i" : "");
    }
    sig += ";";
  }
  return sig;
}

// The exact name is tried first with a single file-info call; only when that fails is the folder
// listed and compared name by name with the CP1252 case-insensitive match, the first match
// winning.
Status FindFileIgnoringCase(Env* env, const std::string& folder, const std::string& name,
                            std::string* host_path) {
  std::string exact = folder + "/" + name;
  FileInfo info;
  if (env->GetFileInfo(exact, &info).ok()) {
    *host_path = exact;
    return Status::Ok();
  }
  std::vector<std::string> names;
  Status s = env->ListDir(folder, &names);
  if (!s.ok()) return Status::NotFound("folder " + folder + " cannot be read: " + s.message());
  for (const std::string& candidate : names) {
    if (EqualsIgnoreCaseCp1252(candidate, name)) {
      *host_path = folder + "/" + candidate;
      return Status::Ok();
    }
  }
  return Status::NotFound("file " + exact + " not found");
}

Status RecmanCatalogue::Load(Env* env, const std::string& folder, const std::string& code,
                             bool required) {
  std::string fil_path;
  Status s = FindFileIgnoringCase(env, folder, "FIL_" + code + ".XML", &fil_path);
  // Only a missing FIL_ file may be excused; once it exists, a missing IND_ file or any parse
  // error is always an error.
  if (!s.ok()) return required ? s : Status::Ok();
  std::string ind_path;
  s = FindFileIgnoringCase(env, folder, "IND_" + code + ".XML", &ind_path);
  if (!s.ok()) return s;

  pugi::xml_document fil;
  pugi::xml_document ind;
  if (s = ParseXml(env, fil_path, &fil); !s.ok()) return s;
  if (s = ParseXml(env, ind_path, &ind); !s.ok()) return s;

  // Read everything first, so that a faulty catalogue adds nothing.
  std::map<int, FileDef> loaded;
  for (pugi::xpath_node xfile : fil.select_nodes("//FILE")) {
    pugi::xml_node node = xfile.node();
    FileDef def;
    def.index = NumberAttribute(node, "ID");
    if (def.index < 1) {
      return Status::Invalid("file " + fil_path + ": FILE ID \"" + Attribute(node, "ID") +
                             "\" is not a file index");
    }
    def.name = Trim(Attribute(node, "NAME"));
    def.path_kind = UpperCp1252(Trim(Attribute(node, "PATH")));
    def.db = NumberAttribute(node, "DB");
    def.record_length = NumberAttribute(node, "RECLEN");
    def.open_mode = NumberAttribute(node, "OPEN");
    if (def.name.empty()) {
      return Status::Invalid("file " + fil_path + ": FILE " + std::to_string(def.index) +
                             " has no NAME");
    }
    // The IND file is matched on the trimmed ID text, not its number, so ID '001' in one file and
    // '1' in the other do not pair up and the file gets no keys.
    std::string id_text = Trim(Attribute(node, "ID"));
    pugi::xml_node ind_file;
    for (pugi::xpath_node xind : ind.select_nodes("//FILE")) {
      if (Trim(Attribute(xind.node(), "ID")) == id_text) {
        ind_file = xind.node();
        break;
      }
    }
    // A file with no matching IND entry keeps an empty key list, which the merge below treats as
    // "no keys defined".
    if (ind_file) {
      if (s = ReadKeys(ind_file, ind_path, &def.keys); !s.ok()) return s;
    }
    // Two FILE elements with the same index: the later one replaces the earlier within this
    // catalogue.
    loaded[def.index] = std::move(def);
  }

  for (auto& [index, def] : loaded) {
    auto existing = files_.find(index);
    // An earlier catalogue's keys survive only when this one has none for the index; everything
    // else of the file is replaced.
    if (def.keys.empty() && existing != files_.end()) def.keys = existing->second.keys;
    files_[index] = std::move(def);
  }
  return Status::Ok();
}

const FileDef* RecmanCatalogue::File(int index) const {
  auto it = files_.find(index);
  return it == files_.end() ? nullptr : &it->second;
}

}  // namespace zefora::recman
