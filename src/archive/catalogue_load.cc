// LoadCatalogue: reading the FIL_, IND_, TAB_ and CMB_ files of a procedure
// code into a copy of the catalogue, which is put in place only when every
// file was read.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "archive/catalogue.h"
#include "archive/double_field.h"
#include "archive/procedure_xml.h"
#include "archive/text_to_number.h"
#include "archive/viru32.h"
#include "platform/cp1252.h"
#include "platform/message_boxes.h"

namespace zefora {

namespace {

// Title of the error box that FailLoad shows when a load fails.
constexpr const char kBoxTitle[] = "ZEFORA";

// Strips leading and trailing spaces only; other whitespace stays. Empty or all-space text gives
// an empty string, and "  AB " gives "AB".
std::string Trim(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// Cut or padded with spaces to `width`.
std::string Fit(std::string_view text, size_t width) {
  // substr cuts longer text and resize pads shorter text, so the result is always exactly `width`
  // characters. Fit("REDDITI_LUNGO_NOME", 12) gives "REDDITI_LUNG", and Fit("", 1) gives one
  // space, which lets callers take Fit(..., 1)[0] even when an attribute is empty.
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// A failure while reading one document: the text shown before the end.
struct LoadError {
  std::string text;
};

// Reads the attributes of one element, remembering the first one that is
// missing or out of range so that the element can be refused as a whole.
class Attributes {
 public:
  Attributes(const pugi::xml_node& node) : node_(node) {}

  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

  // Tests presence without recording a problem, for optional attributes such as ID_RACC.
  bool Has(const char* name) const { return static_cast<bool>(node_.attribute(name)); }

  // A missing attribute records its problem and yields an empty string. Callers keep reading, and
  // the element is refused once afterwards through ok().
  std::string Raw(const char* name) {
    pugi::xml_attribute attribute = node_.attribute(name);
    if (!attribute) {
      Fail(std::string("manca l'attributo ") + name);
      return std::string();
    }
    return AttributeText(attribute);
  }
  // Trimmed form of Raw. Raw itself is kept for fields whose spaces matter, such as DEF and the
  // combo texts.
  std::string Text(const char* name) { return Trim(Raw(name)); }

  double Number(const char* name) { return TextToNumber(Raw(name)); }

  // Numeric value rounded to a 16-bit integer.
  int16_t Int16(const char* name) {
    // Raw is called here only to record the missing-attribute problem.
    if (!Has(name)) {
      Raw(name);
      return 0;
    }
    double value = RoundHalfEven(Number(name));
    // Halves round to even first, so 2.5 gives 2. The negated test also refuses NaN, and a value
    // such as 40000 records an out-of-range problem and returns 0.
    if (!(value >= -32768.0 && value <= 32767.0)) {
      Fail(std::string("valore fuori intervallo nell'attributo ") + name);
      return 0;
    }
    return static_cast<int16_t>(value);
  }

  // The character whose code is the attribute's numeric value.
  char CharCode(const char* name) {
    int16_t code = Int16(name);
    // Only codes 0..255 are accepted. They are cast through unsigned char so that codes above 127
    // keep their byte value. When Int16 already failed it returns 0, which passes here, and its
    // own problem is the one kept.
    if (code < 0 || code > 255) {
      Fail(std::string("valore fuori intervallo nell'attributo ") + name);
      return '\0';
    }
    return static_cast<char>(static_cast<unsigned char>(code));
  }

  // Only the first problem is kept, so the message names the earliest cause in the element.
  void Fail(const std::string& what) {
    if (problem_.empty()) problem_ = what;
  }

 private:
  pugi::xml_node node_;
  std::string problem_;
};

// Reads the files of one procedure code into `data`.
class CatalogueReader {
 public:
  CatalogueReader(const Host& host, std::string folder, std::string code, CatalogueData* data)
      : host_(host), folder_(std::move(folder)), code_(std::move(code)), data_(data) {}

  std::optional<LoadError> LoadCatalogueFiles();
  std::optional<LoadError> LoadCombos();

 private:
  std::string PathOf(const char* prefix) const { return folder_ + prefix + code_ + ".XML"; }
  std::optional<LoadError> Open(const char* prefix, pugi::xml_document* doc);
  // Any detail goes on its own line under "File ... non valido.".
  static LoadError Invalid(const std::string& path, const std::string& detail) {
    std::string text = "File " + path + " non valido.";
    if (!detail.empty()) text += "\n" + detail;
    return LoadError{text};
  }
  std::optional<LoadError> ReadFiles(const pugi::xml_document& fil, const pugi::xml_document& ind);
  std::optional<LoadError> ReadKeys(const pugi::xml_document& ind);
  std::optional<LoadError> ReadTables(const pugi::xml_document& tab);
  std::optional<LoadError> ReadCombo(const pugi::xml_node& node, const std::string& path);

  const Host& host_;
  std::string folder_;
  std::string code_;
  CatalogueData* data_;
};

std::optional<LoadError> CatalogueReader::Open(const char* prefix, pugi::xml_document* doc) {
  std::string path = PathOf(prefix);
  std::string detail;
  // Missing and invalid states become errors naming the path. A loaded file returns nullopt and
  // leaves its tree in doc.
  switch (LoadProcedureXml(host_, path, doc, &detail)) {
    case XmlFileState::kMissing:
      return LoadError{"File " + path + " non trovato."};
    case XmlFileState::kInvalid:
      return Invalid(path, detail);
    case XmlFileState::kLoaded:
      break;
  }
  return std::nullopt;
}

// All three files are opened before any is read, so a missing file is reported ahead of content
// errors in the others. ReadFiles must run before ReadKeys, which checks segments against the
// RECLEN values ReadFiles stored.
std::optional<LoadError> CatalogueReader::LoadCatalogueFiles() {
  pugi::xml_document fil;
  pugi::xml_document ind;
  pugi::xml_document tab;
  if (auto error = Open("FIL_", &fil)) return error;
  if (auto error = Open("IND_", &ind)) return error;
  if (auto error = Open("TAB_", &tab)) return error;
  if (auto error = ReadFiles(fil, ind)) return error;
  if (auto error = ReadKeys(ind)) return error;
  return ReadTables(tab);
}

// Each FILE element is stored in g_aDesFile at the index given by its numeric ID. The IND document
// is used here only to count the file's key segments.
std::optional<LoadError> CatalogueReader::ReadFiles(const pugi::xml_document& fil, const pugi::xml_document& ind) {
  const std::string path = PathOf("FIL_");
  for (pugi::xpath_node found : fil.select_nodes("//FILE")) {
    Attributes a(found.node());
    // ID is read both as a number, which picks the slot, and as trimmed text, which becomes the
    // 3-character ID and must match an IND FILE ID.
    int16_t n = a.Int16("ID");
    std::string id = a.Text("ID");
    // IDs of zero or below are refused, so slot 0 is never written here. The check runs only when
    // ID parsed, so an earlier problem stays the reported one.
    if (a.ok() && n <= 0) a.Fail("indice di file non valido: " + id);
    DesFile entry;
    entry.ID = Fit(id, 3);
    entry.DB = a.Int16("DB");
    entry.NAME = Fit(a.Text("NAME"), 12);
    // First character after Windows-1252 upper-casing, or a space when the attribute is empty.
    entry.COMP = Fit(UpperCp1252(a.Text("COMP")), 1)[0];
    entry.VAR = Fit(UpperCp1252(a.Text("VAR")), 1)[0];
    entry.KEY = a.Int16("KEY");
    entry.PAGE = a.Int16("PAGE");
    entry.RECLEN = a.Int16("RECLEN");
    entry.FIXLEN = a.Int16("FIXLEN");
    entry.PATH = Fit(a.Text("PATH"), 3);
    entry.OPEN = a.Int16("OPEN");
    entry.ACTV = a.CharCode("ACTV");
    entry.MINV = a.CharCode("MINV");
    // True only for "S" after trimming and upper-casing, so "s" counts and "SI" does not.
    entry.CHKV = UpperCp1252(a.Text("CHKV")) == "S";
    entry.YEAR_DB = Fit(a.Text("YEAR_DB"), 4);
    entry.PREFIX_TAB = Fit(a.Text("PREFIX_TAB"), 3);
    if (!a.ok()) return Invalid(path, "Elemento FILE " + id + ": " + a.problem() + ".");

    // Segments of every key of the file: under the IND file's first FILE
    // whose ID is this file's.
    pugi::xml_node keys;
    for (pugi::xpath_node candidate : ind.select_nodes("//FILE")) {
      // The trimmed FIL ID is compared as text with the untrimmed IND attribute, so "1" and "001"
      // do not match.
      if (AttributeText(candidate.node().attribute("ID")) == id) {
        keys = candidate.node();
        break;
      }
    }
    // Every file in FIL needs a FILE in IND. The error names the IND path, not the FIL path.
    if (!keys) return Invalid(PathOf("IND_"), "Manca l'elemento FILE con ID " + id + ".");
    // Counts SEG elements at any depth, that is across all keys of the file, capped to fit 16
    // bits.
    size_t segments = keys.select_nodes(".//SEG").size();
    entry.NumSeg = static_cast<int16_t>(std::min<size_t>(segments, 32767));

    // The vector grows to n+1, and default entries fill any gaps: IDs 1 and 3 leave slot 2 blank.
    // A repeated ID overwrites the earlier entry.
    if (static_cast<size_t>(n) >= data_->g_aDesFile.size()) data_->g_aDesFile.resize(static_cast<size_t>(n) + 1);
    data_->g_aDesFile[static_cast<size_t>(n)] = std::move(entry);
  }
  return std::nullopt;
}

std::optional<LoadError> CatalogueReader::ReadKeys(const pugi::xml_document& ind) {
  const std::string path = PathOf("IND_");
  // Appends keys and segments in document order, recording each code's array index in the matching
  // map.
  for (pugi::xpath_node found : ind.select_nodes("//FILE")) {
    Attributes file(found.node());
    std::string file_id = file.Text("ID");
    if (!file.ok()) return Invalid(path, "Elemento FILE: " + file.problem() + ".");
    // The record length of the file, when the FIL file describes it: no key
    // segment may reach beyond it (its bytes would never be stored, and the
    // key would find nothing).
    const int file_index = TextToNumber(file_id) > 0 ? static_cast<int>(TextToNumber(file_id)) : 0;
    // Zero when the file has no FIL entry or a non-positive ID, which turns off the segment check
    // below.
    const int record_length = file_index > 0 && static_cast<size_t>(file_index) < data_->g_aDesFile.size()
                                  ? data_->g_aDesFile[static_cast<size_t>(file_index)].RECLEN
                                  : 0;
    // Only direct KEY children of FILE are read, and below them only direct SEG children of KEY.
    for (pugi::xml_node key : found.node().children("KEY")) {
      Attributes k(key);
      std::string key_id = k.Text("ID");
      if (!k.ok()) return Invalid(path, "Chiave del file " + file_id + ": " + k.problem() + ".");
      DesKey des_key;
      // The key code is file ID, key ID and "00", fitted to 7. "001"+"01"+"00" gives "0010100",
      // while file ID "1" gives "10100  ".
      des_key.Code = Fit(file_id + key_id + "00", 7);
      int key_length = 0;
      int segments = 0;
      for (pugi::xml_node seg : key.children("SEG")) {
        Attributes s(seg);
        std::string seg_id = s.Text("ID");
        DesSeg des_seg;
        // The segment ID takes the place of "00", so "0030102" is segment 02 of key 01 of file
        // 003.
        des_seg.Code = Fit(file_id + key_id + seg_id, 7);
        des_seg.POS = s.Int16("POS");
        des_seg.LEN = s.Int16("LEN");
        des_seg.ATTR = s.Int16("ATTR");
        des_seg.TYPE = s.Int16("TYPE");
        if (!s.ok()) {
          return Invalid(path, "Segmento " + seg_id + " della chiave " + file_id + key_id + ": " + s.problem() + ".");
        }
        // The segment's last byte, counting from 1, is POS+LEN-1. POS 284 with LEN 17 ends at 300
        // and fits RECLEN 300; POS 298 with LEN 4 ends at 301 and is refused.
        if (record_length > 0 && des_seg.POS + des_seg.LEN - 1 > record_length) {
          return Invalid(path, "Segmento " + seg_id + " della chiave " + file_id + key_id + ": POS " +
                                   std::to_string(des_seg.POS) + " e LEN " + std::to_string(des_seg.LEN) +
                                   " oltre la lunghezza del record (RECLEN " + std::to_string(record_length) + ").");
        }
        key_length += des_seg.LEN;
        ++segments;
        data_->seg_by_code.emplace(des_seg.Code, static_cast<int>(data_->g_aDesSeg.size()));
        data_->g_aDesSeg.push_back(std::move(des_seg));
      }
      des_key.NumSeg = static_cast<int16_t>(std::min(segments, 32767));
      // Sum of the segment lengths, held to the 16-bit range: 4+3+5 gives 12.
      des_key.LenKey = static_cast<int16_t>(std::clamp(key_length, -32768, 32767));
      data_->key_by_code.emplace(des_key.Code, static_cast<int>(data_->g_aDesKey.size()));
      data_->g_aDesKey.push_back(std::move(des_key));
    }
  }
  // The counts include entries from codes loaded earlier, because the data starts as a copy of the
  // current catalogue.
  if (data_->g_aDesKey.size() > 32768 || data_->g_aDesSeg.size() > 32768) {
    return Invalid(path, "Troppe chiavi o segmenti.");
  }
  return std::nullopt;
}

std::optional<LoadError> CatalogueReader::ReadTables(const pugi::xml_document& tab) {
  const std::string path = PathOf("TAB_");
  // Each TAB element is stored in g_aTree at the index of its table number.
  for (pugi::xpath_node found : tab.select_nodes("//TAB")) {
    Attributes a(found.node());
    int16_t t = a.Int16("ID");
    if (a.ok() && t <= 0) a.Fail("numero di tabella non valido: " + a.Text("ID"));
    DesTab entry;
    entry.FILE = a.Int16("FILE");
    entry.DB = a.Int16("DB");
    entry.PADRE = a.Int16("PADRE");
    entry.LEN = a.Int16("LEN");
    // DEF is taken untrimmed, so "6" becomes "6 " and "8 " keeps its space.
    entry.DEF = Fit(a.Raw("DEF"), 2);
    entry.MAXMOV = a.Int16("MAXMOV");
    entry.TXT = Fit(a.Text("TXT"), 1)[0];
    entry.T_MEMO = a.Int16("T_MEMO");
    entry.SKIPCMBVALUE = Fit(a.Text("SKIPCMBVALUE"), 1)[0];
    if (a.Has("ID_RACC")) entry.ID_RACC = a.Text("ID_RACC");
    if (!a.ok()) return Invalid(path, "Elemento TAB " + a.Text("ID") + ": " + a.problem() + ".");

    size_t index = static_cast<size_t>(t);
    if (index >= data_->g_aTree.size()) data_->g_aTree.resize(index + 1);
    // A slot counts as taken when its FILE is non-zero. This catches a table number repeated
    // within the file or already loaded by an earlier code, such as table 4 in TAB_IMP after
    // TAB_CER.
    if (data_->g_aTree[index].FILE != 0) {
      return LoadError{"Errore nel caricamento elemento Num " + std::to_string(t) + " del file " + path};
    }
    data_->g_aTree[index] = std::move(entry);
  }
  return std::nullopt;
}

// The allowed values of a combo in record form, by field type; nullopt when
// a numeric value does not fit its type.
std::optional<std::vector<std::string>> ComboValues(const std::string& values, int16_t field_type) {
  std::vector<std::string> out;
  if (values.empty()) return out;  // no values at all, as an empty split gives
  size_t start = 0;
  while (true) {
    // Splits on '|' without trimming the pieces. "A|B" gives "A" and "B", and a trailing bar gives
    // an empty last piece.
    size_t bar = values.find('|', start);
    std::string_view text = std::string_view(values).substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    double number = TextToNumber(text);
    switch (field_type) {
      // Rounded half to even into 16 bits: "1.6|3|-2.5" gives 2, 3 and -2, while 99999 is refused.
      case 6: {
        double v = RoundHalfEven(number);
        if (!(v >= -32768.0 && v <= 32767.0)) return std::nullopt;
        out.push_back(MKI(static_cast<int16_t>(v)));
        break;
      }
      case 7:
        out.push_back(MKS(static_cast<float>(number)));
        break;
      // Limited to eight decimals first, so 12.3456789012 becomes 12.3456789.
      case 8:
      case 28:
        out.push_back(MKD(LimitToEightDecimals(number)));
        break;
      // Rounded into 32 bits, so 70000 fits here although it would not under type 6.
      case 9: {
        double v = RoundHalfEven(number);
        if (!(v >= -2147483648.0 && v <= 2147483647.0)) return std::nullopt;
        out.push_back(MKL(static_cast<int32_t>(v)));
        break;
      }
      default:
        out.emplace_back(text);
        break;
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

std::optional<LoadError> CatalogueReader::ReadCombo(const pugi::xml_node& node, const std::string& path) {
  Attributes a(node);
  DesCombo combo;
  // Ilin followed by Ip, both untrimmed, fitted to 6: "004" and "005" give "004005", the key
  // LoadCombos sorts on.
  combo.Key = Fit(a.Raw("Ilin") + a.Raw("Ip"), 6);
  combo.FieldName = Fit(a.Raw("FieldName"), 20);
  combo.DescrField = Fit(a.Raw("DescrField"), 40);
  combo.DescrTable = Fit(a.Raw("DescrTable"), 40);
  combo.FieldType = a.Int16("FieldType");
  combo.DisableCheck = Fit(a.Raw("DisableCheck"), 1)[0];
  // Trimmed as a whole before splitting, so "A|B " yields "B" without the space.
  std::string values = a.Text("Values");
  if (!a.ok()) return Invalid(path, "Combo " + combo.Key + ": " + a.problem() + ".");
  // Runs only after every attribute was read, so a missing attribute is reported before a value
  // out of range.
  std::optional<std::vector<std::string>> record_form = ComboValues(values, combo.FieldType);
  if (!record_form) return Invalid(path, "Combo " + combo.Key + ": valore fuori intervallo.");
  combo.Values = std::move(*record_form);
  data_->g_aDesCombo.push_back(std::move(combo));
  return std::nullopt;
}

std::optional<LoadError> CatalogueReader::LoadCombos() {
  const std::string path = PathOf("CMB_");
  pugi::xml_document doc;
  std::string detail;
  // A missing file, or one that does not parse, holds no combos.
  if (LoadProcedureXml(host_, path, &doc, &detail) != XmlFileState::kLoaded) return std::nullopt;
  pugi::xpath_node_set combos = doc.select_nodes("//Combo");
  // With no Combo elements, the method returns before sorting, and combos from earlier codes stay
  // as they were.
  if (combos.empty()) return std::nullopt;
  for (pugi::xpath_node found : combos) {
    if (auto error = ReadCombo(found.node(), path)) return error;
  }

  // Entries 1..n sorted by their 6-character key, as stored: one record per
  // entry, the key followed by the entry's index.
  std::vector<DesCombo>& all = data_->g_aDesCombo;
  // Entry 0 is a placeholder that is neither sorted nor moved. count covers only the entries after
  // it, including those from codes loaded earlier.
  size_t count = all.size() - 1;
  // Each 10-byte record holds the 6-character key followed by the entry's index in host byte
  // order.
  constexpr size_t kRecord = 6 + sizeof(uint32_t);
  std::string records(count * kRecord, '\0');
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(records.data() + i * kRecord, all[i + 1].Key.data(), 6);
    uint32_t index = static_cast<uint32_t>(i + 1);
    std::memcpy(records.data() + i * kRecord + 6, &index, sizeof(index));
  }
  const SortKey by_key[] = {SortKey{0, 6, SortKey::kText}};
  // Sorts the records as text on their first 6 bytes, and the index travels with its key.
  KeySort(&records, kRecord, count, by_key);
  // The new list starts with a default placeholder and takes entries in sorted record order. Keys
  // 004005, 001010 and 004002 come out as 001010, 004002 and 004005.
  std::vector<DesCombo> sorted(1);
  sorted.reserve(all.size());
  for (size_t i = 0; i < count; ++i) {
    uint32_t index = 0;
    std::memcpy(&index, records.data() + i * kRecord + 6, sizeof(index));
    sorted.push_back(std::move(all[index]));
  }
  all = std::move(sorted);
  return std::nullopt;
}

}  // namespace

// Reports a failed load. The box and the program exit are each skipped when their object is not
// set.
void Catalogue::FailLoad(const std::string& text) {
  if (host_ != nullptr && host_->boxes != nullptr) host_->boxes->Show(text, kBoxTitle, kMbIconError);
  if (program_exit_ != nullptr) program_exit_->ExitProgram();
}

bool Catalogue::LoadCatalogue(std::string_view code, std::string_view proc_folder, std::string_view drive) {
  std::string folder = ProcedureFolder(*host_, proc_folder, drive);
  // A later code is added to what is already loaded. The work happens on a copy, so a failed load
  // leaves data_ unchanged; before the first load the copy starts empty.
  CatalogueData fresh = data_.CatalogueLoaded ? data_ : CatalogueData{};
  CatalogueReader reader(*host_, folder, std::string(code), &fresh);
  std::optional<LoadError> error = reader.LoadCatalogueFiles();
  // The CMB file is read only once the FIL, IND and TAB files succeeded.
  if (!error) error = reader.LoadCombos();
  if (error) {
    FailLoad(error->text);
    return false;
  }
  // Taken before the flag is set, so the callback learns whether this is the first successful
  // load.
  bool first_load = !data_.CatalogueLoaded;
  fresh.CatalogueLoaded = true;
  data_ = std::move(fresh);
  // Runs after data_ is replaced, so the bound reflects the new files: loading CER and then IMP
  // gives 3 and then 80.
  if (files_resized_) files_resized_(GetNumDesFile(), first_load);
  // Messages are read from the same folder, and only after a successful load.
  if (messages_ != nullptr) messages_->LoadMessages(folder + "MESSAGGI.XML");
  return true;
}

}  // namespace zefora
