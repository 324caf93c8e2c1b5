/*
 * Tests the catalogue cross-check on one procedure whose table 1 has four fields. The helper Check
 * parses kList with numbering checks on, so any fault in the list itself lands first in the same
 * errors vector. It then runs CheckAgainstCatalogue on the TAB and CMB texts it is given. Each
 * case checks only that the first message starts with its expected text, so every other part of a
 * case is kept in agreement to stop an earlier message from coming first.
 */
#include "proc_compile/catalogue_check.h"

#include <gtest/gtest.h>

namespace zefora::proc {
namespace {

constexpr char kList[] =
    "procedure CER\n"
    "table 1 length 6\n"
    " 1 1 1 text TIPO_REC\n"
    " 2 2 1 text SESSO combo\n"
    " 3 3 2 int  TIPO_PERS combo\n"
    " 4 5 2 text PROV\n";

constexpr char kTab[] = "<Tabelle><TAB ID=\"1\" FILE=\"1\" LEN=\"6\"/></Tabelle>";
// One Combo for each combo field: FieldType 1 (text) for SESSO and 6 (int) for TIPO_PERS. The
// value " " sits in the middle of the list, so a blank, 1-byte value passes both the edge-blank
// test and the length test.
constexpr char kCmb[] =
    "<Combos>"
    "<Combo Ilin=\"001\" Ip=\"002\" FieldType=\"1\" DisableCheck=\"0\" Values=\"M| |F\"/>"
    "<Combo Ilin=\"001\" Ip=\"003\" FieldType=\"6\" DisableCheck=\"0\" Values=\"0|1\"/>"
    "</Combos>";

std::vector<std::string> Check(const char* tab, const char* cmb) {
  FieldList list;
  std::vector<std::string> errors;
  EXPECT_TRUE(ParseFieldList("CER.fields", kList, &list, &errors));
  CatalogueFiles files;
  files.tab_path = "TAB_CER.XML";
  files.tab_text = tab;
  // A null cmb stands for a procedure without a CMB file; the message for that case names the
  // catalogue instead.
  files.has_cmb = cmb != nullptr;
  files.cmb_path = "CMB_CER.XML";
  if (cmb != nullptr) files.cmb_text = cmb;
  CheckAgainstCatalogue(list, files, &errors);
  return errors;
}

// kList, kTab and kCmb agree on everything, so no message is expected.
TEST(CatalogueCheckTest, AgreeingCatalogue) { EXPECT_TRUE(Check(kTab, kCmb).empty()); }

TEST(CatalogueCheckTest, ReportsEachDisagreement) {
  struct Case {
    const char* what;
    const char* tab;
    const char* cmb;
    const char* expected;
  };
  // In "type kind differs" the value "00" is 2 bytes, the same as TIPO_PERS, so only the kind
  // error appears. In "short key" the 1-digit Ilin still resolves to table 1, and in "no cmb file"
  // SESSO is the first combo field reported.
  const Case cases[] = {
      {"length differs", "<T><TAB ID=\"1\" LEN=\"7\"/></T>", kCmb,
       "CER.fields:2: table 1 is 6 bytes long, but TAB_CER.XML gives it LEN 7"},
      {"table without list", "<T><TAB ID=\"1\" LEN=\"6\"/><TAB ID=\"4\" LEN=\"9\"/></T>", kCmb,
       "TAB_CER.XML: table 4 has no field list in CER.fields"},
      {"list without table", "<T/>", kCmb, "CER.fields:2: table 1 is not in TAB_CER.XML"},
      {"broken xml", "<T>", kCmb, "TAB_CER.XML: not valid XML"},
      {"no cmb file", kTab, nullptr,
       "CER.fields:4: field 2 (SESSO) of table 1 is marked combo but the catalogue (no CMB file) has no list"},
      {"combo on a plain field",
       kTab,
       "<C><Combo Ilin=\"001\" Ip=\"002\" FieldType=\"1\" DisableCheck=\"0\" Values=\"M|F\"/>"
       "<Combo Ilin=\"001\" Ip=\"003\" FieldType=\"6\" DisableCheck=\"0\" Values=\"0\"/>"
       "<Combo Ilin=\"001\" Ip=\"004\" FieldType=\"1\" DisableCheck=\"0\" Values=\"MI\"/></C>",
       "CMB_CER.XML: Combo Ilin=\"001\" Ip=\"004\": field 4 (PROV, CER.fields:6) is not marked combo"},
      {"type kind differs",
       kTab,
       "<C><Combo Ilin=\"001\" Ip=\"002\" FieldType=\"1\" DisableCheck=\"0\" Values=\"M|F\"/>"
       "<Combo Ilin=\"001\" Ip=\"003\" FieldType=\"1\" DisableCheck=\"0\" Values=\"00\"/></C>",
       "CMB_CER.XML: Combo Ilin=\"001\" Ip=\"003\": FieldType 1 does not match field 3 (TIPO_PERS, type int"},
      {"text value of the wrong width",
       kTab,
       "<C><Combo Ilin=\"001\" Ip=\"002\" FieldType=\"1\" DisableCheck=\"0\" Values=\"M|FF\"/>"
       "<Combo Ilin=\"001\" Ip=\"003\" FieldType=\"6\" DisableCheck=\"0\" Values=\"0\"/></C>",
       "CMB_CER.XML: Combo Ilin=\"001\" Ip=\"002\": value \"FF\" is 2 characters long; field 2 holds 1"},
      {"numeric value not a number",
       kTab,
       "<C><Combo Ilin=\"001\" Ip=\"002\" FieldType=\"1\" DisableCheck=\"0\" Values=\"M\"/>"
       "<Combo Ilin=\"001\" Ip=\"003\" FieldType=\"6\" DisableCheck=\"0\" Values=\"0|x\"/></C>",
       "CMB_CER.XML: Combo Ilin=\"001\" Ip=\"003\": value \"x\" is not a number"},
      {"blank at the start of the values",
       kTab,
       "<C><Combo Ilin=\"001\" Ip=\"002\" FieldType=\"1\" DisableCheck=\"0\" Values=\" |M|F\"/>"
       "<Combo Ilin=\"001\" Ip=\"003\" FieldType=\"6\" DisableCheck=\"0\" Values=\"0\"/></C>",
       "CMB_CER.XML: Combo Ilin=\"001\" Ip=\"002\": Values begins or ends with a blank"},
      {"field beyond the table",
       kTab,
       "<C><Combo Ilin=\"001\" Ip=\"009\" FieldType=\"1\" DisableCheck=\"0\" Values=\"M\"/></C>",
       "CMB_CER.XML: Combo Ilin=\"001\" Ip=\"009\": table 1 has 4 fields"},
      {"short key",
       kTab,
       "<C><Combo Ilin=\"1\" Ip=\"002\" FieldType=\"1\" DisableCheck=\"0\" Values=\"M\"/>"
       "<Combo Ilin=\"001\" Ip=\"003\" FieldType=\"6\" DisableCheck=\"0\" Values=\"0\"/></C>",
       "CMB_CER.XML: Combo Ilin=\"1\" Ip=\"002\": Ilin and Ip are written with three digits"},
      {"twice",
       kTab,
       "<C><Combo Ilin=\"001\" Ip=\"002\" FieldType=\"1\" DisableCheck=\"0\" Values=\"M\"/>"
       "<Combo Ilin=\"001\" Ip=\"002\" FieldType=\"1\" DisableCheck=\"0\" Values=\"F\"/>"
       "<Combo Ilin=\"001\" Ip=\"003\" FieldType=\"6\" DisableCheck=\"0\" Values=\"0\"/></C>",
       "CMB_CER.XML: Combo Ilin=\"001\" Ip=\"002\": the field has two combo lists"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors = Check(c.tab, c.cmb);
    ASSERT_FALSE(errors.empty()) << c.what;
    // rfind with start 0 finds the expected text only at the start, so this is a prefix test.
    EXPECT_EQ(errors[0].rfind(c.expected, 0), 0u) << c.what << ": " << errors[0];
  }
}

// 1 and 10 are both text and 8 and 28 are both double. 6 and 9 are different integer kinds, and 11
// is not text.
TEST(CatalogueCheckTest, ValueKinds) {
  EXPECT_TRUE(SameValueKind(1, 10));
  EXPECT_TRUE(SameValueKind(8, 28));
  EXPECT_FALSE(SameValueKind(6, 9));
  EXPECT_FALSE(SameValueKind(1, 11));
}

}  // namespace
}  // namespace zefora::proc
