/*
 * Checks the loading of the vector tables from files written by TestProcedure: a fixture writes a
 * CER and an IMP pair and loads them with a drive and procedure folder, and Field reads one field
 * by setting TabCorrente before LoadFieldDesc, the order that call needs. The tests cover how the
 * second code's records follow the first's, reads outside the loaded records, a table claimed by
 * two codes, missing or empty files, and the folding of type codes.
 */
#include "archive/vector_tables.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/test_procedure.h"
#include "platform/message_boxes.h"

namespace zefora {
namespace {

using P = TestProcedure;
using Campo = std::array<int16_t, 6>;

class VectorTablesTest : public ::testing::Test {
 protected:
  VectorTablesTest() : vectors_(proc_.host(), proc_.program_exit(), &current_) {
    // CER: 500 records (4,000 bytes); table 1 at records 1-2, table 26 at 3.
    std::string cer = P::VetRecord(0, 0, 0, 0, 0) + P::VetRecord(1, 1, 4, 0, 0) + P::VetRecord(2, 106, 2, 0, 8) +
                      P::VetRecord(1, 8, 8, 3, 20);
    // Pads CER to 500 zero records, so that IMP's records begin at record 500 once appended.
    cer.resize(4000, '\0');
    proc_.Write("VET_CER.TAB", cer);
    // Each entry maps a table number to its first record and field count.
    proc_.Write("ILI_CER.TAB", P::IliFile({{1, {1, 2}}, {26, {3, 1}}}));
    // IMP: table 801 at records 3-4 of its own file.
    std::string imp = P::VetRecord(0, 0, 0, 0, 0) + P::VetRecord(9, 9, 9, 9, 9) + P::VetRecord(9, 9, 9, 9, 9) +
                      P::VetRecord(1, 1, 17, 0, 0) + P::VetRecord(2, 211, 8, -1, 2000);
    proc_.Write("VET_IMP.TAB", imp);
    proc_.Write("ILI_IMP.TAB", P::IliFile({{801, {3, 2}}}));
  }

  bool Load(const char* code) { return vectors_.LoadVectorTables(code, P::kDrive, P::kProcFolder); }

  Campo Field(int16_t table, int n) {
    current_.TabCorrente = table;
    vectors_.LoadFieldDesc(n);
    return vectors_.CampoCorrente();
  }

