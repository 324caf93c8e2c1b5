// Coherence of the demo procedure as the program loads it: the compiled
// vector tables and the catalogue of "CER" and "IMP" are loaded with the
// program's own loaders from a procedure folder, and every field that the
// importers and the save write (demo/writes.tsv) is checked against them.
// The message file and the sample input files are checked as the run would
// use them.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "archive/area_set.h"
#include "archive/catalogue.h"
#include "archive/current_table.h"
#include "archive/test_procedure.h"
#include "archive/vector_tables.h"
#include "platform/env.h"

namespace zefora {
namespace {

const std::string kProcDir = ZEFORA_DEMO_PROC_DIR;
const std::string kSamplesDir = ZEFORA_DEMO_SAMPLES_DIR;
const std::string kWrites = std::string(ZEFORA_SOURCE_DIR) + "/demo/writes.tsv";

// The tables that get a record area, in the order of the area set-up.
const int kAreaTables[] = {1,  4,  18, 23, 26, 40, 41, 43, 45, 47,  48,  54,  58,
                           61, 62, 63, 64, 65, 68, 71, 88, 148, 801, 802, 803, 804};

// File indexes whose custom key part gets "000" appended.
const std::set<int> kAppend000 = {40, 41, 42, 45, 46, 47, 48, 49, 50, 51,
                                  52, 57, 60, 62, 67, 72, 82, 84, 85, 91};

// Reads a whole host file through the platform Env; a failed read is recorded as a non-fatal test
// failure and the test carries on with whatever data holds.
std::string ReadHostFile(const std::string& path) {
  std::string data;
  Status s = Env::Default()->ReadFile(path, &data);
  EXPECT_TRUE(s.ok()) << s.ToString();
  return data;
}

// One field of a table as the tests compare it: position is derived from the field descriptor's
// offset, and type is the code after VectorTables::FoldTypeCode.
struct Field {
  int number = 0;
  int position = 0;  // 1-based
  int length = 0;
  int type = 0;  // folded
};

// One data row of writes.tsv; line is the physical line number in the file, counting comments and
// blanks, so failure messages point straight at the row.
struct WriteRow {
  int line = 0;
  int table = 0;
  int position = 0;
  int length = 0;
  std::string type;
  int ip = 0;  // 0: no combo
  std::string access;
  std::string routine;
};

// Parses writes.tsv: blank and '#' lines are skipped, the first remaining line is the header and
// must start with "table", and every later row needs at least 8 tab-separated columns, of which
// the first 7 are read; shorter rows fail and are dropped, and std::stoi throws on a non-numeric
// number column.
std::vector<WriteRow> ReadWrites() {
  std::vector<WriteRow> rows;
  std::istringstream in(ReadHostFile(kWrites));
  std::string line;
  int number = 0;
  bool header_seen = false;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) cols.push_back(cell);
    if (!header_seen) {
      header_seen = true;
      EXPECT_EQ(cols.at(0), "table");
      continue;
    }
    EXPECT_GE(cols.size(), 8u) << "writes.tsv:" << number;
    if (cols.size() < 8) continue;
    WriteRow r;
    r.line = number;
    r.table = std::stoi(cols[0]);
    r.position = std::stoi(cols[1]);
    r.length = std::stoi(cols[2]);
    r.type = cols[3];
    // A "-" in the Ip column means the write targets no combo field and becomes 0.
    r.ip = cols[4] == "-" ? 0 : std::stoi(cols[4]);
    r.access = cols[5];
    r.routine = cols[6];
    rows.push_back(r);
  }
  return rows;
}

