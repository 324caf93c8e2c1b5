/*
 * Tests Catalogue::LoadCatalogue and the catalogue's lookups against XML files written through
 * TestProcedure, which also records the message boxes shown and whether the program was ended. The
 * fixture writes a valid file set for two procedure codes, CER and IMP. Single tests overwrite or
 * remove files before loading to reach one case. The checks cover the arrays built from the files,
 * the order and record form of combos, the reports from out-of-range lookups, and that a failed
 * load shows one error box, ends the program and leaves the catalogue as it was.
 */
#include "archive/catalogue.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "archive/test_procedure.h"
#include "archive/viru32.h"
#include "platform/message_boxes.h"

namespace zefora {
namespace {

using P = TestProcedure;

// Each test gets a new fixture, so files written by one test never reach another.
class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() : catalogue_(proc_.host(), proc_.messages(), proc_.program_exit()) {
    // Records every call, so tests can check both its arguments and how many times it ran.
    catalogue_.set_files_resized([this](int16_t upper, bool first) { resized_.emplace_back(upper, first); });
    // File 003's NAME has spaces around it and is longer than 12 characters, to show trimming and
    // cutting.
    proc_.Write("FIL_CER.XML", P::Document("FILES", P::FilFile("001", 300, "ANAGRAF") +
                                                       P::FilFile("003", 200, "REDDITI", {{"NAME", " REDDITI_LUNGO_NOME "}})));
    // File 001 has two keys of one segment each; file 003 has one key of three segments with
    // lengths 4, 3 and 5.
    proc_.Write("IND_CER.XML",
                P::Document("INDICI", P::IndFile("001", P::Key("01", P::Seg("01", 2, 4)) +
                                                            P::Key("03", P::Seg("01", 57, 17, 33))) +
                                          P::IndFile("003", P::Key("01", P::Seg("01", 2, 4) + P::Seg("02", 6, 3) +
                                                                             P::Seg("03", 9, 5)))));
    // Tables 1, 4 and 7 leave gaps at 2, 3, 5 and 6. Table 4 has DEF "6" and a spaced ID_RACC;
    // table 7 has DEF "8 " and a lower-case TXT.
    proc_.Write("TAB_CER.XML", P::Document("TABELLE", P::Tab(1, 1, 300) +
                                                          P::Tab(4, 3, 200, "6", 1, {{"ID_RACC", " ABC "}}) +
                                                          P::Tab(7, 3, 100, "8 ", 0, {{"TXT", "y"}, {"SKIPCMBVALUE", "Y"}})));
    // The combos are written out of key order, so the loaded order shows the sort.
    proc_.Write("CMB_CER.XML", P::Document("COMBOS", P::Combo("004", "005", 1, "A|B") +
                                                         P::Combo("001", "010", 6, "1.6|3") +
                                                         P::Combo("004", "002", 8, "12.3456789012|0")));
    // IMP uses file 80 and table 801, far above CER's, so the arrays grow and the upper bounds
    // change on the second load.
    proc_.Write("FIL_IMP.XML", P::Document("FILES", P::FilFile("080", 1021, "INPUT")));
    proc_.Write("IND_IMP.XML", P::Document("INDICI", P::IndFile("080", P::Key("01", P::Seg("01", 1, 17)))));
    proc_.Write("TAB_IMP.XML", P::Document("TABELLE", P::Tab(801, 80, 1021)));
    proc_.Write("CMB_IMP.XML", P::Document("COMBOS", P::Combo("801", "003", 1, "X")));
  }

  bool Load(const char* code) { return catalogue_.LoadCatalogue(code, P::kProcFolder, P::kDrive); }
  // && skips IMP when CER fails, so IMP is only ever loaded on top of a good CER.
  bool LoadBoth() { return Load("CER") && Load("IMP"); }

