#include "keys/key_formation.h"

#include <string>

#include <gtest/gtest.h>

#include "keys/keys_test_run.h"

namespace zefora {
namespace {

using namespace std::string_literals;
using keys_testing::KeyCase;
using keys_testing::KeyProcedure;
using keys_testing::KeysTestRun;

class KeyFormationTest : public ::testing::TestWithParam<KeyProcedure> {
 protected:
  KeyFormationTest() : run_(GetParam()) {}

  // The agent, the payee and, for a grandchild, its parent's key parts, as
  // the run and the importers set them before a key is formed.
  void SetUpKeyParts(const KeyCase& c) {
    RecordAreas& areas = run_.areas();
    areas.SetKeyPadre(1, GetParam().agent);
    areas.SetKeyPadre(4, GetParam().payee);
    int16_t parent = run_.catalogue().GetPadre(c.table);
    if (parent > 1) {
      areas.SetKeyMov(parent, c.parent_mov);
      run_.current().TabCorrente = parent;
      run_.keys().FormRoot(1);
    }
    if (c.mov != 0) areas.SetKeyMov(c.table, c.mov);
    run_.current().TabCorrente = c.table;
  }

  KeysTestRun run_;
};

TEST_P(KeyFormationTest, KeyOfEveryTableKind) {
  KeyFormation& keys = run_.keys();
  for (const KeyCase& c : GetParam().cases) {
    SCOPED_TRACE("table " + std::to_string(c.table));
    SetUpKeyParts(c);
    const std::string root = keys.FormRoot(1);
    EXPECT_EQ(root, c.root);
    EXPECT_EQ(run_.areas().GetKeyCustom(c.table), c.custom);
    EXPECT_EQ(keys.LastRootSegment(), c.last_root_segment);
    KeyShapeInfo shape = keys.KeyShape(c.table);
    EXPECT_EQ(shape.segments, c.shape.segments);
    EXPECT_EQ(shape.last_length, c.shape.last_length);

    // Back from the key value to its parts.
    EXPECT_EQ(keys.KeyHead(root), c.head);
    EXPECT_EQ(keys.KeyCustomPart(root), c.custom);
    EXPECT_EQ(keys.KeyRootPart(root) + c.custom, c.head);
    // A value longer than the key: the head stops where the progressive
    // number (or the key) begins.
    const std::string long_value = root + "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const bool progressive = (run_.catalogue().GetFlagKey(c.table) & KeyFormation::kFlagProgressive) != 0;
    EXPECT_EQ(keys.KeyHead(long_value).size(),
              static_cast<size_t>(c.key1_length - (progressive ? c.shape.last_length : 0)));

    // A new record carries the root at key 1; the key read back from it is
    // the root completed with NULs, and its root segments are its head's.
    run_.areas().PrepareNewRecord(c.table);
    std::string key1 = keys.FormKey(1);
    ASSERT_EQ(key1.size(), static_cast<size_t>(c.key1_length));
    std::string padded = root.substr(0, key1.size());
    padded.resize(key1.size(), '\0');
    EXPECT_EQ(key1, padded);
    EXPECT_EQ(keys.FormKeyRoot(), keys.KeyRootPart(key1));
    EXPECT_EQ(keys.FormKeyOfFile(run_.catalogue().NrTabIdx(c.table), 1), key1);

    // Keys other than 1 have no root, except where the file decides alone.
    int16_t file = run_.catalogue().NrTabIdx(c.table);
    bool file_decides = file == 1 || file == 21 || file == 69;
    EXPECT_EQ(keys.FormRoot(2), file_decides ? root : "");
  }
  EXPECT_TRUE(run_.proc().TakeBoxes().empty());
}

TEST_P(KeyFormationTest, ParentKeyHandsDownRootCustomAndProgressive) {
  KeyFormation& keys = run_.keys();
  RecordAreas& areas = run_.areas();
  areas.SetKeyPadre(1, GetParam().agent);
  // Without parent: empty.
  run_.current().TabCorrente = 1;
  EXPECT_EQ(keys.FormParentKey(), "");
  run_.current().TabCorrente = 4;
  EXPECT_EQ(keys.FormParentKey(), "");
  // A child of the agent: the agent's number.
  run_.current().TabCorrente = GetParam().child_table;
  EXPECT_EQ(keys.FormParentKey(), GetParam().agent);
  // A parent key formed from a stale area carries the stale parts; an empty
  // parent root leaves the child's own KeyPadre in place.
  areas.SetKeyPadre(1, "");
  areas.SetKeyPadre(GetParam().child_table, "KEEP");
  EXPECT_EQ(keys.FormPadreRoot().substr(0, 4), "KEEP");
}

TEST_P(KeyFormationTest, FormKeyReadsEveryKeyOfTheRecord) {
  // Key 3 of the agents: the derived search field, wherever the file puts
  // it.
  run_.current().TabCorrente = 1;
  run_.areas().PrepareNewRecord(1);
  ClsRs* agent = run_.set().Area(1);
  agent->CampoString(2 * 56, 17, false, "RSSMRA80A01H501UF");
  EXPECT_EQ(run_.keys().FormKey(3), "RSSMRA80A01H501UF");
  // A key number the file does not have: empty.
  EXPECT_EQ(run_.keys().FormKey(7), "");
  EXPECT_EQ(run_.keys().FormKeyOfFile(999, 1), "");
}

INSTANTIATE_TEST_SUITE_P(Procedures, KeyFormationTest, ::testing::ValuesIn(keys_testing::KeyProcedures()),
                         [](const auto& info) { return info.param.name; });

// Descriptor gaps on a small catalogue: nothing is an error, results are
// empty or shorter.
TEST(KeyFormationGaps, MissingDescriptorsGiveEmptyOrShorterResults) {
  using P = TestProcedure;
  KeyProcedure p;
  p.name = "gaps";
  p.files["FIL_CER.XML"] = P::Document("F", P::FilFile("001", 50, "A") + P::FilFile("002", 50, "B") +
                                                P::FilFile("003", 50, "C"));
  // File 2 has no key 1; file 3's key 1 lists its custom segment only.
  p.files["IND_CER.XML"] = P::Document("I", P::IndFile("001", P::Key("01", P::Seg("01", 2, 4))) +
                                                P::IndFile("002", P::Key("02", P::Seg("01", 2, 4))) +
                                                P::IndFile("003", P::Key("01", P::Seg("01", 2, 3))));
  p.files["TAB_CER.XML"] = P::Document("T", P::Tab(1, 1, 50) + P::Tab(5, 2, 50, "6", 1) + P::Tab(6, 3, 50, "2", 1));
  KeysTestRun run(p);
  KeyFormation& keys = run.keys();
  run.areas().SetKeyPadre(1, "0042");

  run.current().TabCorrente = 5;  // no key 1 at all
  EXPECT_EQ(keys.LastRootSegment(), "-2");
  KeyShapeInfo shape = keys.KeyShape(5);
  EXPECT_EQ(shape.segments, 0);
  EXPECT_EQ(shape.last_length, 0);
  EXPECT_EQ(keys.KeyRootPart("0042005000"), "");
  EXPECT_EQ(keys.KeyCustomPart("0042005000"), "");
  EXPECT_EQ(keys.FormKeyRoot(), "");

  run.current().TabCorrente = 6;  // one segment, the custom one: M = 0
  EXPECT_EQ(keys.LastRootSegment(), "00");
  EXPECT_EQ(keys.KeyRootPart("006"), "");
  EXPECT_EQ(keys.KeyCustomPart("006"), "006");
  EXPECT_EQ(keys.FormRoot(1), "0042006");
  EXPECT_EQ(keys.KeyHead("00612"), "006");

  // A value shorter than the key: as much as there is.
  run.current().TabCorrente = 1;
  EXPECT_EQ(keys.KeyRootPart("00"), "00");
  EXPECT_EQ(keys.KeyHead(""), "");
}

// A later catalogue load that describes a key the first one lacked: the
// key's parts follow the catalogue as it is now, not as it was when the
// key was first asked for.
TEST(KeyFormationGaps, AKeyDescribedByALaterLoadIsUsedFromThenOn) {
  using P = TestProcedure;
  KeyProcedure p;
  p.name = "later";
  p.files["FIL_CER.XML"] = P::Document("F", P::FilFile("001", 50, "A") + P::FilFile("002", 50, "B"));
  p.files["IND_CER.XML"] = P::Document("I", P::IndFile("001", P::Key("01", P::Seg("01", 2, 4))) +
                                                P::IndFile("002", P::Key("02", P::Seg("01", 2, 4))));
  p.files["TAB_CER.XML"] = P::Document("T", P::Tab(1, 1, 50) + P::Tab(5, 2, 50, "6", 1));
  KeysTestRun run(p);
  KeyFormation& keys = run.keys();
  run.current().TabCorrente = 5;
  EXPECT_EQ(keys.KeyHead("0042005000"), "");

  // File 2's key 1: root (4), custom (3) and progressive (3) segments.
  run.proc().Write("FIL_IMP.XML", P::Document("F", ""));
  run.proc().Write("IND_IMP.XML", P::Document("I", P::IndFile("002", P::Key("01", P::Seg("01", 1, 4) +
                                                                                   P::Seg("02", 5, 3) +
                                                                                   P::Seg("03", 8, 3)))));
  run.proc().Write("TAB_IMP.XML", P::Document("T", ""));
  ASSERT_TRUE(run.catalogue().LoadCatalogue("IMP", P::kProcFolder, P::kDrive));
  EXPECT_EQ(keys.KeyRootPart("0042005000"), "0042");
  EXPECT_EQ(keys.KeyCustomPart("0042005000"), "005");
  EXPECT_EQ(keys.KeyHead("0042005000"), "0042005");
}

}  // namespace
}  // namespace zefora