// The demo procedure loaded by the program's loaders into a throw-away
// procedure folder.
class DemoProcedureTest : public ::testing::Test {
 protected:
  // Copies every file of the built procedure folder into proc_ first, so that the loaders, which
  // read through proc_.host(), find them; both the CER and IMP sets must then load, or the test
  // stops.
  void SetUp() override {
    std::vector<std::string> names;
    ASSERT_TRUE(Env::Default()->ListDir(kProcDir, &names).ok()) << kProcDir << " (build zefora_demo_procedure)";
    for (const std::string& name : names) proc_.Write(name, ReadHostFile(kProcDir + "/" + name));

    // The vector tables share current_, which is how Fields selects the table that GetNumCampi and
    // LoadFieldDesc act on.
    vectors_ = std::make_unique<VectorTables>(proc_.host(), proc_.program_exit(), &current_);
    catalogue_ = std::make_unique<Catalogue>(proc_.host(), proc_.messages(), proc_.program_exit());
    ASSERT_TRUE(vectors_->LoadVectorTables("CER", TestProcedure::kDrive, TestProcedure::kProcFolder));
    ASSERT_TRUE(vectors_->LoadVectorTables("IMP", TestProcedure::kDrive, TestProcedure::kProcFolder));
    ASSERT_TRUE(catalogue_->LoadCatalogue("CER", TestProcedure::kProcFolder, TestProcedure::kDrive));
    ASSERT_TRUE(catalogue_->LoadCatalogue("IMP", TestProcedure::kProcFolder, TestProcedure::kDrive));
  }

  const CatalogueData& cat() const { return catalogue_->data(); }

  // at() throws for a table number beyond the catalogue tree rather than reading past it.
  const DesTab& Tab(int table) const { return cat().g_aTree.at(static_cast<size_t>(table)); }

  // The fields of a table as LoadFieldDesc gives them, types folded.
  std::vector<Field> Fields(int table) {
    std::vector<Field> fields;
    // LoadFieldDesc works on the table in current_.TabCorrente, so it must be set before the count
    // and the per-field loads.
    current_.TabCorrente = static_cast<int16_t>(table);
    int count = vectors_->GetNumCampi(table);
    for (int n = 1; n <= count; ++n) {
      vectors_->LoadFieldDesc(n);
      const auto& c = vectors_->CampoCorrente();
      // The stored offset is halved and made 1-based: an offset of 0 gives position 1, and 248
      // gives position 125.
      fields.push_back(Field{c[kCampoNumero], c[kCampoPrg] / 2 + 1, c[kCampoLen],
                             VectorTables::FoldTypeCode(c[kCampoTipo])});
    }
    return fields;
  }

  // Segments of key `key` of file `file`, in order.
  std::vector<DesSeg> Segments(int file, int key) const {
    // Builds the five-character code prefix from a three-digit file and a two-digit key: file 4,
    // key 1 gives "004" + "01" = "00401", matched against the start of each segment code.
    std::string prefix = std::to_string(1000 + file).substr(1) + std::to_string(100 + key).substr(1);
    std::vector<DesSeg> segs;
    // The scan starts at index 1, so slot 0 of the segment array is never examined.
    for (size_t i = 1; i < cat().g_aDesSeg.size(); ++i) {
      if (cat().g_aDesSeg[i].Code.compare(0, 5, prefix) == 0) segs.push_back(cat().g_aDesSeg[i]);
    }
    return segs;
  }

  // Tables of the catalogue (FILE not 0).
  std::vector<int> Tables() const {
    std::vector<int> tables;
    // A table is any tree index from 1 up whose FILE is not 0.
    for (size_t t = 1; t < cat().g_aTree.size(); ++t) {
      if (cat().g_aTree[t].FILE != 0) tables.push_back(static_cast<int>(t));
    }
    return tables;
  }

  TestProcedure proc_;
  CurrentTable current_;
  std::unique_ptr<VectorTables> vectors_;
  std::unique_ptr<Catalogue> catalogue_;
};

