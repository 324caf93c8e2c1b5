/*
 * Tests ProcedureFields on the demo procedure. DemoProcedure copies the procedure's files into a
 * fresh temporary prefix whose drive C is mapped, optionally leaving one file out. The tests load
 * it and check the catalogue values, key segments, field layouts and ExportColumns order, the
 * fallback to F-numbered names without the field code map, and the errors for a missing file or a
 * folder outside every drive.
 */
#include "archive/procedure_fields.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/drive_map.h"
#include "platform/env.h"
#include "platform/test_temp_dir.h"

namespace zefora {
namespace {

// The demo procedure, as the build puts it together, in the folder
// C:\PROC of a fresh prefix; `except` names a file left out.
class DemoProcedure {
 public:
  // Drive C is mapped to the temporary "c" folder, so the copied files sit at C:\PROC for the
  // procedure.
  explicit DemoProcedure(const std::string& except = "") {
    Env* env = Env::Default();
    CreateDirs(env, folder());
    DriveMap(env, prefix()).MapDrive('C', dir_.Sub("c"));
    std::vector<std::string> names;
    env->ListDir(ZEFORA_DEMO_PROC_DIR, &names);
    for (const std::string& name : names) {
      if (name != except) env->CopyFile(std::string(ZEFORA_DEMO_PROC_DIR) + "/" + name, folder() + "/" + name, true);
    }
  }
  std::string prefix() const { return dir_.Sub("prefix"); }
  std::string folder() const { return dir_.Sub("c/PROC"); }

 private:
  TempDir dir_;
};

// The codes of the first n columns, or of all of them when there are fewer.
std::vector<std::string> Codes(const std::vector<FieldColumn>& columns, size_t n) {
  std::vector<std::string> codes;
  for (size_t i = 0; i < columns.size() && i < n; ++i) codes.push_back(columns[i].code);
  return codes;
}

TEST(ProcedureFieldsTest, TheDemoProcedureDescribesItsTablesFieldByField) {
  DemoProcedure demo;
  ProcedureFields procedure;
  Status s = procedure.Load(Env::Default(), demo.prefix(), demo.folder());
  ASSERT_TRUE(s.ok()) << s.ToString();

  // The demo catalogue's values for table 26.
  EXPECT_EQ(procedure.FileOf(26), 41);
  EXPECT_EQ(procedure.ParentOf(26), 1);
  EXPECT_EQ(procedure.RecordLength(26), 900);
  EXPECT_EQ(procedure.Description(26), "Lavoro autonomo");
  // Table 803 belongs to the IMP input tables, so a pass means those are loaded as well.
  EXPECT_EQ(procedure.RecordLength(803), 970) << "the input tables of IMP are loaded too";
  EXPECT_FALSE(procedure.HasTable(500));

  // Key 3 of the agent table is one segment at 57, 17 long, the same place key_only_check reads.
  std::vector<KeySegment> fiscal = procedure.KeySegments(1, 3);
  ASSERT_EQ(fiscal.size(), 1u);
  EXPECT_EQ(fiscal[0].position, 57);
  EXPECT_EQ(fiscal[0].length, 17);

  std::vector<FieldColumn> fields = procedure.Fields(26);
  const FieldColumn* amount = ProcedureFields::Find(fields, "IMP_212");
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->position(), 212);
  EXPECT_EQ(amount->type, 8);
  EXPECT_EQ(amount->decimals, 3);
  const FieldColumn* combo = ProcedureFields::Find(fields, "COD_157");
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->combo);
  EXPECT_EQ(combo->type, 6);
  EXPECT_EQ(ProcedureFields::Find(fields, "DATA_106")->type, 11);
}

TEST(ProcedureFieldsTest, ExportColumnsPutKeyOneFirstAndNameEveryColumnOnce) {
  DemoProcedure demo;
  ProcedureFields procedure;
  ASSERT_TRUE(procedure.Load(Env::Default(), demo.prefix(), demo.folder()).ok());

  struct Case {
    int table;
    std::vector<std::string> first;
  };
  // The expected first columns for each table: the fields of key 1, in key order, before the rest.
  const Case cases[] = {
      {1, {"COD_SOST", "TIPO_REC", "DENOMINAZ"}},
      {4, {"COD_PERC", "TIPO_REC", "DENOMINAZ"}},
      {26, {"COD_SOST", "COD_TAB", "PROGR", "TIPO_REC", "DENOM_PERC"}},
      {88, {"COD_SOST", "COD_TAB", "TIPO_REC", "DATA_IMPORT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::vector<FieldColumn> columns = ExportColumns(procedure, c.table, /*fillers=*/false);
    EXPECT_EQ(Codes(columns, c.first.size()), c.first);
    for (const FieldColumn& f : columns) EXPECT_FALSE(f.filler) << f.code;

    // With fillers every field appears once, and the field lengths add up to the record length.
    std::vector<FieldColumn> all = ExportColumns(procedure, c.table, /*fillers=*/true);
    EXPECT_EQ(all.size(), procedure.Fields(c.table).size());
    std::set<std::string> codes;
    int bytes = 0;
    for (const FieldColumn& f : all) {
      EXPECT_TRUE(codes.insert(f.code).second) << "twice: " << f.code;
      bytes += f.length;
    }
    EXPECT_EQ(bytes, procedure.RecordLength(c.table)) << "the columns cover the record";
  }
  std::vector<FieldColumn> all = ExportColumns(procedure, 26, true);
  // FILLER_005 shows up only when fillers are asked for.
  EXPECT_NE(ProcedureFields::Find(all, "FILLER_005"), nullptr);
}

TEST(ProcedureFieldsTest, WithoutAFieldCodeMapFieldsAreNamedByNumber) {
  DemoProcedure demo("CODCAMPIIMP.XML");
  ProcedureFields procedure;
  ASSERT_TRUE(procedure.Load(Env::Default(), demo.prefix(), demo.folder()).ok());
  std::vector<FieldColumn> columns = ExportColumns(procedure, 26, false);
  // Without the code map fields are named by number, and F001 comes after F002-F004 because key-1
  // fields lead.
  EXPECT_EQ(Codes(columns, 4), (std::vector<std::string>{"F002", "F003", "F004", "F001"}));
  EXPECT_EQ(procedure.Description(26), "");
}

// A missing layout file or XML file is named in the message, and a folder that no mapped drive
// holds gives NotFound.
TEST(ProcedureFieldsTest, AProcedureThatCannotBeReadSaysWhy) {
  {
    DemoProcedure demo("VET_CER.TAB");
    ProcedureFields procedure;
    Status s = procedure.Load(Env::Default(), demo.prefix(), demo.folder());
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message().find("VET_CER.TAB non trovato"), std::string::npos) << s.ToString();
  }
  {
    DemoProcedure demo("TAB_CER.XML");
    ProcedureFields procedure;
    Status s = procedure.Load(Env::Default(), demo.prefix(), demo.folder());
    EXPECT_NE(s.message().find("TAB_CER.XML non trovato"), std::string::npos) << s.ToString();
  }
  {
    DemoProcedure demo;
    TempDir elsewhere;
    ProcedureFields procedure;
    // `elsewhere` is a temporary folder under no mapped drive.
    Status s = procedure.Load(Env::Default(), demo.prefix(), elsewhere.path());
    EXPECT_TRUE(s.IsNotFound()) << s.ToString();
    EXPECT_NE(s.message().find("outside every drive"), std::string::npos) << s.ToString();
  }
}

}  // namespace
}  // namespace zefora
