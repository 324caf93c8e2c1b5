/*
 * Exercises ComboCheck against a catalogue loaded from generated XML documents. The first test
 * checks FindCombo on every loaded entry and on keys that lie between or beyond them. A case table
 * then drives stored values and shown message boxes with debug on and off. Other tests cover the
 * record buffer's combo setters and a catalogue without combos.
 */
#include "keys/combo_value_check.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/viru32.h"
#include "keys/keys_test_run.h"

namespace zefora {
namespace {

using P = TestProcedure;
using keys_testing::KeyProcedure;
using keys_testing::KeysTestRun;

// File 001 has one key of a single segment (position 2, length 4). Tables 1, 2 and 4 use it, and
// table 2 carries SKIPCMBVALUE "y" to suppress report 90072.
KeyProcedure ComboProcedure(bool with_combos) {
  KeyProcedure p;
  p.name = "combo";
  p.files["FIL_CER.XML"] = P::Document("F", P::FilFile("001", 100, "A"));
  p.files["IND_CER.XML"] = P::Document("I", P::IndFile("001", P::Key("01", P::Seg("01", 2, 4))));
  // Table 3 is a gap: no file.
  p.files["TAB_CER.XML"] =
      P::Document("T", P::Tab(1, 1, 100) + P::Tab(2, 1, 100, "0", 0, {{"SKIPCMBVALUE", "y"}}) + P::Tab(4, 1, 100));
  if (with_combos) {
    // Written out of order: the load sorts them.
    p.files["CMB_CER.XML"] = P::Document(
        "C", P::Combo("004", "001", 1, "Q|R") + P::Combo("001", "010", 6, "0|1|2") +
                 P::Combo("001", "005", 1, "A|B", "1") + P::Combo("001", "012", 8, "1.5|2") +
                 P::Combo("001", "007", 1, "X|Y") + P::Combo("002", "003", 9, "10|20") +
                 P::Combo("001", "014", 7, "0.5|4"));
  }
  return p;
}

class ComboValueCheckTest : public ::testing::Test {
 protected:
  // run_ is declared before check_, so the catalogue exists when check_ takes its address. The
  // lambda reads debug_ on every call, so each case can switch messages on or off.
  ComboValueCheckTest()
      : run_(ComboProcedure(true)),
        check_(&run_.catalogue(), run_.proc().messages(), [this] { return debug_; }) {}

  std::string Check(int16_t table, int16_t ip, const std::string& value) {
    // The length argument is unused by the check, so 0 is passed.
    return std::string(check_.CheckComboValue(table, ip, 0, value));
  }

  KeysTestRun run_;
  bool debug_ = false;
  ComboCheck check_;
};

TEST_F(ComboValueCheckTest, BinarySearchFindsEveryEntry) {
  const std::vector<DesCombo>& combos = run_.catalogue().data().g_aDesCombo;
  // Seven combos plus the unused entry 0; the loop proves the sorted load by finding each entry at
  // its own index.
  ASSERT_EQ(combos.size(), 8u);
  for (size_t i = 1; i < combos.size(); ++i) EXPECT_EQ(check_.FindCombo(combos[i].Key), static_cast<int>(i));
  // "001006" and "001011" fall between existing keys, while "000000" and "999999" lie before and
  // after all of them.
  for (const char* missing : {"000000", "001006", "001011", "003001", "999999"}) {
    EXPECT_EQ(check_.FindCombo(missing), 0) << missing;
  }
}

TEST_F(ComboValueCheckTest, ValuesAndMessagesByCase) {
  struct Case {
    const char* what;
    bool debug;
    int16_t table;
    int16_t ip;
    std::string value;
    std::string stored;
    std::vector<std::string> boxes;
  };
  // Refused binary values come back as the first allowed value in the same binary form (MKI(-7)
  // becomes MKI(0)) and are shown as numbers through ReadableComboValue. Field 1000 takes the
  // FormatWithZeros path, and table 3 returns before any lookup or message.
  const std::vector<Case> cases = {
      {"allowed text", true, 1, 7, "Y", "Y", {}},
      {"refused text, quiet", false, 1, 7, "Z", "X", {}},
      {"refused text", true, 1, 7, "Z", "X", {"90073 Tabella 001|001.CAMPO007|Campo 007|Z"}},
      {"check disabled", true, 1, 5, "anything", "anything", {}},
      {"allowed integer", true, 1, 10, MKI(2), MKI(2), {}},
      {"refused integer shown as a number", true, 1, 10, MKI(-7), MKI(0),
       {"90073 Tabella 001|001.CAMPO010|Campo 010|-7"}},
      {"refused double", true, 1, 12, MKD(3.25), MKD(1.5), {"90073 Tabella 001|001.CAMPO012|Campo 012|3.25"}},
      {"refused single", true, 1, 14, MKS(0.25f), MKS(0.5f), {"90073 Tabella 001|001.CAMPO014|Campo 014|0.25"}},
      {"refused long", true, 2, 3, MKL(30), MKL(10), {"90073 Tabella 002|002.CAMPO003|Campo 003|30"}},
      {"no combo, quiet", false, 1, 99, "v", "v", {}},
      {"no combo", true, 1, 99, "v", "v", {"90072 1|99||"}},
      {"no combo, table skips the report", true, 2, 99, "v", "v", {}},
      {"field number of four digits", true, 1, 1000, "v", "v", {"90072 1|1000||"}},
      {"table without file", true, 3, 1, "v", "v", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the call, since the check asks the lambda only while it runs.
    debug_ = c.debug;
    EXPECT_EQ(Check(c.table, c.ip, c.value), c.stored);
    // Each case expects only the boxes of its own call, so TakeBoxes must leave no boxes over for
    // the next case.
    EXPECT_EQ(run_.proc().TakeBoxes(), c.boxes);
  }
}

TEST_F(ComboValueCheckTest, ComboSettersOfTheRecordBufferUseTheCheck) {
  // A second run whose record buffers use check_; field 10 allows 0, 1 and 2, so 5 is replaced by
  // 0 in both the variable and the record at offset 40.
  KeysTestRun run(ComboProcedure(true), &check_);
  ClsRs* area = run.set().Area(1);
  int16_t value = 5;
  area->CampoComboInteger(10, 2 * 20, value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(area->CampoInteger(2 * 20), 0);
  // "Y" is among field 7's allowed values, so it is stored unchanged.
  area->CampoComboString(7, 2 * 30, 1, false, "Y");
  EXPECT_EQ(area->CampoString(2 * 30, 1), "Y");
}

// Without CMB_CER.XML the combo list holds at most entry 0, so the early return runs and no
// message appears even with debug on.
TEST(ComboValueCheckEmpty, WithoutCombosEveryValueStands) {
  KeysTestRun run(ComboProcedure(false));
  ComboCheck check(&run.catalogue(), run.proc().messages(), [] { return true; });
  EXPECT_EQ(check.CheckComboValue(1, 7, 1, "Z"), "Z");
  EXPECT_TRUE(run.proc().TakeBoxes().empty());
}

}  // namespace
}  // namespace zefora