TEST_F(DemoProcedureTest, LoadsWithoutAnyMessage) {
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  EXPECT_FALSE(proc_.ended());

  // Every table of the area set-up is known, and the areas can be created.
  std::vector<AreaSet::AreaSpec> specs;
  // Each area table must have a record length and fields, and its spec (table, length, field
  // count) feeds AreaSet::Create; the TakeBoxes check afterwards shows the creation raised no
  // message box.
  for (int t : kAreaTables) {
    EXPECT_GT(catalogue_->NrTabLen(t), 0) << "table " << t;
    EXPECT_GT(vectors_->GetNumCampi(t), 0) << "table " << t;
    specs.push_back({static_cast<int16_t>(t), catalogue_->NrTabLen(t), vectors_->GetNumCampi(t)});
  }
  AreaSet areas;
  EXPECT_TRUE(areas.Create(specs, nullptr));
  EXPECT_TRUE(proc_.TakeBoxes().empty());

  // The input tables are exactly as long as their input records.
  EXPECT_EQ(catalogue_->NrTabLen(801), 1021);
  // These lengths must match the sample files, whose records are checked against NrTabLen in the
  // last test.
  EXPECT_EQ(catalogue_->NrTabLen(802), 466);
  EXPECT_EQ(catalogue_->NrTabLen(803), 970);
  EXPECT_EQ(catalogue_->NrTabLen(804), 623);
}

TEST_F(DemoProcedureTest, VectorTablesCoverEveryRecordFromByteOne) {
  // The folded type codes the loaders are expected to produce.
  const std::set<int> known = {1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 28, 49};
  for (int t : Tables()) {
    std::vector<Field> fields = Fields(t);
    ASSERT_FALSE(fields.empty()) << "table " << t;
    // Fields must tile the record without gaps or overlaps: a field at 1 of length 4 makes the
    // next one start at 5, and the last end must equal the catalogue LEN.
    int next = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      EXPECT_EQ(f.number, static_cast<int>(i) + 1) << "table " << t;
      EXPECT_EQ(f.position, next) << "table " << t << " field " << f.number;
      EXPECT_GT(f.length, 0) << "table " << t << " field " << f.number;
      EXPECT_TRUE(known.count(f.type)) << "table " << t << " field " << f.number << " type " << f.type;
      next = f.position + f.length;
    }
    EXPECT_EQ(next - 1, Tab(t).LEN) << "table " << t;
  }
  // The input tables hold text only.
  for (int t : {801, 802, 803, 804}) {
    for (const Field& f : Fields(t)) {
      EXPECT_EQ(f.type, 1) << "table " << t << " field " << f.number;
    }
  }
}

TEST_F(DemoProcedureTest, EveryWriteLiesInOneFieldOfItsType) {
  std::vector<WriteRow> rows = ReadWrites();
  // More than 300 rows are required, so that an empty or truncated writes.tsv cannot pass with
  // nothing checked.
  ASSERT_GT(rows.size(), 300u);
  std::map<int, std::vector<Field>> fields;
  // Which folded field types each write type may land in.
  const std::map<std::string, std::set<int>> kinds = {
      {"text", {1, 2, 4, 10}}, {"int16", {6}}, {"double", {8, 28}}, {"date", {11}}};
  for (const WriteRow& r : rows) {
    SCOPED_TRACE("writes.tsv:" + std::to_string(r.line) + " table " + std::to_string(r.table) + " position " +
                 std::to_string(r.position));
    ASSERT_TRUE(kinds.count(r.type)) << r.type;
    ASSERT_LT(static_cast<size_t>(r.table), cat().g_aTree.size());
    ASSERT_NE(Tab(r.table).FILE, 0);
    EXPECT_LE(r.position + r.length - 1, Tab(r.table).LEN);
    // Field lists are cached per table, since Fields reloads every descriptor.
    if (!fields.count(r.table)) fields[r.table] = Fields(r.table);
    const std::vector<Field>& fs = fields[r.table];
    // The holder is the field that contains the first byte of the write.
    auto holder = std::find_if(fs.begin(), fs.end(), [&](const Field& f) {
      return r.position >= f.position && r.position < f.position + f.length;
    });
    ASSERT_NE(holder, fs.end());
    // The write's end, position + length, may not pass the holder's end, so a write never spills
    // into the next field.
    EXPECT_LE(r.position + r.length, holder->position + holder->length)
        << "runs past field " << holder->number << " (" << holder->position << ", " << holder->length << ")";
    EXPECT_TRUE(kinds.at(r.type).count(holder->type)) << "field " << holder->number << " has type " << holder->type;
    if (r.type == "int16" || r.type == "double" || r.type == "date") {
      EXPECT_EQ(holder->position, r.position);  // binary fields and dates are written whole
      EXPECT_EQ(holder->length, r.length);
    }
    // A combo write must cover exactly the field named by its Ip, no more and no less.
    if (r.ip != 0) {
      EXPECT_EQ(holder->number, r.ip) << "combo field Ip " << r.ip << " stands at field " << holder->number;
      EXPECT_EQ(holder->position, r.position);
      EXPECT_EQ(holder->length, r.length);
    }
  }
  // The examples of the record design.
  EXPECT_EQ(fields[4].at(12).position, 125);
  EXPECT_EQ(fields[1].at(9).position, 77);
  EXPECT_EQ(fields[26].at(26).position, 157);
}

