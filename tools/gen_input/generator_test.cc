// The generator against the program: its files pass the program's input-file
// check with the demo catalogue, its layouts are those of the demo field
// list, its combo values are allowed by the demo's lists, its reference
// codes are in the demo's reference data; and the content holds together:
// valid and unique codes that agree with the names and dates beside them,
// income lines naming agents and payees of the same set, amounts that add
// up, dates of 2023, the same bytes for the same seed.
#include "gen_input/generator.h"

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/catalogue.h"
#include "archive/test_procedure.h"
#include "archive/text_to_number.h"
#include "archive/viru32.h"
#include "gen_input/combo_values.h"
#include "gen_input/fiscal_code.h"
#include "gen_input/input_layouts.h"
#include "platform/test_temp_dir.h"
#include "proc_compile/field_list.h"
#include "run/input_files.h"

namespace zefora::gen {
namespace {

// The source tree's root, fixed at build time; ReadSource reads the demo files from under it.
const std::string kSourceDir = ZEFORA_SOURCE_DIR;

// Reads a file of the source tree by its path relative to the root. A failed read counts as a test
// failure naming the path but does not stop the test, so callers go on with whatever text holds.
std::string ReadSource(const std::string& relative) {
  std::string text;
  EXPECT_TRUE(Env::Default()->ReadFile(kSourceDir + "/" + relative, &text).ok()) << relative;
  return text;
}

// A field of a record by its layout name, as it stands.
std::string Field(const InputLayout& layout, const std::string& record, std::string_view name) {
  // Layout columns count from one, so the field starts at column minus one: TXT_114 of CU-PRO,
  // column 80 and length 2, is record.substr(79, 2). An unknown name fails the test and gives an
  // empty string, so the caller keeps checking the rest.
  const LayoutField* f = layout.Find(name);
  EXPECT_NE(f, nullptr) << name;
  return f == nullptr ? "" : record.substr(static_cast<size_t>(f->column - 1), static_cast<size_t>(f->length));
}

// Strips spaces only, at both ends; empty or all-space text gives "". For "  ROSSI " first is 2
// and last is 6, so substr(2, 5) gives "ROSSI".
std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The records of one generated set, by file name.
struct GeneratedSet {
  // Whole contents of each file, keyed by file name, for byte-for-byte comparisons between sets.
  std::map<std::string, std::string> bytes;
  // Each file cut into records, without their two-byte line ends.
  std::map<std::string, std::vector<std::string>> records;
};

// Runs the generator into dir, then reads back each file named by AllLayouts and cuts it into
// records of the layout's length plus two bytes of line end. CU-PRO has 623-byte records, so it is
// cut every 625 bytes and each record keeps the first 623.
GeneratedSet Generate(const GeneratorOptions& options, const std::string& dir) {
  GenerationReport report;
  Status s = GenerateInputFiles(Env::Default(), options, dir, &report);
  EXPECT_TRUE(s.ok()) << s.ToString();
  GeneratedSet set;
  for (const InputLayout* layout : AllLayouts()) {
    std::string name(layout->file_name());
    EXPECT_TRUE(Env::Default()->ReadFile(dir + "/" + name, &set.bytes[name]).ok()) << name;
    const std::string& bytes = set.bytes[name];
    size_t size = static_cast<size_t>(layout->record_length()) + 2;
    // A size that is not a whole number of records fails here; the loop below then leaves out the
    // short tail.
    EXPECT_EQ(bytes.size() % size, 0u) << name;
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
      set.records[name].push_back(bytes.substr(at, size - 2));
    }
  }
  return set;
}

// The code with the letters that stand for digits turned back into digits.
std::string WithoutOmocodia(std::string code) {
  // A letter's index in this string is the digit it replaces: L gives 0, Q gives 4, V gives 9.
  static const std::string kLetters = "LMNPQRSTUV";
  // Zero-based positions of the digits of a person's code: year, day and the place number. Letters
  // at other positions belong to the name, month or place and stay as they are.
  for (size_t at : {6u, 7u, 9u, 10u, 12u, 13u, 14u}) {
    size_t digit = kLetters.find(code[at]);
    if (digit != std::string::npos) code[at] = static_cast<char>('0' + digit);
  }
  return code;
}

// Expects `code` to be a valid fiscal code of the person that the fields
// describe (birth date DDMMYYYY, sex M or F).
void ExpectCodeOfPerson(const std::string& code, const std::string& surname, const std::string& first_name,
                        const std::string& sex, const std::string& birth, const std::string& place) {
  // An ASSERT here only returns from this helper; the calling test goes on with its next record.
  ASSERT_TRUE(IsValidPersonFiscalCode(code)) << code;
  // The birth field is DDMMYYYY, so "15031980" becomes year 1980, month 3, day 15. Any sex other
  // than "F" is taken as male.
  PersonIdentity person{surname, first_name, sex == "F",
                        CivilDate{std::stoi(birth.substr(4, 4)), std::stoi(birth.substr(2, 2)),
                                  std::stoi(birth.substr(0, 2))},
                        place};
  // Only the first 15 characters are compared: the sixteenth is the check character, which changes
  // when letters stand for digits, and IsValidPersonFiscalCode has already checked it.
  EXPECT_EQ(WithoutOmocodia(code).substr(0, 15), PersonFiscalCode(person).substr(0, 15)) << surname << " " << birth;
}

// Fails unless the text is a real day of the given year. The month is asserted in range first, so
// DaysInMonth is only asked about months 1 to 12.
void ExpectDateOf(int year, const std::string& ddmmyyyy) {
  ASSERT_EQ(ddmmyyyy.size(), 8u);
  int day = std::stoi(ddmmyyyy.substr(0, 2)), month = std::stoi(ddmmyyyy.substr(2, 2));
  EXPECT_EQ(std::stoi(ddmmyyyy.substr(4, 4)), year) << ddmmyyyy;
  ASSERT_TRUE(month >= 1 && month <= 12) << ddmmyyyy;
  EXPECT_TRUE(day >= 1 && day <= CivilDate::DaysInMonth(year, month)) << ddmmyyyy;
}

// An amount field: "000001500.00", "1500.00" or a whole "000001500,00";
// its value in cents.
int64_t Cents(const std::string& field) {
  std::string text = Trim(field);
  // Accepts digits, a period and two decimals, or a whole amount ending in ",00"; spaces around
  // the field are trimmed first.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d+\.\d\d|\d+,00)"))) << "[" << field << "]";
  // The value is scaled to cents and rounded half to even, so "000001500.00" gives 150000.
  return static_cast<int64_t>(RoundHalfEven(TextToNumber(text) * 100));
}

class GeneratorTest : public ::testing::Test {
 protected:
  // A temporary folder per test; Sub("first") and the like keep each generated set in a folder of
  // its own, so sets written in one test don't overwrite each other.
  TempDir dir_;
};

// Each generator layout must match, field by field, the table of the parsed IMP.fields that has
// the same position in the list.
TEST_F(GeneratorTest, LayoutsAreThoseOfTheDemoFieldList) {
  proc::FieldList list;
  std::vector<std::string> errors;
  ASSERT_TRUE(proc::ParseFieldList("IMP.fields", ReadSource("demo/procedure/IMP.fields"), &list, &errors))
      << errors.front();
  // Table numbers in AllLayouts order: CU-ANA 801, PERC-ANA 802, CU-AUT 803, CU-PRO 804.
  const int tables[] = {801, 802, 803, 804};
  for (size_t i = 0; i < AllLayouts().size(); ++i) {
    const InputLayout& layout = *AllLayouts()[i];
    SCOPED_TRACE(std::string(layout.file_name()));
    const proc::TableDef* table = nullptr;
    for (const proc::TableDef& t : list.tables) {
      if (t.number == tables[i]) table = &t;
    }
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(layout.record_length(), table->length);
    // Asserted so that the field loop below never indexes past the end of either list.
    ASSERT_EQ(layout.fields().size(), table->fields.size());
    for (size_t f = 0; f < table->fields.size(); ++f) {
      EXPECT_EQ(layout.fields()[f].name, table->fields[f].name);
      EXPECT_EQ(layout.fields()[f].column, table->fields[f].position) << table->fields[f].name;
      EXPECT_EQ(layout.fields()[f].length, table->fields[f].length) << table->fields[f].name;
    }
  }
}

// In CU-PRO TXT_114 is column 80, length 2 (index 79) and COD_498 is column 158, length 2 (index
// 157). Set pads on the right, SetRight on the left.
TEST_F(GeneratorTest, RecordLineRefusesWhatDoesNotFit) {
  RecordLine line(ProLayout());
  line.Set("TXT_114", "Q");
  line.SetRight("COD_498", "3");
  // The constructor has already written the record type into the first three columns.
  EXPECT_EQ(line.text().substr(0, 3), "PRO");
  EXPECT_EQ(line.text().substr(79, 2), "Q ");
  EXPECT_EQ(line.text().substr(157, 2), " 3");
  EXPECT_EQ(line.fault(), "");
  // Three characters do not fit in two, so nothing is written and the field keeps "Q ".
  line.Set("TXT_114", "QQQ");
  EXPECT_EQ(line.text().substr(79, 2), "Q ");
  EXPECT_NE(line.fault().find("longer than TXT_114"), std::string::npos) << line.fault();
  // A new line, because a line keeps only its first fault and the unknown-field text would not
  // show on the line above.
  RecordLine other(ProLayout());
  other.Set("NO_SUCH_FIELD", "x");
  EXPECT_NE(other.fault().find("no field NO_SUCH_FIELD"), std::string::npos) << other.fault();
}

TEST_F(GeneratorTest, OptionsOutsideTheArchiveLimitsAreRefused) {
  struct Case {
    GeneratorOptions options;
    const char* said;  // part of the error; "" when accepted
  };
  // Each limit is accepted at its value and refused one above it. All zeros are accepted, but any
  // income or commission line needs at least one agent and one payee.
  const Case cases[] = {
      {{5, 12, 20, 8, 1}, ""},
      {{0, 0, 0, 0, 1}, ""},
      {{9999, 99998, 0, 0, 1}, ""},
      {{10000, 1, 0, 0, 1}, "--agents"},
      {{-1, 1, 0, 0, 1}, "--agents"},
      {{1, 99999, 0, 0, 1}, "--payees"},
      {{1, 1, -5, 0, 1}, "negative"},
      {{0, 5, 1, 0, 1}, "at least one agent and one payee"},
      {{5, 0, 0, 1, 1}, "at least one agent and one payee"},
  };
  for (const Case& c : cases) {
    std::string fault = CheckOptions(c.options);
    if (std::string(c.said).empty()) {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_NE(fault.find(c.said), std::string::npos) << fault;
    }
  }
  GenerationReport report;
  // GenerateInputFiles refuses what CheckOptions refuses: here one income line with no agents.
  EXPECT_FALSE(GenerateInputFiles(Env::Default(), {0, 5, 1, 0, 1}, dir_.Sub("refused"), &report).ok());
}

TEST_F(GeneratorTest, TheSameSeedGivesTheSameBytes) {
  GeneratorOptions options{20, 60, 300, 100, 7};
  GeneratedSet first = Generate(options, dir_.Sub("first"));
  GeneratedSet again = Generate(options, dir_.Sub("again"));
  EXPECT_EQ(first.bytes, again.bytes);

  options.seed = 8;
  GeneratedSet other = Generate(options, dir_.Sub("other"));
  // Another seed must change every one of the four files.
  for (const auto& [name, bytes] : first.bytes) EXPECT_NE(bytes, other.bytes[name]) << name;

  // More lines leave the agents and payees as they were.
  GeneratedSet more = Generate(GeneratorOptions{20, 60, 900, 400, 7}, dir_.Sub("more"));
  // Agents and payees are drawn first from the stream, so more income and commission lines leave
  // both files byte for byte the same.
  EXPECT_EQ(more.bytes["CU-ANA"], first.bytes["CU-ANA"]);
  EXPECT_EQ(more.bytes["PERC-ANA"], first.bytes["PERC-ANA"]);
  EXPECT_EQ(more.records["CU-AUT"].size(), 900u);
}

// The demo's extended sample set is the hand-written samples followed by a
// generated set; regenerate it with (docs/generator.md):
//   zefora-gen-input --agents 5 --payees 12 --income 20 --commissions 8 --seed 2023 --out /tmp/set
//   for f in CU-ANA PERC-ANA CU-AUT CU-PRO; do cat demo/samples/$f /tmp/set/$f >demo/samples-extended/$f; done
TEST_F(GeneratorTest, TheExtendedDemoSamplesAreTheSamplesAndAGeneratedSet) {
  // Same counts and seed as the command above, so these bytes must equal the part appended to the
  // demo's samples.
  GeneratedSet generated = Generate(GeneratorOptions{5, 12, 20, 8, 2023}, dir_.path());
  for (const auto& [name, bytes] : generated.bytes) {
    EXPECT_EQ(ReadSource("demo/samples-extended/" + name), ReadSource("demo/samples/" + name) + bytes) << name;
  }
  // No agent or payee of the samples comes again among the generated ones.
  for (const char* name : {"CU-ANA", "PERC-ANA"}) {
    std::string samples = ReadSource(std::string("demo/samples/") + name);
    // substr(3, 17) is columns 4 to 20, the fiscal code and its type, which is the record key;
    // none may already occur anywhere in the hand-written samples.
    for (const std::string& r : generated.records[name]) {
      EXPECT_EQ(samples.find(r.substr(3, 17)), std::string::npos) << name << " " << r.substr(3, 17);
    }
  }
}

// The demo procedure's catalogue and messages, loaded by the program's own
// loader into a throw-away procedure folder C:\PROC.
class GeneratorOnDemoProcedureTest : public ::testing::Test {
 protected:
  // Copies the demo procedure's catalogue and message files into the test procedure, loads the CER
  // and IMP catalogues with the program's own loader, requires that loading showed no message, and
  // resolves C:\PROC to the host folder that the generator writes into.
  void SetUp() override {
    for (const char* name : {"FIL_CER.XML", "IND_CER.XML", "TAB_CER.XML", "CMB_CER.XML", "FIL_IMP.XML",
                             "IND_IMP.XML", "TAB_IMP.XML", "CMB_IMP.XML", "MESSAGGI.XML"}) {
      proc_.Write(name, ReadSource(std::string("demo/procedure/") + name));
    }
    catalogue_ = std::make_unique<Catalogue>(proc_.host(), proc_.messages(), proc_.program_exit());
    ASSERT_TRUE(catalogue_->LoadCatalogue("CER", TestProcedure::kProcFolder, TestProcedure::kDrive));
    ASSERT_TRUE(catalogue_->LoadCatalogue("IMP", TestProcedure::kProcFolder, TestProcedure::kDrive));
    // TakeBoxes gives the messages shown so far; loading must have shown none.
    ASSERT_TRUE(proc_.TakeBoxes().empty());
    ASSERT_TRUE(proc_.host()->drives->ToHostPath("C:\\PROC", &proc_dir_).ok());
  }

