/*
 * Tests the byte layout BuildVectorTables writes, the round trip through ReadVectorTables and
 * FormatFieldList, the faults reported for damaged files, and the escaping and header of
 * BuildFieldMap. Byte, Int16 and Int32 decode little-endian on their own, without using the code
 * under test.
 */
#include "proc_compile/vector_tables.h"

#include <gtest/gtest.h>

#include "proc_compile/field_map.h"

namespace zefora::proc {
namespace {

// Fails the test on a parse fault, reporting the first error, but still returns the list.
FieldList Parse(const char* text) {
  FieldList list;
  std::vector<std::string> errors;
  EXPECT_TRUE(ParseFieldList("x", text, &list, &errors)) << (errors.empty() ? "" : errors[0]);
  return list;
}

int Byte(const std::string& s, size_t at) { return static_cast<unsigned char>(s[at]); }
int Int16(const std::string& s, size_t at) { return Byte(s, at) | (Byte(s, at + 1) << 8); }
// Built from two unsigned Int16 reads, lower half first.
int Int32(const std::string& s, size_t at) { return Int16(s, at) | (Int16(s, at + 2) << 16); }

// Table 26 comes before table 3 in the list, so list order and number order differ. Table 3's four
// 250-byte fields reach 1000, so its iPrg values need both bytes.
constexpr char kList[] =
    "procedure CER\n"
    "table 26 length 11\n"
    "     1     1    1  text     TIPO_REC\n"
    "     2     2    2  int      NUM        combo\n"
    "     3     4    8  amount   IMPORTO\n"
    "table 3 length 1000\n"
    "     1     1  250  text     A\n"
    "     2   251  250  text     B\n"
    "     3   501  250  text     C\n"
    "     4   751  250  text     D\n";

TEST(CompiledVectorTablesTest, LaysOutFieldRecordsAndIndex) {
  VectorTables vt = BuildVectorTables(Parse(kList));
  // 999 entries of 8 bytes make 7992.
  ASSERT_EQ(vt.ili.size(), 7992u);
  ASSERT_EQ(vt.vet.size(), 8u * (1 + 3 + 4));
  EXPECT_EQ(vt.vet.substr(0, 8), std::string(8, '\0'));  // record 0 belongs to no table

  // Table 26 starts at record 1, table 3 right after it at record 4.
  EXPECT_EQ(Int32(vt.ili, 8 * 25), 1);
  EXPECT_EQ(Int32(vt.ili, 8 * 25 + 4), 3);
  // Table 3's slot is at 8 * (3 - 1) = 16.
  EXPECT_EQ(Int32(vt.ili, 8 * 2), 4);
  EXPECT_EQ(Int32(vt.ili, 8 * 2 + 4), 4);
  EXPECT_EQ(Int32(vt.ili, 0), 0);  // table 1 is not described

  // Field 3 of table 26: record 3.
  size_t r = 8 * 3;
  EXPECT_EQ(Byte(vt.vet, r), 0);
  EXPECT_EQ(Int16(vt.vet, r + 1), 3);   // field number
  EXPECT_EQ(Byte(vt.vet, r + 3), 8);    // type
  EXPECT_EQ(Byte(vt.vet, r + 4), 8);    // length
  EXPECT_EQ(Byte(vt.vet, r + 5), 3);    // two decimals
  EXPECT_EQ(Int16(vt.vet, r + 6), 6);   // iPrg of position 4
  // Field 4 of table 3 at position 751: iPrg 1500 needs both bytes.
  r = 8 * 7;
  // 2 * (751 - 1) = 1500, more than one byte holds.
  EXPECT_EQ(Int16(vt.vet, r + 6), 1500);
  EXPECT_EQ(Byte(vt.vet, r + 4), 250);
}

TEST(CompiledVectorTablesTest, ReadsBackWhatItWrote) {
  FieldList original = Parse(kList);
  VectorTables vt = BuildVectorTables(original);
  FieldList back;
  std::vector<std::string> errors;
  ASSERT_TRUE(ReadVectorTables(vt.vet, vt.ili, &back, &errors)) << errors[0];
  ASSERT_EQ(back.tables.size(), 2u);
  // ReadVectorTables walks the index from 1 to 999, so table 3 comes back before table 26.
  EXPECT_EQ(back.tables[0].number, 3);  // read in table-number order
  EXPECT_EQ(back.tables[0].length, 1000);
  const FieldDef& amount = back.tables[1].fields[2];
  EXPECT_EQ(amount.position, 4);
  EXPECT_EQ(amount.type_code, 8);
  EXPECT_EQ(amount.decimals_indicator, 3);
  // The dump is itself a valid field list.
  back.procedure = "CER";
  FieldList again;
  EXPECT_TRUE(ParseFieldList("dump", FormatFieldList(back), &again, &errors)) << errors[0];
}

TEST(CompiledVectorTablesTest, ReadReportsDamagedFiles) {
  VectorTables vt = BuildVectorTables(Parse(kList));
  FieldList back;
  std::vector<std::string> errors;
  // One byte short makes 7991, which fails the exact-size check.
  EXPECT_FALSE(ReadVectorTables(vt.vet, vt.ili.substr(1), &back, &errors));
  EXPECT_EQ(errors[0], "ILI file has 7991 bytes, not 7992");

  errors.clear();
  // Six records are 0 to 5, but table 3 needs records 4 to 7.
  EXPECT_FALSE(ReadVectorTables(vt.vet.substr(0, 8 * 6), vt.ili, &back, &errors));
  EXPECT_EQ(errors[0], "table 3: fields 4 to 7 lie outside the VET file of 6 records");

  errors.clear();
  std::string vet = vt.vet;
  // Record 2 is NUM at position 2. Length 3 moves the expected next position to 5, while field 3
  // still sits at 4.
  vet[8 * 2 + 4] = 3;  // field 2 of table 26 grows: field 3 no longer follows it
  EXPECT_FALSE(ReadVectorTables(vet, vt.ili, &back, &errors));
  EXPECT_EQ(errors[0], "table 26: field 3 starts at position 4, not 5");
}

TEST(FieldMapTest, ListsEveryFieldWithEscapedTexts) {
  FieldList list = Parse(
      "procedure IMP\n"
      "table 801 length 3 \"Input CU-ANA\"\n"
      " 1 1 3 text TIPO_REC\n");
  // The description is replaced after parsing so that &, <, > and " all go through
  // EscapeXmlAttribute.
  list.tables[0].description = "A&B <\"x\">";
  std::string map = BuildFieldMap({list});
  EXPECT_NE(map.find("<Tabella Procedura=\"IMP\" Ilin=\"801\" Descrizione=\"A&amp;B &lt;&quot;x&quot;&gt;\" "
                     "Lunghezza=\"3\">\r\n"),
            std::string::npos)
      << map;
  EXPECT_NE(map.find("<Campo Ilin=\"801\" Ip=\"001\" Codice=\"TIPO_REC\" Pos=\"1\" Len=\"3\" Tipo=\"1\" Dec=\"0\"/>"),
            std::string::npos);
  // rfind(..., 0) == 0 checks that the declaration starts the map.
  EXPECT_EQ(map.rfind("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", 0), 0u);
}

}  // namespace
}  // namespace zefora::proc