TEST_F(DemoProcedureTest, CombosMatchTheirFieldsAndAreChecked) {
  std::map<std::pair<int, int>, const DesCombo*> combos;
  // A combo key holds the table in its first three characters and the Ip in the next three, so
  // "023027" means table 23, field 27.
  for (size_t i = 1; i < cat().g_aDesCombo.size(); ++i) {
    const DesCombo& c = cat().g_aDesCombo[i];
    int table = std::stoi(c.Key.substr(0, 3));
    int ip = std::stoi(c.Key.substr(3, 3));
    SCOPED_TRACE("combo " + c.Key);
    std::vector<Field> fs = Fields(table);
    ASSERT_GE(ip, 1);
    ASSERT_LE(ip, static_cast<int>(fs.size()));
    const Field& f = fs[static_cast<size_t>(ip - 1)];
    // Only whether the combo and the field are both int16 (folded type 6) is compared, not the
    // exact types.
    EXPECT_EQ(VectorTables::FoldTypeCode(c.FieldType) == 6, f.type == 6);
    EXPECT_EQ(c.DisableCheck, '0');
    ASSERT_FALSE(c.Values.empty());
    for (const std::string& v : c.Values) {
      // Every allowed value must be exactly as long as the field it fills.
      EXPECT_EQ(static_cast<int>(v.size()), f.length) << "value \"" << v << "\"";
    }
    combos[{table, ip}] = &c;
  }
  // Every combo that the importers write has a checked list.
  for (const WriteRow& r : ReadWrites()) {
    if (r.ip == 0) continue;
    EXPECT_TRUE(combos.count({r.table, r.ip})) << "writes.tsv:" << r.line;
  }
  // The save sets fields 27 and 93 of tables 23 and 26 to 1: 1 must be allowed.
  const std::string one("\x01\x00", 2);
  for (int table : {23, 26}) {
    for (int ip : {27, 93}) {
      ASSERT_TRUE(combos.count({table, ip}));
      const auto& values = combos[{table, ip}]->Values;
      EXPECT_NE(std::find(values.begin(), values.end(), one), values.end()) << table << "/" << ip;
    }
  }
}