  TestProcedure proc_;
  Catalogue catalogue_;
  std::vector<std::pair<int16_t, bool>> resized_;
};

TEST_F(CatalogueTest, TwoCodesLoadIntoOneSetOfArrays) {
  ASSERT_TRUE(LoadBoth());
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  EXPECT_FALSE(proc_.ended());
  const CatalogueData& d = catalogue_.data();
  EXPECT_TRUE(d.CatalogueLoaded);

  // The bounds are the highest file and table numbers, not entry counts: CER's files 1 and 3 plus
  // IMP's 80 give 80.
  EXPECT_EQ(catalogue_.GetNumDesFile(), 80);
  EXPECT_EQ(catalogue_.GetNumDesTab(), 801);
  // Three keys from CER plus one from IMP; segments 1+1+3 from CER plus 1 from IMP.
  EXPECT_EQ(catalogue_.GetNumDesKey(), 4);
  EXPECT_EQ(catalogue_.GetNumDesSeg(), 6);
  std::vector<std::string> keys;
  for (const DesKey& k : d.g_aDesKey) keys.push_back(k.Code);
  // Entry 0 is a blank placeholder, and the real keys follow in load order, CER's first.
  EXPECT_EQ(keys, (std::vector<std::string>{"       ", "0010100", "0010300", "0030100", "0800100"}));
  std::vector<std::string> segs;
  for (const DesSeg& s : d.g_aDesSeg) segs.push_back(s.Code);
  EXPECT_EQ(segs, (std::vector<std::string>{"       ", "0010101", "0010301", "0030101", "0030102", "0030103",
                                            "0800101"}));
  // Key 3 is 0030100, whose segment lengths 4, 3 and 5 sum to 12.
  EXPECT_EQ(d.g_aDesKey[3].NumSeg, 3);
  EXPECT_EQ(d.g_aDesKey[3].LenKey, 12);
  EXPECT_EQ(d.g_aDesSeg[2].POS, 57);
  EXPECT_EQ(d.g_aDesSeg[2].ATTR, 33);
  // The find functions return the array index, and 0 for an unknown code.
  EXPECT_EQ(catalogue_.FindDesKey("0800100"), 4);
  EXPECT_EQ(catalogue_.FindDesSeg("0030102"), 4);
  EXPECT_EQ(catalogue_.FindDesSeg("0030104"), 0);

  EXPECT_EQ(catalogue_.NrTabIdx(1), 1);
  EXPECT_EQ(catalogue_.NrTabIdx(4), 3);
  EXPECT_EQ(catalogue_.NrTabIdx(801), 80);
  EXPECT_EQ(catalogue_.NrTabLen(801), 1021);

  // Combos of both codes, sorted by table and field number.
  std::vector<std::string> combo_keys;
  for (const DesCombo& c : d.g_aDesCombo) combo_keys.push_back(c.Key);
  // IMP's 801003 lands after all CER keys because the combined list is re-sorted on each load.
  EXPECT_EQ(combo_keys, (std::vector<std::string>{"      ", "001010", "004002", "004005", "801003"}));

  // One call per load: after CER with bound 3 and first true, then after IMP with 80 and false.
  EXPECT_EQ(resized_, (std::vector<std::pair<int16_t, bool>>{{3, true}, {80, false}}));
}

TEST_F(CatalogueTest, FileEntriesAndGaps) {
  ASSERT_TRUE(Load("CER"));
  const DesFile& f = catalogue_.data().g_aDesFile[1];
  EXPECT_EQ(f.ID, "001");
  EXPECT_EQ(f.NAME, "ANAGRAF     ");
  EXPECT_EQ(f.COMP, 'N');  // upper-cased
  EXPECT_EQ(f.RECLEN, 300);
  EXPECT_EQ(f.PATH, "ARC");
  EXPECT_EQ(f.ACTV, 'A');
  EXPECT_EQ(f.MINV, 'B');
  EXPECT_TRUE(f.CHKV);
  EXPECT_EQ(f.YEAR_DB, "2023");
  EXPECT_EQ(f.PREFIX_TAB, "CU ");
  EXPECT_EQ(f.NumSeg, 2);  // segments of every key of the file
  EXPECT_EQ(catalogue_.data().g_aDesFile[3].NumSeg, 3);
  EXPECT_EQ(catalogue_.data().g_aDesFile[3].NAME, "REDDITI_LUNG");  // trimmed, cut to 12

  // Index 2 was never given: zeros and blanks, and no report on lookup.
  const DesFile& gap = catalogue_.data().g_aDesFile[2];
  EXPECT_EQ(gap.ID, "   ");
  EXPECT_EQ(gap.RECLEN, 0);
  // Slot 2 lies within the array, so loading it shows no box even though it is empty.
  catalogue_.LoadDesFile(2);
  EXPECT_EQ(catalogue_.DesFileCorrente().RECLEN, 0);
  // Tables 2 and 5 are gaps below the bound 7, so they return 0 without a report.
  EXPECT_EQ(catalogue_.NrTabIdx(2), 0);
  EXPECT_EQ(catalogue_.NrTabLen(5), 0);
  EXPECT_TRUE(proc_.TakeBoxes().empty());

  const DesTab& t4 = catalogue_.data().g_aTree[4];
  EXPECT_EQ(t4.PADRE, 1);
  // DEF given as "6" is padded to two characters.
  EXPECT_EQ(t4.DEF, "6 ");
  EXPECT_EQ(t4.ID_RACC, "ABC");
  EXPECT_EQ(catalogue_.data().g_aTree[1].ID_RACC, "");
}

TEST_F(CatalogueTest, LookupsByTableNumber) {
  ASSERT_TRUE(Load("CER"));  // tables 1, 4, 7; upper bound 7
  // Clears the load's boxes, so each case sees only its own.
  proc_.TakeBoxes();
  struct Case {
    const char* what;
    std::function<std::string()> call;
    std::string result;
    std::string report;  // message text, empty for none
  };
  Catalogue& c = catalogue_;
  auto n = [](int v) { return std::to_string(v); };
  // An out-of-range number reports "90042 g_aTree" with a tag. Table 0 reports for NrTabIdx and
  // SkipCmbValue but not for TabMov or NrTabLen, and TabTxt and TabDefFlag8 report with the TABMOV
  // tag.
  const std::vector<Case> cases = {
      {"NrTabIdx 4", [&] { return n(c.NrTabIdx(4)); }, "3", ""},
      {"NrTabIdx 0", [&] { return n(c.NrTabIdx(0)); }, "0", "90042 g_aTree NRTABIDX 0"},
      {"NrTabIdx 8", [&] { return n(c.NrTabIdx(8)); }, "0", "90042 g_aTree NRTABIDX 8"},
      {"SkipCmbValue 7", [&] { return c.SkipCmbValue(7); }, "Y", ""},
      {"SkipCmbValue 0", [&] { return c.SkipCmbValue(0); }, "", "90042 g_aTree SKIPCMBVALUE 0"},
      {"TabMov 4 (flags 6)", [&] { return n(c.TabMov(4)); }, "1", ""},
      {"TabMov 7 (flag 8)", [&] { return n(c.TabMov(7)); }, "1", ""},
      {"TabMov 1", [&] { return n(c.TabMov(1)); }, "0", ""},
      {"TabMov 0: entry 0, no report", [&] { return n(c.TabMov(0)); }, "0", ""},
      {"TabMov 9", [&] { return n(c.TabMov(9)); }, "0", "90042 g_aTree TABMOV 9"},
      {"TabTxt 7 (y)", [&] { return n(c.TabTxt(7)); }, "1", ""},
      {"TabTxt 4", [&] { return n(c.TabTxt(4)); }, "0", ""},
      {"TabTxt 9", [&] { return n(c.TabTxt(9)); }, "0", "90042 g_aTree TABMOV 9"},
      {"TabDefFlag8 7", [&] { return n(c.TabDefFlag8(7)); }, "1", ""},
      {"TabDefFlag8 4", [&] { return n(c.TabDefFlag8(4)); }, "0", ""},
      {"TabDefFlag8 8", [&] { return n(c.TabDefFlag8(8)); }, "0", "90042 g_aTree TABMOV 8"},
      {"NrTabLen 1", [&] { return n(c.NrTabLen(1)); }, "300", ""},
      {"NrTabLen 0", [&] { return n(c.NrTabLen(0)); }, "0", ""},
      {"NrTabLen 999", [&] { return n(c.NrTabLen(999)); }, "0", "90042 g_aTree NRTABLEN 999"},
      {"GetPadre 4", [&] { return n(c.GetPadre(4)); }, "1", ""},
      {"GetPadre 8", [&] { return n(c.GetPadre(8)); }, "0", "90042 g_aTree GETPADRE 8"},
      {"GetFlagKey 4", [&] { return n(c.GetFlagKey(4)); }, "6", ""},
      {"GetFlagKey 7", [&] { return n(c.GetFlagKey(7)); }, "8", ""},
      {"GetFlagKey 8", [&] { return n(c.GetFlagKey(8)); }, "0", "90042 g_aTree GETFLAGKEY 8"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.call(), k.result);
    // Boxes are taken after every case, tying each report to the call that caused it.
    std::vector<std::string> shown = proc_.TakeBoxes();
    if (k.report.empty()) {
      EXPECT_TRUE(shown.empty());
    } else {
      EXPECT_EQ(shown, std::vector<std::string>{k.report});
    }
  }
  // No lookup ends the program, even when it reports.
  EXPECT_FALSE(proc_.ended());
}

TEST_F(CatalogueTest, EntryLoadsOutOfRangeReportAndKeepTheCurrentRecord) {
  ASSERT_TRUE(Load("CER"));
  proc_.TakeBoxes();
  // All three numbers are within CER's arrays: files up to 3, keys up to 3, segments up to 5.
  catalogue_.LoadDesFile(3);
  catalogue_.LoadDesKey(2);
  catalogue_.LoadDesSeg(2);
  EXPECT_TRUE(proc_.TakeBoxes().empty());
  // Each number is one past its array's last index, and each gives one report.
  catalogue_.LoadDesFile(4);
  catalogue_.LoadDesKey(4);
  catalogue_.LoadDesSeg(6);
  EXPECT_EQ(proc_.TakeBoxes(),
            (std::vector<std::string>{"90042 g_aDesFile 4", "90042 g_aDesKey 4", "90042 g_aDesSeg 6"}));
  // The current records stay those of the last valid loads.
  EXPECT_EQ(catalogue_.DesFileCorrente().ID, "003");
  EXPECT_EQ(catalogue_.DesKeyCorrente().Code, "0010300");
  EXPECT_EQ(catalogue_.DesSegCorrente().Code, "0010301");
}

TEST_F(CatalogueTest, DuplicateTableNumberEndsTheProgramNamingTheImpFile) {
  // Table 4 is already taken by CER, so the IMP load must fail.
  proc_.Write("TAB_IMP.XML", P::Document("TABELLE", P::Tab(801, 80, 1021) + P::Tab(4, 80, 50)));
  ASSERT_TRUE(Load("CER"));
  EXPECT_FALSE(Load("IMP"));
  ASSERT_EQ(proc_.boxes().size(), 1u);
  EXPECT_EQ(proc_.boxes()[0].text, "Errore nel caricamento elemento Num 4 del file C:\\PROC\\TAB_IMP.XML");
  EXPECT_EQ(proc_.boxes()[0].style, kMbIconError);
  EXPECT_TRUE(proc_.ended());
  // Nothing of the failed load is used.
  EXPECT_EQ(catalogue_.GetNumDesFile(), 3);
  EXPECT_EQ(catalogue_.GetNumDesTab(), 7);
  EXPECT_EQ(catalogue_.data().g_aDesCombo.size(), 4u);
  EXPECT_EQ(resized_.size(), 1u);
}

TEST_F(CatalogueTest, MissingOrInvalidFilesEndTheProgram) {
  struct Case {
    const char* file;
    std::string contents;  // empty: the file is removed
    std::string text;      // the box text starts with it
  };
  // Only the message start is compared, since invalid files add a detail line; the last case also
  // checks the detail. RECLEN 40000 exceeds 16 bits, 99999 exceeds type 6, and 298+4-1 = 301
  // passes 300.
  const std::vector<Case> cases = {
      {"FIL_CER.XML", "", "File C:\\PROC\\FIL_CER.XML non trovato."},
      {"IND_CER.XML", "", "File C:\\PROC\\IND_CER.XML non trovato."},
      {"TAB_CER.XML", "", "File C:\\PROC\\TAB_CER.XML non trovato."},
      {"IND_CER.XML", "<INDICI><FILE ID=\"001\"></INDICI>", "File C:\\PROC\\IND_CER.XML non valido."},
      {"FIL_CER.XML", P::Document("F", P::FilFile("001", 300, "A", {{"RECLEN", "40000"}})),
       "File C:\\PROC\\FIL_CER.XML non valido."},
      {"TAB_CER.XML", P::Document("T", "<TAB ID=\"1\" FILE=\"1\"/>"), "File C:\\PROC\\TAB_CER.XML non valido."},
      {"TAB_CER.XML", P::Document("T", P::Tab(0, 1, 10)), "File C:\\PROC\\TAB_CER.XML non valido."},
      // A file of the FIL file without keys in the IND file.
      {"FIL_CER.XML", P::Document("F", P::FilFile("001", 300, "A") + P::FilFile("009", 10, "B")),
       "File C:\\PROC\\IND_CER.XML non valido."},
      {"CMB_CER.XML", P::Document("C", P::Combo("001", "001", 6, "99999")), "File C:\\PROC\\CMB_CER.XML non valido."},
      // A key segment that passes the end of its file's record (300 bytes).
      {"IND_CER.XML",
       P::Document("INDICI", P::IndFile("001", P::Key("01", P::Seg("01", 2, 4)) +
                                                   P::Key("03", P::Seg("01", 290, 8) + P::Seg("02", 298, 4)))),
       "File C:\\PROC\\IND_CER.XML non valido.\nSegmento 02 della chiave 00103: POS 298 e LEN 4 oltre la "
       "lunghezza del record (RECLEN 300)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Good files, then the case's change.
    TestProcedure proc;
    // A fresh procedure and catalogue for each case, so every load is a first load. The CMB file
    // exists only in the combo case, and a missing one is accepted.
    Catalogue catalogue(proc.host(), proc.messages(), proc.program_exit());
    proc.Write("FIL_CER.XML", P::Document("FILES", P::FilFile("001", 300, "ANAGRAF")));
    proc.Write("IND_CER.XML", P::Document("INDICI", P::IndFile("001", P::Key("01", P::Seg("01", 2, 4)))));
    proc.Write("TAB_CER.XML", P::Document("TABELLE", P::Tab(1, 1, 300)));
    if (c.contents.empty()) {
      proc.Remove(c.file);
    } else {
      proc.Write(c.file, c.contents);
    }
    EXPECT_FALSE(catalogue.LoadCatalogue("CER", P::kProcFolder, P::kDrive));
    ASSERT_EQ(proc.boxes().size(), 1u);
    EXPECT_EQ(proc.boxes()[0].text.substr(0, c.text.size()), c.text);
    EXPECT_EQ(proc.boxes()[0].style, kMbIconError);
    EXPECT_TRUE(proc.ended());
    // Nothing is kept: the catalogue stays unloaded with empty arrays.
    EXPECT_FALSE(catalogue.data().CatalogueLoaded);
    EXPECT_EQ(catalogue.GetNumDesFile(), 0);
    EXPECT_EQ(catalogue.GetNumDesTab(), 0);
  }
}

TEST_F(CatalogueTest, AKeySegmentEndingAtTheRecordsEndIsAccepted) {
  // Segment 284 with length 17 ends at byte 300, exactly file 001's RECLEN. File 003 still needs
  // its IND entry because the fixture's FIL file lists it.
  proc_.Write("IND_CER.XML",
              P::Document("INDICI", P::IndFile("001", P::Key("01", P::Seg("01", 2, 4)) +
                                                          P::Key("03", P::Seg("01", 284, 17))) +
                                        P::IndFile("003", P::Key("01", P::Seg("01", 2, 4)))));
  EXPECT_TRUE(Load("CER"));
  EXPECT_TRUE(proc_.boxes().empty());
}

TEST_F(CatalogueTest, KeyCodesAreSevenCharacterTexts) {
  // File ID "1" instead of "001": its keys get codes that the record access
  // never asks for.
  proc_.Write("FIL_CER.XML", P::Document("FILES", P::FilFile("1", 300, "ANAGRAF")));
  proc_.Write("IND_CER.XML", P::Document("INDICI", P::IndFile("1", P::Key("01", P::Seg("01", 2, 4)))));
  proc_.Write("TAB_CER.XML", P::Document("TABELLE", P::Tab(1, 1, 300)));
  ASSERT_TRUE(Load("CER"));
  // The text ID is padded to "1  ", while its numeric value still places it in slot 1.
  EXPECT_EQ(catalogue_.data().g_aDesFile[1].ID, "1  ");
  EXPECT_EQ(catalogue_.data().g_aDesFile[1].NumSeg, 1);
  // "1"+"01"+"00" is five characters, padded to "10100  ", so lookups in the "001" form find
  // nothing.
  EXPECT_EQ(catalogue_.data().g_aDesKey[1].Code, "10100  ");
  EXPECT_EQ(catalogue_.FindDesKey("0010100"), 0);
  EXPECT_EQ(catalogue_.FindDesSeg("0010101"), 0);
}

TEST_F(CatalogueTest, ComboValuesAreKeptInRecordForm) {
  proc_.Write("CMB_CER.XML",
              P::Document("COMBOS", P::Combo("004", "005", 1, "A|B ") + P::Combo("001", "010", 6, "1.6|3|-2.5") +
                                        P::Combo("004", "002", 8, "12.3456789012|0") +
                                        P::Combo("004", "003", 9, "70000") + P::Combo("004", "004", 7, "0.5") +
                                        P::Combo("004", "006", 1, "", "1")));
  ASSERT_TRUE(Load("CER"));
  const std::vector<DesCombo>& combos = catalogue_.data().g_aDesCombo;
  // Six combos plus the placeholder, sorted as 001010, then 004002 to 004006.
  ASSERT_EQ(combos.size(), 7u);
  EXPECT_EQ(combos[1].Key, "001010");
  EXPECT_EQ(combos[1].FieldType, 6);
  EXPECT_EQ(combos[1].Values, (std::vector<std::string>{MKI(2), MKI(3), MKI(-2)}));  // 1.6 -> 2, halves to even
  EXPECT_EQ(combos[2].Key, "004002");
  EXPECT_EQ(combos[2].Values, (std::vector<std::string>{MKD(12.3456789), MKD(0)}));
  // Type 9 accepts 70000, which type 6 would refuse.
  EXPECT_EQ(combos[3].Values, (std::vector<std::string>{MKL(70000)}));
  EXPECT_EQ(combos[4].Values, (std::vector<std::string>{MKS(0.5f)}));
  EXPECT_EQ(combos[5].Key, "004005");
  EXPECT_EQ(combos[5].Values, (std::vector<std::string>{"A", "B"}));  // the attribute is trimmed
  EXPECT_EQ(combos[5].DisableCheck, '0');
  // FieldName is padded to 20 characters and DescrTable to 40.
  EXPECT_EQ(combos[5].FieldName, "CAMPO005            ");
  EXPECT_EQ(combos[5].DescrTable.size(), 40u);
  EXPECT_EQ(combos[6].DisableCheck, '1');
  // Empty Values gives no values, not one empty value.
  EXPECT_TRUE(combos[6].Values.empty());
}

TEST_F(CatalogueTest, AMissingOrUnreadableComboFileMeansNoCombos) {
  // Three cases: the file removed, XML cut off inside an element, and a document with no Combo
  // elements.
  for (const std::string& contents : {std::string(), std::string("<COMBOS><Combo"), P::Document("COMBOS", "")}) {
    if (contents.empty()) {
      proc_.Remove("CMB_CER.XML");
    } else {
      proc_.Write("CMB_CER.XML", contents);
    }
    // A new Catalogue each pass, so no result depends on the previous pass.
    Catalogue catalogue(proc_.host(), proc_.messages(), proc_.program_exit());
    EXPECT_TRUE(catalogue.LoadCatalogue("CER", P::kProcFolder, P::kDrive));
    // Only the placeholder entry remains.
    EXPECT_EQ(catalogue.data().g_aDesCombo.size(), 1u);
  }
  EXPECT_TRUE(proc_.TakeBoxes().empty());
}

TEST_F(CatalogueTest, CatalogueFilesInWindows1252AreReadAsCp1252) {
  // The file declares windows-1252, and byte 0xC0 is expected to come through as that same single
  // byte.
  proc_.Write("CMB_CER.XML", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><C>" +
                                 TestProcedure::Element("Combo", {{"Ilin", "001"}, {"Ip", "002"}, {"FieldName", "CITT\xC0"},
                                                                  {"DescrField", "Citt\xE0"}, {"DescrTable", "T"},
                                                                  {"FieldType", "1"}, {"DisableCheck", "0"},
                                                                  {"Values", "\xC0|B"}},
                                                         "") +
                                 "</C>");
  ASSERT_TRUE(Load("CER"));
  const DesCombo& combo = catalogue_.data().g_aDesCombo[1];
  // FieldName keeps the byte and is padded, with the first six characters checked here.
  EXPECT_EQ(combo.FieldName.substr(0, 6), "CITT\xC0 ");
  EXPECT_EQ(combo.Values[0], "\xC0");
}

}  // namespace
}  // namespace zefora
