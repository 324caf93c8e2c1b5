// For tests only: the two procedures on which the key tests run, and the
// run that loads one of them.
//
// "demo" is the demo procedure's own catalogue (demo/procedure in the source
// tree). "alt" is a procedure of the tests' own whose files, key positions
// and key lengths differ from the demo's in every table kind, so that a key
// routine that knew the demo's layout would fail on it. Both describe the
// same table kinds under the same table numbers:
//
//   kind                                         demo             alt
//   agents (1), root of the hierarchy            file 1, 4 wide   file 7, 6 wide
//   payees (4)                                   file 4, 5 wide   file 9, 7 wide
//   flags 6, numbered custom part (26)           file 41          file 42
//   flags 6 with ID_RACC (41 / 23)               "RES" file 40    "PRV" file 57
//   flags 2, status record (88)                  file 45 (+000)   file 19
//   flags 2 with ID_RACC (45)                    "DAT" file 45    "XYZ" file 19
//   code tables (18, 148)                        file 21          files 69, 21
//   flags 8 (30 / 64) and 12 (65), flags 4 (71 / 31)
//   a grandchild with ID_RACC (58 under 54 / 60 under 26)
#pragma once

#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/area_set.h"
#include "archive/catalogue.h"
#include "archive/key_former.h"

namespace zefora::keys_testing {

// Messages raised by the keys and the layers below them, with their
// arguments visible: "<number> %1|%2|%3|%4". 90034 asks Yes/No with No as
// the default answer.
inline std::string TestMessages() {
  const int plain[] = {90001, 90004, 90005, 90010, 90016, 90042, 90043, 90055,
                       90072, 90073, 95205, 95255, 95256, 95158};
  std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<Messaggi>\r\n";
  for (int id : plain) {
    xml += "<Messaggio Id=\"" + std::to_string(id) + "\" Btns=\"48\">" + std::to_string(id) +
           " %1|%2|%3|%4</Messaggio>\r\n";
  }
  xml += "<Messaggio Id=\"90034\" Btns=\"292\">90034 %1</Messaggio>\r\n</Messaggi>\r\n";
  return xml;
}

// One table kind and what key formation answers for it.
struct KeyCase {
  int16_t table = 0;
  int32_t mov = 0;         // KeyMov of the table (0: not set)
  int32_t parent_mov = 0;  // KeyMov of its parent when the parent is not table 1
  std::string root;        // FormRoot (1)
  std::string head;        // KeyHead of the root: without the progressive number
  std::string custom;      // KeyCustom stored by FormPadreRoot
  std::string last_root_segment;
  KeyShapeInfo shape;
  int key1_length = 0;     // sum of the lengths of key 1's segments
};

// A procedure for the key tests.
struct KeyProcedure {
  std::string name;
  // Catalogue files of procedure code "CER", by name.
  std::map<std::string, std::string> files;
  std::string agent;  // an agent number as the root of table 1
  std::string payee;  // a payee number as the root of table 4
  std::vector<KeyCase> cases;
  // A table of kind "flags 6" and one of kind "flags 8" for the buffer
  // tests; a table of kind "flags 4" without custom part.
  int16_t child_table = 26;
  int16_t flag8_table = 0;
  int16_t progressive_table = 0;
};

// Tests name a procedure by its name.
inline void PrintTo(const KeyProcedure& procedure, std::ostream* out) { *out << procedure.name; }

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline KeyProcedure DemoProcedure() {
  KeyProcedure p;
  p.name = "demo";
  const std::string dir = std::string(ZEFORA_SOURCE_DIR) + "/demo/procedure/";
  for (const char* name : {"FIL_CER.XML", "IND_CER.XML", "TAB_CER.XML", "CMB_CER.XML"}) {
    p.files[name] = ReadWhole(dir + name);
  }
  p.agent = "0042";
  p.payee = "00017";
  p.flag8_table = 64;
  p.progressive_table = 71;
  p.cases = {
      {1, 0, 0, "0042", "0042", "", "01", {1, 4}, 4},
      {4, 0, 0, "00017", "00017", "", "01", {1, 5}, 5},
      {26, 3, 0, "0042026000" "00003", "0042026000", "026000", "01", {3, 5}, 15},
      {23, 12, 0, "0042023000" "00012", "0042023000", "023000", "01", {3, 5}, 15},
      {41, 3, 0, "0042RES000" "00003", "0042RES000", "RES000", "01", {3, 5}, 15},
      {88, 0, 0, "0042088000", "0042088000", "088000", "01", {2, 6}, 10},
      {45, 0, 0, "0042DAT000", "0042DAT000", "DAT000", "01", {2, 6}, 10},
      {43, 0, 0, "0042043", "0042043", "043", "01", {2, 3}, 7},
      {48, 0, 0, "0042ERD", "0042ERD", "ERD", "01", {2, 3}, 7},
      {54, 7, 0, "0042054" "00007", "0042054", "054", "01", {3, 5}, 12},
      {58, 2, 7, "0042" "054" "00007" "DET" "002", "0042" "054" "00007" "DET", "DET", "03", {5, 3}, 18},
      {18, 0, 0, "018", "018", "", "02", {2, 8}, 11},
      {148, 0, 0, "148", "148", "", "02", {2, 8}, 11},
      {61, 0, 0, "061", "061", "", "02", {2, 8}, 11},
      {64, 0, 0, "0042064", "0042064", "064", "01", {2, 3}, 7},
      {65, 9, 0, "0042" "00009", "0042", "", "01", {2, 5}, 9},
      {71, 1, 0, "0042" "00001", "0042", "", "01", {2, 5}, 9},
  };
  return p;
}

// The test procedure's own catalogue.
inline KeyProcedure AltProcedure() {
  auto file = [](const std::string& id, const std::string& name, int reclen, const std::string& path = "ARC") {
    return "  <FILE ID=\"" + id + "\" DB=\"1\" NAME=\"" + name +
           "\" COMP=\"N\" VAR=\"N\" KEY=\"1\" PAGE=\"4096\" RECLEN=\"" + std::to_string(reclen) +
           "\" FIXLEN=\"" + std::to_string(reclen) + "\" PATH=\"" + path +
           "\" OPEN=\"0\" ACTV=\"1\" MINV=\"0\" CHKV=\"N\" YEAR_DB=\"2023\" PREFIX_TAB=\"ALT\"/>\r\n";
  };
  auto seg = [](const std::string& id, int pos, int len, int attr = 0) {
    return "<SEG ID=\"" + id + "\" POS=\"" + std::to_string(pos) + "\" LEN=\"" + std::to_string(len) +
           "\" ATTR=\"" + std::to_string(attr) + "\" TYPE=\"0\"/>";
  };
  auto key = [](const std::string& id, const std::string& segs) {
    return "    <KEY ID=\"" + id + "\">" + segs + "</KEY>\r\n";
  };
  auto ind = [](const std::string& id, const std::string& keys) {
    return "  <FILE ID=\"" + id + "\">\r\n" + keys + "  </FILE>\r\n";
  };
  auto tab = [](int id, int file, int len, int def, int padre, const std::string& racc = "") {
    std::string t = "  <TAB ID=\"" + std::to_string(id) + "\" FILE=\"" + std::to_string(file) +
                    "\" DB=\"1\" PADRE=\"" + std::to_string(padre) + "\" LEN=\"" + std::to_string(len) +
                    "\" DEF=\"" + std::to_string(def) +
                    "\" MAXMOV=\"0\" TXT=\"N\" T_MEMO=\"0\" SKIPCMBVALUE=\"Y\"";
    if (!racc.empty()) t += " ID_RACC=\"" + racc + "\"";
    return t + "/>\r\n";
  };
  const std::string head = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n";
  KeyProcedure p;
  p.name = "alt";
  p.files["FIL_CER.XML"] = head + "<ARCHIVI>\r\n" + file("007", "SOST.DAT", 900) + file("009", "PERC.DAT", 600) +
                           file("012", "UNICO.DAT", 100) + file("013", "EVENTI.DAT", 100) +
                           file("014", "SOTTO.DAT", 100) + file("019", "STATO.DAT", 120) +
                           file("021", "TABGEN.DAT", 80, "TAB") + file("035", "NOTE.DAT", 100) +
                           file("036", "VERS.DAT", 100) + file("042", "AUTON.DAT", 300) +
                           file("057", "PROVV.DAT", 300) + file("069", "TABCOD.DAT", 80, "TAB") + "</ARCHIVI>\r\n";
  p.files["IND_CER.XML"] =
      head + "<INDICI>\r\n" +
      ind("007", key("01", seg("01", 10, 6)) + key("02", seg("01", 17, 40, 33)) + key("03", seg("01", 57, 17, 33))) +
      ind("009", key("01", seg("01", 3, 7)) + key("02", seg("01", 75, 23, 33)) + key("03", seg("01", 58, 17, 33))) +
      ind("012", key("01", seg("01", 2, 6))) + ind("013", key("01", seg("01", 2, 6) + seg("02", 8, 4))) +
      ind("014", key("01", seg("01", 2, 6) + seg("02", 8, 6) + seg("03", 14, 3) + seg("04", 17, 4) +
                               seg("05", 21, 2))) +
      ind("019", key("01", seg("01", 2, 6) + seg("02", 8, 3))) +
      ind("021", key("01", seg("01", 2, 3) + seg("02", 5, 8))) +
      ind("035", key("01", seg("01", 2, 6) + seg("02", 8, 3))) +
      ind("036", key("01", seg("01", 2, 6) + seg("02", 8, 4))) +
      ind("042", key("01", seg("01", 5, 6) + seg("02", 11, 6) + seg("03", 17, 3)) +
                     key("02", seg("01", 5, 6, 1) + seg("02", 60, 8))) +
      ind("057", key("01", seg("01", 2, 6) + seg("02", 8, 6) + seg("03", 14, 4))) +
      ind("069", key("01", seg("01", 3, 3) + seg("02", 6, 10))) + "</INDICI>\r\n";
  p.files["TAB_CER.XML"] = head + "<TABELLE>\r\n" + tab(1, 7, 900, 0, 0) + tab(4, 9, 600, 0, 0) +
                           tab(18, 69, 80, 0, 0) + tab(23, 57, 300, 6, 1, "PRV") + tab(26, 42, 300, 6, 1) +
                           tab(30, 12, 100, 8, 1) + tab(31, 13, 100, 4, 1) + tab(45, 19, 120, 2, 1, "XYZ") +
                           tab(60, 14, 100, 6, 26, "SUBR") + tab(64, 35, 100, 10, 1) + tab(65, 36, 100, 12, 1) +
                           tab(88, 19, 120, 2, 1) + tab(148, 21, 80, 0, 0) + "</TABELLE>\r\n";
  p.agent = "000042";
  p.payee = "0000017";
  p.flag8_table = 30;
  p.progressive_table = 31;
  p.cases = {
      {1, 0, 0, "000042", "000042", "", "01", {1, 6}, 6},
      {4, 0, 0, "0000017", "0000017", "", "01", {1, 7}, 7},
      {26, 3, 0, "000042026000" "003", "000042026000", "026000", "01", {3, 3}, 15},
      {23, 12, 0, "000042PRV000" "0012", "000042PRV000", "PRV000", "01", {3, 4}, 16},
      {88, 0, 0, "000042088", "000042088", "088", "01", {2, 3}, 9},
      {45, 0, 0, "000042XYZ", "000042XYZ", "XYZ", "01", {2, 3}, 9},
      {60, 7, 3, "000042" "026000" "003" "SUBR" "07", "000042026000003SUBR", "SUBR", "03", {5, 2}, 21},
      {18, 0, 0, "018", "018", "", "02", {2, 10}, 13},
      {148, 0, 0, "148", "148", "", "02", {2, 8}, 11},
      {30, 0, 0, "000042", "000042", "", "01", {1, 6}, 6},
      {31, 5, 0, "000042" "0005", "000042", "", "01", {2, 4}, 10},
      {64, 0, 0, "000042064", "000042064", "064", "01", {2, 3}, 9},
      {65, 9, 0, "000042" "0009", "000042", "", "01", {2, 4}, 10},
  };
  return p;
}

// An area for every table of the catalogue that has a record length.
inline std::vector<AreaSet::AreaSpec> AreaSpecsOf(const Catalogue& catalogue) {
  std::vector<AreaSet::AreaSpec> specs;
  const std::vector<DesTab>& tree = catalogue.data().g_aTree;
  for (size_t t = 1; t < tree.size(); ++t) {
    if (tree[t].LEN > 0) specs.push_back({static_cast<int16_t>(t), tree[t].LEN, 0});
  }
  return specs;
}

inline std::vector<KeyProcedure> KeyProcedures() { return {DemoProcedure(), AltProcedure()}; }

}  // namespace zefora::keys_testing