  TestProcedure proc_;
  std::unique_ptr<Catalogue> catalogue_;
  std::string proc_dir_;
};

// Three sets, the last one empty, each written into the procedure folder and checked the way the
// program checks and reads input files.
TEST_F(GeneratorOnDemoProcedureTest, FilesPassTheInputCheckOfTheProgram) {
  for (const GeneratorOptions& options : {GeneratorOptions{5, 12, 20, 8, 1}, GeneratorOptions{40, 150, 1500, 300, 3},
                                          GeneratorOptions{0, 0, 0, 0, 1}}) {
    GenerationReport report;
    ASSERT_TRUE(GenerateInputFiles(Env::Default(), options, proc_dir_, &report).ok());
    // Expected record counts in kInputFiles order, which is also the order of report.lines and
    // report.bytes.
    const int64_t expected[] = {options.agents, options.payees, options.income, options.commissions};
    for (size_t i = 0; i < kInputFiles.size(); ++i) {
      const InputFileKind& kind = kInputFiles[i];
      SCOPED_TRACE(kind.name);
      // The record size comes from the loaded catalogue, not from the generator's layouts, plus
      // two bytes of CR LF; a layout that drifts from the catalogue shows up here.
      int record_size = catalogue_->NrTabLen(kind.input_table) + 2;
      int16_t flag = 0;
      // The program's own input-file check on drive C, folder \PROC\; the file passes only if flag
      // stays 0 and no message is shown.
      CheckInputFile(*proc_.host(), proc_.messages(), "C", "\\PROC\\", kind.name, static_cast<int16_t>(record_size),
                     &flag);
      EXPECT_EQ(flag, 0);
      EXPECT_TRUE(proc_.TakeBoxes().empty());

      // Read as the run reads them: whole records, a record key in each,
      // every byte printable, CR LF after each.
      InputRecordReader reader;
      ASSERT_TRUE(reader.Open(Env::Default(), proc_dir_ + "/" + kind.name, record_size).ok());
      std::string record;
      int64_t count = 0;
      while (reader.Next(&record)) {
        ++count;
        // Columns 4 to 20, the record key, must not be blank.
        EXPECT_NE(record.substr(3, 17), std::string(17, ' '));
        for (unsigned char c : record) ASSERT_GE(c, 0x20) << "line " << count;
      }
      EXPECT_TRUE(reader.status().ok());
      EXPECT_EQ(count, expected[i]);
      EXPECT_EQ(report.lines[i], expected[i]);
      std::string bytes;
      ASSERT_TRUE(Env::Default()->ReadFile(proc_dir_ + "/" + kind.name, &bytes).ok());
      EXPECT_EQ(bytes.size(), report.bytes[i]);
      // The line ends sit in the last two bytes of each record: with CU-PRO's record size of 625
      // they are at 623, 1248 and so on.
      for (size_t at = static_cast<size_t>(record_size) - 2; at < bytes.size(); at += static_cast<size_t>(record_size)) {
        ASSERT_EQ(bytes.substr(at, 2), "\r\n") << "at " << at;
      }
    }
    // Nothing is left beside the files.
    std::vector<std::string> names;
    ASSERT_TRUE(Env::Default()->ListDir(proc_dir_, &names).ok());
    // Temporary files are written beside the final names; none with ".partial" in its name may be
    // left.
    for (const std::string& name : names) EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
  }
}

TEST_F(GeneratorOnDemoProcedureTest, ComboValuesAreAllowedByTheDemoLists) {
  const CatalogueData& data = catalogue_->data();
  for (const combo::ComboField& c : combo::kComboFields) {
    SCOPED_TRACE(std::string(c.file) + " " + std::string(c.field));
    char key[8];
    // The list key is the table and ip as three digits each: table 803 with ip 7 gives "803007".
    std::snprintf(key, sizeof key, "%03d%03d", c.table, c.ip);
    const DesCombo* list = nullptr;
    for (const DesCombo& d : data.g_aDesCombo) {
      if (d.Key == key) list = &d;
    }
    ASSERT_NE(list, nullptr) << key;
    for (std::string_view value : c.values) {
      std::string stored;
      // Each value is turned into the form the archive stores before comparing: an integer as MKI
      // bytes of the rounded number, text padded with spaces to the archive length, a
      // right-justified number padded on the left, so "3" in two places is " 3".
      switch (c.form) {
        case combo::Form::kInteger:
          stored = MKI(static_cast<int16_t>(RoundHalfEven(TextToNumber(value))));
          break;
        case combo::Form::kText:
          stored = std::string(value);
          stored.resize(static_cast<size_t>(c.archive_length), ' ');
          break;
        case combo::Form::kRightJustified: {
          std::string number = std::to_string(static_cast<int>(TextToNumber(value)));
          stored = std::string(static_cast<size_t>(c.archive_length) - number.size(), ' ') + number;
          break;
        }
      }
      bool allowed = false;
      // Any match in the list is enough.
      for (const std::string& v : list->Values) allowed = allowed || v == stored;
      EXPECT_TRUE(allowed) << "value [" << value << "]";
    }
  }
}

// The codes of a reference table of demo/reference/reference.sql.
std::set<std::string> ReferenceCodes(const std::string& sql, const std::string& table) {
  // Finds the first INSERT INTO for the table, takes the text up to the next semicolon and
  // collects the first quoted value of each row, the text between "('" and "',". A missing table
  // fails the test and gives an empty set.
  std::set<std::string> codes;
  size_t at = sql.find("INSERT INTO " + table);
  EXPECT_NE(at, std::string::npos) << table;
  if (at == std::string::npos) return codes;
  // With no semicolon after the insert, find gives npos and substr takes the rest of the text.
  std::string rows = sql.substr(at, sql.find(';', at) - at);
  std::regex row(R"(\('([^']*)',)");
  for (auto it = std::sregex_iterator(rows.begin(), rows.end(), row); it != std::sregex_iterator(); ++it) {
    codes.insert((*it)[1]);
  }
  return codes;
}

TEST_F(GeneratorTest, ContentHoldsTogether) {
  // 60 agents, 400 payees, 3000 income and 800 commission lines with seed 11; the counts expected
  // below are those of this set.
  GeneratedSet set = Generate(GeneratorOptions{60, 400, 3000, 800, 11}, dir_.path());
  const std::vector<std::string>& agents = set.records["CU-ANA"];
  const std::vector<std::string>& payees = set.records["PERC-ANA"];
  ASSERT_EQ(agents.size(), 60u);
  ASSERT_EQ(payees.size(), 400u);
  const InputLayout& ana = AnaLayout();
  const InputLayout& perc = PercLayout();

  std::string sql = ReadSource("demo/reference/reference.sql");
  std::set<std::string> nations = ReferenceCodes(sql, "T149Nazioni");
  std::set<std::string> inps = ReferenceCodes(sql, "T248CodiciSediInps");
  std::set<std::string> inail = ReferenceCodes(sql, "T185SediINAIL");

  // Agents: natural persons and companies, valid codes that agree with
  // their fields, offices and nations of the reference data.
  std::map<std::string, size_t> agent_index;
  int persons = 0, with_nation = 0;
  for (const std::string& r : agents) {
    std::string key = r.substr(3, 17);
    // A second insert of the same key fails. The stored index is the agent's place in CU-ANA, used
    // below to check that income lines follow the agents' order.
    EXPECT_TRUE(agent_index.emplace(key, agent_index.size()).second) << "twice: " << key;
    std::string code = Trim(Field(ana, r, "CF"));
    // TIPO_PERS 0 is a natural person, whose code must match name, sex, birth date and place;
    // otherwise the code is a VAT number that PIVA_PNF repeats, and the representative's code is
    // checked instead.
    if (Field(ana, r, "TIPO_PERS") == "0") {
      ++persons;
      ExpectCodeOfPerson(code, Trim(Field(ana, r, "COGNOME")), Trim(Field(ana, r, "NOME")), Field(ana, r, "SESSO"),
                         Field(ana, r, "DATA_NASC"), Field(ana, r, "COM_NASC_COD"));
      EXPECT_TRUE(IsValidVatNumber(Field(ana, r, "PIVA_PF"))) << r.substr(0, 40);
      EXPECT_EQ(Field(ana, r, "FLAG_B"), "X");
    } else {
      EXPECT_TRUE(IsValidVatNumber(code)) << code;
      EXPECT_EQ(Field(ana, r, "PIVA_PNF"), code);
      EXPECT_NE(Trim(Field(ana, r, "RAG_SOC")), "");
      ExpectCodeOfPerson(Field(ana, r, "RAPPR_CF"), Trim(Field(ana, r, "RAPPR_COGNOME")),
                         Trim(Field(ana, r, "RAPPR_NOME")), Field(ana, r, "RAPPR_SESSO"),
                         Field(ana, r, "RAPPR_DATA_NASC"), Field(ana, r, "RAPPR_COM_COD"));
      EXPECT_EQ(Field(ana, r, "FLAG_C") + Field(ana, r, "FLAG_E"), "XX");
    }
    EXPECT_EQ(Field(ana, r, "FLAG_A"), "X");
    EXPECT_TRUE(inps.count(Field(ana, r, "SEDE_INPS"))) << Field(ana, r, "SEDE_INPS");
    EXPECT_TRUE(inail.count(Field(ana, r, "SEDE_INAIL"))) << Field(ana, r, "SEDE_INAIL");
    std::string nation = Field(ana, r, "NAZIONE");
    if (Trim(nation) != "") {
      ++with_nation;
      EXPECT_TRUE(nations.count(nation)) << nation;
    }
  }
  // One agent in three is a person: 20 of 60.
  EXPECT_EQ(persons, 20);  // one in three
  EXPECT_GT(with_nation, 0);

  // Payees: professionals, companies and residents abroad.
  std::map<std::string, size_t> payee_index;
  std::map<std::string, std::string> foreign_ids;
  int companies = 0, abroad = 0;
  for (const std::string& r : payees) {
    std::string key = r.substr(3, 17);
    EXPECT_TRUE(payee_index.emplace(key, payee_index.size()).second) << "twice: " << key;
    // No key may be both an agent and a payee.
    EXPECT_EQ(agent_index.count(key), 0u) << "agent and payee: " << key;
    std::string code = Trim(Field(perc, r, "CF"));
    std::string vat = Trim(Field(perc, r, "PIVA"));
    EXPECT_TRUE(vat.empty() || IsValidVatNumber(vat)) << vat;
    // Companies carry their VAT number as code and have no personal fields to check.
    if (Field(perc, r, "TIPO_PERS") == "1") {
      ++companies;
      EXPECT_EQ(vat, code);
      EXPECT_TRUE(IsValidVatNumber(code)) << code;
      continue;
    }
    std::string surname = Trim(Field(perc, r, "COGNOME_DENOM"));
    ExpectCodeOfPerson(code, surname, Trim(Field(perc, r, "NOME")), Field(perc, r, "SESSO"),
                       Field(perc, r, "DATA_NASC"), Field(perc, r, "COM_NASC_COD"));
    // Province EE marks a birth abroad: the place code then starts with Z, and the payee has a
    // nation and a foreign tax number.
    if (Field(perc, r, "PROV_NASC") == "EE") {
      ++abroad;
      EXPECT_EQ(Field(perc, r, "COM_NASC_COD")[0], 'Z');
      EXPECT_TRUE(nations.count(Field(perc, r, "STATO_ESTERO"))) << Field(perc, r, "STATO_ESTERO");
      std::string id = Trim(Field(perc, r, "ID_ESTERO"));
      EXPECT_FALSE(id.empty());
      // 23 characters, ID_ESTERO and its kind, which the payee's income lines must repeat in
      // columns 38 to 60.
      foreign_ids[key] = Field(perc, r, "ID_ESTERO") + Field(perc, r, "TIPO_ID_ESTERO");
    }
  }
  // Of the 400 payees, 80 are companies and 40 were born abroad.
  EXPECT_EQ(companies, 80);
  EXPECT_EQ(abroad, 40);

  // Income and commission lines: agents and payees of the set, grouped by
  // agent in the agents' order, amounts that add up, dates of 2023.
  struct Lines {
    const char* name;
    const InputLayout& layout;
    const char* date;
    const char* gross;
    const char* exempt;
    const char* withheld;
    int rate;  // percent withheld of the rest
  };
  // The same field name means different amounts in the two files: IMP_244 is the exempt sum in
  // CU-AUT but the gross in CU-PRO.
  const Lines kinds[] = {{"CU-AUT", AutLayout(), "DATA_106", "IMP_212", "IMP_244", "IMP_519", 20},
                         {"CU-PRO", ProLayout(), "DATA_106", "IMP_244", "IMP_474", "IMP_861", 23}};
  for (const Lines& kind : kinds) {
    SCOPED_TRACE(kind.name);
    size_t last_agent = 0;
    int commas = 0;
    for (const std::string& r : set.records[kind.name]) {
      auto agent = agent_index.find(r.substr(3, 17));
      ASSERT_NE(agent, agent_index.end()) << r.substr(3, 17);
      // Agent indexes never go down, so lines come grouped by agent in CU-ANA order.
      EXPECT_GE(agent->second, last_agent);
      last_agent = agent->second;
      std::string payee_key = r.substr(20, 17);
      ASSERT_TRUE(payee_index.count(payee_key)) << payee_key;
      auto foreign = foreign_ids.find(payee_key);
      // Columns 38 to 60 hold the payee's foreign tax number and its kind, or blanks for payees
      // without one.
      EXPECT_EQ(r.substr(37, 23), foreign == foreign_ids.end() ? std::string(23, ' ') : foreign->second);
      ExpectDateOf(2023, Field(kind.layout, r, kind.date));
      int64_t gross = Cents(Field(kind.layout, r, kind.gross));
      int64_t exempt = Cents(Field(kind.layout, r, kind.exempt));
      int64_t withheld = Cents(Field(kind.layout, r, kind.withheld));
      EXPECT_GT(gross, 0);
      EXPECT_TRUE(exempt >= 0 && exempt <= gross);
      // Withheld is the rate on gross minus exempt, rounded half up to the cent: gross 12345,
      // exempt 0 and rate 23 give (283935 + 50) / 100 = 2839 cents.
      EXPECT_EQ(withheld, ((gross - exempt) * kind.rate + 50) / 100);
      for (const char* amount : {kind.gross, kind.exempt, kind.withheld}) {
        // Counts the amount fields written with a comma; each file must have at least one.
        commas += Field(kind.layout, r, amount).find(',') != std::string::npos;
      }
      if (std::string(kind.name) == "CU-AUT") {
        // In CU-AUT the taxable amount is gross minus exempt, and IMP_236 repeats the tax
        // withheld.
        EXPECT_EQ(Cents(Field(kind.layout, r, "IMP_228")), gross - exempt);
        EXPECT_EQ(Cents(Field(kind.layout, r, "IMP_236")), withheld);
      }
    }
    EXPECT_GT(commas, 0);
  }

  // Every value of a combo field is one of the listed values, or blank.
  for (const combo::ComboField& c : combo::kComboFields) {
    // Finds the layout whose file name is the combo field's file.
    const InputLayout* layout = nullptr;
    for (const InputLayout* l : AllLayouts()) {
      if (l->file_name() == c.file) layout = l;
    }
    ASSERT_NE(layout, nullptr) << c.file;
    std::set<std::string> allowed(c.values.begin(), c.values.end());
    allowed.insert("");
    for (const std::string& r : set.records[std::string(c.file)]) {
      std::string value = Trim(Field(*layout, r, c.field));
      EXPECT_TRUE(allowed.count(value)) << c.file << " " << c.field << " [" << value << "]";
    }
  }
}

}  // namespace
}  // namespace zefora::gen