TEST_F(DemoProcedureTest, KeysFollowTheKeyRules) {
  std::map<int, std::vector<int>> tables_of_file;
  // Groups the tables by the file they are stored in, so that the key rules can be checked per
  // file.
  for (int t : Tables()) tables_of_file[Tab(t).FILE].push_back(t);

  for (const auto& [file, tables] : tables_of_file) {
    SCOPED_TRACE("file " + std::to_string(file));
    ASSERT_LT(static_cast<size_t>(file), cat().g_aDesFile.size());
    const DesFile& des = cat().g_aDesFile[static_cast<size_t>(file)];
    std::vector<DesSeg> key1 = Segments(file, 1);
    ASSERT_FALSE(key1.empty());
    const DesTab& first = Tab(tables[0]);
    for (int t : tables) {
      SCOPED_TRACE("table " + std::to_string(t));
      const DesTab& tab = Tab(t);
      // One key shape per file: the same flags and record length everywhere.
      EXPECT_EQ(DefAsNumber(tab.DEF), DefAsNumber(first.DEF));
      EXPECT_EQ(tab.LEN, des.RECLEN);
      int flags = DefAsNumber(tab.DEF);
      int n = static_cast<int>(key1.size());
      // The root is what is left of key 1 after one segment for flag 2 and one for flag 4: three
      // segments with flags 6 leave a root of 1.
      int root = n - ((flags & 2) ? 1 : 0) - ((flags & 4) ? 1 : 0);
      ASSERT_GE(root, 1);
      if (t < 800) {
        EXPECT_GE(key1[0].POS, 2) << "byte 1 holds the new-record mark";
      }
      int root_length = 0;
      for (int i = 0; i < root; ++i) root_length += key1[static_cast<size_t>(i)].LEN;
      // Files 21 and 69 take a three-character table number as the root, not a parent key.
      if (file == 21 || file == 69) {
        EXPECT_EQ(key1[0].LEN, 3) << "the root is the table number";
      } else if (tab.PADRE != 0) {
        // The root is the key that the parent hands down: its whole key 1.
        int parent_file = Tab(tab.PADRE).FILE;
        int parent_length = 0;
        for (const DesSeg& s : Segments(parent_file, 1)) parent_length += s.LEN;
        EXPECT_EQ(root_length, parent_length);
      }
      if (flags & 2) {
        // The custom part is ID_RACC's length, or 3 when it is empty, plus 3 for files in
        // kAppend000: an empty ID_RACC on file 40 gives 6.
        size_t custom = tab.ID_RACC.empty() ? 3 : tab.ID_RACC.size();
        if (kAppend000.count(file)) custom += 3;
        // The custom part is the segment right after the root.
        EXPECT_EQ(key1[static_cast<size_t>(root)].LEN, static_cast<int16_t>(custom));
      }
      // Every segment of every key lies in a text field of every table.
      std::vector<Field> fs = Fields(t);
      // Keys are walked from 1 until a key number has no segments, so keys must be numbered
      // without gaps to be checked.
      for (int k = 1; !Segments(file, k).empty(); ++k) {
        for (const DesSeg& s : Segments(file, k)) {
          EXPECT_EQ(s.TYPE, 0);
          EXPECT_LE(s.POS + s.LEN - 1, tab.LEN) << "key " << k;
          // Every byte of every segment must fall in a text field (folded type 1) of this table.
          for (int p = s.POS; p < s.POS + s.LEN; ++p) {
            auto f = std::find_if(fs.begin(), fs.end(),
                                  [&](const Field& x) { return p >= x.position && p < x.position + x.length; });
            ASSERT_NE(f, fs.end());
            EXPECT_EQ(f->type, 1) << "key " << k << " position " << p;
          }
        }
      }
    }
  }

  // The keys that the run and the importers search with.
  auto expect_seg = [&](int file, int key, int pos, int len, bool duplicates) {
    std::vector<DesSeg> segs = Segments(file, key);
    ASSERT_EQ(segs.size(), 1u) << file << "/" << key;
    EXPECT_EQ(segs[0].POS, pos);
    EXPECT_EQ(segs[0].LEN, len);
    EXPECT_EQ((segs[0].ATTR & 1) != 0, duplicates);
  };
  EXPECT_EQ(Tab(1).FILE, 1);
  expect_seg(1, 1, 2, 4, false);
  expect_seg(1, 3, 57, 17, true);
  int payees = Tab(4).FILE;
  // The payees' file holds only table 4.
  EXPECT_EQ(tables_of_file[payees], std::vector<int>{4});
  expect_seg(payees, 1, 13, 5, false);
  expect_seg(payees, 2, 75, 23, true);
  expect_seg(payees, 3, 58, 17, true);
  EXPECT_EQ(Tab(88).FILE, 45);
  EXPECT_EQ(Tab(88).PADRE, 1);
  EXPECT_EQ(DefAsNumber(Tab(88).DEF), 2);
  EXPECT_EQ(Tab(23).FILE, Tab(26).FILE);
  EXPECT_TRUE(kAppend000.count(Tab(26).FILE));
  for (int t : {23, 26}) {
    EXPECT_EQ(Tab(t).PADRE, 1);
    EXPECT_EQ(DefAsNumber(Tab(t).DEF), 6);
    std::vector<DesSeg> key1 = Segments(Tab(t).FILE, 1);
    ASSERT_EQ(key1.size(), 3u);
    EXPECT_EQ(key1[2].LEN, 5);  // five-digit progressive number
  }

  // The other key-root rules are exercised somewhere: files 21 and 69, custom
  // parts with and without ID_RACC on both kinds of file, flags 4 and 8.
  bool file21 = false, file69 = false, racc000 = false, racc = false, flag4 = false, flag8 = false;
  // Records which of the rare cases some table exercises, so that the rules above cannot pass
  // simply because no table reaches them.
  for (int t : Tables()) {
    const DesTab& tab = Tab(t);
    int flags = DefAsNumber(tab.DEF);
    file21 |= tab.FILE == 21;
    file69 |= tab.FILE == 69;
    racc000 |= !tab.ID_RACC.empty() && kAppend000.count(tab.FILE) != 0;
    racc |= !tab.ID_RACC.empty() && kAppend000.count(tab.FILE) == 0;
    flag4 |= flags == 4;
    flag8 |= (flags & 8) != 0;
  }
  EXPECT_TRUE(file21 && file69 && racc000 && racc && flag4 && flag8);
}

