#include "archive/record_areas.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/area_set.h"
#include "archive/catalogue.h"
#include "archive/test_procedure.h"
#include "archive/vector_tables.h"

namespace zefora {
namespace {

using namespace std::string_literals;
using P = TestProcedure;

// Key formation stand-in: a root per table, a key-1 shape per table.
class FakeKeyFormer : public KeyFormer {
 public:
  explicit FakeKeyFormer(CurrentTable* current) : current_(current) {}
  std::string FormRoot(int16_t key_number) override {
    calls.push_back({current_->TabCorrente, key_number});
    return roots[current_->TabCorrente];
  }
  KeyShapeInfo KeyShape(int16_t table) override { return shapes[table]; }

  std::map<int16_t, std::string> roots;
  std::map<int16_t, KeyShapeInfo> shapes;
  std::vector<std::pair<int16_t, int16_t>> calls;  // (TabCorrente, key number)

 private:
  CurrentTable* current_;
};

class RecordAreasTest : public ::testing::Test {
 protected:
  RecordAreasTest()
      : catalogue_(proc_.host(), proc_.messages(), proc_.program_exit()),
        vectors_(proc_.host(), proc_.program_exit(), &current_),
        keys_(&current_),
        areas_(&set_, &catalogue_, &vectors_, &current_, proc_.messages(), &keys_) {
    proc_.Write("FIL_CER.XML", P::Document("F", P::FilFile("001", 300, "A") + P::FilFile("002", 50, "B") +
                                                    P::FilFile("045", 200, "C")));
    proc_.Write("IND_CER.XML",
                P::Document("I", P::IndFile("001", P::Key("01", P::Seg("01", 2, 4)) + P::Key("03", P::Seg("01", 57, 17))) +
                                     P::IndFile("002", P::Key("01", P::Seg("02", 5, 3))) +
                                     P::IndFile("045", P::Key("01", P::Seg("01", 2, 4) + P::Seg("02", 6, 6) +
                                                                        P::Seg("03", 12, 5)) +
                                                           P::Key("02", P::Seg("01", 30, 10)))));
    proc_.Write("TAB_CER.XML", P::Document("T", P::Tab(1, 1, 300) + P::Tab(26, 45, 200, "6", 1) +
                                                    P::Tab(88, 45, 60, "2", 1) + P::Tab(7, 45, 100, "0", 0, {{"TXT", "Y"}}) +
                                                    P::Tab(9, 2, 50)));
    proc_.Write("VET_CER.TAB", P::VetRecord(0, 0, 0, 0, 0) + P::VetRecord(1, 1, 1, 0, 0) +
                                   P::VetRecord(2, 111, 8, 0, 2 * 19) + P::VetRecord(3, 101, 4, 0, 2 * 1));
    proc_.Write("ILI_CER.TAB", P::IliFile({{26, {1, 3}}}));
    EXPECT_TRUE(catalogue_.LoadCatalogue("CER", P::kProcFolder, P::kDrive));
    EXPECT_TRUE(vectors_.LoadVectorTables("CER", P::kDrive, P::kProcFolder));
    const AreaSet::AreaSpec specs[] = {{1, 300, 0}, {26, 200, 3}, {88, 60, 0}, {7, 100, 0}, {9, 50, 0}};
    EXPECT_TRUE(set_.Create(specs, nullptr));
    areas_.SetNumBuffer(1);
    proc_.TakeBoxes();
  }