  TestProcedure proc_;
  CurrentTable current_;
  VectorTables vectors_;
};

TEST_F(VectorTablesTest, SecondCodeRecordsFollowTheFirstCodes) {
  ASSERT_TRUE(Load("CER"));
  ASSERT_TRUE(Load("IMP"));
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  EXPECT_EQ(vectors_.data().VetData.size(), 4000u + 40u);
  EXPECT_EQ(vectors_.data().IliIndex[801].first, 503);  // 4,000 / 8 + 3
  EXPECT_EQ(vectors_.data().IliIndex[1].first, 1);

  // [0] byte 0, [1] number, [2] type, [3] length, [4] decimals, [5] iPrg
  EXPECT_EQ(Field(801, 1), (Campo{0, 1, 1, 17, 0, 0}));
  // CampoCorrente holds the record's values as stored: type 211 is not folded and the decimals
  // byte reads back as -1.
  EXPECT_EQ(Field(801, 2), (Campo{0, 2, 211, 8, -1, 2000}));
  EXPECT_EQ(Field(1, 2), (Campo{0, 2, 106, 2, 0, 8}));
  EXPECT_EQ(Field(26, 1), (Campo{0, 1, 8, 8, 3, 20}));

  EXPECT_EQ(vectors_.GetNumCampi(801), 2);
  EXPECT_EQ(vectors_.GetNumCampi(1), 2);
  EXPECT_EQ(vectors_.GetNumCampi(26), 1);
  // Table 4 is in range but undescribed; 0, 1000 and -1 lie outside 1..999.
  for (int table : {4, 0, 1000, -1}) EXPECT_EQ(vectors_.GetNumCampi(table), 0) << table;
}

TEST_F(VectorTablesTest, FieldOutsideTheLoadedRecordsReadsAsZeros) {
  ASSERT_TRUE(Load("IMP"));
  EXPECT_EQ(Field(801, 1), (Campo{0, 1, 1, 17, 0, 0}));
  // Field 3 of table 801 is record 503 + 2 = 505, bytes 4,040 to 4,047, beyond the 4,040 bytes of
  // VetData.
  EXPECT_EQ(Field(801, 3), (Campo{}));  // past the end of VetData
  EXPECT_EQ(Field(4, 1), (Campo{}));    // table not described
  EXPECT_EQ(Field(0, 1), (Campo{}));
}

TEST_F(VectorTablesTest, TableDescribedByTwoCodesEndsTheProgram) {
  // Table 26 is also described by CER, so loading IMP after it must fail.
  proc_.Write("ILI_IMP.TAB", P::IliFile({{801, {3, 2}}, {26, {1, 1}}}));
  ASSERT_TRUE(Load("CER"));
  EXPECT_FALSE(Load("IMP"));
  ASSERT_EQ(proc_.boxes().size(), 1u);
  EXPECT_EQ(proc_.boxes()[0].text, "Errore caricamento del file C:\\PROC\\ILI_IMP.TAB Tabella n. 26");
  EXPECT_TRUE(proc_.ended());
  EXPECT_EQ(vectors_.data().VetData.size(), 4000u);  // the failed load left nothing
  EXPECT_EQ(vectors_.GetNumCampi(801), 0);
  // Table 26 keeps the count that CER gave it.
  EXPECT_EQ(vectors_.GetNumCampi(26), 1);
}

TEST_F(VectorTablesTest, MissingOrEmptyFilesEndTheProgram) {
  struct Case {
    const char* file;
    bool remove;  // else written empty
    const char* text;
  };
  const std::vector<Case> cases = {
      {"VET_CER.TAB", true, "File C:\\PROC\\VET_CER.TAB non trovato"},
      {"VET_CER.TAB", false, "File C:\\PROC\\VET_CER.TAB non trovato"},
      {"ILI_CER.TAB", true, "File C:\\PROC\\ILI_CER.TAB non trovato"},
      {"ILI_CER.TAB", false, "File C:\\PROC\\ILI_CER.TAB non trovato"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh procedure for each case, so message boxes and the ended state do not carry over
    // between cases.
    TestProcedure proc;
    CurrentTable current;
    VectorTables vectors(proc.host(), proc.program_exit(), &current);
    proc.Write("VET_CER.TAB", P::VetRecord(0, 0, 0, 0, 0) + P::VetRecord(1, 1, 4, 0, 0));
    proc.Write("ILI_CER.TAB", P::IliFile({{1, {1, 1}}}));
    if (c.remove) {
      proc.Remove(c.file);
    } else {
      // An empty file gives the same message as a missing one.
      proc.Write(c.file, "");
    }
    EXPECT_FALSE(vectors.LoadVectorTables("CER", P::kDrive, P::kProcFolder));
    ASSERT_EQ(proc.boxes().size(), 1u);
    EXPECT_EQ(proc.boxes()[0].text, c.text);
    EXPECT_EQ(proc.boxes()[0].style, kMbIconError);
    EXPECT_TRUE(proc.ended());
    EXPECT_FALSE(vectors.data().VetLoaded);
  }
}

// The cases show the ranges: below 50 unchanged, 50 to 99 less 50, 100 to 199 less 100, from 200
// less 200, so 150 folds to 50 and not to 0.
TEST(FoldTypeCodeTest, RemovesTheOffsetOfTheVectorTables) {
  const std::vector<std::pair<int, int>> cases = {
      {1, 1},   {6, 6},    {49, 49}, {50, 0},   {56, 6},   {99, 49}, {100, 0},
      {106, 6}, {149, 49}, {150, 50}, {199, 99}, {200, 0},  {201, 1}, {228, 28},
  };
  for (const auto& [code, folded] : cases) EXPECT_EQ(VectorTables::FoldTypeCode(code), folded) << code;
}

}  // namespace
}  // namespace zefora