TEST_F(DemoProcedureTest, FieldCodeMapNamesEveryField) {
  // Each Campo must name a distinct table and Ip pair with a non-empty Codice, and the count per
  // table must equal its field count; a table with no entries counts as 0.
  std::string data = ReadHostFile(kProcDir + "/CODCAMPIIMP.XML");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(data.data(), data.size()));
  std::map<int, int> fields;
  std::set<std::pair<int, int>> seen;
  for (pugi::xpath_node node : doc.select_nodes("//Campo")) {
    int table = node.node().attribute("Ilin").as_int();
    int ip = node.node().attribute("Ip").as_int();
    EXPECT_TRUE(seen.insert({table, ip}).second) << table << "/" << ip;
    EXPECT_NE(std::string(node.node().attribute("Codice").value()), "");
    ++fields[table];
  }
  for (int t : Tables()) EXPECT_EQ(fields[t], vectors_->GetNumCampi(t)) << "table " << t;
}

// The numbers that the program raises through the message file, with the
// placeholders that their callers fill.
struct MessageCase {
  // The message number and the set of %-placeholders its text must contain.
  int number;
  std::set<std::string> placeholders;
};

TEST_F(DemoProcedureTest, MessageFileHasEveryNumberWithItsPlaceholders) {
  const MessageCase cases[] = {
      {113, {"%1"}},      {1001, {"%1"}},  {90001, {"%1"}},       {90004, {"%1"}},
      {90005, {}},        {90010, {}},     {90016, {"%1", "%2", "%3"}},
      {90028, {"%1"}},    {90034, {}},     {90042, {"%1", "%2"}}, {90043, {"%1"}},
      {90044, {"%1"}},    {90045, {"%1", "%2", "%3"}},           {90055, {}},
      {90072, {"%1", "%2"}},                 {90073, {"%1", "%2", "%3", "%4"}},
      {95101, {}},        {95129, {"%1"}}, {95147, {"%1"}},
      {95193, {"%1", "%2", "%3", "%4"}},     {95197, {"%1", "%2", "%3", "%4"}},
      {95199, {"%1", "%2"}},                 {95201, {}},
      {95202, {"%1", "%2", "%3"}},           {95205, {"%1", "%2"}}, {95256, {}},
  };
  // The message table is keyed by the number written as a string.
  const auto& table = proc_.messages()->MessageTable();
  std::set<int> fatal;
  for (const MessageCase& c : cases) {
    SCOPED_TRACE("message " + std::to_string(c.number));
    auto found = table.find(std::to_string(c.number));
    ASSERT_NE(found, table.end());
    const ClsMsg& m = found->second;
    std::set<std::string> used;
    // Takes each '%' together with the single character after it, so only one-digit placeholders
    // are told apart.
    for (size_t at = m.Msg.find('%'); at != std::string::npos; at = m.Msg.find('%', at + 1)) {
      used.insert(m.Msg.substr(at, 2));
    }
    EXPECT_EQ(used, c.placeholders);
    // Buttons equal to 16 marks a message that ends the program.
    if (m.Buttons == 16) fatal.insert(c.number);
  }
  // The message file may hold no number beyond those listed.
  EXPECT_EQ(table.size(), std::size(cases));
  // Yes/No questions, whose answer the program uses.
  EXPECT_EQ(table.at("90034").Buttons & 7, 4);
  EXPECT_EQ(table.at("95101").Buttons & 7, 4);
  // Only the messages after which going on could damage data end the program.
  EXPECT_EQ(fatal, (std::set<int>{90001, 90004, 90042}));
  // The texts arrive as CP1252 bytes ("verrà").
  EXPECT_NE(table.at("113").Msg.find("verr\xE0"), std::string::npos);
}