  TestProcedure proc_;
  CurrentTable current_;
  Catalogue catalogue_;
  VectorTables vectors_;
  FakeKeyFormer keys_;
  AreaSet set_;
  RecordAreas areas_;
};

TEST_F(RecordAreasTest, GetAreaAndItsCache) {
  EXPECT_EQ(set_.LastAreaTable(), 1);  // primed on the first table
  EXPECT_EQ(set_.LastAreaBuffer(), 1);
  EXPECT_EQ(set_.GetArea(1, 26, 0), set_.Area(26));
  EXPECT_EQ(set_.LastAreaTable(), 26);
  EXPECT_EQ(set_.LastArea(), set_.Area(26));
  // By position: the collection's order; the cache stays.
  EXPECT_EQ(set_.GetArea(1, 0, 3), set_.Area(88));
  EXPECT_EQ(set_.GetArea(1, 0, 6), nullptr);
  EXPECT_EQ(set_.GetArea(1, 0, 0), nullptr);  // the collection itself: AreaCollection()
  EXPECT_EQ(set_.LastAreaTable(), 26);
  // A table without an area is not found and does not move the cache.
  EXPECT_EQ(set_.GetArea(1, 4, 0), nullptr);
  EXPECT_EQ(set_.LastAreaTable(), 26);
  std::vector<int16_t> order;
  for (ClsRs* area : set_.AreaCollection()) order.push_back(area->NumTabella());
  EXPECT_EQ(order, (std::vector<int16_t>{1, 26, 88, 7, 9}));

  // An area operation on another table moves the cache through GetArea.
  areas_.ResetAreaUpd(88);
  EXPECT_EQ(set_.LastAreaTable(), 88);
  // The cached area is put back on NumBufferCorrente when the cache was
  // filled for another buffer.
  set_.GetArea(2, 88, 0);
  EXPECT_EQ(set_.Area(88)->NumBuffer(), 2);
  areas_.SetRecord(88, std::string(60, 'x'));
  EXPECT_EQ(set_.Area(88)->NumBuffer(), 1);
  EXPECT_EQ(set_.Area(88)->Value(), std::string(60, 'x'));
}

TEST_F(RecordAreasTest, SetRecordReportsAWrongLengthAndStoresTheText) {
  struct Case {
    int16_t table;
    std::string record;
    std::vector<std::string> report;
  };
  const std::vector<Case> cases = {
      {1, "", {}},
      {1, "ABCDEFGHIJ", {"90004 1"}},
      {1, std::string(300, 'r'), {}},
      {7, "ABCDEFGHIJ", {}},  // variable-length table
      {26, std::string(201, 'r'), {"90004 26"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.size());
    areas_.SetRecord(c.table, "X");  // something to replace
    proc_.TakeBoxes();
    areas_.SetRecord(c.table, c.record);
    EXPECT_EQ(proc_.TakeBoxes(), c.report);
    EXPECT_EQ(areas_.GetLenBuffer(c.table), static_cast<int>(c.record.size()));
    // Value: the buffer, and blanks for a text longer than the record.
    size_t length = static_cast<size_t>(set_.Area(c.table)->RecordLength());
    std::string expected = c.record.substr(0, length);
    if (c.record.size() > length) expected.append(c.record.size() - length, ' ');
    EXPECT_EQ(areas_.GetRecord(c.table), expected);
  }
  // The short record is followed by NULs, which read as blanks.
  areas_.SetRecord(1, "ABCDEFGHIJ");
  EXPECT_EQ(set_.Area(1)->Buffer(), "ABCDEFGHIJ" + std::string(290, '\0'));
  EXPECT_EQ(set_.Area(1)->CampoString(2 * 8, 4), "IJ  ");
}

TEST_F(RecordAreasTest, SetRecordLenCutsOrCompletesWithNuls) {
  areas_.SetRecordLen(1, "ABCDEFGHIJ", 12);
  EXPECT_EQ(areas_.GetRecord(1), "ABCDEFGHIJ\0\0"s);
  EXPECT_EQ(areas_.GetLenBuffer(1), 12);
  areas_.SetRecordLen(1, "ABCDEFGHIJ", 4);
  EXPECT_EQ(areas_.GetRecord(1), "ABCD");
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST_F(RecordAreasTest, RecordParts) {
  areas_.SetRecordLen(9, "ABCDEFGHIJ", 10);
  EXPECT_EQ(areas_.GetRecordPart(9, 3, 4), "CDEF");
  EXPECT_EQ(areas_.GetRecordPart(9, 9, 5), "IJ");
  EXPECT_EQ(areas_.GetRecordPart(9, 11, 1), "");
  areas_.SetRecordPart(9, 3, 2, "xyz");
  EXPECT_EQ(areas_.GetRecord(9), "ABxyEFGHIJ");
  areas_.SetRecordPart(9, 9, 5, "1234");  // the record keeps its length
  EXPECT_EQ(areas_.GetRecord(9), "ABxyEFGH12");
  EXPECT_EQ(areas_.GetLenBuffer(9), 10);
}

TEST_F(RecordAreasTest, KeyPartsPositionAndFlag) {
  keys_.shapes[26] = {3, 5};
  keys_.shapes[88] = {2, 0};
  areas_.SetKeyMov(26, 7);
  EXPECT_EQ(areas_.GetKeyMov(26), "00007");
  areas_.SetKeyMov(26, 1234567);
  EXPECT_EQ(areas_.GetKeyMov(26), "1234567");
  areas_.SetKeyMov(88, 7);
  EXPECT_EQ(areas_.GetKeyMov(88), "7");
  areas_.SetKeyPadre(26, "0001");
  areas_.SetKeyCustom(26, "026000");
  EXPECT_EQ(areas_.GetKeyPadre(26), "0001");
  EXPECT_EQ(areas_.GetKeyCustom(26), "026000");
  EXPECT_EQ(areas_.GetKeyPadre(1), "");

  EXPECT_FALSE(areas_.HasBtrRecIdx(26));  // four NULs from the start
  areas_.SetBtrRecIdx(26, "\x01\0\0\0"s);
  EXPECT_TRUE(areas_.HasBtrRecIdx(26));
  EXPECT_EQ(areas_.GetBtrRecIdx(26), "\x01\0\0\0"s);
  areas_.ClearBtrRecIdx(26);
  EXPECT_FALSE(areas_.HasBtrRecIdx(26));
  EXPECT_EQ(areas_.GetBtrRecIdx(26), RecordAreas::EmptyRecIdx);

  set_.Area(26)->CampoString(0, 1, false, "Z");
  EXPECT_TRUE(areas_.IsAreaUpd(26));
  areas_.ResetAreaUpd(26);
  EXPECT_FALSE(areas_.IsAreaUpd(26));
}

TEST_F(RecordAreasTest, PrepareNewRecordWritesTheRootOfKeyOne) {
  keys_.roots[26] = "0001026000";
  areas_.SetBtrRecIdx(26, "ABCD");
  set_.Area(26)->AreaUpd(true);
  current_.TabCorrente = 1;
  areas_.PrepareNewRecord(26);
  EXPECT_EQ(current_.TabCorrente, 26);
  EXPECT_EQ(keys_.calls, (std::vector<std::pair<int16_t, int16_t>>{{26, 1}}));
  EXPECT_EQ(areas_.GetRecord(26), "I0001026000" + std::string(189, '\0'));
  EXPECT_EQ(set_.Area(26)->CampoString(0, 14), "I0001026000   ");
  // Flag and position are the caller's business.
  EXPECT_TRUE(areas_.IsAreaUpd(26));
  EXPECT_EQ(areas_.GetBtrRecIdx(26), "ABCD");

  // A root longer than key 1 (4 + 6 + 5 = 15) is cut to it.
  keys_.roots[26] = "0001026000000011234";
  areas_.PrepareNewRecord(26);
  EXPECT_EQ(areas_.GetRecordPart(26, 1, 17), "I000102600000001\0"s);
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST_F(RecordAreasTest, PrepareNewRecordWithoutAUsableKeyOne) {
  // Table 88 has no root (empty answer): "I" and NULs.
  areas_.PrepareNewRecord(88);
  EXPECT_EQ(areas_.GetRecord(88), "I" + std::string(59, '\0'));
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  // File 2 describes key 1 without its first segment: reported.
  keys_.roots[9] = "ROOT";
  areas_.PrepareNewRecord(9);
  EXPECT_EQ(areas_.GetRecord(9), "I" + std::string(49, '\0'));
  EXPECT_EQ(proc_.TakeBoxes(), std::vector<std::string>{"90042 g_aDesSeg 0020101"});
}

TEST_F(RecordAreasTest, WriteKeyInRecord) {
  keys_.roots[26] = "0002026000";
  areas_.SetRecord(26, std::string(200, '.'));
  areas_.WriteKeyInRecord(26, 2, "SEARCHKEY-TOO-LONG");
  EXPECT_EQ(areas_.GetRecordPart(26, 29, 12), ".SEARCHKEY-.");
  areas_.WriteKeyInRecord(26, 1, "ignored");
  EXPECT_EQ(areas_.GetRecordPart(26, 1, 12), ".0002026000.");
  EXPECT_EQ(current_.TabCorrente, 26);
}

TEST_F(RecordAreasTest, GetFieldReadsThroughTheVectorTableOfTabCorrente) {
  set_.Area(26)->Value("X" + std::string(18, ' ') + "20231231");
  current_.TabCorrente = 26;
  EXPECT_EQ(areas_.GetField(26, 2, 8), "31122023");  // type 111 folds to a date
  EXPECT_EQ(areas_.GetField(26, 1, 1), "X");
  EXPECT_EQ(areas_.GetField(26, 3, 4), "    ");
}

TEST_F(RecordAreasTest, BufferNumberAndOptionsApplyToEveryArea) {
  areas_.SetAreaOptions(true, false);
  for (ClsRs* area : set_.AreaCollection()) {
    EXPECT_TRUE(area->UcaseString());
    EXPECT_FALSE(area->NoWriteZero());
  }
  areas_.SetAreaOptions(false, true);
  areas_.SetAreaOptions(false, false);  // a False argument changes nothing
  for (ClsRs* area : set_.AreaCollection()) {
    EXPECT_TRUE(area->UcaseString());
    EXPECT_TRUE(area->NoWriteZero());
  }
  areas_.SetNumBuffer(2);
  EXPECT_EQ(areas_.GetNumBuffer(), 2);
  for (ClsRs* area : set_.AreaCollection()) EXPECT_EQ(area->NumBuffer(), 2);
  areas_.SetRecord(1, std::string(300, 'b'));
  areas_.SetNumBuffer(1);
  EXPECT_EQ(areas_.GetLenBuffer(1), 0);
  areas_.ClearArea(26);
  EXPECT_EQ(areas_.GetLenBuffer(26), 0);
}

// A record of 32 bytes as a vector table describes it: a flag (1 byte at
// 0), an integer (2 at 1), a double (8 at 3), a date (8 at 11), a text (10
// at 19); bytes 29-31 belong to no field.
struct MergeField {
  const char* name;
  FieldPlace place;
  std::string base, mine, other;  // the field's bytes as read, as this line and another writer made them
};

std::string LittleEndianDouble(double value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

const MergeField kMergeFields[] = {
    {"flag", {0, 1}, "\x00"s, "\x01"s, "X"},
    // 258 -> 261 changes the low byte, 258 -> 770 the high one: by bytes 773.
    {"int", {1, 2}, "\x02\x01"s, "\x05\x01"s, "\x02\x03"s},
    // 100.00 -> 100.50 here, -> 1000.00 elsewhere: by bytes 996.00.
    {"double", {3, 8}, LittleEndianDouble(100.0), LittleEndianDouble(100.5), LittleEndianDouble(1000.0)},
    {"date", {11, 8}, "20230101", "20230115", "20241201"},
    {"text", {19, 10}, "ROSSI     ", "ROSSA     ", "BIANCHI   "},
};

std::string MergeRecord(const std::string MergeField::*value, const MergeField* only = nullptr) {
  std::string record = std::string(29, '\0') + "xyz";
  for (const MergeField& f : kMergeFields) {
    const std::string& bytes = only == nullptr || only == &f ? f.*value : f.base;
    record.replace(static_cast<size_t>(f.place.first), bytes.size(), bytes);
  }
  return record;
}

TEST(PutChangesOnTest, AFieldIsOneWritersValueNeverAMixOfBytes) {
  std::vector<FieldPlace> places;
  for (const MergeField& f : kMergeFields) places.push_back(f.place);
  const std::string base = MergeRecord(&MergeField::base);
  enum class Changed { kBoth, kMine, kOther, kNeither };
  for (const MergeField& f : kMergeFields) {
    for (Changed changed : {Changed::kBoth, Changed::kMine, Changed::kOther, Changed::kNeither}) {
      SCOPED_TRACE(std::string(f.name) + " changed by " +
                   (changed == Changed::kBoth    ? "both"
                    : changed == Changed::kMine  ? "this line"
                    : changed == Changed::kOther ? "the other writer"
                                                 : "neither"));
      const bool mine_changed = changed == Changed::kBoth || changed == Changed::kMine;
      const bool other_changed = changed == Changed::kBoth || changed == Changed::kOther;
      const std::string mine = mine_changed ? MergeRecord(&MergeField::mine, &f) : base;
      const std::string stored = other_changed ? MergeRecord(&MergeField::other, &f) : base;
      // This line's value wherever it changed the field; else what is stored.
      const std::string expected = mine_changed ? mine : stored;
      EXPECT_EQ(PutChangesOn(mine, base, stored, places), expected);
    }
  }
}

TEST(PutChangesOnTest, BytesNoFieldCoversAndRecordsOfOtherLengths) {
  const std::vector<FieldPlace> places = {{0, 4}, {2, 4}, {8, 2}, {20, 5}};  // 0-5 one stretch; 10-19 loose
  const std::string base = "AAAAAAxxBBccccccccccDDDDD";
  // Loose bytes are merged one by one: this line's where it changed them.
  EXPECT_EQ(PutChangesOn("AAAAAAxxBB1cccccccccDDDDD", base, "AAAAAAxxBBcccccccc2cDDDDD", places),
            "AAAAAAxxBB1ccccccc2cDDDDD");
  // Overlapping fields are one: a change in the first takes the second whole.
  EXPECT_EQ(PutChangesOn("AZAAAAxxBBccccccccccDDDDD", base, "AAAAYYxxBBccccccccccDDDDD", places),
            "AZAAAAxxBBccccccccccDDDDD");
  // A byte beyond the base counts as changed; the stored record, shorter,
  // is completed with NULs; a field beyond this line's record is cut.
  EXPECT_EQ(PutChangesOn("AAAAAAxxBBccccccccccDDDDDEE", base, "AAAAAAxxQQ", places),
            "AAAAAAxxQQ" + std::string(15, '\0') + "EE");
  EXPECT_EQ(PutChangesOn("AAAAAAxxBBccccccccccDD", base, "AAAAAAxxBBccccccccccDQDDD", places),
            "AAAAAAxxBBccccccccccDQ");
}

TEST_F(RecordAreasTest, PutChangesOnTakesTheFieldsOfTheTablesVectorTable) {
  // Table 26: a flag at 0, the date at 19-26 (and a field at 1-4); a table
  // without a vector table is merged byte by byte.
  const std::string base = "I" + std::string(18, ' ') + "20230101";
  const std::string mine = "I" + std::string(18, ' ') + "20230115";
  const std::string other = "I" + std::string(18, ' ') + "20241201";
  current_.TabCorrente = 1;
  EXPECT_EQ(areas_.PutChangesOn(26, mine, base, other), mine);
  EXPECT_EQ(areas_.PutChangesOn(88, mine, base, other), "I" + std::string(18, ' ') + "20241215");
  EXPECT_EQ(current_.TabCorrente, 1);
}

TEST(AreaSetTest, RefusesTablesThatCannotHaveAnArea) {
  AreaSet set;
  const AreaSet::AreaSpec twice[] = {{1, 10, 0}, {1, 10, 0}};
  const AreaSet::AreaSpec no_length[] = {{1, 10, 0}, {4, 0, 0}};
  const AreaSet::AreaSpec too_high[] = {{1000, 10, 0}};
  EXPECT_FALSE(set.Create(twice, nullptr));
  EXPECT_FALSE(set.Create(no_length, nullptr));
  EXPECT_FALSE(set.Create(too_high, nullptr));
  EXPECT_TRUE(set.AreaCollection().empty());
}

}  // namespace
}  // namespace zefora
