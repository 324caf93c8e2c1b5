/*
 * Drives InitClsAree and TermClsAree against a catalogue written in the fixture, where every table
 * of kAreaTables has its own file and a record length of 100 plus its table number. The tests
 * check the creation order, the cache and buffer selection, and the layout of the buffers in
 * memory. They also check the stop taken when a table is missing, and what the lookups answer
 * after the areas are released.
 */
#include "run/init_cls_aree.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/test_procedure.h"
#include "platform/message_boxes.h"

namespace zefora {
namespace {

using P = TestProcedure;

// A catalogue holding every table of the area set-up, each in its own file
// with a one-segment key 1, record length 100 + table number.
class InitClsAreeTest : public ::testing::Test {
 protected:
  InitClsAreeTest()
      : catalogue_(proc_.host(), proc_.messages(), proc_.program_exit()),
        vectors_(proc_.host(), proc_.program_exit(), &current_),
        record_areas_(&areas_, &catalogue_, &vectors_, &current_, proc_.messages()) {
    // The normal case: every table of kAreaTables is written. A test can overwrite the catalogue
    // with fewer tables before calling Load.
    WriteCatalogue(kAreaTables.size());
    proc_.Write("VET_CER.TAB", P::VetRecord(0, 0, 0, 0, 0) + P::VetRecord(1, 1, 4, 0, 0) + P::VetRecord(2, 1, 4, 0, 8));
    proc_.Write("ILI_CER.TAB", P::IliFile({{4, {1, 2}}}));
    services_.host = proc_.host();
    services_.program_exit = proc_.program_exit();
    services_.catalogue = &catalogue_;
    services_.vectors = &vectors_;
  }

  // The first `count` tables of kAreaTables.
  void WriteCatalogue(size_t count) {
    std::string fil, ind, tab;
    for (size_t i = 0; i < count; ++i) {
      int table = kAreaTables[i];
      std::string id = FormatWithZeros(static_cast<int>(i + 1), 3);
      fil += P::FilFile(id, 100 + table, "F" + id);
      ind += P::IndFile(id, P::Key("01", P::Seg("01", 1, 4)));
      // The record length is 100 plus the table number: table 1 gets 101, table 804 gets 904.
      tab += P::Tab(table, static_cast<int>(i + 1), 100 + table);
    }
    proc_.Write("FIL_CER.XML", P::Document("F", fil));
    proc_.Write("IND_CER.XML", P::Document("I", ind));
    proc_.Write("TAB_CER.XML", P::Document("T", tab));
  }

  bool Load() {
    return vectors_.LoadVectorTables("CER", P::kDrive, P::kProcFolder) &&
           catalogue_.LoadCatalogue("CER", P::kProcFolder, P::kDrive);
  }

  TestProcedure proc_;
  CurrentTable current_;
  Catalogue catalogue_;
  VectorTables vectors_;
  AreaSet areas_;
  RecordAreas record_areas_;
  AreaSetupServices services_;
};

TEST_F(InitClsAreeTest, CreatesTheAreasOfEveryTableInOrder) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(InitClsAree(services_, &areas_, &record_areas_));
  EXPECT_TRUE(proc_.TakeBoxes().empty());

  std::vector<int16_t> order;
  for (ClsRs* area : areas_.AreaCollection()) order.push_back(area->NumTabella());
  // The areas must come out in exactly the order of kAreaTables.
  EXPECT_EQ(order, std::vector<int16_t>(kAreaTables.begin(), kAreaTables.end()));

  // Cache primed on table 1, buffer 1 everywhere.
  EXPECT_EQ(areas_.LastAreaTable(), 1);
  EXPECT_EQ(areas_.LastAreaBuffer(), 1);
  EXPECT_EQ(areas_.LastArea(), areas_.Area(1));
  EXPECT_EQ(record_areas_.GetNumBuffer(), 1);
  for (ClsRs* area : areas_.AreaCollection()) {
    SCOPED_TRACE(area->NumTabella());
    EXPECT_EQ(area->NumBuffer(), 1);
    EXPECT_EQ(area->RecordLength(), 100 + area->NumTabella());
    // Only table 4 is expected to have fields, two of them; every other table has none.
    EXPECT_EQ(area->Numcampi(), area->NumTabella() == 4 ? 2 : 0);
    EXPECT_EQ(area->CampoString(0, area->RecordLength()), std::string(area->RecordLength(), ' '));
  }

  // A lookup through GetArea also moves the cache to the table it found.
  EXPECT_EQ(areas_.GetArea(1, 4, 0), areas_.Area(4));
  EXPECT_EQ(areas_.LastAreaTable(), 4);
  // 148 is the 22nd entry of kAreaTables.
  EXPECT_EQ(areas_.GetArea(1, 0, 22), areas_.Area(148));

  // Two buffers per area, one after the other in one block, then the
  // area's read image.
  ClsRs* agent = areas_.Area(1);
  const char* first = agent->Buffer().data();
  agent->Value(std::string(101, 'a'));
  agent->NumBuffer(2);
  // Buffer 2 of table 1 starts right after buffer 1, one record length (101) further on.
  EXPECT_EQ(agent->Buffer().data(), first + 101);
  // Filling buffer 1 with 'a' left buffer 2 at its zeros.
  EXPECT_EQ(agent->Buffer(), std::string(101, '\0'));
  agent->NumBuffer(1);
  // Table 1's two buffers and its read image, 101 bytes each, come before table 4's area: 3 * 101
  // = 303 bytes.
  EXPECT_EQ(areas_.Area(4)->Buffer().data(), first + 3 * 101);
}

TEST_F(InitClsAreeTest, ATableMissingFromTheCatalogueStopsTheRun) {
  // With 804 missing, the catalogue gives no length for the last table.
  WriteCatalogue(kAreaTables.size() - 1);  // no table 804
  ASSERT_TRUE(Load());
  EXPECT_FALSE(InitClsAree(services_, &areas_, &record_areas_));
  std::vector<std::string> shown = proc_.TakeBoxes();
  // Two boxes appear: one before InitClsAree's own, then the one from StopRun naming table 804.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "90042 g_aTree NRTABLEN 804");
  EXPECT_EQ(shown[1].substr(0, 14), "Tabella 804 se");
  EXPECT_TRUE(proc_.ended());
  // Create never ran, so no area exists.
  EXPECT_TRUE(areas_.AreaCollection().empty());
}

TEST_F(InitClsAreeTest, TermClsAreeForgetsTheAreas) {
  ASSERT_TRUE(Load());
  ASSERT_TRUE(InitClsAree(services_, &areas_, &record_areas_));
  TermClsAree(&areas_);
  EXPECT_TRUE(areas_.AreaCollection().empty());
  EXPECT_EQ(areas_.LastArea(), nullptr);
  EXPECT_EQ(areas_.LastAreaTable(), 0);
  EXPECT_EQ(areas_.LastAreaBuffer(), 0);
  // After release, every lookup finds nothing and answers null.
  EXPECT_EQ(areas_.GetArea(1, 1, 0), nullptr);
  // The area operations answer empty results instead of failing.
  EXPECT_EQ(record_areas_.GetRecord(1), "");
  EXPECT_FALSE(record_areas_.HasBtrRecIdx(1));
}

}  // namespace
}  // namespace zefora