TEST_F(DemoProcedureTest, SampleFilesPassTheInputCheckAndReferToEachOther) {
  // A sample file name and the input table whose record length it must follow.
  struct Sample {
    const char* name;
    int table;
  };
  const Sample samples[] = {{"CU-ANA", 801}, {"PERC-ANA", 802}, {"CU-AUT", 803}, {"CU-PRO", 804}};
  std::map<std::string, std::vector<std::string>> records;
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    std::string data = ReadHostFile(kSamplesDir + "/" + s.name);
    size_t l = static_cast<size_t>(catalogue_->NrTabLen(s.table));
    ASSERT_GT(data.size(), 0u);
    // Every record is the table length plus CR LF: for CU-PRO, 623 + 2 = 625 bytes a record, so
    // the file size must be a multiple of 625.
    ASSERT_EQ(data.size() % (l + 2), 0u);
    for (size_t at = 0; at < data.size(); at += l + 2) {
      EXPECT_EQ(data.substr(at + l, 2), "\r\n");
      std::string record = data.substr(at, l);
      EXPECT_EQ(record.find('\0'), std::string::npos);
      // Columns 4-20, the record's code, must not be blank, since the cross-references below match
      // on them.
      EXPECT_NE(record.substr(3, 17), std::string(17, ' '));
      records[s.name].push_back(record);
    }
  }
  // Income lines name agents of CU-ANA (columns 4-20) and payees of
  // PERC-ANA (columns 21-37 against the payee's columns 4-20).
  auto keys = [&](const char* name) {
    std::set<std::string> out;
    for (const std::string& r : records[name]) out.insert(r.substr(3, 17));
    return out;
  };
  std::set<std::string> agents = keys("CU-ANA");
  std::set<std::string> payees = keys("PERC-ANA");
  for (const char* name : {"CU-AUT", "CU-PRO"}) {
    for (const std::string& r : records[name]) {
      EXPECT_TRUE(agents.count(r.substr(3, 17))) << name << ": " << r.substr(3, 17);
      // Columns 21-37 of an income line must match a payee's columns 4-20.
      EXPECT_TRUE(payees.count(r.substr(20, 17))) << name << ": " << r.substr(20, 17);
    }
  }
}

}  // namespace
}  // namespace zefora
