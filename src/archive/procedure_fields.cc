/*
 * Builds a read-only view of a procedure's tables and fields. Load maps the host folder to a
 * Windows path, runs the program's own loaders for CER and then IMP through a private Host whose
 * message boxes only record their text, and then reads the XML field-code map into maps keyed by
 * table or by (table, field). Fields joins each field's vector-table description with those maps,
 * the catalogue's combo list and key 1's segments; ExportColumns reorders that result for an
 * export.
 */
#include "archive/procedure_fields.h"

#include <set>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "archive/procedure_xml.h"
#include "archive/text_to_number.h"

namespace zefora {
namespace {

constexpr char kFieldCodeMap[] = "CODCAMPIIMP.XML";
constexpr char kFiller[] = "FILLER";

// "C:\A\B" -> drive "C:" and folder "\A\B"; "\\server\share\A" -> drive
// "\\server\share" and folder "\A".
void SplitDrive(const std::string& windows_path, std::string* drive, std::string* folder) {
  size_t end = 0;
  if (windows_path.size() >= 2 && windows_path[1] == ':') {
    end = 2;
  } else if (windows_path.rfind("\\\\", 0) == 0) {
    size_t server_end = windows_path.find('\\', 2);
    // For "\\srv\share\A\" the server ends at 5 and the share at 11, giving the drive
    // "\\srv\share"; the trailing separator is then stripped, so the folder is "\A".
    end = server_end == std::string::npos ? windows_path.size() : windows_path.find('\\', server_end + 1);
    if (end == std::string::npos) end = windows_path.size();
  }
  *drive = windows_path.substr(0, end);
  *folder = windows_path.substr(end);
  while (!folder->empty() && folder->back() == '\\') folder->pop_back();
}

int AttributeNumber(const pugi::xml_node& node, const char* name) {
  return static_cast<int>(TextToNumber(AttributeText(node.attribute(name))));
}

}  // namespace

Status ProcedureFields::Load(Env* env, const std::string& prefix, const std::string& procedure_host_folder) {
  env_ = env;
  drives_ = std::make_unique<DriveMap>(env, prefix);
  // host_ keeps raw pointers to drives_ and boxes_, so drives_ is made first; vectors_ and
  // catalogue_ are given &host_ and are declared after it, so they are destroyed first.
  host_ = Host{env, drives_.get(), nullptr, &boxes_};
  std::string windows;
  Status s = drives_->ToWindowsPath(procedure_host_folder, &windows);
  if (!s.ok()) return Status::NotFound("procedure folder: " + s.message());
  std::string drive, folder;
  SplitDrive(windows, &drive, &folder);

  vectors_ = std::make_unique<VectorTables>(&host_, nullptr, &current_);
  catalogue_ = std::make_unique<Catalogue>(&host_, nullptr, nullptr);
  for (const char* code : {"CER", "IMP"}) {
    // A loader reports its failure through a message box, and CollectedBoxes keeps that text,
    // which becomes the Status message; a failure for CER returns before IMP is tried.
    if (!vectors_->LoadVectorTables(code, drive, folder)) return Status::Invalid(boxes_.last_text);
    if (!catalogue_->LoadCatalogue(code, folder, drive)) return Status::Invalid(boxes_.last_text);
  }
  return LoadFieldCodes(drive + folder + "\\" + kFieldCodeMap);
}

Status ProcedureFields::LoadFieldCodes(const std::string& windows_path) {
  pugi::xml_document doc;
  std::string detail;
  XmlFileState state = LoadProcedureXml(host_, windows_path, &doc, &detail);
  if (state == XmlFileState::kMissing) return Status::Ok();  // fields are then named by number
  if (state == XmlFileState::kInvalid) return Status::Invalid(windows_path + " is not valid XML: " + detail);
  for (pugi::xpath_node node : doc.select_nodes("//Tabella")) {
    int table = AttributeNumber(node.node(), "Ilin");
    if (table > 0) descriptions_[table] = AttributeText(node.node().attribute("Descrizione"));
  }
  for (pugi::xpath_node node : doc.select_nodes("//Campo")) {
    int table = AttributeNumber(node.node(), "Ilin");
    int field = AttributeNumber(node.node(), "Ip");
    std::string code = AttributeText(node.node().attribute("Codice"));
    // Code and description are kept apart: a Campo with a description but no Codice still
    // describes the field, whose code then falls back to its F-number in Fields.
    if (table > 0 && field > 0 && !code.empty()) codes_[{table, field}] = code;
    std::string description = AttributeText(node.node().attribute("Descrizione"));
    if (table > 0 && field > 0 && !description.empty()) field_descriptions_[{table, field}] = description;
  }
  return Status::Ok();
}

bool ProcedureFields::HasTable(int table) const { return FileOf(table) != 0; }

int16_t ProcedureFields::FileOf(int table) const {
  const CatalogueData& data = catalogue_->data();
  // Index 0 and numbers past g_aTree answer 0, the same as a slot with no file, so HasTable is
  // false for both.
  if (table < 1 || static_cast<size_t>(table) >= data.g_aTree.size()) return 0;
  return data.g_aTree[static_cast<size_t>(table)].FILE;
}

int16_t ProcedureFields::ParentOf(int table) const {
  return HasTable(table) ? catalogue_->data().g_aTree[static_cast<size_t>(table)].PADRE : int16_t{0};
}

int16_t ProcedureFields::RecordLength(int table) const {
  return HasTable(table) ? catalogue_->data().g_aTree[static_cast<size_t>(table)].LEN : int16_t{0};
}

std::string ProcedureFields::Description(int table) const {
  auto found = descriptions_.find(table);
  return found == descriptions_.end() ? std::string() : found->second;
}

std::vector<KeySegment> ProcedureFields::KeySegments(int table, int key) const {
  std::vector<KeySegment> segments;
  int16_t file = FileOf(table);
  const CatalogueData& data = catalogue_->data();
  if (file <= 0 || static_cast<size_t>(file) >= data.g_aDesFile.size()) return segments;
  // The key code is the file's ID followed by the key as two digits: ID "ABC" and key 1 give
  // "ABC01", looked up as "ABC0100" for the key and "ABC0101" for its first segment; 0 from either
  // lookup means not found.
  std::string key_code = data.g_aDesFile[static_cast<size_t>(file)].ID + fmt::format("{:02}", key);
  int key_index = catalogue_->FindDesKey(key_code + "00");
  int first = catalogue_->FindDesSeg(key_code + "01");
  if (key_index == 0 || first == 0) return segments;
  int count = data.g_aDesKey[static_cast<size_t>(key_index)].NumSeg;
  for (int i = 0; i < count && static_cast<size_t>(first + i) < data.g_aDesSeg.size(); ++i) {
    const DesSeg& seg = data.g_aDesSeg[static_cast<size_t>(first + i)];
    segments.push_back(KeySegment{seg.POS, seg.LEN});
  }
  return segments;
}

std::vector<FieldColumn> ProcedureFields::Fields(int table) const {
  std::vector<FieldColumn> fields;
  int count = vectors_->GetNumCampi(table);
  // LoadFieldDesc takes the table from current_, so it is set before the loop; this is why
  // current_ is mutable.
  current_.TabCorrente = static_cast<int16_t>(table);
  std::set<std::string> combos;
  // Combo keys are the table and field numbers as three digits each: table 12, field 7 is
  // "012007".
  for (const DesCombo& combo : catalogue_->data().g_aDesCombo) combos.insert(combo.Key);
  std::map<std::string, int> uses;
  for (int n = 1; n <= count; ++n) {
    vectors_->LoadFieldDesc(n);
    const std::array<int16_t, 6>& campo = vectors_->CampoCorrente();
    FieldColumn f;
    f.number = static_cast<int16_t>(n);
    f.type = VectorTables::FoldTypeCode(campo[kCampoTipo]);
    f.length = campo[kCampoLen];
    f.decimals = campo[kCampoDec];
    f.iprg = campo[kCampoPrg];
    auto code = codes_.find({table, n});
    // Unmapped field 7 becomes "F007"; filler is decided on this code, before any suffix.
    f.code = code == codes_.end() ? fmt::format("F{:03}", n) : code->second;
    f.filler = f.code == kFiller;
    auto description = field_descriptions_.find({table, n});
    if (description != field_descriptions_.end()) f.description = description->second;
    f.combo = combos.count(fmt::format("{:03}{:03}", table, n)) > 0;
    ++uses[f.code];
    fields.push_back(std::move(f));
  }
  for (FieldColumn& f : fields) {
    // Every field sharing a code gets the suffix, the first one too: FILLER fields 3 and 9 become
    // "FILLER_003" and "FILLER_009", with filler still true.
    if (uses[f.code] > 1) f.code += fmt::format("_{:03}", f.number);
  }
  for (const KeySegment& seg : KeySegments(table, 1)) {
    for (FieldColumn& f : fields) {
      // Only a field wholly inside a segment counts: iprg 20 gives position 11, and length 5
      // covers 11..15, which fits a segment at 11 of length 8 (11..18).
      if (f.position() >= seg.position && f.position() + f.length <= seg.position + seg.length) f.key = true;
    }
  }
  return fields;
}

const FieldColumn* ProcedureFields::Find(const std::vector<FieldColumn>& fields, std::string_view code) {
  for (const FieldColumn& f : fields) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

std::vector<FieldColumn> ExportColumns(const ProcedureFields& procedure, int table, bool fillers) {
  std::vector<FieldColumn> fields = procedure.Fields(table);
  std::vector<FieldColumn> columns;
  std::vector<bool> taken(fields.size(), false);
  // Key 1 first, segment by segment; a field of a segment is a key column
  // even when it is a FILLER.
  for (const KeySegment& seg : procedure.KeySegments(table, 1)) {
    for (size_t i = 0; i < fields.size(); ++i) {
      const FieldColumn& f = fields[i];
      // A key field goes with the segment it starts in; taken keeps it from being added twice when
      // segments overlap.
      if (!taken[i] && f.key && f.position() >= seg.position && f.position() < seg.position + seg.length) {
        columns.push_back(f);
        taken[i] = true;
      }
    }
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    // The rest keep record order; a FILLER field already taken as a key column stays even when
    // fillers is false.
    if (!taken[i] && (fillers || !fields[i].filler)) columns.push_back(fields[i]);
  }
  return columns;
}

}  // namespace zefora
